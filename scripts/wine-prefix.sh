#!/usr/bin/env bash
# Manage a private Wine prefix for running the Windows build's tests.
#
#   scripts/wine-prefix.sh start [PREFIX]   create if missing, start server
#   scripts/wine-prefix.sh stop  [PREFIX]   stop the server
#   eval "$(scripts/wine-prefix.sh env [PREFIX])"   the Wine environment
#
# PREFIX defaults to build/windows/wineprefix, the one ctest uses.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/lib.sh
source "$here/lib.sh"

cmd=${1:-}
prefix=${2:-$(cd "$here/.." && pwd)/build/windows/wineprefix}
case $cmd in
  start) strandel_wine_start "$prefix" ;;
  stop)  strandel_wine_stop "$prefix" ;;
  env)
    strandel_wine_env "$prefix"
    printf 'export WINEPREFIX=%q WINEDEBUG=%q WINEDLLOVERRIDES=%q\n' \
      "$WINEPREFIX" "$WINEDEBUG" "$WINEDLLOVERRIDES"
    ;;
  *)
    echo "usage: $0 start|stop|env [PREFIX]" >&2
    exit 2
    ;;
esac
