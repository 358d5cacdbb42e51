/*
 * Fills two layer textures, one below and one above the 3D picture, and draws either as a
 * fullscreen triangle. Their pixels come from surfaces composed on the CPU or from a compute
 * program that reads copies of tile, character and pen memory. The compute path keeps the
 * generation of each memory and the constants of its last run, so it uploads only what changed and
 * skips the dispatch when nothing did. The CPU path overwrites the same textures and therefore
 * drops those generations. create must come first, since it fixes the layer width that both paths
 * and the draw use.
 */
#include "render/gl/tilemap_pass.h"

#include <algorithm>
#include <cstring>

#include "hw/model2/model2_machine_base.h"
#include "hw/model2/model2_video.h"
#include "render/gl/gl_functions.h"
#include "render/gl/gl_log.h"
#include "render/gl/glsl.h"
#include "shaders/shader_texts.h"

namespace vrn::render::gl {

namespace {

// Laid out to match a std140 uniform block: the vec4 takes bytes 0-15, the two integers 16-23 and
// the vec2 starts at 24, already on its 8-byte boundary, so no padding is needed.
struct CompositeBlock {
  float background[4];
  u32 mode;
  u32 upscale;
  float source_size[2];
};
static_assert(sizeof(CompositeBlock) == 32);

// Returns a texture of fixed size with one mip level and nearest filtering, and leaves it bound.
// The caller owns the name.
u32 make_layer_texture(u32 width) {
  u32 texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, GLsizei(width), GLsizei(TilemapPass::kHeight));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return texture;
}

}  // namespace

bool TilemapPass::create(u32 columns, bool compute) {
  release();
  // width() is computed from m_columns, so this must be set before any texture or buffer is sized.
  // With 8 columns a side the layers are 496 + 16 = 512 pixels wide.
  m_columns = columns;
  m_tracker.reset();
  m_tracker_out = PanoramaTracker::Output{};
  m_tracker_out.epoch = {1, 1, 1, 1};
  const u32 w = width();
  m_below = make_layer_texture(w);
  m_above = make_layer_texture(w);
  m_composite_program = build_program(translate_glsl(shaders::fullscreen_vert(), glsl_version_line, nullptr),
                                      translate_glsl(shaders::tilemap_composite_frag(), glsl_version_line, nullptr));
  if (!m_composite_program) return false;
  glGenBuffers(1, &m_composite_uniforms);
  glBindBuffer(GL_UNIFORM_BUFFER, m_composite_uniforms);
  glBufferData(GL_UNIFORM_BUFFER, sizeof(CompositeBlock), nullptr, GL_DYNAMIC_DRAW);
  glGenVertexArrays(1, &m_vertex_array);
  // Without compute the pass is complete here: m_gather_program stays 0, has_gather reports false
  // and gather returns at once.
  if (!compute) return true;

  m_gather_program = build_compute_program(translate_glsl(shaders::tilemap_gather_comp(), glsl_version_line, nullptr));
  if (!m_gather_program) return false;
  glGenBuffers(1, &m_gather_uniforms);
  glBindBuffer(GL_UNIFORM_BUFFER, m_gather_uniforms);
  glBufferData(GL_UNIFORM_BUFFER, sizeof(TilemapGatherConstants), nullptr, GL_DYNAMIC_DRAW);
  m_tile = MappedBuffer::create(0x10000, GL_SHADER_STORAGE_BUFFER);
  m_char = MappedBuffer::create(0x80000, GL_SHADER_STORAGE_BUFFER);
  m_pens = MappedBuffer::create(0x1000 * 4, GL_SHADER_STORAGE_BUFFER);
  // One 4-byte pixel for each texel of the layer, tightly packed, so gather can hand the buffer to
  // glTexSubImage2D as it is.
  m_below_out = MappedBuffer::create(u64(w) * kHeight * 4, GL_SHADER_STORAGE_BUFFER);
  m_above_out = MappedBuffer::create(u64(w) * kHeight * 4, GL_SHADER_STORAGE_BUFFER);
  glGenBuffers(1, &m_panorama);
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, m_panorama);
  {
    // glBufferData with a null pointer would leave the contents undefined, so the panorama memory
    // is given explicit zeros.
    const std::vector<u8> zeros(kPanoramaBytes, 0);
    glBufferData(GL_SHADER_STORAGE_BUFFER, kPanoramaBytes, zeros.data(), GL_DYNAMIC_COPY);
  }
  return m_tile.m_id && m_char.m_id && m_pens.m_id && m_below_out.m_id && m_above_out.m_id && m_panorama;
}

