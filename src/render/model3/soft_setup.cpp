// The software rasteriser's set-up: the triangles of every draw through the
// Real3D vertex program, clipped to the depth range and to a guard band
// 1024 pixels around the viewport's centre, snapped to 1/256 of a pixel and
// boxed. Chunks of 256 triangles are set up in parallel; each chunk keeps
// its draw's triangle order, and the bands visit chunks in order, so the
// picture is drawn in exactly the plan's order.
//
// Float expressions are written in the order the vertex program gives them
// and the file is built without contraction into fused multiply-adds, so a
// vertex lands on the same 1/256 of a pixel on every build.
#include <algorithm>
#include <bit>
#include <cmath>

#include "render/model3/soft_renderer.h"

namespace vrn::render::model3 {
namespace {

using ClipVertex = SoftRenderer::ClipVertex;
constexpr u32 kMaxCorners = SoftRenderer::kMaxCorners;
// Snapped coordinates stay within 2^20 pixels, so that every edge product
// fits 64 bits.
constexpr float kCoordLimit = float(1 << 28);

// out = a x b, column-major, each element summed over k in order.
Mat4 multiply(const Mat4& a, const Mat4& b) {
  // Element (row r, column c) lives at index c * 4 + r, so a[k * 4 + r] walks along a row of a
  // while b[c * 4 + k] walks down a column of b.
  Mat4 out{};
  for (u32 c = 0; c < 4; ++c) {
    for (u32 r = 0; r < 4; ++r) {
      float s = a[r] * b[c * 4];
      for (u32 k = 1; k < 4; ++k) s = s + a[k * 4 + r] * b[c * 4 + k];
      out[c * 4 + r] = s;
    }
  }
  return out;
}

float row_dot4(const Mat4& m, u32 r, const std::array<float, 4>& p) {
  return m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r] * p[3];
}

// Index 12 + r, the translation column, is left out: a direction turns and scales with the matrix
// but does not move.
float row_dot3(const Mat4& m, u32 r, const std::array<float, 3>& v) {
  return m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2];
}

// Sutherland-Hodgman against the plane dist(corner) >= 0: corners inside
// stay, and where the sign changes along an edge a corner is put at the
// crossing with every component interpolated. Returns the corner count, 0
// when it would pass kMaxCorners.
template <typename Dist>
u32 clip_against(const ClipVertex* in, u32 n, ClipVertex* out, Dist dist) {
  // `in` and `out` must be different buffers, since corners of `in` are still read after `out` has
  // grown. Clipping a triangle with one corner outside gives four corners; with two outside it
  // gives three.
  u32 m = 0;
  for (u32 i = 0; i < n; ++i) {
    const ClipVertex& a = in[i];
    const ClipVertex& b = in[i + 1 == n ? 0 : i + 1];
    const float da = dist(a);
    const float db = dist(b);
    if (da >= 0.0f) {
      // A result of 0 fails the caller's n < 3 test, so a polygon that outgrows the buffer is
      // dropped whole rather than drawn with corners missing.
      if (m == kMaxCorners) return 0;
      out[m++] = a;
    }
    if ((da >= 0.0f) != (db >= 0.0f)) {
      if (m == kMaxCorners) return 0;
      // The two distances lie on different sides of zero, so the divisor is not zero. With da = 3
      // and db = -1, t is 0.75 and the new corner lies three quarters of the way from a to b.
      const float t = da / (da - db);
      ClipVertex& c = out[m++];
      for (size_t k = 0; k < c.size(); ++k) c[k] = a[k] + (b[k] - a[k]) * t;
    }
  }
  return m;
}

// A snapped coordinate: the nearest 1/256 of a pixel, ties to even.
i32 snap(float pixels) {
  const float s = std::nearbyint(pixels * 256.0f);
  // The clamp comes before the cast so that a huge or infinite value still converts. A NaN would
  // pass through it, which is why add_polygon tests for finite coordinates before snapping.
  return i32(std::clamp(s, -kCoordLimit, kCoordLimit));
}

}  // namespace

