#!/usr/bin/env bash
# Reliability runs and their report, docs/reliability.md:
#   - libFuzzer targets (clang tree build/fuzz, ASan+UBSan), STRANDEL_FUZZ_SECONDS
#     each (default 60; scripts/fuzz-short.sh does the runs);
#   - the concurrency stress under ThreadSanitizer (tree build/host-tsan), and
#     under Wine when the Windows tree build/windows has been built;
#   - the fault-injection tests under ASan with LeakSanitizer (build/host-asan);
#   - a valgrind memcheck of the host unit tests (build/host);
#   - the model test, STRANDEL_MODEL_SECONDS per tree (default 600) under
#     ThreadSanitizer, ASan+UBSan and under Wine in each Windows tree built
#     (build/windows, build/windows-x86).
#
#   bash scripts/reliability.sh            # all of it, then the report
#   bash scripts/reliability.sh valgrind   # only the memcheck (used by test.sh)
#   bash scripts/reliability.sh model      # only the long model runs
#
# Trees live under build/ (or $STRANDEL_BUILD_ROOT). Exit status 0 only if
# every part passed. Both forms end with a line "N passed, N failed".
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root" || exit 1
# shellcheck source=scripts/lib.sh
source "$root/scripts/lib.sh"
build_root=${STRANDEL_BUILD_ROOT:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)
fuzz_seconds=${STRANDEL_FUZZ_SECONDS:-60}
logs=$build_root/reliability
mkdir -p "$logs"

# configure_build DIR [cmake args...]: configure and build a host tree.
configure_build() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" </dev/null >"$dir.configure.log" 2>&1 &&
    cmake --build "$dir" -j "$jobs" -- -k 0 </dev/null >"$dir.build.log" 2>&1
}

# The host unit-test programs: every *_tests executable but the stress and
# the model test (their threads under memcheck take minutes, and TSan and
# ASan cover them).
unit_test_programs() {
  find "$1/tests" -type f -perm -u+x -name '*_tests' ! -name 'stress_tests' \
    ! -name 'model_tests' | sort
}

# memcheck PROGRAM SUPPRESSIONS LOG [VALGRIND-OPTION...]: the program's
# tests under memcheck, from its directory as ctest runs them; exit status
# 99 when memcheck found an error or a definite leak.
memcheck() {
  local prog=$1 supp=$2 log=$3
  shift 3
  # nouserintercepts: the fault tests' own operator new must stay theirs.
  (cd "$(dirname "$prog")" &&
    valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
      --suppressions="$supp" --soname-synonyms=somalloc=nouserintercepts \
      --errors-for-leak-kinds=definite --quiet "$@" \
      "./$(basename "$prog")" --gtest_brief=1 </dev/null >"$log" 2>&1)
}

# valgrind_unit_tests: memcheck each host unit-test program; a program
# passes when valgrind finds no error and no definite leak.
valgrind_unit_tests() {
  local host=$build_root/host vpass=0 vfail=0 prog name log
  mkdir -p "$build_root"
  if ! configure_build "$host" -DCMAKE_BUILD_TYPE=Debug; then
    echo "valgrind: the host tree did not build (see $host.build.log)"
    echo "0 passed, 1 failed"
    return 1
  fi
  : >"$logs/valgrind.txt"
  # glibc's AVX2 wmemcmp reads whole 32-byte words past a string's end,
  # inside the page; valgrind 3.19 does not redirect it and reports those
  # reads. Nothing else is suppressed.
  local supp=$logs/valgrind.supp
  cat >"$supp" <<'SUPP'
{
   glibc-wmemcmp-avx2-reads-whole-words
   Memcheck:Addr32
   fun:__wmemcmp_avx2_movbe
}
SUPP
  local memcheck_errors='^==[0-9]+== (Invalid|Conditional|Use of|Syscall param|Mismatched|[0-9,]+ bytes in [0-9,]+ blocks are definitely lost)'
  while read -r prog; do
    name=$(basename "$prog")
    log=$logs/valgrind-$name.log
    memcheck "$prog" "$supp" "$log"
    local rc=$?
    local errors
    errors=$(grep -cE "$memcheck_errors" "$log")
    if [ "$errors" -ne 0 ]; then
      # The verdict is this run's. Once more with origins, for a log that
      # says where each uninitialised value came from: they find nothing
      # more, and take twice the time, so only a program with errors pays.
      memcheck "$prog" "$supp" "${log%.log}-origins.log" --track-origins=yes
    fi
    # 99 is memcheck's own verdict; any other failure is the program's tests
    # failing, which the host tree's ctest counts already.
    if [ "$rc" -eq 0 ]; then
      vpass=$((vpass + 1))
      echo "valgrind $name: clean" | tee -a "$logs/valgrind.txt"
    elif [ "$rc" -ne 99 ] && [ "$errors" -eq 0 ]; then
      vpass=$((vpass + 1))
      echo "valgrind $name: clean (its tests failed, exit $rc: see the host tree)" |
        tee -a "$logs/valgrind.txt"
    else
      vfail=$((vfail + 1))
      echo "valgrind $name: $errors memcheck error reports, exit $rc (see $log, with origins ${log%.log}-origins.log)" |
        tee -a "$logs/valgrind.txt"
    fi
  done < <(unit_test_programs "$host")
  echo "$vpass passed, $vfail failed"
  [ "$vfail" -eq 0 ]
}

