#!/usr/bin/env bash
# Installs the Debian package (`make package`) into a throw-away root of this machine's own
# release, made from the archives its apt uses, then removes it there, installs it again and
# purges it, and checks after each that nothing of it is left: dpkg no longer knows it (after
# the removal already, since it has no configuration files and no maintainer scripts, so it is
# never left in state "rc"), and of what `dpkg -L` listed nothing remains but folders other
# packages own. The machine's own
# system is not touched. Needs root (making and entering the root do) and the archives.
#   scripts/package-purge.sh [PACKAGE.deb]
set -euo pipefail
cd "$(dirname "$0")/.."
here=$PWD
if [[ $(id -u) -ne 0 ]]; then
  echo "The purge check makes and enters a root folder, which needs root." >&2
  exit 1
fi
deb=${1:-$(ls build/package/zivra_*.deb 2>/dev/null | head -n 1)}
if [[ ! -f $deb ]]; then
  echo "No package: run make package first, or name the .deb." >&2
  exit 1
fi
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
sources=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [[ -f $file ]] && sources+=("$file")
done

root=$(mktemp -d /tmp/zivra-purge-XXXXXX)
trap 'rm -rf "$root"' EXIT
mmdebstrap --quiet --variant=apt --include=ca-certificates,mount "$suite" "$root" "${sources[@]}"
cp "$deb" "$root/root/zivra.deb"
cat >"$root/root/purge.sh" <<'INSIDE'
#!/bin/sh
set -eu
export DEBIAN_FRONTEND=noninteractive
status() { dpkg-query -W -f='${db:Status-Abbrev}' zivra 2>/dev/null || echo "not known to dpkg"; }
found=0
# What is left of the package: dpkg's knowledge of it, and what it owned that no other package
# owns.
check() {
  dpkg -s zivra >/dev/null 2>&1 && { echo "  dpkg -s still knows zivra"; found=1; }
  ls /var/lib/dpkg/info | grep -q '^zivra[.:]' && { echo "  dpkg still keeps records of zivra"; found=1; }
  while read -r path; do
    [ "$path" = /. ] && continue
    if [ -e "$path" ] || [ -L "$path" ]; then
      if ! dpkg -S "$path" >/dev/null 2>&1; then echo "  left: $path"; found=1; fi
    fi
  done </root/owned.txt
}
install() {
  apt-get install -y -q --no-install-recommends /root/zivra.deb >>/root/apt.log
  dpkg -L zivra | sort >/root/owned.txt
  echo "installed: $(status), $(wc -l </root/owned.txt) paths"
}
apt-get update -q >/dev/null
install
apt-get remove -y -q zivra >>/root/apt.log
echo "after apt-get remove: $(status)"
check
# Removed, it is already gone (nothing for a purge to take); installed again, it is purged.
install
apt-get purge -y -q zivra >>/root/apt.log
echo "after apt-get purge: $(status)"
check
[ "$found" -eq 0 ] && echo "nothing of zivra is left"
exit "$found"
INSIDE
chmod +x "$root/root/purge.sh"
unshare --mount --pid --fork -- "$here/scripts/debian13/enter.sh" "$root" /root/purge.sh
