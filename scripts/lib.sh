# shellcheck shell=bash
# Shell functions shared by the scripts. Source it; it sets no options.

STRANDEL_WINE=${STRANDEL_WINE:-/usr/lib/wine/wine64}
STRANDEL_WINESERVER=${STRANDEL_WINESERVER:-/usr/lib/wine/wineserver}

# strandel_wine_env PREFIX: export the environment every Wine run uses.
strandel_wine_env() {
  local prefix=$1
  case $prefix in
    /*) ;;
    *) prefix=$PWD/$prefix ;;  # Wine wants an absolute prefix
  esac
  export WINEPREFIX=$prefix
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono/Gecko install prompts
}

# strandel_wine_start PREFIX: create the prefix if missing, then make sure a
# persistent wineserver runs for it and Wine's services are up. Every Wine
# child here gets /dev/null for all three streams: services outlive the
# command that started them, and must not hold a caller's pipe (ctest's).
strandel_wine_start() {
  strandel_wine_env "$1"
  mkdir -p "$(dirname "$WINEPREFIX")"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine: creating prefix $WINEPREFIX"
    "$STRANDEL_WINE" wineboot -i </dev/null >/dev/null 2>&1 || {
      echo "wine: wineboot -i failed for $WINEPREFIX" >&2
      return 1
    }
    # The prefix's first server is not persistent: let it finish, so the
    # persistent one below is the one that runs.
    timeout 60 "$STRANDEL_WINESERVER" -w </dev/null >/dev/null 2>&1 || true
  fi
  # Exit status 2: a server already runs for this prefix (ours from an
  # earlier start), which is what we want.
  local rc=0
  "$STRANDEL_WINESERVER" -p </dev/null >/dev/null 2>&1 || rc=$?
  if [ "$rc" -ne 0 ] && [ "$rc" -ne 2 ]; then
    echo "wine: wineserver -p failed ($rc) for $WINEPREFIX" >&2
    return 1
  fi
  "$STRANDEL_WINE" wineboot </dev/null >/dev/null 2>&1 || {
    echo "wine: wineboot failed for $WINEPREFIX" >&2
    return 1
  }
}

# strandel_wine_stop PREFIX: stop the prefix's server and its processes.
strandel_wine_stop() {
  strandel_wine_env "$1"
  # Status 1 only means no server was running.
  "$STRANDEL_WINESERVER" -k </dev/null >/dev/null 2>&1 || true
  timeout 60 "$STRANDEL_WINESERVER" -w </dev/null >/dev/null 2>&1 || true
}
