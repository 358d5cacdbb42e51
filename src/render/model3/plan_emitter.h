#pragma once
// Build step 4: the frame's viewport records, their model instances and
// meshes made into plan records. Per viewport priority one group (and a
// second for the meshes of the second layer, when there are any) with an
// opaque and two translucent draw ranges; identical consecutive draw
// states share one uniform record; each instance gets one model record per
// translator-map setting, each viewport one rectangle. Made on the stack for
// one build.
#include <array>

#include "base/types.h"
#include "render/model3/frame_plan.h"

namespace vrn::render::model3 {

class FrameBuilder;
struct ViewportState;

class PlanEmitter {
 public:
  // `half_empty`: texture memory half 0 / 1 holds no non-zero texel.
  PlanEmitter(FrameBuilder& builder, FramePlan& plan, bool encode_depth, std::array<bool, 2> half_empty);
  void emit();

 private:
  // Appends the draws of one pass (kind 0 opaque, 1 translucent layer 1,
  // 2 translucent layer 2) into `range`; whether a mesh of the priority has
  // the second-layer flag.
  bool emit_pass(u32 priority, bool second, u32 kind, std::array<u32, 2>& range);
  u32 viewport_index(u32 viewport);
  void add_scroll_fog(u32 viewport, const Vec4& fog, float attenuation, float ambient, const Vec4& spot_fog_colour,
                      const Vec4& spot_ellipse);
  void add_fog_layer();
  void add_darkening();
  void set_read_back(u32 priority, R3DGroup& group) const;

  FrameBuilder& m_builder;
  FramePlan& m_plan;
  bool m_encode_depth;
  std::array<bool, 2> m_half_empty;
  R3DUniforms m_working{};
  bool m_uniform_appended = false;
  bool m_first_draw = true;
  u8 m_last_no_return = 0;
  u8 m_last_fill_mask = 0;
  u8 m_stencil = 0;
};

}  // namespace vrn::render::model3
