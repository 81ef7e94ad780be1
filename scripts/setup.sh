#!/usr/bin/env bash
# Installs every Debian package the engine, its tests, benchmarks and demo use.
# Idempotent: packages already installed are skipped; `apt-get update` runs at
# most once per invocation and only when something is missing.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build ccache pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    libgdal-dev gdal-bin
    libfreetype-dev fonts-dejavu-core fonts-wqy-microhei fonts-liberation2
    liblua5.1-0-dev zlib1g-dev libminizip-dev
    libegl-dev libgl1-mesa-dri libglu1-mesa-dev libglew-dev freeglut3-dev
    libx11-dev xvfb x11-apps
    libagg-dev libcal3d12-dev libpugixml-dev
    libgif-dev libpng-dev libjpeg-dev libstb-dev
    libcurl4-openssl-dev libavformat-dev libavcodec-dev libswscale-dev
    xplanet-images
)

missing=()
for pkg in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$pkg")
    fi
done

if ((${#missing[@]} == 0)); then
    echo "setup: all ${#PACKAGES[@]} packages present"
    exit 0
fi

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "setup: done"
