# shellcheck shell=bash
# Shell functions shared by the scripts. Source it; it sets no options.
#
# Wine prefixes: every prefix we make is of the 64-bit kind (WoW64), made
# and booted by the 64-bit loader; it runs 64-bit programs through wine64
# and 32-bit ones through wine, each in its own registry view. Each Windows
# tree has prefixes of its own under its build directory.

STRANDEL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
STRANDEL_WINE64=${STRANDEL_WINE64:-/usr/lib/wine/wine64}
STRANDEL_WINE32=${STRANDEL_WINE32:-/usr/lib/wine/wine}
STRANDEL_WINESERVER=${STRANDEL_WINESERVER:-/usr/lib/wine/wineserver}

# strandel_arch ARCH: choose the Windows architecture, x64 or x86, for the
# variables below. Sourcing this file chooses x64.
#   STRANDEL_ARCH       x64 or x86 (the release package's folder names)
#   STRANDEL_TREE       the architecture's test tree under the build root
#   STRANDEL_TOOLCHAIN  its CMake toolchain file
#   STRANDEL_TRIPLE     its mingw-w64 target, the prefix of its binutils
#   STRANDEL_WINE       the Wine loader that runs its programs
#   STRANDEL_REGSVR32   its regsvr32, which registers in its registry view
#                       (32-bit modules under Wow6432Node)
strandel_arch() {
  case ${1:-} in
    x64)
      STRANDEL_TREE=windows
      STRANDEL_TOOLCHAIN=$STRANDEL_ROOT/cmake/mingw-w64-x86_64.cmake
      STRANDEL_TRIPLE=x86_64-w64-mingw32
      STRANDEL_WINE=$STRANDEL_WINE64
      STRANDEL_REGSVR32='C:\windows\system32\regsvr32.exe'
      ;;
    x86)
      STRANDEL_TREE=windows-x86
      STRANDEL_TOOLCHAIN=$STRANDEL_ROOT/cmake/mingw-w64-i686.cmake
      STRANDEL_TRIPLE=i686-w64-mingw32
      STRANDEL_WINE=$STRANDEL_WINE32
      STRANDEL_REGSVR32='C:\windows\syswow64\regsvr32.exe'
      ;;
    *)
      echo "unknown architecture '${1:-}': x64 or x86" >&2
      return 1
      ;;
  esac
  STRANDEL_ARCH=$1
}
strandel_arch x64

# How every Windows tree is configured, by the test command and the release
# script alike (the package ships the modules the tests ran against), with
# -DCMAKE_TOOLCHAIN_FILE="$STRANDEL_TOOLCHAIN" beside it.
STRANDEL_WINDOWS_CMAKE_ARGS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)