// Works out once per draw what setup and the pixel code then read for its triangles: the vertex
// range, the combined matrix, and the texture's format and wrap settings reduced to values in
// range.
void SoftRenderer::prepare_draw(u32 index, PreparedDraw& d) {
  const FramePlan& plan = *m_plan;
  const R3DDraw& r = plan.draws[index];
  d = PreparedDraw{};
  if (r.uniform >= plan.uniforms.size() || r.model >= plan.models.size() || r.viewport >= plan.viewports.size()) {
    return;
  }
  const R3DUniforms& u = plan.uniforms[r.uniform];
  d.uniforms = &u;
  d.model = &plan.models[r.model];
  const R3DViewportRect& rect = plan.viewports[r.viewport];
  // Places 0 to 3 hold the viewport and 4 to 7 the scissor, each as x, y, width, height;
  // add_polygon reads them by index. Negative sizes become 0.
  d.rect = {rect.viewport.x, rect.viewport.y, std::max(rect.viewport.width, 0), std::max(rect.viewport.height, 0),
            rect.scissor.x,  rect.scissor.y,  std::max(rect.scissor.width, 0),  std::max(rect.scissor.height, 0)};
  d.stencil_count = r.fill_mask != 0;
  d.stencil_bit7 = r.mask_bit != 0;

  const std::span<const FVertexLayout> pool = r.per_frame ? m_frame : m_cached;
  const u64 usable = std::min<u64>(pool.size(), r.per_frame ? kFrameLimit : kCachedLimit);
  const u64 first = r.first_vertex;
  // The sum is taken in 64 bits so that it cannot wrap. A draw reaching past the usable vertices
  // is shortened to them, and one starting past them gets no triangles.
  const u64 end = std::min<u64>(first + r.vertex_count, usable);
  if (first < end && d.rect[6] >= 1 && d.rect[7] >= 1) {
    // Left-over vertices are ignored: 8 vertices make 2 triangles.
    d.triangles = u32((end - first) / 3);
    d.vertices = pool.data() + first;
  }
  d.mvp = multiply(u.projMat, d.model->modelMat);

  const bool lit = u.b_lightEnabled != 0;
  const bool fixed = u.b_fixedShading != 0;
  // These conditions mirror the reads in shade_fragment: the normal serves the sun's angle when
  // shading is not fixed, and the reflection when specular is not smooth. A new read there needs
  // its condition here as well.
  if (lit && (!fixed || (u.b_specularEnabled && !u.b_smoothShading))) d.needs |= kNeedNormal;
  if (u.b_textureEnabled) d.needs |= kNeedTexture;
  if (fixed && (lit || u.hardwareStep == 0x15)) d.needs |= kNeedShade;

  // The texture's chain: its last level, its wraps, the micro texture.
  const i32 smallest = std::min(u.baseTexInfo.z, u.baseTexInfo.w);
  // The chain ends where the smaller side is down to 2 or 3 texels. For a side of 64, bit_width is
  // 7 and the last level is 5, where 64 >> 5 = 2. Sides of 1 to 3 have level 0 alone.
  d.levels = smallest >= 1 ? std::max(i32(std::bit_width(u32(smallest))) - 2, 0) : 0;
  d.wrap = {std::clamp(u.textureWrapMode.x, 0, 3), std::clamp(u.textureWrapMode.y, 0, 3)};
  static constexpr std::array<float, 4> kMicroScale = {2.0f, 4.0f, 16.0f, 256.0f};
  static constexpr std::array<i32, 8> kMicroX = {0, 0, 128, 128, 0, 0, 128, 128};
  static constexpr std::array<i32, 8> kMicroY = {0, 128, 0, 128, 256, 384, 256, 384};
  const float min_lod = u.microTextureMinLOD;
  // Clamping to -8..8 before the cast keeps it defined for huge values, and a NaN counts as 0. The
  // result indexes kMicroScale, so it must end up in 0..3; 2.9 gives 2.
  d.micro_index = std::clamp(std::isnan(min_lod) ? 0 : i32(std::clamp(min_lod, -8.0f, 8.0f)), 0, 3);
  // Turns base texture coordinates into those of the 128-texel micro texture. A base 256 wide at
  // index 0 gives 256 / 128 * 2 = 4, so the micro texture repeats four times across it.
  d.micro_scale_u = float(u.baseTexInfo.z) / 128.0f * kMicroScale[size_t(d.micro_index)];
  d.micro_scale_v = float(u.baseTexInfo.w) / 128.0f * kMicroScale[size_t(d.micro_index)];
  // sample_bank multiplies this by -lod and one half, then caps the blend at 0.5. With a minimum
  // of 1 the factor is 0.5, and a lod of -1 blends in a quarter of the micro texture.
  d.micro_fade = std::exp2(-min_lod);
  const size_t id = size_t(std::clamp(u.microTextureID, 0, 7));
  d.micro_x = kMicroX[id];
  d.micro_y = kMicroY[id];
  const std::array<u32, 4> masks = {u.texMask.x, u.texMask.y, u.texMask.z, u.texMask.w};
  const std::array<float, 4> scales = {u.texScale.x, u.texScale.y, u.texScale.z, u.texScale.w};
  const std::array<u32, 4> shifts = {u.texShift.x, u.texShift.y, u.texShift.z, u.texShift.w};
  for (u32 k = 0; k < 4; ++k) {
    // A texel has 16 bits: a field's bits above them read 0.
    const u32 field = shifts[k] < 16 ? masks[k] & (0xFFFFu >> shifts[k]) : 0;
    // The field is kept in its place within the texel, so decoding needs one AND and no shift.
    // Mask 31 with shift 10 gives 0x7C00. The shift is tested again because shifting a 32-bit
    // value by 32 or more is undefined.
    d.texel_fields[k] = field << (shifts[k] < 16 ? shifts[k] : 0);
    // Writes 2^-shift directly as a float's exponent bits. For shift 10 that is 2^-10, and a
    // masked 0x7C00, or 31744, times it is 31 exactly.
    d.texel_unshift[k] = shifts[k] < 16 ? std::bit_cast<float>((127 - shifts[k]) << 23) : 1.0f;
    d.texel_scale[k] = scales[k];
  }
  // A field past the texel's 16 bits reads 0; one that cannot hold the
  // whole mask never reads as it.
  const u32 alpha_room = shifts[3] < 16 ? 0xFFFFu >> shifts[3] : 0;
  // True when the shift pushes some mask bits out of the texel: mask 31 at shift 12 has room for
  // 15 and loses bit 4. The all-ones value then matches no masked 16-bit texel, so the inverted
  // alpha stays 1.
  if ((u.texMask.w & ~(masks[3] & alpha_room)) != 0) {
    d.texel_alpha_full = ~0u;
  } else {
    d.texel_alpha_full = shifts[3] < 16 ? u.texMask.w << shifts[3] : 0;
  }
  d.texel_divide = u.texDivide != 0;
  // When all four channels read the same field with the same scaling, filter_tap decodes four
  // texels in one step. The floats are compared as bits, so equal NaNs match and 0 differs from
  // -0.
  d.texel_grey = true;
  for (u32 k = 1; k < 4; ++k) {
    d.texel_grey = d.texel_grey && d.texel_fields[k] == d.texel_fields[0] &&
                   std::bit_cast<u32>(d.texel_unshift[k]) == std::bit_cast<u32>(d.texel_unshift[0]) &&
                   std::bit_cast<u32>(d.texel_scale[k]) == std::bit_cast<u32>(d.texel_scale[0]);
  }
  d.texel_alpha_invert = u.texAlphaInvert != 0;
  const float shine = u.shininess;
  // Indexes the four-entry exponent and scale tables in shade_fragment, hence the final 0..3
  // clamp; 2.7 gives 2, negatives and NaN give 0.
  d.shine = u32(std::clamp(std::isnan(shine) ? 0 : i32(std::clamp(shine, -8.0f, 8.0f)), 0, 3));
}

