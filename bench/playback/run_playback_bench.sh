#!/bin/sh
# Runs the dual-playback benchmark; installs Debian's mpv first when it is missing (the
# benchmark's reference only: the viewer does not need it).
set -e
here=$(dirname "$0")
build=${QUILLAR_BUILD_DIR:-$here/../../build}
if ! command -v mpv >/dev/null 2>&1; then
  if [ "$(id -u)" = 0 ]; then SUDO=; else SUDO=sudo; fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends mpv
fi
exec "$build/bench/playback_bench" "$@"
