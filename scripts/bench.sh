#!/usr/bin/env bash
# Build the benchmarks (Release) and run each of them several times, pinned
# to one core; prints every figure as the median and range over the runs.
#
#   bash scripts/bench.sh [--arch x64|x86] [--runs N] [--cpu N] [--quick]
#                         [--no-host] [--no-windows] [--only copy,transform,graph]
#
#   --arch     the Windows build to measure (default x64; x86 is the i686
#              build, run by 32-bit Wine); with --no-host it adds only that
#              build's figures.
#   --runs     runs of each program (default 5)
#   --cpu      the core every run is pinned to (default the last one)
#   --quick    a smoke run: 2 runs of each program, each of 1 short round
#   --only     run only these of the programs below (default all three)
#
# Trees (under build/, or $STRANDEL_BUILD_ROOT), separate from the test
# trees because benchmarks want Release:
#   bench-host             native g++, Release
#   bench-windows          mingw-w64 x86_64, Release; run under Wine in the
#                          tree's own prefix (started here, stopped at the end)
#   bench-windows-x86      mingw-w64 i686, for --arch x86
# Runs, in order:
#   1. bench_copy         the row copiers against contiguous memcpy, libyuv
#                         and FFmpeg, hot and cold, 36 geometries, then the
#                         delay line's footprint (the copy into D + 1
#                         destinations in turn): the host build and the
#                         Windows build alternated run by run
#   2. Windows against host on the same copy, from those runs
#   3. bench_transform    Transform end to end, allocations per frame, the
#                         private allocator's memory (host)
#   4. bench_graph        what inserting the registered strandel.ax before
#                         Wine's Null Renderer costs per frame (Windows)
# Every figure is a ratio to a baseline timed in the same run. About ten
# minutes with the defaults. Each run's own output is kept in
# build/bench-results/ (or under $STRANDEL_BUILD_ROOT).
# Exit status 1 if a benchmark program failed (a copier that does not
# agree with the filter's, a frame not delivered, a graph that would not
# run), 2 for a bad option or a missing toolchain; a missed target is
# reported in the tables, not in the status.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/lib.sh
source "$root/scripts/lib.sh"
build_root=${STRANDEL_BUILD_ROOT:-$root/build}

usage() {
  echo "usage: $0 [--arch x64|x86] [--runs N] [--cpu N] [--quick] [--no-host] [--no-windows]" \
       "[--only copy,transform,graph]" >&2
  exit 2
}

arch=x64
runs=5
cpu=$(($(nproc 2>/dev/null || echo 1) - 1))
timing=()   # passed to every benchmark program; empty: their defaults
graph_timing=()
host=1
windows=1
only=copy,transform,graph
while [ $# -gt 0 ]; do
  case $1 in
    --arch) [ $# -ge 2 ] || usage; arch=$2; shift ;;
    --runs) [ $# -ge 2 ] || usage; runs=$2; shift ;;
    --cpu) [ $# -ge 2 ] || usage; cpu=$2; shift ;;
    --quick) timing=(--rounds 1 --reps 3); graph_timing=(--rounds 1 --seconds 0.1); runs=2 ;;
    --no-host) host=0 ;;
    --no-windows) windows=0 ;;
    --only) [ $# -ge 2 ] || usage; only=$2; shift ;;
    *) usage ;;
  esac
  shift
done
case $runs in '' | *[!0-9]* | 0) usage ;; esac
# wanted NAME: whether --only lists the program NAME.
wanted() { case ",$only," in *",$1,"*) return 0 ;; *) return 1 ;; esac; }

# The Windows build of the architecture: its toolchain, its Wine loader and
# its regsvr32 (lib.sh), and a Release tree beside its test tree.
strandel_arch "$arch" || usage
win_dir=$build_root/bench-$STRANDEL_TREE
if [ "$windows" = 1 ] && [ ! -f "$STRANDEL_TOOLCHAIN" ]; then
  echo "bench: no toolchain file for --arch $arch ($STRANDEL_TOOLCHAIN)" >&2
  exit 2
fi
host_dir=$build_root/bench-host
prefix=$win_dir/wineprefix
results=$build_root/bench-results
pin=()
if command -v taskset >/dev/null; then pin=(taskset -c "$cpu"); fi

section() { printf '\n==== %s ====\n' "$*"; }
status=0    # 1 once a benchmark program failed; the others still run

section "build"
if [ "$host" = 1 ]; then
  cmake -S "$root" -B "$host_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null </dev/null
  cmake --build "$host_dir" -j 4 --target bench_copy bench_transform </dev/null
fi
if [ "$windows" = 1 ]; then
  cmake -S "$root" -B "$win_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$STRANDEL_TOOLCHAIN" >/dev/null </dev/null
  cmake --build "$win_dir" -j 4 --target strandel bench_copy bench_graph </dev/null
fi

