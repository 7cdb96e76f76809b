# Cross-compiling Strandel for 64-bit Windows with Debian's mingw-w64. Tests
# run under Wine's 64-bit loader.
#
#   cmake -S . -B build/windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake

set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(STRANDEL_MINGW_TRIPLE x86_64-w64-mingw32)
# ctest (and add_test with a target as COMMAND) runs Windows programs here.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