// The order of steps matters: draws are prepared first, the texture copies are then placed and
// their storage sized, tap levels take pointers into that storage, and only then do the parallel
// jobs fill chunks and texels.
void SoftRenderer::setup() {
  const FramePlan& plan = *m_plan;
  m_linear.clear();
  const u32 draws = u32(plan.draws.size());
  m_draws.resize(draws);
  // One entry more than there are draws, so that draw d's chunks run from m_chunk_start[d] up to
  // m_chunk_start[d + 1], the last draw included.
  m_chunk_start.resize(size_t(draws) + 1);
  u32 total = 0;
  for (u32 d = 0; d < draws; ++d) {
    prepare_draw(d, m_draws[d]);
    add_linear_texture(m_draws[d]);
    m_chunk_start[d] = total;
    // Rounds up: 600 triangles make 3 chunks, and a draw without triangles makes none.
    total += (m_draws[d].triangles + kChunkTriangles - 1) / kChunkTriangles;
  }
  m_chunk_start[draws] = total;
  // Chunks keep their lists from frame to frame; most triangles come out of
  // clipping as one, so a chunk rarely grows inside its job.
  if (m_chunks.size() < total) m_chunks.resize(total);
  // m_chunks does not shrink, so after a busier frame it holds stale chunks past this count. Its
  // size must not be taken for the number of chunks in use.
  m_chunk_count = total;
  for (u32 d = 0; d < draws; ++d) {
    for (u32 c = m_chunk_start[d]; c < m_chunk_start[d + 1]; ++c) {
      SetupChunk& chunk = m_chunks[c];
      chunk.draw = d;
      chunk.first = (c - m_chunk_start[d]) * kChunkTriangles;
      // The last chunk of a draw takes the remainder: of 600 triangles it starts at 512 and holds
      // 88.
      chunk.count = std::min(m_draws[d].triangles - chunk.first, kChunkTriangles);
      if (chunk.triangles.capacity() < 2 * kChunkTriangles) {
        chunk.triangles.reserve(2 * kChunkTriangles);
        chunk.rows.reserve(2 * kChunkTriangles);
      }
    }
  }
  // The textures are copied beside the chunks, each job writing its own
  // texels.
  m_linear_texels.resize(m_linear.empty() ? 0 : m_linear.back().first + m_linear.back().level[11]);
  // This must follow the resize of m_linear_texels, because the tap levels keep raw pointers into
  // it and a later resize could move the texels.
  m_tap_levels.clear();
  for (PreparedDraw& d : m_draws) add_tap_levels(d);
  // One index range serves both kinds of job: indices below total are chunks, the rest are
  // textures. Jobs may run in any order, so neither kind may read what the other writes.
  parallel_for(total + u32(m_linear.size()), [this, total](u32 c) {
    if (c < total) {
      setup_chunk(m_chunks[c]);
    } else {
      copy_texture(m_linear[c - total]);
    }
  });
}

