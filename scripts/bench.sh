#!/usr/bin/env bash
# Build the benchmarks (Release) and run them; prints every table.
#
#   bash scripts/bench.sh [--quick] [--no-windows] [--pairs N]
#
# Trees (under build/, or $STRANDEL_BUILD_ROOT), separate from the test
# trees because benchmarks want Release:
#   bench-host     native g++, Release
#   bench-windows  mingw-w64, Release; its program runs under Wine in the
#                  tree's own prefix (started here, stopped at the end)
# Runs, in order:
#   1. bench_copy        the row copiers against contiguous memcpy, libyuv
#                        and FFmpeg, hot and cold, 12 geometries (host)
#   2. bench_transform   Transform end to end, allocations per frame, the
#                        private allocator's memory (host)
#   3. bench_copy_win    the same row-copy table in the Windows build
#   4. Windows against host on the same copy: the filter's copier alone in
#      both builds, alternated --pairs times (default 2), GB/s medians
# Every figure is a ratio to a baseline timed in the same run. About two
# minutes with the defaults (each program's own: 3 rounds of 15 or 31
# repetitions); --quick is a smoke run (1 round of 3) of under a minute.
# Exit status 1 if a benchmark program failed (a copier that does not
# agree with the filter's, a frame not delivered); a missed target is
# reported in the tables, not in the status.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/lib.sh
source "$root/scripts/lib.sh"
build_root=${STRANDEL_BUILD_ROOT:-$root/build}
host_dir=$build_root/bench-host
win_dir=$build_root/bench-windows
prefix=$win_dir/wineprefix

timing=()   # passed to every benchmark program; empty: their defaults
pairs=2
windows=1
while [ $# -gt 0 ]; do
  case $1 in
    --quick) timing=(--rounds 1 --reps 3); pairs=1 ;;
    --no-windows) windows=0 ;;
    --pairs) pairs=$2; shift ;;
    *) echo "usage: $0 [--quick] [--no-windows] [--pairs N]" >&2; exit 2 ;;
  esac
  shift
done

section() { printf '\n==== %s ====\n' "$*"; }
status=0    # 1 once a benchmark program failed; the others still run

section "build"
cmake -S "$root" -B "$host_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null </dev/null
cmake --build "$host_dir" --target bench_copy bench_transform </dev/null
if [ "$windows" = 1 ]; then
  cmake -S "$root" -B "$win_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null </dev/null
  cmake --build "$win_dir" --target bench_copy </dev/null
fi

host_copy=$host_dir/bench/bench_copy
win_copy=$win_dir/bench/bench_copy_win.exe
csv=$(mktemp)
run=$(mktemp)
cleanup() {
  rm -f "$csv" "$run"
  if [ "$windows" = 1 ]; then strandel_wine_stop "$prefix"; fi
}
trap cleanup EXIT

section "machine"
lscpu | grep -E '^(Model name|CPU\(s\)|L3 cache)' || true
date -u '+%Y-%m-%d %H:%M UTC'

# show BUILD: print the run's output in $run without its csv lines, and
# keep those, prefixed with the build they came from, in $csv.
show() {
  grep -v '^csv,' "$run" || true
  sed -n "s/^csv,/$1,/p" "$run" >>"$csv"
}

section "row copy, host build"
"$host_copy" "${timing[@]}" --csv >"$run" || status=1
show host

section "Transform end to end, host build"
"$host_dir/bench/bench_transform" "${timing[@]}" || status=1

if [ "$windows" = 0 ]; then
  exit "$status"
fi

strandel_wine_start "$prefix"
section "row copy, Windows build under Wine"
"$STRANDEL_WINE" "$win_copy" "${timing[@]}" --csv </dev/null | tr -d '\r' >"$run" || status=1
show win

section "Windows against host on the same copy (filter's copier, GB/s)"
for ((i = 1; i <= pairs; ++i)); do
  "$host_copy" "${timing[@]}" --only strandel --seed "$i" --csv >"$run" || status=1
  sed -n 's/^csv,/host,/p' "$run" >>"$csv"
  "$STRANDEL_WINE" "$win_copy" "${timing[@]}" --only strandel --seed "$i" --csv </dev/null |
    tr -d '\r' >"$run" || status=1
  sed -n 's/^csv,/win,/p' "$run" >>"$csv"
done
awk -F, -f "$root/bench/compare_builds.awk" "$csv"
exit "$status"
