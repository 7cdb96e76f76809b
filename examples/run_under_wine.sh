#!/usr/bin/env bash
# Runs a program as an application would find the filter: strandel.ax
# registered first, unregistered afterwards. Used by ctest for the examples
# and the demo.
#
#   run_under_wine.sh [--expect N] WINE MODULE.ax PROGRAM.exe [ARGS...]
#
# WINE is the loader of the tree's architecture (wine64 or wine; ctest passes
# its emulator): the regsvr32 it starts is the one of that architecture, so
# the module lands in the registry view the program reads.
#
# Succeeds when the program exits with N (default 0) and the module
# registered and unregistered cleanly.
set -uo pipefail
expect=0
if [ "${1:-}" = --expect ]; then
  expect=$2
  shift 2
fi
wine=$1 ax=$2 exe=$3
shift 3
"$wine" regsvr32 /s "$ax" </dev/null || { echo "regsvr32 $ax failed" >&2; exit 1; }
rc=0
"$wine" "$exe" "$@" </dev/null || rc=$?
status=0
if [ "$rc" -ne "$expect" ]; then
  echo "$(basename "$exe") exited $rc, expected $expect" >&2
  status=1
fi
"$wine" regsvr32 /s /u "$ax" </dev/null || { echo "regsvr32 /u $ax failed" >&2; status=1; }
exit "$status"
