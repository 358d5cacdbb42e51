#pragma once
// Reading back a plan file of render_probe --save-plan: the plan, both
// vertex pools, texture memory and the two layer surfaces, enough for a
// drawing path to draw it without a frame builder.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/types.h"
#include "render/model3/frame_builder.h"

namespace vrn::test {

struct PlanFile {
  u64 serial = 0;
  u64 mesh_generation = 0;
  bool letterbox = false;
  render::model3::FramePlan plan;
  std::vector<render::model3::FVertexLayout> cached;
  std::vector<render::model3::FVertexLayout> frame;
  render::model3::TextureMirror mirror;
  std::array<std::vector<u32>, 2> surfaces;
  u32 layer_width = 0;

  // What a drawing path reads, as a frame builder would hand it over.
  render::model3::FrameView view() const;
};

// The plan in `path`; nothing, with the reason, for a file that is not a
// whole plan file (sections of the wrong size, a plan larger than
// kMaxSide a side, more than 256 MiB unpacked).
std::unique_ptr<PlanFile> read_plan_file(const std::string& path, std::string& reason);

}  // namespace vrn::test