// Gives the draw a place in the frame's texture copies, shared by draws whose key is equal. A
// texture that is too large, or that finds the table or the texel budget full, gets none, and its
// texels are read from texture memory.
void SoftRenderer::add_linear_texture(PreparedDraw& d) {
  const R3DUniforms& u = *d.uniforms;
  if (!d.triangles || !u.b_textureEnabled || m_texture_ram.size() < size_t(TextureMirror::kSize) * TextureMirror::kSize) {
    return;
  }
  const IVec4& t = u.baseTexInfo;
  // The area limit binds as well as the sides: 1024 x 256 just passes, while 1024 x 512 does not.
  if (t.z < 1 || t.w < 1 || t.z > 2048 || t.w > 1024 || u64(t.z) * u64(t.w) > 512 * 512) return;
  // copy_texture unpacks these by position, as page, x, y, width, height and last level, so the
  // order must match there.
  const LinearTexture::Key key = {u32(u.texturePage) & 1, u32(t.x), u32(t.y), u32(t.z), u32(t.w), u32(d.levels)};
  for (u32 i = 0; i < m_linear.size(); ++i) {
    if (m_linear[i].key == key) {
      d.linear = i;
      return;
    }
  }
  if (m_linear.size() >= kMaxLinearTextures) return;
  LinearTexture linear;
  linear.key = key;
  linear.first = m_linear.empty() ? 0 : m_linear.back().first + m_linear.back().level[11];
  u32 at = 0;
  // Offsets of the levels, laid end to end. A 64 x 32 texture has last level 4 and offsets 0,
  // 2048, 2560, 2688 and 2720; the entries after that, level[11] included, hold the total of 2728
  // texels.
  for (i32 level = 0; level <= 10; ++level) {
    linear.level[size_t(level)] = at;
    if (level <= d.levels) at += u32(t.z >> level) * u32(t.w >> level);
  }
  linear.level[11] = at;
  // Tested before anything is recorded, so a texture over the budget leaves neither an entry nor
  // an index behind.
  if (linear.first + at > kMaxLinearTexels) return;
  d.linear = u32(m_linear.size());
  m_linear.push_back(linear);
}

