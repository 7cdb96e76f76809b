#!/usr/bin/env bash
# The release package as a user gets it: unpacked into a fresh Wine prefix
# (C:\Program Files\Strandel), both modules registered from there with each
# architecture's regsvr32, a 64-bit and a 32-bit program each finding its
# own, the demo's graph streaming through each, and both unregistered.
# Also what the archive holds: stripped modules that link their debug
# files, the type libraries, the headers, the user's guide as README and the
# install note.
#
#   bash tests/install/release_package.sh ARCHIVE [X64_TREE X86_TREE]
#
# The trees (default build/windows and build/windows-x86, which
# scripts/release.sh packages) supply strandel-demo.exe and
# strandel_probe.exe; the modules come from the archive only. Ends with
# "N passed, N failed"; exit status 0 only if all passed.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/lib.sh
source "$here/../../scripts/lib.sh"
# shellcheck source=tests/install/checks.sh
source "$here/checks.sh"

archive=$(realpath "${1:?usage: $0 ARCHIVE [X64_TREE X86_TREE]}")
build_root=${STRANDEL_BUILD_ROOT:-$STRANDEL_ROOT/build}
declare -A tree=([x64]=${2:-$build_root/windows} [x86]=${3:-$build_root/windows-x86})
work=$build_root/release-package
prefix=$work/wineprefix
install_dir='C:\Program Files\Strandel'

trap 'strandel_wine_stop "$prefix"' EXIT
strandel_wine_stop "$prefix"
rm -rf "$work"
mkdir -p "$work"
if ! strandel_wine_start "$prefix" >/dev/null; then
  echo "release package: the prefix did not start"
  echo "0 passed, 1 failed"
  exit 1
fi
unix_dir="$prefix/drive_c/Program Files/Strandel"
mkdir -p "$unix_dir"

# unpack: the archive's one top folder, strandel-<version>, becomes the
# installation folder.
unpack() {
  (cd "$work" && cmake -E tar xf "$archive") || return 1
  local top
  top=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'strandel-*')
  [ -n "$top" ] || { echo "no strandel-<version> folder"; return 1; }
  cp -R "$top"/. "$unix_dir/"
}

has_files() {
  local f missing=0
  for f in x64/strandel.ax x64/strandel.ax.debug x64/strandel.tlb \
           x86/strandel.ax x86/strandel.ax.debug x86/strandel.tlb \
           include/strandel.h include/strandel.idl README.md property-page.png INSTALL.txt; do
    [ -s "$unix_dir/$f" ] || { echo "missing $f"; missing=1; }
  done
  return "$missing"
}

# stripped ARCH: the module has no debug sections and no symbols, and its
# .gnu_debuglink names the debug file, which has them.
stripped() {
  strandel_arch "$1"
  local dir="$unix_dir/$1" objdump=$STRANDEL_TRIPLE-objdump
  if "$objdump" -h "$dir/strandel.ax" | grep -q ' \.debug_'; then
    echo "debug sections left in the module"; return 1
  fi
  if [ -n "$("$STRANDEL_TRIPLE-nm" "$dir/strandel.ax" 2>/dev/null)" ]; then
    echo "symbols left in the module"; return 1
  fi
  local link=$work/debuglink-$1
  "$STRANDEL_TRIPLE-objcopy" --dump-section ".gnu_debuglink=$link" "$dir/strandel.ax" "$link.ax" ||
    { echo "no .gnu_debuglink"; return 1; }
  # The section: the file name, NUL-padded, then the file's CRC.
  [ "$(tr '\0' '\n' <"$link" | head -n 1)" = strandel.ax.debug ] ||
    { echo "the link does not name strandel.ax.debug"; return 1; }
  "$objdump" -h "$dir/strandel.ax.debug" | grep -q ' \.debug_info' ||
    { echo "no debug information in strandel.ax.debug"; return 1; }
  OBJDUMP=$objdump bash "$here/../wine/check_exports.sh" "$dir/strandel.ax" "$1"
}

