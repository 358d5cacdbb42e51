#pragma once
// One Model 1/2 frame's polygons as the GPU polygon passes draw them: a
// triangle list, one parameter record and one screen-space vertex ring per
// polygon, and scissor batches in drawing order. Built once a frame on the
// CPU; the passes copy the arrays into their mapped buffers and draw each
// batch with one call. Ordinary polygons come first, nearest first (the
// fill mask hands each pixel to the first polygon that draws it); blended
// ones follow, farthest first, depth-tested against what was drawn.
#include <span>
#include <vector>

#include "base/types.h"
#include "render/texture_identity.h"

namespace vrn::render {

class CustomTextures;


struct PolyVertex {
  float x = 0.0f;  // native pixels
  float y = 0.0f;
  float u = 0.0f;
  float v = 0.0f;
  float depth = 0.0f;
  u32 polygon = 0;  // index of its PolyParams and PolyGeom
};
static_assert(sizeof(PolyVertex) == 24);

struct PolyGeom {
  float x[8] = {};
  float y[8] = {};
  float oneOverZ[8] = {};
  float uOverZ[8] = {};
  float vOverZ[8] = {};
  u32 numVertices = 0;
  u32 pad[3] = {};
};
static_assert(sizeof(PolyGeom) == 176);

struct PolyBatch {
  i32 x = 0;  // the polygons' clip rectangle, native pixels
  i32 y = 0;
  i32 width = 0;
  i32 height = 0;
  u32 first = 0;  // first vertex
  u32 count = 0;  // vertices
  u8 opaque = 0;
  u8 blended = 0;
  u8 pad[2] = {};
};
static_assert(sizeof(PolyBatch) == 28);

// The GPU buffers' sizes.
constexpr u32 kMaxGeometryVertices = 131072;
constexpr u32 kMaxGeometryPolygons = 32768;

struct Model2Geometry {
  std::vector<PolyVertex> vertices;
  std::vector<PolyParams> params;
  std::vector<PolyGeom> geoms;
  std::vector<PolyBatch> batches;
  u32 polygons_drawn = 0;
  u32 polygons_blank = 0;
};

// The machine's last frame (empty for a null machine). `warned` (or null)
// is the pass's flag for the one-time overflow warning; `pack` (or null) is
// the replacement pack whose pixels the pass's atlas holds;
// `blend_translucency` turns stipples into blends (the translucency option,
// on a pass with a depth buffer).
Model2Geometry build_model2_geometry(const hw::Model2MachineBase* machine, const hw::Model2Video& video,
                                     bool* warned, CustomTextures* pack, bool blend_translucency);

// The same into a pass's own result, whose streams keep their capacity from
// frame to frame, so a steady game allocates nothing here.
void build_model2_geometry(Model2Geometry& out, const hw::Model2MachineBase* machine,
                           const hw::Model2Video& video, bool* warned, CustomTextures* pack,
                           bool blend_translucency);

// The batching itself, on one frame with the palette RAM given; a pack must
// have had its frame set up (colour table, luminance).
void build_model2_geometry(Model2Geometry& out, const hw::RenderFrame& frame,
                           const hw::Model2MachineBase& machine, std::span<const u16> palette, bool* warned,
                           CustomTextures* pack, bool blend_translucency);

// A batch's scissor in a target of `width` x `height` pixels at `scale`:
// origins clamp at 0 and the far edges at the target, since a clip
// rectangle may start left of the picture or reach one past its edge.
struct ScissorRect {
  u32 x = 0;
  u32 y = 0;
  u32 width = 0;
  u32 height = 0;
};
ScissorRect batch_scissor(const PolyBatch& batch, u32 width, u32 height, u32 scale);

}  // namespace vrn::render