void SoftRenderer::add_tap_levels(PreparedDraw& d) {
  if (!d.triangles || !d.uniforms->b_textureEnabled) return;
  const R3DUniforms& u = *d.uniforms;
  const IVec4& t = u.baseTexInfo;
  const bool ram = m_texture_ram.size() >= size_t(TextureMirror::kSize) * TextureMirror::kSize;
  const u16* linear = d.linear != kNoTable ? m_linear_texels.data() + m_linear[d.linear].first : nullptr;
  auto level_tap = [&](u32 page, i32 l, i32 width, i32 height, i32 x, i32 y, const u16* texels) {
    TapLevel tap;
    tap.shape = {float(width), float(height), float(x), float(y)};
    tap.extent = {width, height};
    tap.origin = {x, y};
    tap.mask = {2047 >> l, 1023 >> l};
    tap.in_memory = l <= 10 && ram;
    // Level blocks sit towards the page's bottom right corner. Level 1 of page 0 starts at row
    // 1024 - 512 = 512 and column 2048 - 1024 = 1024, which is index 512 * 2048 + 1024.
    tap.block = tap.in_memory ? (page * 1024 + 1024 - (1024u >> l)) * 2048 + 2048 - (2048u >> l) : 0;
    tap.power_of_two =
        std::has_single_bit(u32(std::max(width, 0))) && std::has_single_bit(u32(std::max(height, 0)));
    tap.linear = texels;
    return tap;
  };
  // A sample reads level L and L + 1 for L up to the last level.
  const u32 page = u32(u.texturePage) & 1;
  // Kept as an index, not a pointer, because the pushes for later draws may move the vector's
  // storage.
  d.tap_levels = u32(m_tap_levels.size());
  for (i32 l = 0; l <= d.levels + 1; ++l) {
    const u16* texels = linear && l <= 10 ? linear + m_linear[d.linear].level[size_t(l)] : nullptr;
    m_tap_levels.push_back(level_tap(page, l, t.z >> l, t.w >> l, t.x >> l, t.y >> l, texels));
  }
  // The loop above pushed d.levels + 2 entries, so this one lands at index d.levels + 2, where
  // sample_bank looks for the micro texture. It lies on the other page and has no copy.
  m_tap_levels.push_back(level_tap((u32(u.texturePage) + 1) & 1, 0, 128, 128, d.micro_x, d.micro_y, nullptr));
  // 0u - true is all ones and 0u - false is zero, which makes each lane a bit mask. Lanes are u
  // and v of the first tap, then u and v of the second.
  auto lanes = [](bool a, bool b, bool c, bool e) { return std::array<u32, 4>{0u - a, 0u - b, 0u - c, 0u - e}; };
  d.repeat_lanes = lanes(d.wrap[0] == 0, d.wrap[1] == 0, d.wrap[0] == 0, d.wrap[1] == 0);
  d.mirror_lanes = lanes(d.wrap[0] >= 2, d.wrap[1] >= 2, d.wrap[0] >= 2, d.wrap[1] >= 2);
  // The second tap here is the micro texture, which repeats whatever the draw's own wrap modes
  // are.
  d.repeat_lanes_micro = lanes(d.wrap[0] == 0, d.wrap[1] == 0, true, true);
  d.mirror_lanes_micro = lanes(d.wrap[0] >= 2, d.wrap[1] >= 2, false, false);
}

