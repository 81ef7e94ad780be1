# Every third-party library the engine links, found once here so that the
# library, tests, benchmarks and tools agree on the targets.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED COMPONENTS OpenGL EGL)
find_package(GLEW REQUIRED)
find_package(GDAL CONFIG REQUIRED)
find_package(Freetype REQUIRED)
find_package(X11 REQUIRED)
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
# The embedded data-engine store, its packages and its password hashes.
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
# Buffer zones with cap, join and single-sided styles (GDAL offers only the plain buffer).
pkg_check_modules(GEOS REQUIRED IMPORTED_TARGET geos)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
# Whole-buffer inflate of blobs and terrain packages whose size is known.
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
# Image decoding and DXT compression of the package decoder.
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
# Web-map capabilities of the raster sources.
find_package(CURL REQUIRED)
find_package(pugixml CONFIG REQUIRED)
# The sandboxed scripts of feature styles.
pkg_check_modules(LUA51 REQUIRED IMPORTED_TARGET lua5.1)
# TIFF label icons (stb_image reads no TIFF).
pkg_check_modules(LIBTIFF REQUIRED IMPORTED_TARGET libtiff-4)
# The video graph of video labels and terrain videos, and recorded flights
# written to AVI files.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libavutil)
# GIF frames of the image loader.
pkg_check_modules(GIFLIB REQUIRED IMPORTED_TARGET libgif)
# Cal3D animates and skins the characters.
pkg_check_modules(CAL3D REQUIRED IMPORTED_TARGET cal3d)
# AGG: the overlay rasters of ground-clamped objects in the engine, and the
# HUD images the default store is drawn with at build time.
pkg_check_modules(AGG REQUIRED IMPORTED_TARGET libagg)

# The text pipeline scans a "fonts" folder beside the engine module: links to
# the regular faces of the Debian font packages scripts/setup.sh installs
# (bold files carry the same family names, so only regular faces go in).
set(ORBELUNE_FONT_FILES
    /usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf
    /usr/share/fonts/truetype/wqy/wqy-microhei.ttc
    /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
function(orbelune_fonts_folder folder)
    file(MAKE_DIRECTORY ${folder}/fonts)
    foreach(font IN LISTS ORBELUNE_FONT_FILES)
        get_filename_component(name ${font} NAME)
        if(EXISTS ${font} AND NOT EXISTS ${folder}/fonts/${name})
            file(CREATE_LINK ${font} ${folder}/fonts/${name} SYMBOLIC)
        endif()
    endforeach()
endfunction()
