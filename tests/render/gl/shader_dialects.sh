#!/bin/sh
# Every embedded shader text, translated for each OpenGL dialect the
# backend uses (4.3 core, 4.1 core after the binding rewrite, ES 3.1),
# compiles with glslangValidator; compute texts are not used on 4.1.
#   shader_dialects.sh GLSL_TRANSLATE GLSLANGVALIDATOR OUT_DIR
set -u
tool=$1; glslang=$2; out=$3
mkdir -p "$out"
fail=0
for name in fullscreen.vert present.frag polygon.vert polygon.frag texel_decode.comp tilemap_gather.comp \
            tilemap_composite.frag polygon.frag:VRN_EARLY_FRAGMENT_TESTS r3d.vert r3d.frag r3d.frag:VRN_ANISO \
            r3d_fog.frag r3d_base.frag r3d_translucency.frag r3d_layer.frag; do
  shader=${name%%:*}
  define=
  [ "$shader" != "$name" ] && define=${name#*:}
  stage=${shader##*.}
  for dialect in 430 410 es; do
    [ "$stage" = comp ] && [ "$dialect" = 410 ] && continue
    [ "$define" = VRN_EARLY_FRAGMENT_TESTS ] && [ "$dialect" = 410 ] && continue
    file="$out/${shader%.*}_${dialect}${define:+_$define}.$stage"
    if ! "$tool" --dialect "$dialect" ${define:+--define "$define"} --shader "$shader" > "$file" 2>/dev/null; then
      echo "FAIL: glsl_translate $dialect $name"; fail=1; continue
    fi
    if ! "$glslang" "$file" > "$file.log" 2>&1; then
      echo "FAIL: $dialect $name"; cat "$file.log"; fail=1
    fi
  done
done
[ $fail = 0 ] && echo "every shader compiles in every dialect"
exit $fail
