#pragma once
// The native frame (colour texture, depth-stencil renderbuffer,
// framebuffer) every OpenGL pass draws into, and the present program that
// scales it into the window.
#include "base/types.h"
#include "render/backend.h"

namespace vrn::render::gl {

class PresentPass {
 public:
  // A native frame of (scale x width) x (scale x 384) pixels and the
  // present program; false when either is not complete (logged).
  bool create(u32 scale, u32 width);
  void release();
  // Draws the native frame into the bound window framebuffer's viewport of
  // `target_width` x `target_height` pixels.
  void draw(float target_width, float target_height);

  u32 m_texture = 0;
  u32 m_depth_stencil = 0;
  u32 m_framebuffer = 0;
  u32 m_program = 0;
  u32 m_uniforms = 0;  // the 48-byte "Present" block
  u32 m_vertex_array = 0;
  u32 m_scale = 1;
  u32 m_width = kNativeWidth;
  PresentOptions m_options;
};

}  // namespace vrn::render::gl
