#pragma once
// The tile-layer program's block (push constants on Vulkan, uniform
// binding 4 on OpenGL, std140): where one 2D layer surface lands, filled
// from the plan's R3DLayer.
#include <cstddef>

#include "render/model3/frame_plan.h"

namespace vrn::render::model3 {

struct Model3Layer {
  Vec4 rect;      // x, y, width, height in target pixels
  Vec2 uv_scale;  // visible fraction of the surface's width, 1
  Vec2 clip;      // start and end of the drawn horizontal range
};
static_assert(sizeof(Model3Layer) == 32);
static_assert(offsetof(Model3Layer, uv_scale) == 16);

inline Model3Layer model3_layer(const R3DLayer& l) {
  Model3Layer b;
  b.rect = {float(l.rect.x), float(l.rect.y), float(l.rect.width), float(l.rect.height)};
  b.uv_scale = {l.texture_scale, 1.0f};
  b.clip = {l.clip_start, l.clip_end};
  return b;
}

}  // namespace vrn::render::model3