// Runs inside a parallel job: it reads shared state and writes to its own chunk alone. Clearing
// the lists keeps their capacity from earlier frames.
void SoftRenderer::setup_chunk(SetupChunk& chunk) const {
  chunk.triangles.clear();
  chunk.rows.clear();
  // An inverted range stands for an empty chunk: the first triangle's min and max replace both
  // ends, and bin_chunk recognises row_hi < row_lo as nothing to bin.
  chunk.row_lo = 0x7FFF;
  chunk.row_hi = -1;
  chunk.band_cost.assign((m_height + kBandRows - 1) / kBandRows, 0);
  const PreparedDraw& d = m_draws[chunk.draw];
  const R3DUniforms& u = *d.uniforms;
  const R3DModel& model = *d.model;
  const Mat4& mm = model.modelMat;
  Mat4 n3{};
  // Dividing by the model's scale keeps that scale out of the normals, which the lighting uses
  // without normalising them.
  for (u32 k = 0; k < 16; ++k) n3[k] = mm[k] / model.modelScale;
  const bool translator = model.b_translatorMap != 0;
  try {
    for (u32 t = chunk.first; t < chunk.first + chunk.count; ++t) {
      std::array<ClipVertex, 3> v;
      u32 facing = 0;
      bool finite = true;
      for (u32 k = 0; k < 3; ++k) {
        const FVertexLayout& in = d.vertices[3 * size_t(t) + k];
        ClipVertex& c = v[k];
        for (u32 r = 0; r < 4; ++r) c[r] = row_dot4(d.mvp, r, in.inVertex);
        const std::array<float, 3> view = {row_dot4(mm, 0, in.inVertex), row_dot4(mm, 1, in.inVertex),
                                           row_dot4(mm, 2, in.inVertex)};
        const std::array<float, 3> face = {row_dot3(mm, 0, in.inFaceNormal), row_dot3(mm, 1, in.inFaceNormal),
                                           row_dot3(mm, 2, in.inFaceNormal)};
        // The eye is at the origin of view space, so the position is also the direction of sight.
        // A positive dot product with the face normal means the face points away.
        const float back = view[0] * face[0] + view[1] * face[1] + view[2] * face[2];
        // The varyings follow the four clip coordinates in the same array, so clip_against
        // interpolates them along with the position.
        float* w = c.data() + 4;
        w[kViewX] = view[0];
        w[kViewY] = view[1];
        w[kViewZ] = view[2];
        for (u32 r = 0; r < 3; ++r) w[kNormalX + r] = row_dot3(n3, r, in.inNormal);
        w[kU] = in.inTexCoord[0];
        w[kV] = in.inTexCoord[1];
        for (u32 ch = 0; ch < 4; ++ch) w[kRed + ch] = float(in.inColour[ch]) / 255.0f;
        if (translator) {
          for (u32 ch = 0; ch < 3; ++ch) w[kRed + ch] = w[kRed + ch] * 16.0f;
        }
        w[kAlpha] = w[kAlpha] * model.nodeAlpha;
        w[kShade] = in.inFixedShade;
        w[kBack] = back;
        w[kLodBase] = back * -u.cota * in.inTextureNP;
        if (back > 0.0f) ++facing;
        // A corner that is not finite drops the whole triangle, since infinities and NaNs would
        // spoil the interpolation in clipping.
        finite = finite && std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]) && std::isfinite(c[3]);
      }
      // A triangle facing away at every corner is culled whole; one facing
      // away at some corners is tested pixel by pixel.
      if (facing == 3 || !finite) continue;
      add_polygon(d, v.data(), facing != 0, chunk);
    }
    bin_chunk(chunk);
  } catch (...) {
    // Only a chunk that outgrew its storage gets here: it draws nothing
    // rather than let the failure out of the job.
    chunk.triangles.clear();
    chunk.rows.clear();
    chunk.row_lo = 0x7FFF;
    chunk.row_hi = -1;
    chunk.band_start.clear();
    chunk.band_triangles.clear();
  }
}

// A counting sort that keeps triangle order within each band. Three triangles over bands 0, 0 to
// 1, and 1 count as {0, 2, 2} and sum to {0, 2, 4}. Filling writes 0 1 1 2 and leaves {2, 4, 4},
// which is then moved back to {0, 2, 4}.
void SoftRenderer::bin_chunk(SetupChunk& chunk) {
  chunk.band_start.clear();
  chunk.band_triangles.clear();
  if (chunk.row_hi < chunk.row_lo) return;
  const i32 lo = chunk.row_lo / i32(kBandRows);
  const size_t bands = size_t(chunk.row_hi / i32(kBandRows) - lo + 1);
  chunk.band_lo = lo;
  // Counted first, each band's count one place on, then summed: a band's
  // start, which filling moves on to the next band's.
  chunk.band_start.assign(bands + 1, 0);
  for (const u32 r : chunk.rows) {
    // The low 16 bits hold the triangle's first row and the high 16 its last, as add_polygon packs
    // them.
    const size_t first = size_t(i32(r & 0xFFFF) / i32(kBandRows) - lo);
    const size_t last = size_t(i32(r >> 16) / i32(kBandRows) - lo);
    for (size_t b = first; b <= last; ++b) ++chunk.band_start[b + 1];
  }
  for (size_t b = 1; b <= bands; ++b) chunk.band_start[b] += chunk.band_start[b - 1];
  chunk.band_triangles.resize(chunk.band_start[bands]);
  for (u32 t = 0; t < chunk.rows.size(); ++t) {
    const u32 r = chunk.rows[t];
    const size_t first = size_t(i32(r & 0xFFFF) / i32(kBandRows) - lo);
    const size_t last = size_t(i32(r >> 16) / i32(kBandRows) - lo);
    for (size_t b = first; b <= last; ++b) chunk.band_triangles[chunk.band_start[b]++] = t;
  }
  // Filling left each start at the next band's: one place back.
  for (size_t b = bands; b > 0; --b) chunk.band_start[b] = chunk.band_start[b - 1];
  chunk.band_start[0] = 0;
}