mkdir -p "$results"
rm -f "$results"/*.txt "$results"/*.csv
ax=$win_dir/module/strandel.ax
cleanup() {
  if [ "$windows" = 1 ]; then
    strandel_regsvr32 "$arch" /u "$ax" || true  # it may not have been registered
    strandel_wine_stop "$prefix"
  fi
}
trap cleanup EXIT
if [ "$windows" = 1 ]; then strandel_wine_start "$prefix"; fi

section "machine"
grep -m 1 '^model name' /proc/cpuinfo || true
lscpu | grep -E '^(CPU\(s\)|L2 cache|L3 cache)' || true
echo "pinned to core $cpu; $runs runs of each program"
echo "load: $(cut -d ' ' -f 1-3 /proc/loadavg)"
date -u '+%Y-%m-%d %H:%M UTC'

# run NAME BUILD PROGRAM [ARGS...]: run i of a program, pinned, its output
# in $results/NAME-BUILD-i.txt and its csv lines, prefixed with BUILD and i,
# appended to $results/NAME.csv (the line footprint's "csvline," lines to
# $results/line.csv).
run() {
  local name=$1 build=$2 i=$3 out
  shift 3
  out=$results/$name-$build-$i.txt
  if ! "${pin[@]}" "$@" --seed "$i" --csv </dev/null | tr -d '\r' >"$out"; then
    echo "bench: $name ($build) run $i failed; see $out" >&2
    status=1
  fi
  sed -n "s/^csv,/$build,$i,/p" "$out" >>"$results/$name.csv"
  sed -n "s/^csvline,/$build,$i,/p" "$out" >>"$results/line.csv"
}

# line_table BUILD: the line footprint's figures of one build over its runs.
line_table() {
  echo "one source, D + 1 destinations in turn; in the filter's copies into one destination"
  build_rows "$1" "$results/line.csv" |
    awk -F, -v keys=6 -v names="copies" -f "$root/bench/stats.awk" -f "$root/bench/runs_median.awk"
}

# The copy runs of both builds alternate, so a spell of load on the
# machine falls on both.
for ((i = 1; i <= runs; ++i)); do
  wanted copy || break
  if [ "$host" = 1 ]; then run copy host "$i" "$host_dir/bench/bench_copy" "${timing[@]}"; fi
  if [ "$windows" = 1 ]; then
    run copy "win-$arch" "$i" "$STRANDEL_WINE" "$win_dir/bench/bench_copy_win.exe" "${timing[@]}"
  fi
done

# build_rows BUILD FILE: the lines of one build, without the build.
build_rows() { sed -n "s/^$1,//p" "$2"; }

if [ "$host" = 1 ] && wanted copy; then
  section "row copy, host build"
  build_rows host "$results/copy.csv" |
    awk -F, -f "$root/bench/stats.awk" -f "$root/bench/copy_runs.awk"
fi
if [ "$windows" = 1 ] && wanted copy; then
  section "row copy, Windows build ($arch) under Wine"
  build_rows "win-$arch" "$results/copy.csv" |
    awk -F, -f "$root/bench/stats.awk" -f "$root/bench/copy_runs.awk"
fi
if [ "$host" = 1 ] && wanted copy; then
  section "the delay line's footprint, host build"
  line_table host
fi
if [ "$windows" = 1 ] && wanted copy; then
  section "the delay line's footprint, Windows build ($arch) under Wine"
  line_table "win-$arch"
fi
if [ "$host" = 1 ] && [ "$windows" = 1 ] && wanted copy; then
  section "Windows ($arch) against host on the same copy (GB/s, medians over all runs)"
  sed -e "s/^win-$arch,[0-9]*,/win,/" -e 's/^host,[0-9]*,/host,/' "$results/copy.csv" |
    awk -F, -f "$root/bench/stats.awk" -f "$root/bench/compare_builds.awk"
fi

if [ "$host" = 1 ] && wanted transform; then
  section "Transform end to end, host build"
  for ((i = 1; i <= runs; ++i)); do
    run transform host "$i" "$host_dir/bench/bench_transform" "${timing[@]}"
  done
  sed -n '/^private allocator/,/^$/p' "$results/transform-host-1.txt"
  echo "target: overhead <= 2% (ratio <= 1.02); zero allocations per frame"
  build_rows host "$results/transform.csv" |
    awk -F, -v keys=6 -v names="ratio overhead_% allocs/frame" \
        -f "$root/bench/stats.awk" -f "$root/bench/runs_median.awk"
fi

if [ "$windows" = 1 ] && wanted graph; then
  section "Inserting the filter in a graph, Windows build ($arch) under Wine"
  if strandel_regsvr32 "$arch" "$ax"; then
    for ((i = 1; i <= runs; ++i)); do
      run graph "win-$arch" "$i" "$STRANDEL_WINE" "$win_dir/bench/bench_graph.exe" \
          "${graph_timing[@]}"
    done
    echo "target: extra/copy <= 1.1 at every delay (copy: the filter's own copy of a frame)"
    build_rows "win-$arch" "$results/graph.csv" |
      awk -F, -v keys=5 -v names="frames/s cpu_us/frame extra/copy extra/memcpy extra/line" \
          -f "$root/bench/stats.awk" -f "$root/bench/runs_median.awk"
  else
    echo "bench: regsvr32 could not register $ax" >&2
    status=1
  fi
fi
exit "$status"
