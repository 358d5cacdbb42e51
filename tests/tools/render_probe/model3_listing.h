#pragma once
// The text listing of one Model 3 build that render_probe --dump-walk
// writes and tests/tools/picref/m3walk.py predicts: the viewports the scene
// walk found, their model instances and meshes, both vertex pools, then the
// plan (sizes, rectangles, layers, scroll fog, groups, draws, uniform,
// model and viewport records). One record a line, "name value" fields;
// floats as %.9g (exact for a 32-bit float), the rest as integers.
#include <cstdio>

#include "render/model3/frame_builder.h"

namespace vrn::test {

void write_model3_listing(std::FILE* out, const render::model3::FrameBuilder& builder);

}  // namespace vrn::test