void SoftRenderer::add_polygon(const PreparedDraw& d, const ClipVertex* corners, bool test_back,
                               SetupChunk& chunk) const {
  std::array<ClipVertex, kMaxCorners> a, b;
  const ClipVertex* poly = corners;
  u32 n = 3;
  bool in_range = true;
  // The depth range is 0 <= z <= w before the divide. Triangles wholly within it skip both clips
  // and keep their corners unchanged.
  for (u32 k = 0; k < 3; ++k) in_range = in_range && 0.0f <= corners[k][2] && corners[k][2] <= corners[k][3];
  if (!in_range) {
    n = clip_against(poly, n, a.data(), [](const ClipVertex& c) { return c[3] - c[2]; });
    n = clip_against(a.data(), n, b.data(), [](const ClipVertex& c) { return c[2]; });
    if (n < 3) return;
    poly = b.data();
  }
  const float vx = float(d.rect[0]);
  const float vy = float(d.rect[1]);
  const float hx = float(d.rect[2]) / 2.0f;
  const float hy = float(d.rect[3]) / 2.0f;
  // After the divide, |x| <= f * w means at most 1024 pixels from the centre. A viewport 512 wide
  // has hx = 256 and f = 4, and 4 * 256 = 1024. The lower bound of 1 avoids dividing by zero for
  // an empty viewport.
  const float f = 1024.0f / std::max(1.0f, hx);
  const float g = 1024.0f / std::max(1.0f, hy);
  bool outside = false;
  for (u32 k = 0; k < n; ++k) {
    const ClipVertex& c = poly[k];
    outside = outside || std::fabs(c[0]) > f * c[3] || std::fabs(c[1]) > g * c[3];
  }
  if (outside) {
    // poly may already point at b. This pass reads it into a before the next one overwrites b, so
    // the passes must keep alternating between the two buffers.
    n = clip_against(poly, n, a.data(), [f](const ClipVertex& c) { return f * c[3] - c[0]; });
    n = clip_against(a.data(), n, b.data(), [f](const ClipVertex& c) { return f * c[3] + c[0]; });
    n = clip_against(b.data(), n, a.data(), [g](const ClipVertex& c) { return g * c[3] - c[1]; });
    n = clip_against(a.data(), n, b.data(), [g](const ClipVertex& c) { return g * c[3] + c[1]; });
    if (n < 3) return;
    poly = b.data();
  }

  struct Screen {
    i32 x, y;
    float depth, iw;
  };
  std::array<Screen, kMaxCorners> s;
  for (u32 k = 0; k < n; ++k) {
    const ClipVertex& c = poly[k];
    const float iw = 1.0f / c[3];
    const float px = c[0] * iw * hx + vx + hx;
    // Clip space has y upwards and rows count downwards, hence the subtraction. With vy = 0 and hy
    // = 192, y / w = 0.5 gives 192 - 96 = 96.
    const float py = vy + hy - c[1] * iw * hy;
    // A corner with w = 0 ends up here as an infinity or a NaN, and the whole polygon is dropped.
    if (!std::isfinite(px) || !std::isfinite(py)) return;
    s[k] = {snap(px), snap(py), c[2] * iw, iw};
  }

  const i32 col_min = std::max(d.rect[4], 0);
  const i32 col_max = i32(std::min<i64>(i64(d.rect[4]) + d.rect[6] - 1, i64(m_width) - 1));
  const i32 row_min = std::max(d.rect[5], 0);
  const i32 row_max = i32(std::min<i64>(i64(d.rect[5]) + d.rect[7] - 1, i64(m_height) - 1));
  // The clipped polygon is convex, so a fan from corner 0 covers it: five corners give 0 1 2, 0 2
  // 3 and 0 3 4.
  for (u32 k = 1; k + 1 < n; ++k) {
    u32 i0 = 0, i1 = k, i2 = k + 1;
    const i64 area = i64(s[i1].x - s[i0].x) * i64(s[i2].y - s[i0].y) - i64(s[i2].x - s[i0].x) * i64(s[i1].y - s[i0].y);
    // Triangles that snapping has flattened cover no area, and raster_pixels divides by it.
    if (area == 0) continue;
    // Swapping two corners makes the area positive, the sign raster_pixels expects inside all
    // three edges. Corner i0 stays first, as the base of the depth and varying differences.
    if (area < 0) std::swap(i1, i2);
    const std::array<u32, 3> at = {i0, i1, i2};
    TriangleSetup t;
    for (u32 j = 0; j < 3; ++j) {
      t.x[j] = s[at[j]].x;
      t.y[j] = s[at[j]].y;
      t.iw[j] = s[at[j]].iw;
    }
    // Column c has its centre at 256c + 128. With x from 300 to 700 the box is columns 0 to 3,
    // though only centres 384 and 640 lie between; raster_pixels finds the exact span in each row.
    const i32 first_col = std::max(i32((i64(std::min({t.x[0], t.x[1], t.x[2]})) - 128) >> 8), col_min);
    const i32 last_col = std::min(i32(((i64(std::max({t.x[0], t.x[1], t.x[2]})) - 128) >> 8) + 1), col_max);
    const i32 first_row = std::max(i32((i64(std::min({t.y[0], t.y[1], t.y[2]})) - 128) >> 8), row_min);
    const i32 last_row = std::min(i32(((i64(std::max({t.y[0], t.y[1], t.y[2]})) - 128) >> 8) + 1), row_max);
    if (first_col > last_col || first_row > last_row) continue;
    t.col0 = i16(first_col);
    t.col1 = i16(last_col);
    t.row0 = i16(first_row);
    t.row1 = i16(last_row);
    t.z0 = s[i0].depth;
    t.dz1 = s[at[1]].depth - s[i0].depth;
    t.dz2 = s[at[2]].depth - s[i0].depth;
    const float* v0 = poly[i0].data() + 4;
    const float* v1 = poly[at[1]].data() + 4;
    const float* v2 = poly[at[2]].data() + 4;
    // Stored as a base and two differences, so a pixel needs two multiplies per varying. The
    // corner values are not divided by w: raster_pixels corrects its weights for perspective
    // instead.
    for (u32 j = 0; j < kVaryings; ++j) {
      t.v0[j] = v0[j];
      t.d1[j] = v1[j] - v0[j];
      t.d2[j] = v2[j] - v0[j];
    }
    t.test_back = test_back;
    chunk.triangles.push_back(t);
    // Pushed in step with triangles, because bin_chunk uses an index into rows as the triangle's
    // index. Both rows are already clamped to the picture, so neither is negative.
    chunk.rows.push_back(u32(first_row) | u32(last_row) << 16);
    chunk.row_lo = std::min(chunk.row_lo, first_row);
    chunk.row_hi = std::max(chunk.row_hi, last_row);
    // An estimate from the box, not the true coverage: 10 columns of a textured draw weigh 30 per
    // row, so 4 rows in a band add 120.
    const u32 weight = (d.needs & kNeedTexture ? 3u : 1u) * u32(last_col - first_col + 1);
    for (i32 band = first_row / i32(kBandRows); band <= last_row / i32(kBandRows); ++band) {
      const i32 top = std::max(first_row, band * i32(kBandRows));
      const i32 bottom = std::min(last_row, band * i32(kBandRows) + i32(kBandRows) - 1);
      // Indexed by the band's number in the whole picture, unlike band_start, which counts from
      // band_lo. The clamp to row_max keeps it within the size set in setup_chunk.
      chunk.band_cost[size_t(band)] += weight * u32(bottom - top + 1);
    }
  }
}

}  // namespace vrn::render::model3
