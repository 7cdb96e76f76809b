#!/usr/bin/env bash
# The one test command: install what is missing, then configure, build and
# test every tree, keep going after a failing tree so all results show, and
# end with one line "N passed, N failed" over all trees.
#
#   bash scripts/test.sh
#
# Trees (under build/, or $STRANDEL_BUILD_ROOT):
#   host         native g++ over compat/, Debug
#   host-asan    native, ASan+UBSan (STRANDEL_SANITIZE=address)
#   host-tsan    native, ThreadSanitizer
#   windows      mingw-w64 cross build for x64, tests run under Wine
#   windows-x86  the same for 32-bit Windows, under Wine's 32-bit loader
# and steps: valgrind, fuzz, windows-both (both modules registered in one
# prefix), release (scripts/release.sh --check: the package and its test).
#
# Exit status: 0 only if every tree configured and built and no test failed.
set -uo pipefail  # no -e: a failing tree must not stop the others

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root" || exit 1
# shellcheck source=scripts/lib.sh
source "$root/scripts/lib.sh"

build_root=${STRANDEL_BUILD_ROOT:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)

summary=()     # one line per tree
total_passed=0
total_failed=0
broken=0       # a step other than a test failed (deps, configure, build)

section() { printf '\n==== %s ====\n' "$*"; }

# count_ctest LOG: set passed/failed from ctest's closing line, e.g.
# "75% tests passed, 1 tests failed out of 4". No tests: both zero.
count_ctest() {
  local line
  passed=0 failed=0
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1)
  if [ -n "$line" ]; then
    failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    passed=$(( $(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line") - failed ))
  fi
}

# run_tree NAME [cmake args...]: configure, build and test build/NAME.
# The Windows tree's Wine prefix is started by the caller.
run_tree() {
  local name=$1 dir=$build_root/$1 note="" log rc
  shift
  section "$name: configure"
  if ! cmake -S "$root" -B "$dir" -G Ninja "$@" </dev/null; then
    summary+=("$name: CONFIGURE FAILED")
    broken=1
    return
  fi
  section "$name: build"
  # -k 0: build all that can be built, so the tests that do build still run;
  # a test whose program did not build counts as failed below.
  if ! cmake --build "$dir" -j "$jobs" -- -k 0 </dev/null; then
    note="BUILD FAILED; "
    broken=1
  fi
  section "$name: test"
  log="$dir/ctest-summary.log"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300 \
        --no-tests=ignore </dev/null 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  count_ctest "$log"
  if [ "$rc" -ne 0 ] && [ "$failed" -eq 0 ]; then
    # ctest failed without a count (crashed, bad arguments): show it.
    note="${note}ctest exited $rc; "
    broken=1
  fi
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  summary+=("$name: ${note}$passed passed, $failed failed")
}

section "dependencies"
if ! bash "$root/scripts/install-deps.sh" </dev/null; then
  summary+=("deps: INSTALL FAILED")
  broken=1
fi

run_tree host -DCMAKE_BUILD_TYPE=Debug
run_tree host-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTRANDEL_SANITIZE=address

# ---- Later stages go here, each as its own tree or step: -----------------
#   benchmark build (bench/, host, Release; built, not timed here)
# Each adds its result to summary/total_passed/total_failed/broken.

# Every unit test (the stress test above all) under ThreadSanitizer.
run_tree host-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTRANDEL_SANITIZE=thread

# run_step NAME COMMAND...: a step that ends with "N passed, N failed";
# its counts join the totals, and a step that ends without one is broken.
run_step() {
  local name=$1 log line rc
  shift
  section "$name"
  log="$build_root/$name.log"
  mkdir -p "$build_root"
  "$@" </dev/null 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$log" | tail -n 1)
  if [ -z "$line" ]; then
    summary+=("$name: NO RESULT (exit $rc)")
    broken=1
    return
  fi
  passed=${line%% passed*}
  failed=$(sed -E 's/.*, ([0-9]+) failed/\1/' <<<"$line")
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  summary+=("$name: $passed passed, $failed failed")
}

# valgrind memcheck of the host tree's unit-test programs (one count each).
run_step valgrind bash "$root/scripts/reliability.sh" valgrind
# The short fuzz runs (clang tree build/fuzz), 30 s per target by default.
run_step fuzz bash "$root/scripts/fuzz-short.sh" "${STRANDEL_FUZZ_SECONDS:-30}"
# ---------------------------------------------------------------------------

# Windows last, one tree per architecture: x64 (build/windows) and x86
# (build/windows-x86), each with Wine prefixes of its own. A tree's server
# runs only around its own ctest, and every prefix of both trees is stopped
# on every way out, a failure or an interrupt included.
stop_windows() {
  local p tree
  for tree in "$build_root"/windows "$build_root"/windows-x86; do
    for p in "$tree"/*prefix; do
      [ -f "$p/system.reg" ] && strandel_wine_stop "$p"
    done
    bash "$root/scripts/xvfb.sh" stop "$tree/xvfb.state"
  done
}
trap stop_windows EXIT

# run_windows_tree ARCH: the architecture's tree, its prefix started first.
run_windows_tree() {
  strandel_arch "$1"
  local name=$STRANDEL_TREE prefix=$build_root/$STRANDEL_TREE/wineprefix
  section "$name: wine prefix"
  # The X server first: Wine's desktop takes its display from the process
  # that starts the prefix's services, and tests that open windows need it.
  local xvfb=$build_root/$STRANDEL_TREE/xvfb.state
  if bash "$root/scripts/xvfb.sh" start "$xvfb"; then
    eval "$(bash "$root/scripts/xvfb.sh" env "$xvfb")"
  else
    summary+=("$name: XVFB FAILED TO START")
    broken=1
  fi
  if ! strandel_wine_start "$prefix"; then
    # The tests' fixture tries again; if that fails too they count as failed.
    summary+=("$name: WINE PREFIX FAILED TO START")
    broken=1
  fi
  run_tree "$name" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$STRANDEL_TOOLCHAIN"
  strandel_wine_stop "$prefix"
}
run_windows_tree x64
run_windows_tree x86

# Both trees' modules registered in one fresh prefix at once.
run_step windows-both bash "$root/tests/install/both_architectures.sh" \
  "$build_root/windows" "$build_root/windows-x86"
# The release package (Release trees release-x64, release-x86), then its
# test in a fresh prefix.
run_step release bash "$root/scripts/release.sh" --check
stop_windows
trap - EXIT

section "summary"
printf '%s\n' "${summary[@]}"
echo "$total_passed passed, $total_failed failed"
if [ "$broken" -ne 0 ] || [ "$total_failed" -ne 0 ]; then
  exit 1
fi
