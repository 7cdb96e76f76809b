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
# prefix), release (scripts/release.sh --check: the package of the Windows
# trees' modules, and its test).
#
# Work that leaves a core idle runs beside other work: the Wine template
# boots beside the first build; a tree's timed tests (the model test) have
# a CPU of their own while its other tests and then the next build use the
# others; the fuzz runs (one CPU each, timed) run beside the x64 build; the
# x86 build beside the x64 tests, and the install steps and valgrind (one
# thread at a time) beside the x86 tests, which mostly wait on Wine and so
# run six at once. What runs beside shows its output when it ends, in the
# order of the summary.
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

# configure_and_build NAME [cmake args...]: configure and build build/NAME.
# Status 0; 1 when it did not configure; 2 when some target did not build.
configure_and_build() {
  local name=$1 dir=$build_root/$1
  shift
  section "$name: configure"
  cmake -S "$root" -B "$dir" -G Ninja "$@" </dev/null || return 1
  section "$name: build"
  # -k 0: build all that can be built, so the tests that do build still run;
  # a test whose program did not build counts as failed below.
  cmake --build "$dir" -j "$jobs" -- -k 0 </dev/null || return 2
}

# Tests whose strength is the work they do in their seconds, and the
# directory of the tree they are declared in. They run on a CPU of their own
# (alone on a single CPU), and from that directory, so that their ctest
# keeps its records apart from the ctest of the rest of the tree.
timed_tests='^model_tests$'
timed_dir=tests/model

# test_jobs NAME PART: how many tests ctest runs at once. A Windows tree's
# tests spend most of their time waiting on Wine (a process starting,
# services answering, a graph's clock): at one test a CPU, two CPUs are a
# quarter busy, so the rest of such a tree runs at least six at once.
test_jobs() {
  case $1:$2 in
    windows*:rest) echo $((jobs > 6 ? jobs : 6)) ;;
    *) echo "$jobs" ;;
  esac
}

# ctest_part NAME PART [CPUS]: ctest in build/NAME, on CPUS if given. PART:
# all, timed (the timed tests, without the fixtures: the caller has the
# prefix up) or rest (the others). Its output goes to build/NAME/ctest-PART.log,
# and every test's to Testing/Temporary/LastTest-PART.log there; the exit
# status is ctest's.
ctest_part() {
  local name=$1 dir=$build_root/$1 part=$2 cpus=${3:-} where=$build_root/$1 rc
  local select=() pin=()
  case $part in
    timed) where=$dir/$timed_dir select=(-R "$timed_tests") ;;
    rest) select=(-E "$timed_tests") ;;
  esac
  [ -n "$cpus" ] && pin=(taskset -c "$cpus")
  section "$name: test ($part)"
  "${pin[@]}" ctest --test-dir "$where" --output-on-failure -j "$(test_jobs "$name" "$part")" \
        --timeout 300 --no-tests=ignore "${select[@]}" </dev/null 2>&1 | tee "$dir/ctest-$part.log"
  rc=${PIPESTATUS[0]}
  mkdir -p "$dir/Testing/Temporary"
  cp "$where/Testing/Temporary/LastTest.log" "$dir/Testing/Temporary/LastTest-$part.log" 2>/dev/null
  return "$rc"
}

# count_part NAME BUILD_STATUS PART RC: the counts of a part that ctest_part
# ran (exit status RC) join the tree's and the totals.
declare -A tree_passed=() tree_failed=() tree_note=()
count_part() {
  local name=$1 part=$3 rc=$4
  if [ -z "${tree_passed[$name]+set}" ]; then
    tree_passed[$name]=0 tree_failed[$name]=0 tree_note[$name]=""
    [ "$2" = 0 ] || { tree_note[$name]="BUILD FAILED; "; broken=1; }
  fi
  count_ctest "$build_root/$name/ctest-$part.log"
  if [ "$rc" -ne 0 ] && [ "$failed" -eq 0 ]; then
    # ctest failed without a count (crashed, bad arguments): show it.
    tree_note[$name]="${tree_note[$name]}ctest $part exited $rc; "
    broken=1
  fi
  tree_passed[$name]=$((tree_passed[$name] + passed))
  tree_failed[$name]=$((tree_failed[$name] + failed))
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
}

