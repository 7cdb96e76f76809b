# Cross-compiling Strandel for 32-bit Windows (x86) with Debian's mingw-w64.
# Tests run under Wine's 32-bit loader, in a 64-bit (WoW64) prefix like the
# 64-bit tree's.
#
#   cmake -S . -B build/windows-x86 -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake

set(CMAKE_SYSTEM_PROCESSOR i686)
set(STRANDEL_MINGW_TRIPLE i686-w64-mingw32)
# ctest (and add_test with a target as COMMAND) runs Windows programs here.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
