#!/bin/sh
# Sets up a fresh Debian 12 machine, builds the program and runs it with the
# given arguments.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
sh "$root/scripts/setup.sh"
mkdir -p "$root/build"
sh "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
exec "$root/build/src/app/tovrin" "$@"
