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
