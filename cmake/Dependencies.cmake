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
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
# Image decoding and DXT compression of the package decoder.
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
# Web-map capabilities of the raster sources.
find_package(CURL REQUIRED)
find_package(pugixml CONFIG REQUIRED)
# GIF frames of the image loader.
pkg_check_modules(GIFLIB REQUIRED IMPORTED_TARGET libgif)
# AGG: the overlay rasters of ground-clamped objects in the engine, and the
# HUD images the default store is drawn with at build time.
pkg_check_modules(AGG REQUIRED IMPORTED_TARGET libagg)
