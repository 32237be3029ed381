#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12, as root.
# Safe to run again: each step is skipped when its result is already there.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export DEBIAN_FRONTEND=noninteractive

if [ "$(id -u)" -ne 0 ]; then
  echo "install.sh: run as root (apt-get is needed)" >&2
  exit 1
fi

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libgtest-dev libgmock-dev libbenchmark-dev
  libcairo2-dev libfreetype-dev libharfbuzz-dev libicu-dev libfontconfig-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  libcurl4-openssl-dev libssl-dev zlib1g-dev nlohmann-json3-dev libkissfft-dev
  libmpfr-dev libgmp-dev libopenblas-dev libplist-dev
  ffmpeg sox espeak-ng fonts-dejavu-core fonts-noto-core fonts-ipafont-gothic fonts-nanum
  python3
  clang-16 libclang-rt-16-dev llvm-16
  libjpeg62-turbo-dev libgtk-3-dev libwebkit2gtk-4.1-dev xvfb
)

backports=/etc/apt/sources.list.d/bookworm-backports.sources
if [ ! -f "$backports" ]; then
  cat > "$backports" <<'SRC'
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  rm -f /var/lib/apt/lists/.quorvel-updated
fi

missing=()
# The machine image may bring its own Node.js and npm; Debian's npm conflicts with them.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# Dawn refuses the 22.x Vulkan driver of bookworm; lavapipe from backports (25.x) works.
mesa_ok=0
if v=$(dpkg-query -W -f='${Version}' mesa-vulkan-drivers 2>/dev/null); then
  case "$v" in 2[5-9].*|[3-9][0-9].*) mesa_ok=1 ;; esac
fi

if [ ${#missing[@]} -gt 0 ] || [ $mesa_ok -eq 0 ]; then
  if [ ! -f /var/lib/apt/lists/.quorvel-updated ]; then
    apt-get update -q
    touch /var/lib/apt/lists/.quorvel-updated
  fi
  if [ ${#missing[@]} -gt 0 ]; then
    apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
  if [ $mesa_ok -eq 0 ]; then
    apt-get install -y -q --no-install-recommends -t bookworm-backports mesa-vulkan-drivers libvulkan1
  fi
fi

# npm packages pinned in package.json / package-lock.json, into a git-ignored folder.
cd "$here/third_party/npm"
stamp=node_modules/.quorvel-stamp
want=$(sha256sum package.json package-lock.json | sha256sum | cut -d' ' -f1)
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  npm ci --no-audit --no-fund --loglevel=error
  echo "$want" > "$stamp"
fi
