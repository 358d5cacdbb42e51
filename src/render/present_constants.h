#pragma once
// What the present shader reads, the same on every backend: the OpenGL
// uniform block (std140 rounds it up to 48 bytes) and the Vulkan push
// constants share one layout.
#include "base/types.h"
#include "render/backend.h"

namespace vrn::render {

struct PresentConstants {
  float source_size[2];
  float target_size[2];
  u32 method;
  u32 crt_enabled;
  float crt_scanline;
  float crt_mask;
  float crt_glow;
  float crt_curvature;
  float gain;
  u32 pad;
};
static_assert(sizeof(PresentConstants) == 48);

// `source_width` is the native frame's width before the render scale.
inline PresentConstants present_constants(u32 source_width, float target_width, float target_height,
                                          const PresentOptions& o) {
  PresentConstants c{};
  c.source_size[0] = float(source_width);
  c.source_size[1] = float(kNativeHeight);
  c.target_size[0] = target_width;
  c.target_size[1] = target_height;
  c.method = o.scaling_method;
  c.crt_enabled = o.crt_enabled ? 1 : 0;
  c.crt_scanline = float(o.crt_scanline_strength) / 100.0f;
  c.crt_mask = float(o.crt_mask_strength) / 100.0f;
  c.crt_glow = float(o.crt_glow_strength) / 100.0f;
  c.crt_curvature = float(o.crt_curvature) / 100.0f;
  c.gain = o.gain;
  return c;
}

// Nearest and integer scaling sample the frame without filtering.
constexpr bool present_samples_nearest(u32 scaling_method) { return scaling_method == 0 || scaling_method == 3; }

}  // namespace vrn::render