# test_tree NAME BUILD_STATUS [PART [CPUS]]: a part of the tree's tests
# (all by default) in the foreground, after configure_and_build ended with
# BUILD_STATUS; a tree that did not configure has none.
test_tree() {
  local rc=0
  [ "$2" = 1 ] && return
  ctest_part "$1" "${3:-all}" "${4:-}" || rc=$?
  count_part "$1" "$2" "${3:-all}" "$rc"
}

# tree_summary NAME BUILD_STATUS: the tree's line in the summary, once all
# its parts have run.
tree_summary() {
  if [ "$2" = 1 ]; then
    summary+=("$1: CONFIGURE FAILED")
    broken=1
    return
  fi
  summary+=("$1: ${tree_note[$1]}${tree_passed[$1]:-0} passed, ${tree_failed[$1]:-0} failed")
}

# The CPUs this run may use (taskset's list, ranges expanded), as a
# comma-separated list: all of them, the first alone (for a timed run), and
# the others (for what runs beside it; all of them on a single CPU).
cpu_list() {
  local list part
  list=$(taskset -pc $$ | sed 's/.*: //')
  for part in ${list//,/ }; do
    case $part in
      *-*) seq "${part%-*}" "${part#*-}" ;;
      *) echo "$part" ;;
    esac
  done | paste -sd, -
}
all_cpus=$(cpu_list)
timed_cpu=${all_cpus%%,*}
other_cpus=${all_cpus#*,}
[ "$other_cpus" = "$all_cpus" ] && timed_cpu="" && other_cpus=$all_cpus

# Work beside the next steps. beside NAME [--idle] [--cpus LIST] COMMAND...:
# start COMMAND (a function too) in the background, its output to a log of
# its own; --idle runs it on what the foreground leaves (SCHED_IDLE),
# --cpus on those CPUs only (see widen). finish NAME: wait for it, show its
# output, set $status to its exit status.
declare -A beside_pid=()
beside() {
  local name=$1
  shift
  local idle=0 cpus=""
  [ "$1" = --idle ] && { idle=1; shift; }
  [ "$1" = --cpus ] && { cpus=$2; shift 2; }
  mkdir -p "$build_root"
  (
    [ "$idle" = 1 ] && chrt --idle -p 0 "$BASHPID" >/dev/null
    [ -n "$cpus" ] && taskset -pc "$cpus" "$BASHPID" >/dev/null
    "$@"
  ) </dev/null >"$build_root/$name.beside.log" 2>&1 &
  beside_pid[$name]=$!
}
# process_tree PID: PID and every process it started, parents first.
process_tree() {
  local child
  echo "$1"
  for child in $(pgrep -P "$1"); do
    process_tree "$child"
  done
}
# widen NAME: what runs beside as NAME, and all it started, may use every
# CPU of the run from now on.
widen() {
  local pid
  for pid in $(process_tree "${beside_pid[$1]}"); do
    taskset -apc "$all_cpus" "$pid" >/dev/null 2>&1
  done
}
finish() {
  status=0
  wait "${beside_pid[$1]}" || status=$?
  unset "beside_pid[$1]"
  cat "$build_root/$1.beside.log"
}
# Nothing started beside outlives the run, an interrupt included: each
# such process and everything it started.
stop_beside() {
  local pid
  for pid in $(for p in "${beside_pid[@]}"; do process_tree "$p"; done); do
    kill "$pid" 2>/dev/null
  done
}

# count_step NAME LOG STATUS: a step whose log ends with "N passed, N
# failed"; its counts join the totals, and a step that ends without one is
# broken.
count_step() {
  local name=$1 log=$2 rc=$3 line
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

# step NAME COMMAND...: the step's command with its output kept in its log.
step() {
  local name=$1
  shift
  section "$name"
  "$@" </dev/null 2>&1 | tee "$build_root/$name.log"
  return "${PIPESTATUS[0]}"
}

# run_step NAME COMMAND...: a step in the foreground, counted.
run_step() {
  local rc=0
  step "$@" || rc=$?
  count_step "$1" "$build_root/$1.log" "$rc"
}
# step_beside NAME COMMAND...: the same beside the next steps;
# finish_step NAME counts it once it has ended.
step_beside() { beside "$1" step "$@"; }
finish_step() {
  finish "$1"
  count_step "$1" "$build_root/$1.log" "$status"
}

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

# build_windows_tree ARCH: configure and build the architecture's tree.
build_windows_tree() {
  strandel_arch "$1"
  configure_and_build "$STRANDEL_TREE" "${STRANDEL_WINDOWS_CMAKE_ARGS[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$STRANDEL_TOOLCHAIN"
}

# start_windows_prefix ARCH: the architecture's X server, then its prefix
# (Wine's desktop takes its display from the process that starts the
# prefix's services, and tests that open windows need it). Started well
# before the tests, so a new prefix has settled when the timed tests run.
# Status 1 when the prefix did not start.
start_windows_prefix() {
  strandel_arch "$1"
  local xvfb=$build_root/$STRANDEL_TREE/xvfb.state
  if bash "$root/scripts/xvfb.sh" start "$xvfb"; then
    eval "$(bash "$root/scripts/xvfb.sh" env "$xvfb")"
  else
    summary+=("$STRANDEL_TREE: XVFB FAILED TO START")
    broken=1
  fi
  strandel_wine_start "$build_root/$STRANDEL_TREE/wineprefix"
}

# tree_tests_start NAME BUILD_STATUS NEXT COMMAND...: a host tree's tests,
# then COMMAND, the next piece of work (a build), beside as NEXT. The timed
# tests run beside on a CPU of their own, the rest of the tests here on the
# other CPUs, and NEXT on those once the rest are done. tree_tests_end NAME
# BUILD_STATUS NEXT waits for the timed tests, writes the tree's summary
# line and lets NEXT use every CPU. On a single CPU all of the tree's tests
# run here, on their own, and NEXT after them.
#
# The timed tests leave about half of their CPU idle (their threads wait on
# each other), but a build there, even at idle priority, costs the model
# test a fifth of its steps (1.46 million steps per graph alone, 1.14
# million beside a SCHED_IDLE build), so their CPU stays theirs.
tree_tests_start() {
  local name=$1 build_status=$2 next=$3
  shift 3
  if [ "$build_status" != 1 ] && [ -n "$timed_cpu" ]; then
    beside "$name-timed" ctest_part "$name" timed "$timed_cpu"
    test_tree "$name" "$build_status" rest "$other_cpus"
    beside "$next" --cpus "$other_cpus" "$@"
  else
    test_tree "$name" "$build_status"
    beside "$next" "$@"
  fi
}
tree_tests_end() {
  if [ -n "${beside_pid[$1-timed]:-}" ]; then
    finish "$1-timed"
    count_part "$1" "$2" timed "$status"
  fi
  tree_summary "$1" "$2"
  widen "$3"
}

# widen_all: everything running beside may use every CPU from now on.
widen_all() {
  local name
  for name in "${!beside_pid[@]}"; do
    widen "$name"
  done
}

# test_windows_tree ARCH BUILD_STATUS [COMMAND...]: the architecture's
# tests, its X server and prefix started (again) first and the prefix
# stopped after. COMMAND (beside or step_beside, on $other_cpus) starts
# what is to run beside; the timed tests run meanwhile on the CPU it
# leaves, then the rest of the tests with what runs beside on every CPU.
# On a single CPU the timed tests run first, on their own.
test_windows_tree() {
  strandel_arch "$1"
  local name=$STRANDEL_TREE prefix=$build_root/$STRANDEL_TREE/wineprefix build_status=$2
  shift 2
  section "$name: wine prefix"
  if start_windows_prefix "$STRANDEL_ARCH"; then
    if [ -n "$timed_cpu" ]; then
      [ $# -gt 0 ] && "$@"
      test_tree "$name" "$build_status" timed "$timed_cpu"
      widen_all
    else
      test_tree "$name" "$build_status" timed
      [ $# -gt 0 ] && "$@"
    fi
    test_tree "$name" "$build_status" rest
  else
    # The tests' fixture tries again; if that fails too they count as failed.
    summary+=("$name: WINE PREFIX FAILED TO START")
    broken=1
    [ $# -gt 0 ] && "$@"
    test_tree "$name" "$build_status"
  fi
  tree_summary "$name" "$build_status"
  strandel_wine_stop "$prefix"
}

# beside_install_steps: the two steps that install both modules, each in a
# fresh prefix of its own, and valgrind, beside what follows, on the CPUs a
# timed run leaves.
beside_install_steps() {
  beside valgrind --cpus "$other_cpus" step valgrind bash "$root/scripts/reliability.sh" valgrind
  beside windows-both --cpus "$other_cpus" step windows-both \
    bash "$root/tests/install/both_architectures.sh" "$build_root/windows" "$build_root/windows-x86"
  beside release --cpus "$other_cpus" step release bash "$root/scripts/release.sh" --check
}

section "dependencies"
if ! bash "$root/scripts/install-deps.sh" </dev/null; then
  summary+=("deps: INSTALL FAILED")
  broken=1
fi
trap 'stop_beside; stop_windows' EXIT

# The host trees, the Wine template booting beside the first build; the
# TSan tree runs every unit test (the stress test above all) under
# ThreadSanitizer. Each tree's timed tests have a CPU of their own while
# its other tests and then the next tree's build use the others.
beside wine-template strandel_wine_template
configure_and_build host -DCMAKE_BUILD_TYPE=Debug
host_status=$?
finish wine-template
tree_tests_start host "$host_status" host-asan configure_and_build host-asan \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTRANDEL_SANITIZE=address
tree_tests_end host "$host_status" host-asan
finish host-asan
asan_status=$status
tree_tests_start host-asan "$asan_status" host-tsan configure_and_build host-tsan \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTRANDEL_SANITIZE=thread
tree_tests_end host-asan "$asan_status" host-tsan
finish host-tsan
tsan_status=$status

# The fuzz tree builds beside the TSan tree's timed tests, with as many
# jobs as the run has CPUs (it starts on one and is widened). Then the short
# fuzz runs (30 s per target by default), each on a CPU of its own for its
# seconds, and the x64 build on the other CPUs, on all of them once the
# fuzz runs are over.
tree_tests_start host-tsan "$tsan_status" fuzz-build \
  env STRANDEL_JOBS="$jobs" bash "$root/scripts/fuzz-short.sh" --build-only
tree_tests_end host-tsan "$tsan_status" fuzz-build
finish fuzz-build
step_beside fuzz env STRANDEL_FUZZ_CPU="$timed_cpu" \
  bash "$root/scripts/fuzz-short.sh" "${STRANDEL_FUZZ_SECONDS:-30}"
beside windows --cpus "$other_cpus" build_windows_tree x64
finish_step fuzz

# Both Windows prefixes come up now, to settle during the rest of the build.
section "windows prefixes"
start_windows_prefix x64
start_windows_prefix x86
widen windows
finish windows

# The Windows tests, each tree's beside the next piece of work: the x86
# build; then the release package of both trees' modules and its test in a
# fresh prefix, both modules registered in one fresh prefix at once, and
# the valgrind memcheck of the host tree's unit-test programs, one at a
# time (memcheck runs one thread at a time, so it takes a CPU the x86
# tree's timed tests leave, and as long as it would take them all).
test_windows_tree x64 "$status" beside windows-x86 --idle --cpus "$other_cpus" build_windows_tree x86
finish windows-x86
test_windows_tree x86 "$status" beside_install_steps
finish_step valgrind
finish_step windows-both
finish_step release
stop_windows
trap - EXIT

section "summary"
printf '%s\n' "${summary[@]}"
echo "$total_passed passed, $total_failed failed"
if [ "$broken" -ne 0 ] || [ "$total_failed" -ne 0 ]; then
  exit 1
fi
