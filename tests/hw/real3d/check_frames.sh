#!/bin/sh
# check_frames.sh M3_FRAMES MODEL SETS OUT SET: the set's first 24 frames
# as frame files in OUT, then the board model's prediction compared with them.
set -eu
m3_frames=$1; model=$2; sets=$3; out=$4; set=$5
rm -rf "$out"
"$m3_frames" --frames 24 --out "$out" "$sets/$set.zip"
exec python3 "$model" --check "$out" "$sets/$set.script"
