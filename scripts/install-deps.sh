#!/usr/bin/env bash
# Install what the build and the tests need on Debian 12, only what is
# missing. Quick (one dpkg-query) when everything is there already.
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config git
  googletest          # sources in /usr/src/googletest, built in the Windows trees
  libgtest-dev        # Debian's build of them, which the host trees link
  libbenchmark-dev    # host benchmarks
  libyuv-dev          # benchmark peer
  libavutil-dev       # benchmark peer
  valgrind
  clang               # fuzzing (libFuzzer)
  libclang-rt-14-dev  # libFuzzer and the sanitizer runtimes for clang (only recommended by clang)
  wine64              # runs the Windows build's tests
  wine32:i386         # ... and the 32-bit module's
  gstreamer1.0-plugins-good:amd64 # Wine's AVI splitter plays through GStreamer
  gstreamer1.0-plugins-good:i386  # ... in 32-bit processes too
  xvfb                # a private X server for the renderers and the property page
  procps              # pgrep: the test command follows the work it runs beside
  x11-apps netpbm     # xwd and pnmtopng: screenshots of that server
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  binutils-mingw-w64-x86-64  # objdump/windres for the cross build
  g++-mingw-w64-i686-posix mingw-w64-i686-dev
  binutils-mingw-w64-i686    # the 32-bit module
  mingw-w64-tools     # widl: the IDL's header and type library
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
# The 32-bit Wine and its GStreamer come from the i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo[@]}" dpkg --add-architecture i386
fi
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q "${missing[@]}" </dev/null
