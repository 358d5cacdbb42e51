#!/bin/sh
# run_fuzz.sh SECONDS OUTDIR SOURCE_ROOT TARGET.cpp [SOURCES... | -lLIB...]
# Builds one libFuzzer target with clang and the address and undefined
# sanitizers, and runs it for SECONDS.
set -eu
seconds=$1; out=$2; root=$3; target=$4; shift 4
mkdir -p "$out"
name=$(basename "$target" .cpp)
srcs=""
libs=""
for s in "$@"; do
  case $s in
    -l*) libs="$libs $s" ;;
    *) srcs="$srcs $root/$s" ;;
  esac
done
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I "$root/src" "$root/$target" $srcs $libs -o "$out/$name"
mkdir -p "$out/$name.corpus"
exec "$out/$name" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 "$out/$name.corpus"
