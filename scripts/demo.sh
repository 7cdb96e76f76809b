#!/usr/bin/env bash
# Build Strandel for Windows, register strandel.ax in a private Wine prefix
# and run strandel-demo there.
#
#   bash scripts/demo.sh [--arch x64|x86] [demo options]   e.g. --format yv12 --delay 2
#   bash scripts/demo.sh --make-test-file /tmp/t.avi --file /tmp/t.avi
#   bash scripts/demo.sh --file /tmp/t.avi --window
#   bash scripts/demo.sh --help              the demo's options
#
# Installs what is missing first (scripts/install-deps.sh). Builds the same
# tree as scripts/test.sh for the architecture (x64, the default:
# build/windows; x86: build/windows-x86; under $STRANDEL_BUILD_ROOT if set),
# only the module and the demo, and runs the demo as a program of that
# architecture. Paths given as Unix paths (--dump DIR, which is created,
# --file and --make-test-file) are handed to the demo as Wine sees them.
# --window needs an X server: without DISPLAY a private Xvfb
# (scripts/xvfb.sh) runs for the demo's prefix and stops with it. The exit
# status is the demo's; also 4 when a folder for --dump or --make-test-file
# cannot be made, and 3 when Wine does not start (with Wine's own words) or
# the module does not register. GLib's GStreamer-CRITICAL reports, which
# Wine's parts print before a graph refuses a video, are left out.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/lib.sh
source "$root/scripts/lib.sh"

args=()
window=0
while [ $# -gt 0 ]; do
  case $1 in
    --arch)
      if [ $# -ge 2 ]; then
        strandel_arch "$2" || exit 2
        shift 2
        continue
      fi
      ;;
    --dump | --file | --make-test-file)
      if [ $# -ge 2 ]; then
        folder=
        case $1:$2 in
          --dump:[A-Za-z]:* | --make-test-file:[A-Za-z]:*) ;;  # the demo makes those
          --dump:*) folder=$2 ;;
          --make-test-file:*) folder=$(dirname "$2") ;;
        esac
        # The demo's status for a file it cannot write: 4.
        if [ -n "$folder" ] && ! mkdir -p "$folder"; then
          echo "demo: cannot make the folder $folder for $1" >&2
          exit 4
        fi
        case $2 in
          [A-Za-z]:*) args+=("$1" "$2") ;;  # already a Windows path
          *) args+=("$1" "$(strandel_windows_path "$2")") ;;
        esac
        shift 2
        continue
      fi
      ;;
    --window) window=1 ;;
  esac
  args+=("$1")
  shift
done

build=${STRANDEL_BUILD_ROOT:-$root/build}/$STRANDEL_TREE
prefix=$build/demo-prefix
xvfb_state=$build/demo-xvfb.state
jobs=$(nproc 2>/dev/null || echo 2)

bash "$root/scripts/install-deps.sh" </dev/null
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$STRANDEL_TOOLCHAIN" </dev/null >/dev/null
cmake --build "$build" -j "$jobs" --target strandel strandel-demo </dev/null

own_x=0
cleanup() {
  strandel_wine_stop "$prefix"
  if [ "$own_x" -eq 1 ]; then bash "$root/scripts/xvfb.sh" stop "$xvfb_state"; fi
}
trap cleanup EXIT
if [ "$window" -eq 1 ] && [ -z "${DISPLAY:-}" ]; then
  # The prefix's services draw every window: they start with the display.
  own_x=1
  bash "$root/scripts/xvfb.sh" start "$xvfb_state"
  eval "$(bash "$root/scripts/xvfb.sh" env "$xvfb_state")"
fi
# A Wine that cannot start has said why (strandel_wine_start shows it).
if ! strandel_wine_start "$prefix"; then
  echo "demo: Wine did not start in $prefix" >&2
  exit 3
fi
# No sound card to probe: Wine's ALSA driver would only print its failures.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winealsa.drv="
ax=$(find "$build/module" -maxdepth 1 -name strandel.ax | head -n 1)
if ! strandel_wine_said "regsvr32 could not register $ax" \
     "$STRANDEL_WINE" "$STRANDEL_REGSVR32" /s "$(strandel_windows_path "$ax")"; then
  exit 3
fi

rc=0
strandel_without_gst_criticals "$STRANDEL_WINE" "$build/demo/strandel-demo.exe" "${args[@]}" \
  </dev/null || rc=$?
exit "$rc"
