#pragma once
// The scenes tests/tools/picref/scene.py writes, loaded into the stand-in
// Model 2 board: its memories, texture sheets, tone curves and one frame of
// polygons, so a renderer draws them as it would a running game.
#include <string>
#include <vector>

#include "hw/model2/render_frame.h"
#include "tests/hw/model2/fake_model2_machine.h"

namespace vrn::test {

// Parses frame.txt (one "polygon ..." line each); false with the reason.
bool parse_scene_frame(const std::string& text, std::vector<hw::RenderPolygon>& out, std::string& error);

// Loads `folder` into `machine` (memories wired, video composed ready, the
// frame's polygons in place); false with the reason in `error`.
bool load_scene(const std::string& folder, FakeModel2Machine& machine, std::string& error);

}  // namespace vrn::test
