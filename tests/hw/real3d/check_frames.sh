#!/bin/sh
# check_frames.sh M3_FRAMES RENDER_PROBE MODEL SETS OUT SET: the set's first
# 24 frames as frame files in OUT, read back and drawn by render_probe (the
# VROM file too), then the board model's prediction compared with them.
set -eu
m3_frames=$1; probe=$2; model=$3; sets=$4; out=$5; set=$6
rm -rf "$out"
"$m3_frames" --frames 24 --out "$out" "$sets/$set.zip"
"$probe" --model3 "$out" --backend software --out "$out/pictures" 2>&1 | tee "$out/probe.log"
grep -q "built 24 Model 3 frame(s)" "$out/probe.log"
test -s "$out/pictures/frame_000024.png"
exec python3 "$model" --check "$out" "$sets/$set.script"
