#!/bin/sh
# Sets up a fresh Debian 12 machine, builds the program and the board test
# sets (into build/sets) and runs the program with the given arguments.
# Without arguments it opens the window playing the 2A-CRX scene set on the
# user's display; without a display (no DISPLAY) it boots the same set
# headless for 101 frames and says where the picture of its last frame
# (frame 100) was written.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
sh "$root/scripts/setup.sh"
mkdir -p "$root/build"
sh "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ $# -eq 0 ] && [ -n "${DISPLAY:-}" ]; then
  cd "$root/build/sets"
  exec "$root/build/src/app/tovrin" tv2a_scene.zip
fi
if [ $# -eq 0 ]; then
  cd "$root/build/sets"
  status=0
  "$root/build/src/app/tovrin" --boot-test 101 --nvram nv --soft-render --dump-tilemap out \
    --screenshot-frames 100 tv2a_scene.zip || status=$?
  echo "The software renderer's picture of frame 100 is $root/build/sets/out/software_000100.ppm"
  echo "(the reference models' prediction: $root/build/sets/expected/tv2a_scene_f100.ppm)."
  exit $status
fi
exec "$root/build/src/app/tovrin" "$@"
