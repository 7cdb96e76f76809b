#!/usr/bin/env bash
# strandel-demo on files that do not play whole, run as scripts/demo.sh runs
# it (GLib's GStreamer-CRITICAL reports left out): each file is made at test
# time from a test file the demo writes, and the demo must exit non-zero
# and say what the file holds and what came out, or what its video is.
#
#   demo_damaged_files.sh WINE MODULE.ax DEMO.exe WORKDIR
#
# Ends with "N passed, N failed"; exit status 0 only if all passed.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/lib.sh
source "$here/../../scripts/lib.sh"
wine=$1 ax=$2 exe=$3 work=$4
mkdir -p "$work"

# at FILE ID: the offset of the first ID in FILE.
at() { grep -obUa -m 1 "$2" "$1" | head -n 1 | cut -d: -f1; }
# put FILE OFFSET BYTES: overwrite in place (BYTES as printf's format).
put() { printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
# le32 N: N as 4 little-endian bytes, in printf's format.
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) \
                $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }

frames=16
good=$work/good.avi
rm -f "$work"/*.avi

# The damaged files, from one good one (64x32 YUY2, every frame a chunk).
make_files() {
  "$wine" "$exe" --make-test-file "$(strandel_windows_path "$good")" --size 64x32 \
    --frames "$frames" </dev/null >/dev/null || return 1
  local movi size index
  movi=$(at "$good" movi)
  size=$(stat -c %s "$good")
  # Cut inside the first frame: the file holds no whole frame.
  head -c $((movi + 4 + 8 + 100)) "$good" >"$work/cut-short.avi"
  # An index that lists half the frames: the splitter plays those only.
  index=$((size - 8 - 16 * frames))
  head -c $((index + 8 + 16 * frames / 2)) "$good" >"$work/half-index.avi"
  put "$work/half-index.avi" $((index + 4)) "$(le32 $((16 * frames / 2)))"
  put "$work/half-index.avi" 4 "$(le32 $((index + 8 + 16 * frames / 2 - 8)))"
  # A FOURCC nobody decodes, in the stream header and the format.
  cp "$good" "$work/unknown-video.avi"
  put "$work/unknown-video.avi" $(($(at "$good" strh) + 12)) ZZZZ
  put "$work/unknown-video.avi" $(($(at "$good" strf) + 24)) ZZZZ
}

passed=0 failed=0
# play FILE STATUS TEXT: the demo exits STATUS on FILE, says TEXT, and
# no GStreamer-CRITICAL gets through.
play() {
  local out rc=0
  out=$(strandel_without_gst_criticals "$wine" "$exe" --no-table \
          --file "$(strandel_windows_path "$work/$1")" </dev/null 2>&1) || rc=$?
  local problem=
  if [ "$rc" -ne "$2" ]; then
    problem="exited $rc, expected $2"
  elif ! grep -qF -- "$3" <<<"$out"; then
    problem="did not say: $3"
  elif grep -q GStreamer-CRITICAL <<<"$out"; then
    problem="let GStreamer-CRITICAL through"
  fi
  if [ -z "$problem" ]; then
    echo "ok   $1"
    passed=$((passed + 1))
  else
    echo "FAIL $1: $problem"
    sed 's/^/       /' <<<"$out"
    failed=$((failed + 1))
  fi
}

"$wine" regsvr32 /s "$ax" </dev/null || { echo "regsvr32 $ax failed" >&2; exit 1; }
if make_files; then
  play cut-short.avi 1 "0 frames came out; the file holds 0 whole frames (its header announces 16)"
  play half-index.avi 1 "8 frames came out; the file holds 16 whole frames"
  play unknown-video.avi 3 "the file's video is ZZZZ 64x32"
else
  echo "FAIL could not make the files"
  failed=$((failed + 1))
fi
"$wine" regsvr32 /s /u "$ax" </dev/null || { echo "regsvr32 /u $ax failed"; failed=$((failed + 1)); }
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
