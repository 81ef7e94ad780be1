#!/usr/bin/env bash
# Installs the engine into a temporary prefix and uses it as a host would:
#  - the engine library carries a versioned SONAME,
#  - a host built with find_package(Orbelune) and one built with pkg-config
#    make the viewer singleton, call a facade and run, and read back a
#    static setting they set, and dynamic_cast an object of the tree to
#    its class,
#  - a host of the installed engine shows text with no variable set,
#  - every installed header compiles on its own,
#  - the installed headers are exactly those the compiler reads for the
#    headers declaring the exported interface (src/ExportedInterface.txt),
#    the plug-in interface and the platform headers the demo host includes
#    (the viewer's window and scene internals, the store's SQLite and zip
#    code, the crash handler... stay private),
#  - the platform library exports only what the engine library calls of it
#    and what its installed headers declare.
# Usage: check_install.sh <build folder> [compiler flags of the hosts]
set -euo pipefail
build=$1
host_flags=${2:-}
src=$(cd "$(dirname "$0")/../../src" && pwd)
tools=$(cd "$(dirname "$0")/../../tools" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
# The engine component (the libraries, the public headers and the package
# files) and the platform component (the platform headers a host calls);
# tools and plug-ins install with their own components.
cmake --install "$build" --prefix "$prefix" --component engine >/dev/null
cmake --install "$build" --prefix "$prefix" --component platform >/dev/null

soname=$(readelf -d "$prefix/lib/libOrbelune.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
if [[ ! $soname =~ ^libOrbelune\.so\.[0-9]+$ ]]; then
    echo "unversioned SONAME: '$soname'"
    exit 1
fi

cat >"$work/host.cpp" <<'HOST'
#include <cstdio>
#include <vector>

#include "primitives/CBox.h"
#include "primitives/CPolyline.h"
#include "scene/CInfoTreeItem.h"
#include "viewer/TerrainViewer.h"

// What the tree hands a host (GetObjectW) is an Object: the host finds the
// class it is with dynamic_cast, which needs the engine's type information.
bool DowncastsWhatTheTreeHolds() {
    CPolyline line(std::vector<kmt::Vector3D>(), 0xFF, HeightAbsolute, L"line");
    Object *object = &line;
    const bool found = dynamic_cast<CPolyline *>(object) == &line &&
                       dynamic_cast<CInfoTreeItem *>(object) != nullptr &&
                       dynamic_cast<CBox *>(object) == nullptr;
    line.Release();
    std::printf("downcast %d\n", found ? 1 : 0);
    return found;
}

int main() {
    if (!DowncastsWhatTheTreeHolds())
        return 1;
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

# Text from the installed engine with no variable pointing it at fonts: a
# viewer on an off-screen window shows an overlay label's green text, which
# the engine draws with the faces installed beside it.
mkdir "$work/text-host"
cat >"$work/text-host/text.cpp" <<'HOST'
#include <chrono>
#include <cstdio>
#include <thread>

#include "labels/OverlayLabel.h"
#include "platform/window/Window.h"
#include "scene/CInformationTree.h"
#include "scene/ObjectManager.h"
#include "viewer/TerrainViewer.h"

namespace {

constexpr int kWidth = 128, kHeight = 64;

// Green text pixels in a blue-green-red capture (rows bottom-up).
int GreenPixels(const unsigned char *pixels, int width, int height) {
    int green = 0;
    for (int i = 0; i < width * height; ++i) {
        const unsigned char *p = pixels + i * 3;
        green += p[1] > 160 && p[0] < 96 && p[2] < 96;
    }
    return green;
}

} // namespace

int main() {
    platform::WindowOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.kind = platform::WindowKind::OffScreen;
    HWND hWnd = platform::CreateHostWindow(options);
    TerrainViewer &viewer = TerrainViewer::instance();
    if (!hWnd || viewer.entry(hWnd) != 0) {
        std::printf("no viewer\n");
        return 1;
    }
    viewer.WindowProc(hWnd, platform::WM_SIZE, 0, platform::MakeLParam(kWidth, kHeight));
    OverlayLabel *label =
        ObjectManager::CreateOverlayLabel(hWnd, 8, 8, CInformationTree::GetRootID(), L"text");
    int green = 0;
    if (label) {
        label->setText(L"Orbelune");
        label->setFontName(L"Arial");
        label->setFontSize(24);
        label->setColor(0x0000FF00); // green (0xBBGGRR)
        label->setWidth(112.0f);
        label->setHeight(40.0f);
        // The label's text is laid out by the frames: a few tries.
        for (int attempt = 0; attempt < 100 && green == 0; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            int width = kWidth, height = kHeight;
            if (const unsigned char *pixels = viewer.utils.CaptureScreen(hWnd, width, height))
                green = GreenPixels(pixels, width, height);
        }
    }
    std::printf("text pixels %d\n", green);
    viewer.leave(hWnd);
    platform::DestroyHostWindow(hWnd);
    return green > 20 ? 0 : 1;
}
HOST
cat >"$work/text-host/CMakeLists.txt" <<HOST
cmake_minimum_required(VERSION 3.25)
project(TextHost LANGUAGES CXX)
find_package(Orbelune REQUIRED)
add_executable(text-host text.cpp)
target_compile_features(text-host PRIVATE cxx_std_20)
target_link_libraries(text-host PRIVATE Orbelune::Orbelune)
HOST
cmake -S "$work/text-host" -B "$work/text-host/build" -G Ninja \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="$host_flags" >/dev/null
cmake --build "$work/text-host/build" >/dev/null
(cd "$work" && env -u ORBELUNE_FONTS_DIR -u ORBELUNE_ENGINE_MODULE_DIR \
    ORBELUNE_HOST_MODULE_DIR="$work" ORBELUNE_SHARED_WORD_PREFIX="orbelune-install-$$" \
    "$work/text-host/build/text-host")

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
    viewer/MeasureOverlay.h platform/dataengine/SQLiteKelvoran.h platform/crash/CrashHandler.h; do
    if grep -qx "$private" "$work/headers"; then
        echo "installed but not public: $private"
        failed=1
    fi
done

# The expected set, from the compiler: every header of the tree it reads
# (library and system headers aside) when it compiles the headers a host
# starts from: those declaring what ExportedInterface.txt lists, the
# plug-in interface, and the platform headers the host program includes.
names=$(awk '$1 == "class" || $1 == "function" { print $2 }' "$src/ExportedInterface.txt" | paste -sd'|')
(
    cd "$src"
    grep -rlzE --include='*.h' \
        "(class|struct) ORBELUNE_API ($names)[^A-Za-z_0-9]|ORBELUNE_API[^;{]*[ *&]($names)\\(" .
    { grep -rlzE --include='*.h' "namespace ($names) \\{" . || true; } |
        xargs -r grep -lE "(class|struct) ORBELUNE_API "
    echo models/IFileImporter.h
    cat "$tools"/host/*.cpp "$tools"/host/*.h | sed -n 's|^#include "\(platform/[^"]*\)".*|\1|p'
) | sed 's|^\./||' | sort -u >"$work/host-entry-headers"
# shellcheck disable=SC2046
(cd "$src" && sed 's/.*/#include "&"/' "$work/host-entry-headers" |
    g++ -std=c++20 -MM -I. $(pkg-config --cflags gdal) -x c++ - -o "$work/deps")
tr ' \\' '\n\n' <"$work/deps" | grep -v -e '^$' -e '^-:' -e '^/' | sed 's|^\./||' | sort -u >"$work/expected"
if ! cmp -s "$work/expected" "$work/headers"; then
    comm -13 "$work/expected" "$work/headers" | sed 's/^/installed but not in the closure: /'
    comm -23 "$work/expected" "$work/headers" | sed 's/^/in the closure but not installed: /'
    failed=1
fi

# The platform library's exports: each either called by the engine library
# or named in an installed platform header.
platform_lib=$(ls "$prefix"/lib/libOrbelunePlatform.so.*.*.*)
nm -D --undefined-only "$prefix/lib/libOrbelune.so" | awk '{ print $NF }' | sort -u >"$work/imported"
nm -D --defined-only "$platform_lib" | awk '$2 != "A" { print $NF }' | sort -u >"$work/platform-exports"
comm -23 "$work/platform-exports" "$work/imported" | c++filt |
    sed -E -e 's/^(vtable for |typeinfo for |typeinfo name for |guard variable for )//' \
        -e 's/\[abi:cxx11\]//g' -e 's/^(non-virtual thunk to |virtual thunk to |covariant return thunk to )//' \
        -e 's/^(auto|void|bool|char|int|unsigned int|long|unsigned long|float|double)[&*]* //' \
        -e 's/\(.*//' -e 's/^platform::(gl::|evdev::)?//' -e 's/::.*//' -e 's/<.*//' |
    sort -u >"$work/host-names"
while read -r name; do
    if [[ $name != std ]] && ! grep -rqw -- "$name" "$include/platform"; then
        echo "exported by the platform library but no host's: $name"
        failed=1
    fi
done <"$work/host-names"
echo "$(wc -l <"$work/headers") headers installed, as the closure of $(wc -l <"$work/host-entry-headers") headers;" \
    "$(wc -l <"$work/platform-exports") platform symbols exported"
exit $failed