void TilemapPass::release() {
  if (m_below) glDeleteTextures(1, &m_below);
  if (m_above) glDeleteTextures(1, &m_above);
  if (m_composite_program) glDeleteProgram(m_composite_program);
  if (m_composite_uniforms) glDeleteBuffers(1, &m_composite_uniforms);
  if (m_vertex_array) glDeleteVertexArrays(1, &m_vertex_array);
  if (m_gather_program) glDeleteProgram(m_gather_program);
  if (m_gather_uniforms) glDeleteBuffers(1, &m_gather_uniforms);
  if (m_panorama) glDeleteBuffers(1, &m_panorama);
  m_below = m_above = m_composite_program = m_composite_uniforms = m_vertex_array = 0;
  m_gather_program = m_gather_uniforms = m_panorama = 0;
  m_tile.release();
  m_char.release();
  m_pens.release();
  m_below_out.release();
  m_above_out.release();
  // The sky names went with the panorama buffer, so the next gather has to send them again even if
  // their generation has not moved.
  m_sky_uploaded = false;
  m_sky_generation = 0;
  forget_generations();
}

void TilemapPass::forget_generations() {
  // The flag alone makes all three memories count as dirty; a generation of 0 could be a real
  // value, so zeroing the numbers would not be enough.
  m_generations_valid = false;
  m_tile_generation = m_char_generation = m_pens_generation = 0;
}

// Copies both CPU surfaces, each kWidth pixels a row, into the middle of the wider layers. The
// side columns, and the rows that a short or empty span does not supply, stay zero.
void TilemapPass::upload_cpu_layers(std::span<const u32> below, std::span<const u32> above) {
  if (!m_below) return;
  const u32 w = width();
  const std::span<const u32> surfaces[2] = {below, above};
  const u32 textures[2] = {m_below, m_above};
  m_layer_scratch.resize(size_t(w) * kHeight);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  for (int k = 0; k < 2; ++k) {
    // The scratch is shared by both layers, so the first one's pixels must go before the second is
    // copied in.
    std::fill(m_layer_scratch.begin(), m_layer_scratch.end(), 0u);
    const std::span<const u32> source = surfaces[k];
    const size_t rows = std::min<size_t>(source.size() / kWidth, kHeight);
    // OpenGL's rows run bottom-up: source row 383 becomes texture row 0.
    for (size_t row = 0; row < rows; ++row) {
      // With 8 side columns the width is 512, so source row 0 lands at 383 * 512 + 8, the top row
      // of the picture just past the left side columns.
      std::memcpy(&m_layer_scratch[(kHeight - 1 - row) * w + m_columns], &source[row * kWidth], kWidth * 4);
    }
    glBindTexture(GL_TEXTURE_2D, textures[k]);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(w), GLsizei(kHeight), GL_RGBA, GL_UNSIGNED_BYTE,
                    m_layer_scratch.data());
    bytes_uploaded += u64(w) * kHeight * 4;
  }
  // The textures no longer hold the gather's output; without this a gather with unchanged memories
  // would return early and leave the CPU picture in place.
  forget_generations();
}

