#!/usr/bin/env bash
# The 64-bit and the 32-bit strandel.ax registered in one Wine prefix at
# once: each architecture's regsvr32 writes its own registry view, and a
# process of each architecture finds and loads its own module, also while
# the other one is registered, and neither after its own is unregistered.
#
#   bash tests/install/both_architectures.sh [X64_TREE X86_TREE]
#
# The trees (default build/windows and build/windows-x86, under
# $STRANDEL_BUILD_ROOT if set) must be built. Runs in a fresh prefix under
# the build root (both-architectures/wineprefix), stopped at the end. Ends
# with "N passed, N failed"; exit status 0 only if all passed.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/lib.sh
source "$here/../../scripts/lib.sh"
# shellcheck source=tests/install/checks.sh
source "$here/checks.sh"

build_root=${STRANDEL_BUILD_ROOT:-$STRANDEL_ROOT/build}
x64_tree=${1:-$build_root/windows}
x86_tree=${2:-$build_root/windows-x86}
prefix=$build_root/both-architectures/wineprefix

declare -A module probe
for arch in x64 x86; do
  tree=$x64_tree
  [ "$arch" = x86 ] && tree=$x86_tree
  module[$arch]=$tree/module/strandel.ax
  probe[$arch]=$tree/tests/install/strandel_probe.exe
  for f in "${module[$arch]}" "${probe[$arch]}"; do
    if [ ! -f "$f" ]; then
      echo "both architectures: $f is not built"
      echo "0 passed, 1 failed"
      exit 1
    fi
  done
done

# finds ARCH: a process of ARCH loads its own module; finds ARCH none:
# the class is not registered in its view.
finds() {
  if [ "${2:-}" = none ]; then
    strandel_run "$1" "${probe[$1]}" --absent
  else
    strandel_run "$1" "${probe[$1]}" "$(strandel_windows_path "${module[$1]}")"
  fi
}

trap 'strandel_wine_stop "$prefix"' EXIT
strandel_wine_stop "$prefix"
rm -rf "$prefix"
if ! strandel_wine_start "$prefix" >/dev/null; then
  echo "both architectures: the prefix did not start"
  echo "0 passed, 1 failed"
  exit 1
fi

check "x64 module registered with system32's regsvr32" strandel_regsvr32 x64 "${module[x64]}"
check "x64 process finds the x64 module" finds x64
check "x86 process does not see the x64 registration" finds x86 none
check "x86 module registered with syswow64's regsvr32" strandel_regsvr32 x86 "${module[x86]}"
check "both registered: x64 process finds the x64 module" finds x64
check "both registered: x86 process finds the x86 module" finds x86
check "x64 module unregistered" strandel_regsvr32 x64 /u "${module[x64]}"
check "x86 process still finds the x86 module" finds x86
check "x64 process finds none" finds x64 none
check "x86 module unregistered" strandel_regsvr32 x86 /u "${module[x86]}"
check "x86 process finds none" finds x86 none
checks_report
