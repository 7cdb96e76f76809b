#!/usr/bin/env bash
# A private X server (Xvfb) for the tests and tools that open windows: Wine's
# video renderers and the property page.
#
#   scripts/xvfb.sh start STATE        start one on a free display
#   scripts/xvfb.sh stop STATE         stop it, by its process id
#   scripts/xvfb.sh run STATE CMD...   run CMD with DISPLAY set to it
#   eval "$(scripts/xvfb.sh env STATE)"   DISPLAY for this shell
#
# STATE is a file that holds the server's display and process id. Xvfb picks
# the display itself (-displayfd), so two trees started at once never race
# for one. start is a no-op while the server in STATE still runs.
set -euo pipefail

cmd=${1:-}
state=${2:-}
if [ -z "$cmd" ] || [ -z "$state" ]; then
  echo "usage: $0 start|stop|env STATE | run STATE CMD..." >&2
  exit 2
fi

# read_state: DISPLAY_NUM and PID from STATE; false when absent or stale.
read_state() {
  DISPLAY_NUM="" PID=""
  [ -f "$state" ] || return 1
  read -r DISPLAY_NUM PID <"$state" || return 1
  [ -n "$DISPLAY_NUM" ] && [ -n "$PID" ] && kill -0 "$PID" 2>/dev/null
}

start() {
  if read_state; then
    return 0
  fi
  command -v Xvfb >/dev/null || { echo "xvfb: Xvfb not installed (scripts/install-deps.sh)" >&2; return 1; }
  mkdir -p "$(dirname "$state")"
  local fdfile log
  fdfile=$(mktemp)
  log="$state.log"
  # setsid: the server must not belong to the caller's process group (ctest
  # kills a test's group when it ends); all streams detached so no caller's
  # pipe is held open.
  setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$fdfile" </dev/null >"$log" 2>&1 &
  local pid=$!
  local i
  for i in $(seq 1 100); do
    if [ -s "$fdfile" ] && grep -q '^[0-9]' "$fdfile"; then
      printf '%s %s\n' "$(head -n 1 "$fdfile" | tr -dc 0-9)" "$pid" >"$state"
      rm -f "$fdfile"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$fdfile"
  kill "$pid" 2>/dev/null || true
  echo "xvfb: Xvfb did not start (see $log)" >&2
  return 1
}

stop() {
  if read_state; then
    kill "$PID" 2>/dev/null || true
    local i
    for i in $(seq 1 50); do
      kill -0 "$PID" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$PID" 2>/dev/null || true
  fi
  rm -f "$state"
}

case $cmd in
  start) start ;;
  stop) stop ;;
  env)
    read_state || { echo "xvfb: no server in $state" >&2; exit 1; }
    printf 'export DISPLAY=:%s\n' "$DISPLAY_NUM"
    ;;
  run)
    shift 2
    read_state || { echo "xvfb: no server in $state" >&2; exit 1; }
    export DISPLAY=":$DISPLAY_NUM"
    exec "$@"
    ;;
  *)
    echo "usage: $0 start|stop|env STATE | run STATE CMD..." >&2
    exit 2
    ;;
esac
