#!/usr/bin/env bash
# Installs every Debian package the engine, its tests, benchmarks and demo use.
# Idempotent: packages already installed are skipped; `apt-get update` runs at
# most once per invocation and only when something is missing.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build ccache pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    libgdal-dev gdal-bin libproj-dev libgeos-dev python3-mapbox-earcut python3-numpy
    libfreetype-dev fonts-dejavu-core fonts-wqy-microhei fonts-liberation2
    liblua5.1-0-dev zlib1g-dev libdeflate-dev libminizip-dev
    libegl-dev libgl1-mesa-dri libglu1-mesa-dev libglew-dev freeglut3-dev
    libx11-dev xvfb x11-apps xdotool
    libagg-dev libcal3d12-dev libpugixml-dev libassimp-dev assimp-testmodels
    libgif-dev libpng-dev libjpeg-dev libstb-dev libtiff-dev
    libsqlite3-dev libssl-dev libboost-dev libcgal-dev
    libcurl4-openssl-dev libcpp-httplib-dev libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
    xplanet-images
    postgresql postgis postgresql-15-postgis-3
    clang libclang-rt-dev
)

missing=()
for pkg in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$pkg")
    fi
done

if ((${#missing[@]} == 0)); then
    echo "setup: all ${#PACKAGES[@]} packages present"
else
    SUDO=""
    if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi

    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    echo "setup: done"
fi

# Real polygons for the triangulation tests and benchmarks: Natural Earth
# (public domain) as TopoJSON from the npm package world-atlas, kept in a
# cache folder outside the repository. Without network the tests that need it
# say so and skip.
ATLAS_DIR="${ORBELUNE_DATA_CACHE:-$HOME/.cache/orbelune}/world-atlas"
if [[ ! -f "$ATLAS_DIR/package/land-10m.json" ]]; then
    if ! command -v npm >/dev/null; then
        SUDO=""
        if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
        $SUDO apt-get install -y -qq --no-install-recommends npm >/dev/null 2>&1 ||
            echo "setup: npm could not be installed"
    fi
    mkdir -p "$ATLAS_DIR"
    if (cd "$ATLAS_DIR" && timeout 180 npm pack --silent world-atlas@2.0.2 >/dev/null 2>&1 &&
        tar xzf world-atlas-2.0.2.tgz); then
        echo "setup: world-atlas 2.0.2 in $ATLAS_DIR"
    else
        echo "setup: world-atlas could not be fetched; its tests will skip"
    fi
fi
