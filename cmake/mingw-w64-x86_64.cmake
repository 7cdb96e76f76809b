# Cross-compiling Strandel for 64-bit Windows with Debian's mingw-w64 (posix
# threads flavour, so std::thread and std::mutex work). Tests run under Wine.
#
#   cmake -S . -B build/windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_strandel_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${_strandel_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_strandel_triple}-g++-posix)
set(CMAKE_RC_COMPILER  ${_strandel_triple}-windres)

# Headers and import libraries come only from the toolchain's sysroot; build
# tools (cmake, ninja, python) still come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${_strandel_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest (and add_test with a target as COMMAND) runs Windows programs here.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
