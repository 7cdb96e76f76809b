#!/usr/bin/env bash
# Manage a private Wine prefix for running the Windows build's tests.
#
#   scripts/wine-prefix.sh [--arch x64|x86] start [PREFIX]   create if missing, start server
#   scripts/wine-prefix.sh [--arch x64|x86] stop  [PREFIX]   stop the server
#   eval "$(scripts/wine-prefix.sh [--arch x64|x86] env [PREFIX])"   the Wine environment
#
# PREFIX defaults to the prefix ctest uses in the architecture's tree:
# build/windows/wineprefix (x64, the default) or build/windows-x86/wineprefix.
# Both are prefixes of the 64-bit kind; `env` also sets STRANDEL_WINE to the
# loader that runs the architecture's programs (wine64 or wine).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/lib.sh
source "$here/lib.sh"

usage() {
  echo "usage: $0 [--arch x64|x86] start|stop|env [PREFIX]" >&2
  exit 2
}
if [ "${1:-}" = --arch ]; then
  strandel_arch "${2:-}" || usage
  shift 2
fi
cmd=${1:-}
prefix=${2:-${STRANDEL_BUILD_ROOT:-$STRANDEL_ROOT/build}/$STRANDEL_TREE/wineprefix}
case $cmd in
  start) strandel_wine_start "$prefix" ;;
  stop)  strandel_wine_stop "$prefix" ;;
  env)
    strandel_wine_env "$prefix"
    printf 'export WINEPREFIX=%q WINEDEBUG=%q WINEDLLOVERRIDES=%q STRANDEL_WINE=%q\n' \
      "$WINEPREFIX" "$WINEDEBUG" "$WINEDLLOVERRIDES" "$STRANDEL_WINE"
    ;;
  *) usage ;;
esac
