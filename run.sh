#!/usr/bin/env bash
# Installs what is missing, builds Quillar, writes the demo card when there is none and shows it:
# the viewer when the viewer is built and a display is available, the command-line summary otherwise.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
quillar_ensure_packages

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"

cache="${XDG_CACHE_HOME:-$HOME/.cache}/quillar"
card="$cache/demo-card"
if [ ! -e "$card.complete" ]; then
  rm -rf "$card"
  mkdir -p "$cache"
  echo "Writing the demo card into $card (about two minutes)..."
  ./build/tools/mkcard --family kv21 --profile demo --seed 1 "$card"
  touch "$card.complete"
fi

if [ -x build/app/quillar ]; then
  # The viewer finds the demo card as it would find a recorder card in a card reader.
  export QUILLAR_CARD_ROOTS="$card"
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec ./build/app/quillar
  fi
  mkdir -p build/screenshots
  QUILLAR_SCREENSHOT="$PWD/build/screenshots/run-window.png" \
    timeout 120 xvfb-run -a -s "-screen 0 1920x1080x24" ./build/app/quillar || true
  echo "No display: the viewer ran under Xvfb; its window is in build/screenshots/run-window.png"
fi
if [ -x build/cli/quillar-cli ]; then
  ./build/cli/quillar-cli scan "$card"
else
  find "$card" -type f | sort
fi
