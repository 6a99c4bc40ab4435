# Every outside library the project builds against, found once. Each is linked privately by the one
# module that is its boundary (see the README's layout), except GLM, whose matrices are part of the
# graphics library's interface and of the model file format in core, and the test and benchmark
# harnesses.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(GLM REQUIRED IMPORTED_TARGET glm)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
find_package(GLEW REQUIRED)
find_package(X11 REQUIRED)

if(BRAKMOR_TESTS)
    find_package(GTest REQUIRED)
endif()
if(BRAKMOR_BENCH)
    find_package(benchmark REQUIRED)
    find_package(Boost REQUIRED)
endif()
