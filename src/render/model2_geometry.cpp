/*
 * Turns the polygons of one frame into the vertex, parameter and ring streams that the GPU passes
 * copy, and groups them into scissor batches. One walk over the frame writes ordinary polygons
 * straight to the output and sets blended ones aside, to be appended in reverse once the walk
 * ends. The overloads that take a machine pointer handle a null machine and prepare the texture
 * pack before they call the one that does the batching. batch_scissor later turns a batch's clip
 * rectangle into target pixels.
 */
#include "render/model2_geometry.h"

#include <algorithm>

#include "app/log.h"
#include "hw/model2/model2_machine_base.h"
#include "hw/model2/model2_video.h"
#include "render/custom_textures.h"

namespace vrn::render {
namespace {

// A blended polygon's clip rectangle and its range in the waiting vertex list, not in the output
// stream.
struct BlendedPolygon {
  i32 x, y, width, height;
  u32 start;
  u32 count;
};

bool same_scissor(const PolyBatch& b, i32 x, i32 y, i32 width, i32 height) {
  return b.x == x && b.y == y && b.width == width && b.height == height;
}

// Empty streams that keep their capacity.
void clear(Model2Geometry& out) {
  out.vertices.clear();
  out.params.clear();
  out.geoms.clear();
  out.batches.clear();
  out.polygons_drawn = 0;
  out.polygons_blank = 0;
}

}  // namespace

void build_model2_geometry(Model2Geometry& out, const hw::RenderFrame& frame,
                           const hw::Model2MachineBase& machine, std::span<const u16> palette, bool* warned,
                           CustomTextures* pack, bool blend_translucency) {
  clear(out);
  // An empty pack has nothing to look up, so it is treated as no pack.
  if (pack && pack->entries.empty()) pack = nullptr;
  // One allocation a stream at most, for the frame's worst case.
  size_t worst = 0;
  // The lower clamp of 2 keeps the unsigned subtraction from wrapping for counts 0 and 1; a
  // polygon of 8 corners needs 3 * 6 = 18 vertices.
  for (const hw::RenderPolygon& p : frame.polygons) worst += 3 * (std::clamp<u32>(p.count, 2, 8) - 2);
  const size_t polygons = std::min<size_t>(frame.polygons.size(), kMaxGeometryPolygons);
  out.vertices.reserve(std::min<size_t>(worst, kMaxGeometryVertices));
  out.params.reserve(polygons);
  out.geoms.reserve(polygons);
  // The blended polygons wait here until the walk ends.
  thread_local std::vector<PolyVertex> blended_vertices;
  thread_local std::vector<BlendedPolygon> blended;
  // The lists outlive the call to keep their capacity, so the previous frame's contents must be
  // dropped first.
  blended_vertices.clear();
  blended.clear();
  for (const hw::RenderPolygon& polygon : frame.polygons) {
    // Translucent and untextured: the hardware draws nothing for it.
    if ((polygon.flags & 0x6000) == 0x2000) {
      ++out.polygons_blank;
      continue;
    }
    // PolyGeom has room for eight corners, and fewer than three make no triangle.
    const u32 count = std::min<u32>(polygon.count, 8);
    if (count < 3) continue;
    // The clip rectangle's right column and bottom row are inclusive; an
    // inverted rectangle clips everything away.
    const i32 sx = polygon.clip_x0;
    const i32 sy = polygon.clip_y0;
    const i32 sw = i32(polygon.clip_x1) - polygon.clip_x0 + 1;
    const i32 sh = i32(polygon.clip_y1) - polygon.clip_y0 + 1;
    if (sw < 1 || sh < 1) continue;
    const u32 triangle_vertices = 3 * (count - 2);
    // Waiting blended vertices count too, since they end up in the same stream. The test comes
    // before anything is stored, so a polygon is kept whole or not at all.
    if (out.vertices.size() + blended_vertices.size() + triangle_vertices > kMaxGeometryVertices ||
        out.params.size() >= kMaxGeometryPolygons) {
      if (warned && !*warned) {
        *warned = true;
        if (log::level() <= 3) {
          log::write(3,
                     "3d: more geometry than the buffers hold (%u vertices, %u polygons); the rest "
                     "of this frame is dropped",
                     kMaxGeometryVertices, kMaxGeometryPolygons);
        }
      }
      break;
    }
    // params and geoms grow together, so this one index serves both, and it stays valid when
    // blended vertices are moved later.
    const u32 index = u32(out.params.size());
    PolyParams params = model2_poly_params(polygon, palette);
    if (pack && (params.flags & kFlagTextured)) pack->find_model2(machine, palette, polygon, params);
    bool blend = false;
    if (blend_translucency && (params.flags & kFlagChecker)) {
      // Swapped before the record is stored and before opaque is worked out, so the shader's flags
      // and the batch agree that this is no longer a stipple.
      params.flags = (params.flags & ~kFlagChecker) | kFlagBlended;
      blend = true;
    }
    const u8 opaque = (params.flags & (kFlagTranslucent | kFlagChecker)) ? 0 : 1;
    out.params.push_back(params);

    PolyGeom geom;
    for (u32 k = 0; k < count; ++k) {
      const hw::RenderVertex& v = polygon.vertices[k];
      // The smallest normal float keeps a zero depth finite.
      const float q = 1.0f / (v.z + 1.1754944e-38f);
      geom.x[k] = v.x;
      geom.y[k] = v.y;
      // 1/z, u/z and v/z vary linearly across the screen, which u and v themselves do not under
      // perspective.
      geom.oneOverZ[k] = q;
      geom.uOverZ[k] = q * v.u;
      geom.vOverZ[k] = q * v.v;
    }
    geom.numVertices = count;
    out.geoms.push_back(geom);

    std::vector<PolyVertex>& stream = blend ? blended_vertices : out.vertices;
    const u32 start = u32(stream.size());
    auto emit = [&](u32 k) {
      const hw::RenderVertex& v = polygon.vertices[k];
      stream.push_back({v.x, v.y, v.u, v.v, v.z, index});
    };
    // A fan around corner 0: four corners give the triangles 0 1 2 and 0 2 3.
    for (u32 i = 1; i + 1 < count; ++i) {
      emit(0);
      emit(i);
      emit(i + 1);
    }
    if (blend) {
      blended.push_back({sx, sy, sw, sh, start, triangle_vertices});
    } else {
      // Only the last batch may be extended; joining an earlier one with the same rectangle would
      // change the drawing order.
      if (out.batches.empty() || !same_scissor(out.batches.back(), sx, sy, sw, sh) ||
          out.batches.back().opaque != opaque) {
        PolyBatch b;
        b.x = sx;
        b.y = sy;
        b.width = sw;
        b.height = sh;
        b.first = start;
        b.opaque = opaque;
        out.batches.push_back(b);
      }
      out.batches.back().count = u32(out.vertices.size()) - out.batches.back().first;
    }
    ++out.polygons_drawn;
  }
  // Blended polygons last and farthest first.
  for (auto it = blended.rbegin(); it != blended.rend(); ++it) {
    // The frame lists polygons nearest first, so walking backwards gives farthest first. The first
    // blended polygon always opens a new batch, even when its rectangle matches the last ordinary
    // one.
    if (out.batches.empty() || !out.batches.back().blended ||
        !same_scissor(out.batches.back(), it->x, it->y, it->width, it->height)) {
      PolyBatch b;
      b.x = it->x;
      b.y = it->y;
      b.width = it->width;
      b.height = it->height;
      b.first = u32(out.vertices.size());
      b.blended = 1;
      out.batches.push_back(b);
    }
    out.vertices.insert(out.vertices.end(), blended_vertices.begin() + it->start,
                        blended_vertices.begin() + it->start + it->count);
    out.batches.back().count += it->count;
  }
}

void build_model2_geometry(Model2Geometry& out, const hw::Model2MachineBase* machine,
                           const hw::Model2Video& video, bool* warned, CustomTextures* pack,
                           bool blend_translucency) {
  if (!machine) {
    clear(out);
    return;
  }
  if (pack && !pack->entries.empty()) {
    // The pack tints replacements from this frame's colouring.
    video.build_color_lut(pack->colour_table);
    pack->begin_frame(machine->luma_ram());
  }
  build_model2_geometry(out, machine->render_frame(), *machine, video.m_palette, warned, pack, blend_translucency);
}

Model2Geometry build_model2_geometry(const hw::Model2MachineBase* machine, const hw::Model2Video& video,
                                     bool* warned, CustomTextures* pack, bool blend_translucency) {
  Model2Geometry out;
  build_model2_geometry(out, machine, video, warned, pack, blend_translucency);
  return out;
}

// Sums are 64-bit so that x + width cannot overflow. At scale 2 in a 496-pixel target, x = -10 and
// width 100 give columns 0 to 90, so origin 0 and width 180. The far edge is never clamped below
// the near one, so a rectangle wholly outside gets size 0 instead of a wrapped unsigned value.
ScissorRect batch_scissor(const PolyBatch& batch, u32 width, u32 height, u32 scale) {
  const i64 x0 = std::clamp<i64>(batch.x, 0, width);
  const i64 y0 = std::clamp<i64>(batch.y, 0, height);
  const i64 x1 = std::clamp<i64>(i64(batch.x) + batch.width, x0, width);
  const i64 y1 = std::clamp<i64>(i64(batch.y) + batch.height, y0, height);
  return {u32(x0) * scale, u32(y0) * scale, u32(x1 - x0) * scale, u32(y1 - y0) * scale};
}

}  // namespace vrn::render
