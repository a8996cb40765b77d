#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian machine.
# Quiet and quick when everything is already there. `deps.sh fuzz` adds what `make fuzz`
# needs (clang with its libFuzzer and sanitizer runtimes); the rest of the build never does.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config git curl
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev libssl-dev nlohmann-json3-dev
  libcpp-httplib-dev zlib1g-dev libdeflate-dev libsqlite3-dev libsodium-dev libcurl4-openssl-dev
  libpoppler-cpp-dev libzip-dev libpugixml-dev libxlsxwriter-dev libfreexl-dev
  libgtest-dev libgmock-dev
  nodejs npm
  xvfb xauth x11-utils xdotool imagemagick time chromium python3 webkit2gtk-driver
  libreoffice-writer-nogui libreoffice-calc-nogui poppler-utils
  debhelper dpkg-dev lintian systemd openssl glib-networking debootstrap
)
if [[ ${1:-} == fuzz ]]; then
  packages+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node may come from elsewhere than Debian's package; npm and node on PATH are enough.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if ((${#missing[@]})); then
  echo "instalando paquetes: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The fuzz build needs no npm package.
[[ ${1:-} == fuzz ]] && exit 0

# npm packages, only when a lock file changed since its last install.
for project in interface e2e; do
  stamp=$project/node_modules/.trevanto-lock-stamp
  if [[ ! -f $stamp ]] || ! cmp -s "$project/package-lock.json" "$stamp"; then
    (cd "$project" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$project/package-lock.json" "$stamp"
  fi
done
