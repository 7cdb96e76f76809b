#!/usr/bin/env bash
# Runs each libFuzzer target for a bounded time over a copy of its committed
# seed corpus (fuzz/corpus/<target>/), so the committed corpus stays small.
#
#   bash scripts/fuzz-short.sh [SECONDS]      # default 30 per target
#   STRANDEL_FUZZ_SECONDS=600 bash scripts/fuzz-short.sh   # a longer run
#   STRANDEL_FUZZ_CPU=0 bash scripts/fuzz-short.sh   # the runs on CPU 0 only
#   bash scripts/fuzz-short.sh --build-only   # only the tree (the test command's first part)
#   STRANDEL_JOBS=4 bash scripts/fuzz-short.sh   # build with 4 jobs (default: nproc)
#
# Builds the clang tree build/fuzz (or $STRANDEL_BUILD_ROOT/fuzz) first.
# Any finding (a crash, a sanitizer report, a broken check) is written to
# build/fuzz/findings/<target>/ and fails the run: fix it, then copy the
# input into fuzz/corpus/<target>/ as a regression case. The next run moves
# what it finds there to build/fuzz/findings/earlier/<target>/.
#
# Prints one "fuzz <target>: N runs, F findings" line per target, then
# "N passed, N failed" over the targets. Exit status 0 only if none failed.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${STRANDEL_BUILD_ROOT:-$root/build}/fuzz
build_only=0
[ "${1:-}" = --build-only ] && { build_only=1; shift; }
seconds=${1:-${STRANDEL_FUZZ_SECONDS:-30}}
targets=(fuzz_media_types fuzz_frame_path fuzz_settings)
# Build jobs: STRANDEL_JOBS, else this process's CPUs. The test command
# starts the build on one CPU and widens it later, so it says how many.
jobs=${STRANDEL_JOBS:-$(nproc 2>/dev/null || echo 2)}
# A fuzz run's strength is the inputs it gets through in its seconds: the
# caller may give it a CPU of its own.
pin=()
[ -n "${STRANDEL_FUZZ_CPU:-}" ] && pin=(taskset -c "$STRANDEL_FUZZ_CPU")

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not found (scripts/install-deps.sh installs clang)"
  echo "0 passed, ${#targets[@]} failed"
  exit 1
fi

mkdir -p "$build"
if ! CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
       -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTRANDEL_SANITIZE=address \
       -DSTRANDEL_FUZZ=ON </dev/null >"$build/configure.log" 2>&1; then
  cat "$build/configure.log"
  echo "fuzz: configure failed"
  echo "0 passed, ${#targets[@]} failed"
  exit 1
fi
if ! cmake --build "$build" -j "$jobs" --target "${targets[@]}" </dev/null; then
  echo "fuzz: build failed"
  echo "0 passed, ${#targets[@]} failed"
  exit 1
fi
[ "$build_only" = 1 ] && exit 0

passed=0
failed=0
results="$build/results.txt"
: >"$results"
for t in "${targets[@]}"; do
  name=${t#fuzz_}
  work="$build/work/$name"
  findings="$build/findings/$name"
  rm -rf "$work"
  # A finding of an earlier run is not this run's: keep it aside, so one
  # fault found and fixed does not fail every later run.
  if [ -n "$(ls -A "$findings" 2>/dev/null)" ]; then
    mkdir -p "$build/findings/earlier/$name"
    mv "$findings"/* "$build/findings/earlier/$name/"
    echo "fuzz $name: earlier findings moved to $build/findings/earlier/$name/"
  fi
  mkdir -p "$work" "$findings"
  cp "$root/fuzz/corpus/$name/"* "$work/" 2>/dev/null || true
  log="$build/$name.log"
  # UBSan reports must stop the run too, or libFuzzer would not keep them.
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
    "${pin[@]}" "$build/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 \
      -rss_limit_mb=2048 -timeout=10 -artifact_prefix="$findings/" "$work" \
      </dev/null >"$log" 2>&1
  rc=$?
  runs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}' | tail -n 1)
  runs=${runs:-0}
  count=$(find "$findings" -type f | wc -l)
  if [ "$rc" -eq 0 ] && [ "$count" -eq 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    [ "$count" -eq 0 ] && count=1  # ended abnormally without an artifact
    grep -E 'ERROR|fuzz check|runtime error|SUMMARY' "$log" | head -n 20
  fi
  echo "fuzz $name: $runs runs in ${seconds}s, $count findings" | tee -a "$results"
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
