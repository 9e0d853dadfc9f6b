#!/usr/bin/env bash
# Installs the Debian packages (Debian 12 or 13) the build, the application and the tests need.
# Idempotent: only missing packages are installed; sudo is used when not root. Without sudo
# and not root, it prints the line to run as root instead.
set -euo pipefail

# The packages whose names carry a version differ by release: Boost.JSON and the LLVM
# toolchain (clang, libc++, the sanitizer and fuzzer runtimes) of the clang builds.
release=$(. /etc/os-release && echo "${VERSION_ID:-}")
case $release in
  12) boost=1.81 llvm=16 speech=() ;;
  # Only Debian 13's toolkit lets a screen reader into the page, so only there does the
  # accessibility test run one.
  13) boost=1.83 llvm=19 speech=(orca) ;;
  *)
    echo "Zivra is built on Debian 12 and Debian 13; this is '${release:-unknown}'." >&2
    exit 1
    ;;
esac

packages=(
  build-essential cmake pkg-config clang-format git
  libgtk-4-dev libwebkitgtk-6.0-dev libsecret-1-dev libcurl4-openssl-dev libx11-dev
  "libboost-json$boost-dev" libicu-dev libssl-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  "clang-$llvm" "libc++-$llvm-dev" "libc++abi-$llvm-dev" "libclang-rt-$llvm-dev" googletest
  nodejs npm
  python3 libglib2.0-bin poppler-utils iproute2 util-linux locales
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools xdotool xclip imagemagick
  at-spi2-core python3-pyatspi xsettingsd
  xdg-desktop-portal xdg-desktop-portal-gtk openbox
  fonts-noto-core fonts-dejavu-core
  dpkg-dev lintian appstream x11-utils x11-xkb-utils openssl
  stress-ng
  "${speech[@]}"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# Node.js may come from elsewhere than Debian; a working node and npm are enough.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null; then
    {
      echo "These Debian packages are missing, and installing them needs root (there is no sudo):"
      echo
      echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
      echo
      echo "Run that line as root (for example after 'su -'), then run this again."
    } >&2
    exit 1
  fi
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