# The README is the user's guide as it is: registering, using it, the page,
# the interfaces, settings, formats, the package; no developer section, and
# the picture it shows beside it.
user_readme() {
  local readme="$unix_dir/README.md" s bad=0
  cmp -s "$readme" "$here/../../docs/using.md" || { echo "not docs/using.md"; bad=1; }
  for s in '# Using Strandel' '## Register' '## Use it from an application' '## The property page' \
           '## The interfaces' '## Settings and their limits' '## Formats' '## The release package'; do
    grep -qx "$s" "$readme" || { echo "no section '$s'"; bad=1; }
  done
  for s in '## Try it' '## Build' '## Test' '## Benchmarks' '## Reliability' '## Layout'; do
    grep -qx "$s" "$readme" && { echo "developer section '$s'"; bad=1; }
  done
  grep -q 'scripts/' "$readme" && { echo "names the project's scripts"; bad=1; }
  grep -q '](property-page.png)' "$readme" && [ -s "$unix_dir/property-page.png" ] ||
    { echo "the page's picture is not beside it"; bad=1; }
  return "$bad"
}

install_note() {
  local note="$unix_dir/INSTALL.txt" s bad=0
  for s in 'C:\Windows\System32\regsvr32.exe x64\strandel.ax' \
           'C:\Windows\SysWOW64\regsvr32.exe x86\strandel.ax' \
           'C:\Windows\System32\regsvr32.exe /u x64\strandel.ax' \
           'C:\Windows\SysWOW64\regsvr32.exe /u x86\strandel.ax'; do
    grep -qF "$s" "$note" || { echo "no '$s'"; bad=1; }
  done
  return "$bad"
}

module_path() { printf '%s\\%s\\strandel.ax' "$install_dir" "$1"; }

# register ARCH [/u]: the architecture's regsvr32 on the installed module,
# by its Windows path, as a user types it.
register() {
  strandel_regsvr32 "$1" "${@:2}" "$(module_path "$1")"
}

finds() {
  if [ "${2:-}" = none ]; then
    strandel_run "$1" "${tree[$1]}/tests/install/strandel_probe.exe" --absent
  else
    strandel_run "$1" "${tree[$1]}/tests/install/strandel_probe.exe" "$(module_path "$1")"
  fi
}

# demo ARCH ARGS...: strandel-demo's graph through the registered module;
# it exits 0 only when every delivered frame passed its check.
demo() {
  local arch=$1
  shift
  strandel_run "$arch" "${tree[$arch]}/demo/strandel-demo.exe" --fast "$@" >"$work/demo.log" 2>&1
  local rc=$?
  grep -E '^ *(frames in|delivered|delay observed|pitch applied) ' "$work/demo.log"
  return "$rc"
}

check "archive unpacked into $install_dir" unpack
check "package holds both modules, debug files, type libraries, headers, notes" has_files
for arch in x64 x86; do
  check "$arch module stripped, linked to its debug file, exports intact" stripped "$arch"
done
check "README is the user's guide, with its picture" user_readme
check "INSTALL.txt names each architecture's regsvr32" install_note

check "x64 module registered (System32 regsvr32)" register x64
check "x86 module registered (SysWOW64 regsvr32)" register x86
for arch in x64 x86; do
  check "$arch process finds the installed $arch module" finds "$arch"
  check "$arch demo: YUY2, delay 3, wider pitch" demo "$arch"
  check "$arch demo: YV12 VIDEOINFOHEADER2, delay 2 of 3 buffers" \
    demo "$arch" --format yv12 --vih2 --size 176x144 --delay 2 --buffers 3 --pitch 256
done
check "x64 module unregistered" register x64 /u
check "x86 module unregistered" register x86 /u
for arch in x64 x86; do
  check "$arch process finds none" finds "$arch" none
done
checks_report
