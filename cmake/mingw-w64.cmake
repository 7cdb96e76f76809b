# What both mingw-w64 toolchain files share. A toolchain file sets
# CMAKE_SYSTEM_PROCESSOR, STRANDEL_MINGW_TRIPLE (the compiler's target) and
# CMAKE_CROSSCOMPILING_EMULATOR (the Wine loader of that architecture),
# then includes this file. The build also names the toolchain's other tools
# (widl) by STRANDEL_MINGW_TRIPLE.
#
# Debian's posix threads flavour of the compilers, so std::thread and
# std::mutex work.

set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER   ${STRANDEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${STRANDEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${STRANDEL_MINGW_TRIPLE}-windres)

# Headers and import libraries come only from the toolchain's sysroot; build
# tools (cmake, ninja, python) still come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${STRANDEL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