// Works in four steps: find what changed, upload it, run the compute program into two storage
// buffers, then copy these into the layer textures. The generations are read once at the start,
// and those same values are stored after the uploads.
void TilemapPass::gather(const hw::Model2MachineBase& machine, const hw::Model2Video& video) {
  if (!m_gather_program) return;
  const bool window_override = video.m_window_override;
  const u64 tile_generation = machine.tile_ram_generation();
  const u64 char_generation = machine.char_ram_generation();
  const u64 pens_generation = machine.pens_generation();
  const bool tile_dirty =
      !m_generations_valid || tile_generation != m_tile_generation || window_override != m_window_override;
  const bool char_dirty = !m_generations_valid || char_generation != m_char_generation;
  const bool pens_dirty = !m_generations_valid || pens_generation != m_pens_generation;
  const std::span<const u8> tile_ram = machine.tile_ram();
  const hw::Model2MachineBase::SkyPanorama* sky = nullptr;
  if (m_columns != 0) {
    // The tracker reads tile RAM only, so its last output still holds while that memory is
    // unchanged.
    if (tile_dirty) m_tracker_out = m_tracker.update(tile_ram);
    sky = machine.sky_panorama();
  }
  const u64 sky_counter = sky ? sky->generation : 0;
  const TilemapGatherConstants block =
      tilemap_gather_constants(width(), m_columns, wideBelow, m_tracker_out, sky, spread_hud);
  // The side columns also follow the sky panorama (its names, place and
  // rows) and the spread-HUD bands, so a change of either gathers again even
  // when the memories stayed.
  if (!tile_dirty && !char_dirty && !pens_dirty && block == m_gathered && sky_counter == m_gathered_sky) return;
  m_gathered = block;
  m_gathered_sky = sky_counter;

  if (m_columns != 0) {
    if (sky && (!m_sky_uploaded || sky->generation != m_sky_generation)) {
      glBindBuffer(GL_SHADER_STORAGE_BUFFER, m_panorama);
      // Only the sky names are replaced; the rest of the panorama buffer keeps its contents from
      // one gather to the next.
      glBufferSubData(GL_SHADER_STORAGE_BUFFER, kPanoramaSkyOffset, sizeof sky->names, sky->names.data());
      m_sky_generation = sky->generation;
      m_sky_uploaded = true;
      bytes_uploaded += sizeof sky->names;
    }
  }

  if (tile_dirty) {
    const size_t bytes = std::min<size_t>(tile_ram.size(), 0x10000);
    // The override blanks bytes 0xC000 to 0xCBFF. The machine's RAM is read-only here, so this
    // happens in a copy, and the size check keeps the memset inside it.
    if (window_override && bytes >= 0xCC00) {
      m_tile_scratch.assign(tile_ram.begin(), tile_ram.begin() + ptrdiff_t(bytes));
      std::memset(m_tile_scratch.data() + 0xC000, 0, 0xC00);
      m_tile.write(m_tile_scratch.data(), bytes);
    } else {
      m_tile.write(tile_ram.data(), bytes);
    }
    bytes_uploaded += bytes;
  }
  if (char_dirty) {
    const std::span<const u8> char_ram = machine.char_ram();
    const size_t bytes = std::min<size_t>(char_ram.size(), 0x80000);
    m_char.write(char_ram.data(), bytes);
    bytes_uploaded += bytes;
  }
  if (pens_dirty) {
    const size_t count = std::min<size_t>(video.m_pens.size(), 0x1000);
    m_pens.write(video.m_pens.data(), count * 4);
    bytes_uploaded += count * 4;
  }
  m_tile_generation = tile_generation;
  m_char_generation = char_generation;
  m_pens_generation = pens_generation;
  m_window_override = window_override;
  // From here a gather with the same generations and constants may return early.
  m_generations_valid = true;

  glBindBuffer(GL_UNIFORM_BUFFER, m_gather_uniforms);
  glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof block, &block);

  glUseProgram(m_gather_program);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, m_tile.m_id);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, m_char.m_id);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, m_pens.m_id);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, m_below_out.m_id);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 4, m_above_out.m_id);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 5, m_panorama);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, m_gather_uniforms);
  // Rounds the width up to whole groups of 16 pixels, as 496 + 15 = 511: no side columns give 511
  // >> 4 = 31 groups, and 5 a side (506 pixels) give 521 >> 4 = 32. Vertically 24 groups share the
  // 384 rows, 16 each.
  glDispatchCompute((2 * m_columns + 511) >> 4, 24, 1);
  // The pixel buffer bit makes the shader's writes visible to the texture copies below, the
  // storage bit to later shader reads of the same buffers.
  glMemoryBarrier(GL_PIXEL_BUFFER_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT);

  const u32 w = width();
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  const u32 outputs[2] = {m_below_out.m_id, m_above_out.m_id};
  const u32 textures[2] = {m_below, m_above};
  for (int k = 0; k < 2; ++k) {
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, outputs[k]);
    glBindTexture(GL_TEXTURE_2D, textures[k]);
    // With an unpack buffer bound the null pointer means offset 0 in that buffer, so the pixels
    // never pass through the CPU.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(w), GLsizei(kHeight), GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  }
  // Left bound, this buffer would turn the scratch pointer in upload_cpu_layers into a buffer
  // offset.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

void TilemapPass::draw_layer(bool above, u32 mode, u32 background) {
  if (!m_composite_program) return;
  CompositeBlock block{};
  // Unpacks red from the low byte upwards: 0x00FF8000 gives red 0, green 128 / 255 (about 0.5) and
  // blue 1.
  block.background[0] = float(background & 0xFF) / 255.0f;
  block.background[1] = float((background >> 8) & 0xFF) / 255.0f;
  block.background[2] = float((background >> 16) & 0xFF) / 255.0f;
  block.background[3] = 1.0f;
  block.mode = mode;
  block.upscale = upscale;
  block.source_size[0] = float(width());
  block.source_size[1] = float(kHeight);
  glBindBuffer(GL_UNIFORM_BUFFER, m_composite_uniforms);
  glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof block, &block);
  glBindBufferBase(GL_UNIFORM_BUFFER, 1, m_composite_uniforms);
  if (mode == 1) {
    glEnable(GL_BLEND);
    // The source is added unscaled, so this blend expects colour already multiplied by its alpha;
    // a texel of zeros leaves the picture as it was.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  } else {
    glDisable(GL_BLEND);
  }
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, above ? m_above : m_below);
  glUseProgram(m_composite_program);
  glBindVertexArray(m_vertex_array);
  glDrawArrays(GL_TRIANGLES, 0, 3);
}

}  // namespace vrn::render::gl