# model_runs: the model test for STRANDEL_MODEL_SECONDS in each tree, from a
# seed base of its own per tree (STRANDEL_MODEL_BASE_SEED, default the date),
# so a long run goes beyond the seeds the test command runs. One pass or
# fail per tree; "model ..." lines carry the counts.
model_runs() {
  local seconds=${STRANDEL_MODEL_SECONDS:-600} base=${STRANDEL_MODEL_BASE_SEED:-$(date +%s)}
  local mpass=0 mfail=0 tree prog log rc arch prefix
  for tree in host-tsan host-asan; do
    case $tree in
      host-tsan) configure_build "$build_root/$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTRANDEL_SANITIZE=thread ;;
      host-asan) configure_build "$build_root/$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTRANDEL_SANITIZE=address ;;
    esac || { echo "model $tree: did not build"; mfail=$((mfail + 1)); continue; }
    log=$logs/model-$tree.log
    STRANDEL_MODEL_SECONDS=$seconds STRANDEL_MODEL_BASE_SEED=$base \
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ASAN_OPTIONS=detect_stack_use_after_return=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$build_root/$tree/tests/model/model_tests" </dev/null >"$log" 2>&1
    rc=$?
    grep -E '^model [a-z]+: [0-9]' "$log" | sed "s/^/$tree: /"
    if [ "$rc" -eq 0 ]; then mpass=$((mpass + 1)); else mfail=$((mfail + 1)); echo "model $tree: FAILED (see $log)"; fi
    base=$((base + 1000000))
  done
  # Each Windows tree that has been built, in a prefix of its own.
  for arch in x64 x86; do
    strandel_arch "$arch"
    tree=$STRANDEL_TREE
    prog=$build_root/$tree/tests/model/model_tests.exe
    [ -f "$prog" ] || continue
    prefix=$build_root/reliability/wineprefix-$tree
    log=$logs/model-$tree.log
    if strandel_wine_start "$prefix"; then
      STRANDEL_MODEL_SECONDS=$seconds STRANDEL_MODEL_BASE_SEED=$base \
        "$STRANDEL_WINE" "$prog" </dev/null >"$log" 2>&1
      rc=$?
    else
      echo "wine prefix failed to start" >"$log"
      rc=1
    fi
    strandel_wine_stop "$prefix"
    grep -E '^model [a-z]+: [0-9]' "$log" | sed "s/^/$tree: /"
    if [ "$rc" -eq 0 ]; then mpass=$((mpass + 1)); else mfail=$((mfail + 1)); echo "model $tree: FAILED (see $log)"; fi
    base=$((base + 1000000))
  done
  strandel_arch x64
  echo "$mpass passed, $mfail failed"
  [ "$mfail" -eq 0 ]
}

if [ "${1:-}" = valgrind ]; then
  valgrind_unit_tests
  exit $?