# strandel_windows_path PATH: the Windows path of a Unix file, as Wine
# sees it (the Unix file system is drive Z:).
strandel_windows_path() {
  local p=$1
  case $p in /*) ;; *) p=$PWD/$p ;; esac
  printf 'Z:%s' "${p//\//\\}"
}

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

# strandel_wine_log: the file beside $WINEPREFIX that keeps what the Wine
# commands starting it said (the services it starts may write to it later).
strandel_wine_log() {
  mkdir -p "$(dirname "$WINEPREFIX")" 2>/dev/null
  printf '%s.log' "${WINEPREFIX%/}"
}

# strandel_wine_show_log WHAT LOG: WHAT failed, and Wine's own words for it.
strandel_wine_show_log() {
  echo "wine: $1; Wine said:" >&2
  if [ -s "$2" ]; then
    tail -n 20 "$2" | sed 's/^/  /' >&2
  else
    echo "  (nothing)" >&2
  fi
}

# strandel_wine_said WHAT COMMAND...: run a Wine command with no input and
# its output in the prefix's log; on failure say WHAT, with what Wine said.
strandel_wine_said() {
  local what=$1 log rc=0
  shift
  log=$(strandel_wine_log)
  "$@" </dev/null >"$log" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] && return 0
  strandel_wine_show_log "$what ($rc)" "$log"
  return "$rc"
}

# strandel_wine_drop_incomplete: a prefix made before 32-bit Wine was
# installed has no 32-bit half and never gets one; $WINEPREFIX is ours
# (under a build tree), so remove it to be made again.
strandel_wine_drop_incomplete() {
  if [ -f "$WINEPREFIX/system.reg" ] && [ -x "$STRANDEL_WINE32" ] &&
     [ ! -d "$WINEPREFIX/drive_c/windows/syswow64" ]; then
    echo "wine: $WINEPREFIX has no 32-bit part; making it again"
    strandel_wine_stop "$WINEPREFIX"
    rm -rf "$WINEPREFIX"
  fi
}

# strandel_wine_boot PREFIX: make a missing prefix with wineboot and let its
# first server finish.
strandel_wine_boot() {
  strandel_wine_env "$1"
  strandel_wine_drop_incomplete
  [ -f "$WINEPREFIX/system.reg" ] && return 0
  echo "wine: creating prefix $WINEPREFIX"
  mkdir -p "$(dirname "$WINEPREFIX")"
  strandel_wine_said "wineboot -i failed for $WINEPREFIX" "$STRANDEL_WINE64" wineboot -i ||
    return 1
  # The prefix's first server is not persistent: let it finish, so the
  # persistent one a start runs is the only one, and the files are written.
  timeout 60 "$STRANDEL_WINESERVER" -w </dev/null >/dev/null 2>&1 || true
}

# strandel_wine_template: print the build root's template prefix, booted
# first if missing. Fixtures start prefixes side by side: one of them boots
# it, the others wait for it.
strandel_wine_template() {
  local template=${STRANDEL_WINE_TEMPLATE:-${STRANDEL_BUILD_ROOT:-$STRANDEL_ROOT/build}/wine-template}
  mkdir -p "$(dirname "$template")"
  (
    flock 9
    strandel_wine_boot "$template" >&2
  ) 9>"$template.lock" || return 1
  printf '%s\n' "$template"
}

# strandel_wine_create PREFIX: make a missing prefix as a copy of the build
# root's template (booted once, never run in). A booted prefix is 1.3 GB,
# nearly all of it Wine's modules in system32, syswow64 and winsxs, which
# Wine writes only when it updates a prefix; the copies share those files
# as hard links and copy the rest (the registry, the users' folders), so a
# tree's several prefixes cost megabytes and no boot each. Where links
# cannot be made (another file system), the copy is whole.
strandel_wine_create() {
  local prefix=$1 template
  template=$(strandel_wine_template) || return 1
  mkdir -p "$(dirname "$prefix")"
  echo "wine: creating prefix $prefix from $template"
  rm -rf "$prefix"
  if cp -al "$template" "$prefix" 2>/dev/null; then
    local shared
    shared=$prefix/drive_c/windows
    find "$prefix" -type f -links +1 ! -path "$shared/system32/*" \
      ! -path "$shared/syswow64/*" ! -path "$shared/winsxs/*" \
      -exec sh -c 'for f; do cp -p "$f" "$f.copy" && mv -f "$f.copy" "$f"; done' sh {} + || return 1
  else
    rm -rf "$prefix"
    cp -a "$template" "$prefix" || return 1
  fi
}

# strandel_wine_start PREFIX: create the prefix if missing, then make sure a
# persistent wineserver runs for it and Wine's services are up. No Wine
# child here gets the caller's streams: services outlive the command that
# started them, and must not hold a caller's pipe (ctest's). What Wine says
# goes to a file beside the prefix and is shown when a step fails.
strandel_wine_start() {
  strandel_wine_env "$1"
  strandel_wine_drop_incomplete
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    strandel_wine_create "$WINEPREFIX" || return 1
    strandel_wine_env "$1"
  fi
  # Exit status 2: a server already runs for this prefix (ours from an
  # earlier start), which is what we want.
  local rc=0 log
  log=$(strandel_wine_log)
  "$STRANDEL_WINESERVER" -p </dev/null >"$log" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ] && [ "$rc" -ne 2 ]; then
    strandel_wine_show_log "wineserver -p failed ($rc) for $WINEPREFIX" "$log"
    return 1
  fi
  strandel_wine_said "wineboot failed for $WINEPREFIX" "$STRANDEL_WINE64" wineboot || return 1
}

# strandel_wine_stop PREFIX: stop the prefix's server and its processes.
strandel_wine_stop() {
  strandel_wine_env "$1"
  # Status 1 only means no server was running.
  "$STRANDEL_WINESERVER" -k </dev/null >/dev/null 2>&1 || true
  timeout 60 "$STRANDEL_WINESERVER" -w </dev/null >/dev/null 2>&1 || true
}

# strandel_run ARCH PROGRAM [ARGS...]: run a Windows program of the
# architecture in $WINEPREFIX (see strandel_wine_env), no input.
strandel_run() {
  (
    strandel_arch "$1" || exit 1
    shift
    "$STRANDEL_WINE" "$@" </dev/null
  )
}

# strandel_regsvr32 ARCH [/u] MODULE: register (or unregister) MODULE with
# the architecture's regsvr32 in $WINEPREFIX, silently; its exit status.
strandel_regsvr32() {
  local arch=$1
  shift
  local args=("$@")
  local last=$((${#args[@]} - 1))
  case ${args[$last]} in
    /*) args[$last]=$(strandel_windows_path "${args[$last]}") ;;
  esac
  (
    strandel_arch "$arch" || exit 1
    "$STRANDEL_WINE" "$STRANDEL_REGSVR32" /s "${args[@]}" </dev/null >/dev/null 2>&1
  )
}

# strandel_without_gst_criticals COMMAND...: run COMMAND with GLib's
# "GStreamer-CRITICAL" reports, and the blank line GLib puts before each,
# left out of its standard error; its exit status. Wine's GStreamer parts
# print them while the graph manager tries parts that cannot take a video,
# before the graph refuses cleanly; they tell a user nothing.
strandel_without_gst_criticals() {
  {
    "$@" 2>&1 1>&3 3>&- | awk '
      /^$/ { if (held) print ""; held = 1; next }
      /GStreamer-CRITICAL/ { held = 0; next }
      { if (held) print ""; held = 0; print; fflush() }
      END { if (held) print "" }' >&2
    return "${PIPESTATUS[0]}"
  } 3>&1
}
