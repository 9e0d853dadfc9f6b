#!/bin/sh
# Runs a command inside a private Secret Service, for shell and Python tests:
#
#   keyring-session.sh [--no-keyring] [--] command [arguments...]
#
# The command gets a D-Bus session bus of its own that starts no services by itself, and
# (unless --no-keyring) a gnome-keyring-daemon unlocked with a password made up here, whose
# "login" collection is the default one. HOME and the XDG folders point into a temporary
# folder, removed afterwards with everything else. The command's exit status is the script's.
# At the end, any process still carrying the session's home in its environment (a daemon that
# left its parent, something the command started and left) is ended as well, so nothing of
# the session outlives it. Run by root for an application test, the whole script runs as the
# test account, e.g. `setpriv --reuid=... --regid=... --clear-groups -- keyring-session.sh ...`.
#
# The same session as KeyringSession (keyring_session.cpp) makes for C++ tests, with the same
# bus rules (session-bus.conf): a change to one is made to the other.
#
# Inside the session, for example:
#   printf %s "$KEY" | secret-tool store --label=key service com.tarvic.zivra.claude account api-key
#   gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
#     --method org.freedesktop.Secret.Service.Lock "['/org/freedesktop/secrets/collection/login']"
set -eu

keyring=yes
while [ $# -gt 0 ]; do
  case "$1" in
    --no-keyring) keyring=no; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--no-keyring] [--] command [arguments...]" >&2; exit 64; }

root=$(mktemp -d "${TMPDIR:-/tmp}/zivra-keyring-XXXXXX")
bus_pid=
keyring_pid=
# The processes, other than this script, whose environment holds the session's home.
stragglers() {
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    [ "$pid" = $$ ] && continue
    tr '\0' '\n' 2>/dev/null <"$environ" | grep -qxF "HOME=$root/home" && echo "$pid"
  done
  return 0
}
end_stragglers() {
  for round in 1 2 3; do
    pids=$(stragglers)
    [ -n "$pids" ] || return 0
    kill $pids 2>/dev/null || true
    tries=0
    while [ $tries -lt 50 ] && [ -n "$(stragglers)" ]; do
      tries=$((tries + 1))
      sleep 0.1
    done
    pids=$(stragglers)
    [ -z "$pids" ] || kill -KILL $pids 2>/dev/null || true
  done
}
cleanup() {
  # The command's status is the script's, whatever the stopped daemons report.
  local status=$?
  set +e
  [ -n "$keyring_pid" ] && kill "$keyring_pid" 2>/dev/null && wait "$keyring_pid" 2>/dev/null
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null && wait "$bus_pid" 2>/dev/null
  end_stragglers
  rm -rf "$root"
  exit $status
}
trap cleanup EXIT
trap 'exit 130' INT TERM

for folder in home data config cache runtime bus; do
  mkdir -m 700 "$root/$folder"
done
sed "s|@FOLDER@|$root/bus|" "$(dirname "$0")/session-bus.conf" >"$root/bus.conf"

export HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config"
export XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime"
unset GNOME_KEYRING_CONTROL

mkfifo "$root/address"
# In a session of its own, so that its shutdown cannot signal this script.
setsid dbus-daemon --config-file="$root/bus.conf" --nofork --print-address=1 >"$root/address" 2>/dev/null &
bus_pid=$!
read -r DBUS_SESSION_BUS_ADDRESS <"$root/address"
export DBUS_SESSION_BUS_ADDRESS

owned() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null |
    grep -q true
}
has_default() {
  gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
    --method org.freedesktop.Secret.Service.ReadAlias default 2>/dev/null | grep -q collection
}

if [ "$keyring" = yes ]; then
  # Unlocking with a password is what makes the login collection and the default alias.
  head -c 18 /dev/urandom | base64 | tr -d '\n' |
    env -u DISPLAY -u WAYLAND_DISPLAY gnome-keyring-daemon --foreground --unlock \
      --components=secrets >/dev/null 2>&1 &
  keyring_pid=$!
  tries=0
  until owned && has_default; do
    tries=$((tries + 1))
    [ $tries -lt 600 ] || { echo "keyring-session: the keyring did not start" >&2; exit 69; }
    sleep 0.05
  done
fi

status=0
"$@" || status=$?
exit $status
