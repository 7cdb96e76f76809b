# shellcheck shell=bash
# Counting checks for the install tests. Source it.
#
#   check DESCRIPTION COMMAND...   run COMMAND; "ok" or "FAIL" with its output
#   checks_report                  "N passed, N failed"; false if any failed

checks_passed=0
checks_failed=0

check() {
  local what=$1 out rc=0
  shift
  out=$("$@" 2>&1) || rc=$?
  if [ "$rc" -eq 0 ]; then
    checks_passed=$((checks_passed + 1))
    echo "ok   $what"
  else
    checks_failed=$((checks_failed + 1))
    echo "FAIL $what (exit $rc)"
  fi
  [ -z "$out" ] || sed 's/^/       /' <<<"${out//$'\r'/}"
  return 0
}

checks_report() {
  echo "$checks_passed passed, $checks_failed failed"
  [ "$checks_failed" -eq 0 ]
}
