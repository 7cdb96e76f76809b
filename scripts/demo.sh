#!/usr/bin/env bash
# Build Strandel for Windows, register strandel.ax in a private Wine prefix
# and run strandel-demo there.
#
#   bash scripts/demo.sh [--arch x64|x86] [demo options]   e.g. --format yv12 --delay 2
#   bash scripts/demo.sh --help              the demo's options
#
# Installs what is missing first (scripts/install-deps.sh). Builds the same
# tree as scripts/test.sh for the architecture (x64, the default:
# build/windows; x86: build/windows-x86; under $STRANDEL_BUILD_ROOT if set),
# only the module and the demo, and runs the demo as a program of that
# architecture. A --dump DIR given as a Unix path is created and handed to
# the demo as Wine sees it. The exit status is the demo's.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/lib.sh
source "$root/scripts/lib.sh"

args=()
while [ $# -gt 0 ]; do
  if [ "$1" = --arch ] && [ $# -ge 2 ]; then
    strandel_arch "$2" || exit 2
    shift 2
  elif [ "$1" = --dump ] && [ $# -ge 2 ]; then
    case $2 in
      [A-Za-z]:*) args+=(--dump "$2") ;;  # already a Windows path
      *) mkdir -p "$2"; args+=(--dump "$(strandel_windows_path "$2")") ;;
    esac
    shift 2
  else
    args+=("$1")
    shift
  fi
done

build=${STRANDEL_BUILD_ROOT:-$root/build}/$STRANDEL_TREE
prefix=$build/demo-prefix
jobs=$(nproc 2>/dev/null || echo 2)

bash "$root/scripts/install-deps.sh" </dev/null
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$STRANDEL_TOOLCHAIN" </dev/null >/dev/null
cmake --build "$build" -j "$jobs" --target strandel strandel-demo </dev/null

trap 'strandel_wine_stop "$prefix"' EXIT
strandel_wine_start "$prefix"
ax=$(find "$build/module" -maxdepth 1 -name strandel.ax | head -n 1)
if ! "$STRANDEL_WINE" "$STRANDEL_REGSVR32" /s "$(strandel_windows_path "$ax")" </dev/null >/dev/null 2>&1; then
  echo "demo: regsvr32 could not register $ax" >&2
  exit 3
fi

rc=0
"$STRANDEL_WINE" "$build/demo/strandel-demo.exe" "${args[@]}" </dev/null || rc=$?
exit "$rc"
