#!/usr/bin/env bash
# Installs the engine into a temporary prefix and uses it as a host would:
#  - the engine library carries a versioned SONAME,
#  - a host built with find_package(Orbelune) and one built with pkg-config
#    make the viewer singleton, call a facade and run, and read back a
#    static setting they set,
#  - every installed header compiles on its own,
#  - no header outside the exported interface and what it includes is
#    installed (the viewer's window and scene internals stay private).
# Usage: check_install.sh <build folder> [compiler flags of the hosts]
set -euo pipefail
build=$1
host_flags=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
# The engine component: the libraries, the public headers and the package
# files (tools and plug-ins install with their own components).
cmake --install "$build" --prefix "$prefix" --component engine >/dev/null

soname=$(readelf -d "$prefix/lib/libOrbelune.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
if [[ ! $soname =~ ^libOrbelune\.so\.[0-9]+$ ]]; then
    echo "unversioned SONAME: '$soname'"
    exit 1
fi

cat >"$work/host.cpp" <<'HOST'
#include <cstdio>

#include "viewer/TerrainViewer.h"

int main() {
    TerrainViewer &viewer = TerrainViewer::instance();
    viewer.camera.SetStereoDepth(1000);
    std::printf("stereo depth %u\n", viewer.camera.GetStereoDepth());
    // A static setting read back through the library, not through a copy
    // of its flag in this executable.
    TerrainViewer_Camera::SetSupportUnderGround(true);
    const bool underGround = TerrainViewer_Camera::GetSupportUnderGround();
    TerrainViewer_Camera::SetSupportUnderGround(false);
    std::printf("under ground %d\n", underGround ? 1 : 0);
    return viewer.camera.GetStereoDepth() == 100 && underGround ? 0 : 1;
}
HOST

mkdir "$work/cmake-host"
cat >"$work/cmake-host/CMakeLists.txt" <<HOST
cmake_minimum_required(VERSION 3.25)
project(Host LANGUAGES CXX)
find_package(Orbelune REQUIRED)
add_executable(host $work/host.cpp)
target_link_libraries(host PRIVATE Orbelune::Orbelune)
HOST
cmake -S "$work/cmake-host" -B "$work/cmake-host/build" -G Ninja \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="$host_flags" >/dev/null
cmake --build "$work/cmake-host/build" >/dev/null
(cd "$work" && "$work/cmake-host/build/host")

PKG_CONFIG_PATH=$prefix/lib/pkgconfig
export PKG_CONFIG_PATH
# shellcheck disable=SC2046
g++ $host_flags -o "$work/pc-host" "$work/host.cpp" $(pkg-config --cflags --libs orbelune)
(cd "$work" && LD_LIBRARY_PATH=$prefix/lib "$work/pc-host")

include=$prefix/include/orbelune
cd "$include"
find . -name '*.h' | sed 's|^\./||' | sort >"$work/headers"
failed=0
cflags=$(pkg-config --cflags orbelune)
export cflags
if ! xargs -P 2 -I {} bash -c 'echo "#include \"{}\"" |
        g++ -std=c++20 -fsyntax-only $cflags -x c++ - >/dev/null 2>&1 ||
        { echo "does not compile alone: {}"; exit 1; }' <"$work/headers"; then
    failed=1
fi
for private in viewer/CGLWindow.h viewer/CScene.h viewer/ViewLayout.h scene/ProjectDocument.h \
    viewer/MeasureOverlay.h; do
    if grep -qx "$private" "$work/headers"; then
        echo "installed but not public: $private"
        failed=1
    fi
done
echo "$(wc -l <"$work/headers") headers installed"
exit $failed
