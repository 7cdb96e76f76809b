#!/usr/bin/env bash
# A Wine that cannot start says why: strandel_wine_start, which every
# script and fixture starts a prefix with, fails and shows Wine's own
# words. The prefix here belongs to another user, which Wine refuses; only
# root can make one, so anyone else skips (status 77).
#
#   wine_start_reason.sh WORKDIR
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/lib.sh
source "$here/../../scripts/lib.sh"
[ "$(id -u)" -eq 0 ] || { echo "skipped: needs root to give a prefix to another user"; exit 77; }

prefix=$1/not-ours-wineprefix
rm -rf "$prefix" "$prefix.log"
# A prefix that looks made, 32-bit half and all, so nothing is booted or
# made again: only Wine's own check of its owner can refuse it.
mkdir -p "$prefix/drive_c/windows/syswow64"
touch "$prefix/system.reg"
chown -R nobody "$prefix"

rc=0
said=$(strandel_wine_start "$prefix" 2>&1) || rc=$?
[ "$rc" -eq 0 ] && strandel_wine_stop "$prefix"  # should it ever start, it stops
rm -rf "$prefix" "$prefix.log"
echo "$said"
if [ "$rc" -eq 0 ]; then
  echo "FAIL: the start succeeded"
  exit 1
fi
# Wine's words for it: "... is not owned by you".
grep -q 'not owned by you' <<<"$said" || { echo "FAIL: Wine's reason is not shown"; exit 1; }
echo "ok: the start failed with Wine's reason"
