#!/usr/bin/env bash
# Build the release package: both modules in release mode, stripped, with
# their debug information and symbols in separate files, the public header,
# the IDL and its type libraries, the user's guide (docs/using.md, as it
# is, with the picture it shows) and an install note, in one zip archive.
#
#   bash scripts/release.sh            # writes build/release/strandel-<version>.zip
#   bash scripts/release.sh --check    # ... then tests it (tests/install/release_package.sh)
#
# Trees (under build/, or $STRANDEL_BUILD_ROOT): the Windows trees the test
# command builds and tests, windows (x64) and windows-x86, RelWithDebInfo
# (the debug information goes into the .debug files, not into the modules
# people run), built here as far as the package needs, so the modules
# shipped are the ones every Windows test ran against. The version is
# project()'s, in the top CMakeLists.txt. The archive is written by CMake's
# own zip writer, so no zip program is needed. Package layout:
#
#   strandel-<version>/x64/strandel.ax          64-bit module
#   strandel-<version>/x64/strandel.ax.debug    its debug information
#   strandel-<version>/x64/strandel.tlb         type library for 64-bit callers
#   strandel-<version>/x86/...                  the same for 32-bit
#   strandel-<version>/include/strandel.h, strandel.idl
#   strandel-<version>/README.md                docs/using.md
#   strandel-<version>/property-page.png        the picture it shows
#   strandel-<version>/INSTALL.txt
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/lib.sh
source "$root/scripts/lib.sh"
build_root=${STRANDEL_BUILD_ROOT:-$root/build}
out=$build_root/release
jobs=$(nproc 2>/dev/null || echo 2)

check=0
case ${1:-} in
  "") ;;
  --check) check=1 ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

# build_module ARCH: configure the architecture's Windows tree as the test
# command does, and build what the package takes from it.
build_module() {
  strandel_arch "$1"
  local tree=$build_root/$STRANDEL_TREE targets=(strandel strandel_idl)
  # The test of the package drives each module with the demo and the probe.
  [ "$check" = 1 ] && targets+=(strandel-demo strandel_probe)
  echo "release: building $1 in $tree"
  mkdir -p "$tree"
  cmake -S "$root" -B "$tree" -G Ninja "${STRANDEL_WINDOWS_CMAKE_ARGS[@]}" \
        -DCMAKE_TOOLCHAIN_FILE="$STRANDEL_TOOLCHAIN" </dev/null >"$tree/release-configure.log" 2>&1 ||
    { cat "$tree/release-configure.log"; return 1; }
  cmake --build "$tree" -j "$jobs" --target "${targets[@]}" </dev/null >"$tree/release-build.log" 2>&1 ||
    { tail -n 40 "$tree/release-build.log"; return 1; }
}

# stage_module ARCH DIR: the stripped module, its debug file and the type
# library of the architecture's tree into DIR/ARCH.
stage_module() {
  strandel_arch "$1"
  local tree=$build_root/$STRANDEL_TREE dest=$2/$1
  mkdir -p "$dest"
  cp "$tree/module/strandel.ax" "$tree/include/strandel.tlb" "$dest/"
  (
    cd "$dest"
    # The debug file keeps the symbols too, so the module keeps only what
    # Windows loads.
    "$STRANDEL_TRIPLE-objcopy" --only-keep-debug strandel.ax strandel.ax.debug
    "$STRANDEL_TRIPLE-strip" --strip-all strandel.ax
    # The link carries the debug file's name and checksum; debuggers look
    # for it beside the module.
    "$STRANDEL_TRIPLE-objcopy" --add-gnu-debuglink=strandel.ax.debug strandel.ax
  )
}

# install_note VERSION: INSTALL.txt, with Windows line ends.
install_note() {
  sed 's/$/\r/' <<EOF
Strandel $1: installing the DirectShow filter

This package holds the filter twice, once per architecture. Register the one
that matches the programs that will use it, or both:

  x64\\strandel.ax   for 64-bit programs
  x86\\strandel.ax   for 32-bit programs

From a command prompt run as administrator, in the folder the package was
unpacked into:

  C:\\Windows\\System32\\regsvr32.exe x64\\strandel.ax    registers the 64-bit module
  C:\\Windows\\SysWOW64\\regsvr32.exe x86\\strandel.ax    registers the 32-bit module

(On 32-bit Windows there is no SysWOW64: C:\\Windows\\System32\\regsvr32.exe
registers x86\\strandel.ax.) Registration records the file's full path, so
leave the file where it is, or register it again after moving it. Add /s
for no message box.

To unregister, the same with /u:

  C:\\Windows\\System32\\regsvr32.exe /u x64\\strandel.ax
  C:\\Windows\\SysWOW64\\regsvr32.exe /u x86\\strandel.ax

README.md says what the filter does and how programs use it.
EOF
}

bash "$root/scripts/install-deps.sh" </dev/null
mkdir -p "$out"
for arch in x64 x86; do build_module "$arch"; done

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_root/windows/CMakeCache.txt")
name=strandel-$version
stage=$out/stage
rm -rf "$stage"
mkdir -p "$stage/$name/include"
for arch in x64 x86; do stage_module "$arch" "$stage/$name"; done
cp "$root/include/strandel.h" "$root/include/strandel.idl" "$stage/$name/include/"
cp "$root/docs/using.md" "$stage/$name/README.md"
cp "$root/docs/property-page.png" "$stage/$name/"
install_note "$version" >"$stage/$name/INSTALL.txt"

archive=$out/$name.zip
rm -f "$archive"
(cd "$stage" && cmake -E tar cf "$archive" --format=zip "$name")
rm -rf "$stage"
echo "release: $archive"

if [ "$check" = 1 ]; then
  bash "$root/tests/install/release_package.sh" "$archive" \
    "$build_root/windows" "$build_root/windows-x86"
fi
