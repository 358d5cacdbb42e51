#!/bin/sh
# Configures and builds one tree: build.sh DIR [cmake options...]
# VRN_BUILD_TARGET, when set, builds only that target.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
cmake -S "$root" -B "$dir" -G Ninja "$@" > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" -j "$(nproc)" ${VRN_BUILD_TARGET:+--target "$VRN_BUILD_TARGET"}