fi
if [ "${1:-}" = model ]; then
  model_runs | tee "$logs/model.txt"
  exit "${PIPESTATUS[0]}"
fi

passed=0
failed=0
count() { if [ "$1" -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi; }

echo "==== fuzzing (${fuzz_seconds}s per target) ===="
STRANDEL_BUILD_ROOT=$build_root bash "$root/scripts/fuzz-short.sh" "$fuzz_seconds" \
  >"$logs/fuzz.log" 2>&1
fuzz_rc=$?
grep -E '^fuzz ' "$logs/fuzz.log"
count $fuzz_rc

echo "==== stress under ThreadSanitizer ===="
tsan=$build_root/host-tsan
stress_rc=1
if configure_build "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTRANDEL_SANITIZE=thread; then
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    "$tsan/tests/stress/stress_tests" </dev/null >"$logs/stress-tsan.log" 2>&1
  stress_rc=$?
else
  echo "host-tsan did not build (see $tsan.build.log)" >"$logs/stress-tsan.log"
fi
grep -E '^stress |SUMMARY: ThreadSanitizer|watchdog|PASSED|FAILED' "$logs/stress-tsan.log" | head -n 20
count $stress_rc

wine_rc=skipped
win_exe=$build_root/windows/tests/stress/stress_tests.exe
if [ -f "$win_exe" ]; then
  echo "==== stress under Wine ===="
  prefix=$build_root/reliability/wineprefix
  if strandel_wine_start "$prefix"; then
    "$STRANDEL_WINE" "$win_exe" </dev/null >"$logs/stress-wine.log" 2>&1
    wine_rc=$?
  else
    echo "wine prefix failed to start" >"$logs/stress-wine.log"
    wine_rc=1
  fi
  strandel_wine_stop "$prefix"
  grep -E '^stress |PASSED|FAILED' "$logs/stress-wine.log" | head -n 10
  count "$wine_rc"
fi

echo "==== faults under ASan + LeakSanitizer ===="
asan=$build_root/host-asan
faults_rc=1
: >"$logs/faults.log"
if configure_build "$asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTRANDEL_SANITIZE=address; then
  faults_rc=0
  for prog in "$asan/tests/faults/fault_tests" "$asan/tests/faults/module_fault_tests"; do
    ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$prog" </dev/null >>"$logs/faults.log" 2>&1 || faults_rc=1
  done
else
  echo "host-asan did not build (see $asan.build.log)" >"$logs/faults.log"
fi
grep -E '^faults:|FAILED  \]|LeakSanitizer|SUMMARY' "$logs/faults.log" | sort -u | head -n 40
count $faults_rc

echo "==== valgrind memcheck of the host unit tests ===="
valgrind_unit_tests >"$logs/valgrind.log" 2>&1
valgrind_rc=$?
cat "$logs/valgrind.txt" 2>/dev/null
count $valgrind_rc

echo "==== the model test (${STRANDEL_MODEL_SECONDS:-600}s per tree) ===="
model_runs >"$logs/model.txt" 2>&1
model_rc=$?
cat "$logs/model.txt"
count $model_rc

# ---- the report ----------------------------------------------------------
verdict() { if [ "$1" = skipped ]; then echo "not run"; elif [ "$1" -eq 0 ]; then echo "pass"; else echo "FAIL"; fi; }
{
  echo "# Reliability report"
  echo
  echo "Generated by \`bash scripts/reliability.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC'),"
  echo "$(nproc) cores, $(clang++ --version | head -n 1), $(g++ --version | head -n 1)."
  echo "Logs: \`${logs#"$root"/}/\`. Each part below is re-run by the command that follows it."
  echo
  echo "## Fuzzing (libFuzzer, ASan + UBSan): $(verdict $fuzz_rc)"
  echo
  echo "\`STRANDEL_FUZZ_SECONDS=${fuzz_seconds} bash scripts/fuzz-short.sh\`; seeds in \`fuzz/corpus/<target>/\`."
  echo
  echo "| target | what it drives | executions | findings |"
  echo "|---|---|---|---|"
  while read -r _ name rest; do
    name=${name%:}
    runs=$(sed -E 's/^([0-9]+) runs.*/\1/' <<<"$rest")
    finds=$(sed -E 's/.*, ([0-9]+) findings/\1/' <<<"$rest")
    case $name in
      media_types) what="hostile AM_MEDIA_TYPEs through the type checks, QueryAccept, IStrandel, connections" ;;
      frame_path) what="any geometry, pitch, copy flags, sample sizes and properties through CopySample and Transform" ;;
      settings) what="any GetStatus/SetStatus selector, size and record, between frames and state changes" ;;
      *) what="" ;;
    esac
    echo "| $name | $what | $runs | $finds |"
  done < <(grep -E '^fuzz ' "$logs/fuzz.log")
  echo
  echo "## Concurrency stress: TSan $(verdict $stress_rc), Wine $(verdict "$wine_rc")"
  echo
  echo "A streaming thread pushes stamped frames while four threads change the queue settings"
  echo "and copy flags, announce pitches, set output types, and stop/pause/run/flush. Checked:"
  echo "frames in order and none twice, first rows intact, every sample back, the object count"
  echo "back to its start; a watchdog aborts on a stalled thread."
  echo "Re-run: \`ctest --test-dir build/host-tsan -R stress_tests\` (and in build/windows under Wine)."
  echo
  echo '```'
  grep -E '^stress |SUMMARY: ThreadSanitizer|watchdog' "$logs/stress-tsan.log" | sed 's/^/tsan: /'
  [ -f "$logs/stress-wine.log" ] && grep -E '^stress ' "$logs/stress-wine.log" | sed 's/^/wine: /'
  echo '```'
  echo
  echo "## Fault injection (ASan + LeakSanitizer): $(verdict $faults_rc)"
  echo
  echo "Failed operator new (walked through every allocation of a call, the held frames' ring"
  echo "among them), task memory, the private and renderer allocators, registry calls and"
  echo "filter-mapper calls."
  echo "Re-run: \`ctest --test-dir build/host-asan -R fault_tests\` (\`module_fault_tests\` too)."
  echo
  injected=$(grep -E '^faults:' "$logs/faults.log" | sed -nE 's/.*: ([0-9]+) injected.*/\1/p' |
    awk '{n += $1} END {print n + 0}')
  echo "$injected faults injected in all; every one must leave a documented answer, no"
  echo "exception out of a COM method, no leak and no crash (a failed test below names the one"
  echo "that did not)."
  echo
  echo '```'
  grep -E '^faults:' "$logs/faults.log"
  grep -E '^\[  FAILED  \] [A-Za-z]|ERROR: LeakSanitizer' "$logs/faults.log" | sed -E 's/ \([0-9]+ ms\)$//' | sort -u
  echo '```'
  echo
  echo "## Model test: $(verdict $model_rc)"
  echo
  echo "Seeded sequences over threads (graph, applications, renderer callbacks, streaming) checked"
  echo "against what the filter promises, then a closing act on a quiet line (tests/model/)."
  echo "Re-run: \`STRANDEL_MODEL_SECONDS=1800 bash scripts/reliability.sh model\`; one seed:"
  echo "\`STRANDEL_MODEL_SEED=<n> build/host-tsan/tests/model/model_tests\`."
  echo
  echo '```'
  grep -E '^(host-tsan|host-asan|windows|windows-x86): model|FAILED' "$logs/model.txt"
  echo '```'
  echo
  echo "## Valgrind memcheck of the host unit tests: $(verdict $valgrind_rc)"
  echo
  echo "\`bash scripts/reliability.sh valgrind\` (errors and definite leaks fail a program)."
  echo
  echo '```'
  cat "$logs/valgrind.txt" 2>/dev/null
  echo '```'
} >"$root/docs/reliability.md.new"
# Keep the hand-written findings section below the generated part.
if [ -f "$root/docs/reliability.md" ] && grep -q '^## Findings' "$root/docs/reliability.md"; then
  { echo; sed -n '/^## Findings/,$p' "$root/docs/reliability.md"; } >>"$root/docs/reliability.md.new"
fi
mv "$root/docs/reliability.md.new" "$root/docs/reliability.md"
echo "report: docs/reliability.md"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
