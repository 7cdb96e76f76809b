#!/usr/bin/env bash
# A screenshot of Strandel's property page on a playing graph, for the
# user's guide (docs/using.md).
#
#   bash scripts/page-screenshot.sh [OUT.png]     default docs/property-page.png
#
# Builds the module and the example that opens the page (the Windows tree,
# build/windows, or $STRANDEL_BUILD_ROOT/windows), starts a private X server
# (Xvfb) and, with its display, a private Wine prefix
# (build/windows/screenshot-prefix); registers strandel.ax there and runs
# examples/show_property_page (source -> Strandel -> sink, playing, the page
# in OleCreatePropertyFrame). Once the page has shown live statistics it
# takes the screen (xwd), crops it to the property frame and writes the PNG;
# then the example closes the frame, and everything started here is stopped.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/lib.sh
source "$root/scripts/lib.sh"

build=${STRANDEL_BUILD_ROOT:-$root/build}/windows
prefix=$build/screenshot-prefix
xstate=$build/screenshot-xvfb.state
out=${1:-$root/docs/property-page.png}
case $out in /*) ;; *) out=$PWD/$out ;; esac
jobs=$(nproc 2>/dev/null || echo 2)

# Wine maps the Unix file system on drive Z:.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

bash "$root/scripts/install-deps.sh" </dev/null
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" </dev/null >/dev/null
cmake --build "$build" -j "$jobs" --target strandel show_property_page </dev/null
ax=$build/module/strandel.ax
exe=$build/examples/show_property_page.exe

work=$(mktemp -d)
example_pid=""
cleanup() {
  if [ -n "$example_pid" ]; then wait "$example_pid" 2>/dev/null || true; fi
  strandel_wine_stop "$prefix"
  bash "$root/scripts/xvfb.sh" stop "$xstate"
  rm -rf "$work"
}
trap cleanup EXIT

bash "$root/scripts/xvfb.sh" start "$xstate"
eval "$(bash "$root/scripts/xvfb.sh" env "$xstate")"
# Started with DISPLAY set, so Wine's desktop in this prefix can draw.
strandel_wine_start "$prefix"
"$STRANDEL_WINE" regsvr32 /s "$(windows_path "$ax")" </dev/null >/dev/null 2>&1 || {
  echo "page-screenshot: regsvr32 could not register $ax" >&2
  exit 1
}

rect=$work/rect.txt
# In a virtual desktop, so Wine draws the frame's caption and border itself
# (the private X server has no window manager to do it).
"$STRANDEL_WINE" explorer /desktop=strandel,800x600 "$exe" --close-after 8000 --rect-file "$(windows_path "$rect")" </dev/null &
example_pid=$!
for _ in $(seq 1 300); do
  [ -s "$rect" ] && break
  kill -0 "$example_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$rect" ]; then
  echo "page-screenshot: the property frame did not appear" >&2
  exit 1
fi
sleep 2  # a few refreshes of the statistics
read -r left top right bottom < <(tr -d "\r" <"$rect")
xwd -root -silent >"$work/screen.xwd"
xwdtopnm "$work/screen.xwd" 2>/dev/null |
  pnmcut -left "$left" -top "$top" -width $((right - left)) -height $((bottom - top)) |
  pnmtopng >"$work/page.png"
mkdir -p "$(dirname "$out")"
mv "$work/page.png" "$out"

wait "$example_pid" || { echo "page-screenshot: the example failed" >&2; example_pid=""; exit 1; }
example_pid=""
"$STRANDEL_WINE" regsvr32 /s /u "$(windows_path "$ax")" </dev/null >/dev/null 2>&1 || true
echo "page-screenshot: wrote $out (${right}x${bottom} frame at $left,$top)"
