#!/usr/bin/env bash
# The screenshots of the README and of the AppStream metadata, in docs/screenshots/: the real
# window under Xvfb, in its sandbox, as the tests' unprivileged account when run as root, with
# stale market and price-index records in its cache (so it answers offline, as it does without
# network) and a loopback stand-in for the Claude API, which a build of its own points to.
#
#   scripts/screenshots.sh            (make screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-4}
port=${ZIVRA_SCREENSHOT_PORT:-47613}
build=$PWD/build-screenshots
tls=$build/tls

# A certificate authority of this build only, and the stand-in's certificate from it.
if [[ ! -f $tls/server.pem ]]; then
  mkdir -p "$tls"
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Zivra screenshots CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" \
    -keyout "$tls/ca.key" -out "$tls/ca.pem" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
    -keyout "$tls/server.key" -out "$tls/server.csr" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
    >"$tls/server.ext"
  openssl x509 -req -days 3650 -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" \
    -CAcreateserial -extfile "$tls/server.ext" -out "$tls/server.pem" 2>/dev/null
  chmod 644 "$tls/server.key"  # the stand-in runs as the account that takes the pictures
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIVRA_BUILD_TESTS=OFF \
  -DZIVRA_BUILD_BENCH=OFF "-DZIVRA_CLAUDE_BASE_URL=https://127.0.0.1:$port/v1/" \
  "-DZIVRA_CA_BUNDLE=$tls/ca.pem" >/dev/null
cmake --build "$build" -j "$jobs" --target zivra zivra_bridge_extension zivra_web

exec python3 scripts/screenshots.py "$build" "$port" docs/screenshots
