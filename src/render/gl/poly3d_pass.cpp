/*
 * Draws one picture's polygons with OpenGL from a machine's texture, luma and colour memory. The
 * programs and GL objects are built first, with the same `compute` choice for both steps; then
 * each picture is an upload followed by a draw into whatever framebuffer the caller has bound.
 * Uploading compares generation counters, so unchanged texture sheets, pens and replacement
 * textures are not sent again, while the geometry is rebuilt every time. The draw uses the batches
 * and vertex count the last upload left behind. Two data paths exist: storage buffers with a
 * compute decode, or buffer textures with a decode on the CPU.
 */
#include "render/gl/poly3d_pass.h"

#include <algorithm>
#include <cstring>

#include "hw/model2/model2_machine_base.h"
#include "hw/model2/model2_video.h"
#include "render/custom_textures.h"
#include "render/gl/gl_functions.h"
#include "render/gl/gl_log.h"
#include "render/gl/glsl.h"
#include "shaders/shader_texts.h"

namespace vrn::render::gl {

namespace {

constexpr u32 kVertexBytes = kMaxGeometryVertices * sizeof(PolyVertex);
constexpr u32 kParamBytes = kMaxGeometryPolygons * sizeof(PolyParams);
constexpr u32 kGeomBytes = kMaxGeometryPolygons * sizeof(PolyGeom);
constexpr u32 kSheetBytes = 2 * kSheetWords * 4;
constexpr u32 kLumaBytes = 32768;
constexpr u32 kAtlasSize = CustomTextures::kLayerSize;
// 13 levels make a full mip chain for an edge of 4096 (2^12 down to 2^0). glTexStorage3D refuses
// more levels than the edge allows, so this and the layer size must change together.
constexpr u32 kAtlasLevels = 13;

// Copied byte for byte into the uniform buffer at binding 4. The two floats fill bytes 0 to 7 and
// the integers sit at 8 and 12, which matches std140 without padding; the assertion guards the
// total size.
struct PushBlock {
  float invRaster[2];
  u32 renderScale;
  u32 textureQuality;
};
static_assert(sizeof(PushBlock) == 16);

// The texture is a view of the buffer's data store, not a copy, so later writes to that buffer are
// seen through it without attaching it again.
u32 make_buffer_texture(u32 buffer, GLenum format) {
  u32 texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_BUFFER, texture);
  glTexBuffer(GL_TEXTURE_BUFFER, format, buffer);
  return texture;
}

// A single texel that keeps a valid array texture on the atlas unit when there are no
// replacements. Its content is never written; while it is in place the geometry builder is given a
// null pack.
u32 make_placeholder_atlas() {
  u32 texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D_ARRAY, texture);
  glTexStorage3D(GL_TEXTURE_2D_ARRAY, 1, GL_RGBA8, 1, 1, 1);
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  return texture;
}

}  // namespace

// Unpacks 16-bit halves into four 4-bit texels, one per byte of the output, low half of each word
// first. The half 0xABCD gives e = 0xAB and o = 0xCD, hence 0x0D0C0B0A, which a little-endian
// upload reads as R = 10, G = 11, B = 12, A = 13. Words past the end of `sheets` decode as zero.
void decode_sheets_cpu(const std::vector<u32>& sheets, std::vector<u32>& out) {
  out.resize(size_t(512) * 1024 * 2);
  for (u32 layer = 0; layer < 2; ++layer) {
    for (u32 offset = 0; offset < 512 * 1024; ++offset) {
      const size_t index = size_t(layer) * kSheetWords + (offset >> 1);
      const u32 word = index < sheets.size() ? sheets[index] : 0;
      const u32 h = (offset & 1) ? word >> 16 : word & 0xFFFF;
      const u32 e = h >> 8;
      const u32 o = h & 0xFF;
      out[size_t(layer) * 512 * 1024 + offset] = (e >> 4) | (e & 0xF) << 8 | (o >> 4) << 16 | (o & 0xF) << 24;
    }
  }
}

// Keeps `compute` for the later upload and draw, which choose their data path by it. On failure
// the objects already made stay in the members until release().
bool Poly3dPass::build_programs(bool compute) {
  m_compute = compute;
  const std::string vertex = translate_glsl(shaders::polygon_vert(), glsl_version_line, nullptr);
  m_program = build_program(vertex, translate_glsl(shaders::polygon_frag(), glsl_version_line, nullptr));
  const bool gl41 = std::strcmp(glsl_version_line, "#version 410 core") == 0;
  // OpenGL 4.1 has no early fragment tests: both programs are the same.
  m_program_early = gl41 ? m_program
                         : build_program(vertex, translate_glsl(shaders::polygon_frag(), glsl_version_line,
                                                                "VRN_EARLY_FRAGMENT_TESTS"));
  if (compute) {
    m_decode_program = build_compute_program(translate_glsl(shaders::texel_decode_comp(), glsl_version_line, nullptr));
  }
  glGenBuffers(1, &m_push);
  glBindBuffer(GL_UNIFORM_BUFFER, m_push);
  glBufferData(GL_UNIFORM_BUFFER, sizeof(PushBlock), nullptr, GL_DYNAMIC_DRAW);
  glGenVertexArrays(1, &m_vertex_array);
  return m_program && m_program_early && (!compute || m_decode_program);
}

// False leaves whatever was created in place for release() to delete.
bool Poly3dPass::create_resources(bool compute) {
  m_vertices = MappedBuffer::create(kVertexBytes, GL_ARRAY_BUFFER);
  const u32 storage = compute ? GL_SHADER_STORAGE_BUFFER : GL_TEXTURE_BUFFER;
  m_params = MappedBuffer::create(kParamBytes, storage);
  m_geoms = MappedBuffer::create(kGeomBytes, storage);
  if (compute) {
    m_sheets = MappedBuffer::create(kSheetBytes, GL_SHADER_STORAGE_BUFFER);
    m_luma = MappedBuffer::create(kLumaBytes, GL_SHADER_STORAGE_BUFFER);
  } else {
    m_luma = MappedBuffer::create(kLumaBytes, GL_TEXTURE_BUFFER);
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &limit);
    // An RGBA32UI texel holds 16 bytes, so the limit, which GL counts in texels and not bytes, is
    // compared with the buffer size divided by 16.
    const size_t needed = kGeomBytes / 16;
    if (size_t(limit) < needed) {
      VRN_GL_LOG(log::error, "gl: GL_MAX_TEXTURE_BUFFER_SIZE %d is below the %zu texels the 3D pass needs", limit,
                 needed);
      return false;
    }
    m_luma_texture = make_buffer_texture(m_luma.m_id, GL_R32UI);
    m_params_texture = make_buffer_texture(m_params.m_id, GL_RGBA32UI);
    m_geoms_texture = make_buffer_texture(m_geoms.m_id, GL_RGBA32UI);
  }
  glGenTextures(1, &m_decoded);
  glBindTexture(GL_TEXTURE_2D_ARRAY, m_decoded);
  glTexStorage3D(GL_TEXTURE_2D_ARRAY, 1, GL_RGBA8UI, 512, 1024, 2);
  // Integer textures must use nearest filtering: with a linear filter GL treats them as
  // incomplete.
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glGenTextures(1, &m_tone);
  glBindTexture(GL_TEXTURE_2D, m_tone);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 256, 32);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  m_atlas = make_placeholder_atlas();
  return m_vertices.m_id && m_params.m_id && m_geoms.m_id && m_luma.m_id && (!compute || m_sheets.m_id) &&
         m_decoded && m_tone;
}

void Poly3dPass::release() {
  // Under OpenGL 4.1 both names are the same program, so it must be deleted only once.
  if (m_program_early && m_program_early != m_program) glDeleteProgram(m_program_early);
  if (m_program) glDeleteProgram(m_program);
  if (m_decode_program) glDeleteProgram(m_decode_program);
  if (m_push) glDeleteBuffers(1, &m_push);
  if (m_vertex_array) glDeleteVertexArrays(1, &m_vertex_array);
  m_program = m_program_early = m_decode_program = m_push = m_vertex_array = 0;
  m_vertices.release();
  m_params.release();
  m_geoms.release();
  m_sheets.release();
  m_luma.release();
  for (u32* texture : {&m_luma_texture, &m_params_texture, &m_geoms_texture, &m_decoded, &m_tone, &m_atlas}) {
    if (*texture) glDeleteTextures(1, texture);
    *texture = 0;
  }
  // Dropping the valid flags makes the next upload send everything again, even when the
  // generations have not moved, since the new textures start without content.
  m_texture_valid = m_pens_valid = m_pack_key_valid = m_atlas_content = false;
  m_vertex_count = 0;
}

// Must run before record_draw(). With a null machine the sheets and pens are left as they are, but
// the atlas check and the geometry build still take place.
void Poly3dPass::upload(const hw::Model2MachineBase* machine, hw::Model2Video& video) {
  if (!m_program) return;
  if (machine) {
    const u64 texture_generation = machine->texture_generation();
    if (!m_texture_valid || texture_generation != m_texture_generation) {
      // Zero filling first means a bank shorter than a full sheet leaves no stale words behind it.
      m_sheet_block.assign(size_t(kSheetWords) * 2, 0);
      for (int bank = 0; bank < 2; ++bank) {
        const std::span<const u32> sheet = machine->texture_ram(bank);
        const size_t words = std::min<size_t>(sheet.size(), kSheetWords);
        if (words) std::memcpy(&m_sheet_block[size_t(bank) * kSheetWords], sheet.data(), words * 4);
      }
      if (m_compute) {
        m_sheets.write(m_sheet_block.data(), kSheetBytes);
        glUseProgram(m_decode_program);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, m_sheets.m_id);
        glBindImageTexture(1, m_decoded, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA8UI);
        // The groups span the 512 x 1024 x 2 image with a local size of 16 x 16 x 1 (32 * 16 =
        // 512, 64 * 16 = 1024); group counts, image size and shader must agree.
        glDispatchCompute(32, 64, 2);
        // Image stores are not ordered against later texture fetches by themselves; without this
        // barrier the draw could sample texels from before the decode.
        glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
        bytes_uploaded += kSheetBytes;
      } else {
        decode_sheets_cpu(m_sheet_block, m_decode_scratch);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glBindTexture(GL_TEXTURE_2D_ARRAY, m_decoded);
        glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, 512, 1024, 2, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE,
                        m_decode_scratch.data());
        bytes_uploaded += m_decode_scratch.size() * 4;
      }
      // The 2 MiB block is needed only while texture RAM changes.
      std::vector<u32>().swap(m_sheet_block);
      m_texture_generation = texture_generation;
      m_texture_valid = true;
      ++decode_count;
    }
    const u64 pens_generation = machine->pens_generation();
    // One counter covers both the luma bytes and the colour table, so the two are always refreshed
    // together.
    if (!m_pens_valid || pens_generation != m_pens_generation) {
      m_pens_generation = pens_generation;
      m_pens_valid = true;
      const std::span<const u8> luma = machine->luma_ram();
      m_luma.write(luma.data(), std::min<size_t>(luma.size(), kLumaBytes));
      video.build_color_lut(m_colour_table);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
      glBindTexture(GL_TEXTURE_2D, m_tone);
      // Reads 256 * 32 * 4 = 32768 bytes, so the table must hold at least 8192 entries by now.
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 32, GL_RGBA, GL_UNSIGNED_BYTE, m_colour_table.data());
      bytes_uploaded += std::min<size_t>(luma.size(), kLumaBytes) + m_colour_table.size() * 4;
    }
  }

  // The replacement atlas, when the pack changed.
  const bool present = pack && !pack->entries.empty() && !pack->layers.empty();
  // `present` is compared as well as the key, because a pack whose generation is 0 would otherwise
  // look the same as no pack.
  const u64 key = present ? pack->generation : 0;
  if (!m_pack_key_valid || key != m_pack_key || present != m_pack_present) {
    // Stored before the attempt, so a failed allocation is not repeated on every call; it is tried
    // again once the generation or presence changes, or after release().
    m_pack_key = key;
    m_pack_present = present;
    m_pack_key_valid = true;
    if (m_atlas) glDeleteTextures(1, &m_atlas);
    m_atlas = 0;
    m_atlas_content = false;
    bool pixels = present;
    if (present) {
      // One layer without pixels is enough to fall back to the placeholder for the whole pack.
      for (const AtlasLayer& layer : pack->layers) pixels = pixels && !layer.empty();
    }
    if (pixels) {
      // Empties the error queue so that the check after the allocation reports only that
      // allocation.
      while (glGetError() != GL_NO_ERROR) {
      }
      const GLsizei layers = GLsizei(pack->layers.size());
      glGenTextures(1, &m_atlas);
      glBindTexture(GL_TEXTURE_2D_ARRAY, m_atlas);
      glTexStorage3D(GL_TEXTURE_2D_ARRAY, kAtlasLevels, GL_RGBA8, kAtlasSize, kAtlasSize, layers);
      if (glGetError() != GL_NO_ERROR) {
        // The driver could not hold the atlas: draw without replacements,
        // keeping the pack's pixels for another try.
        VRN_GL_LOG(log::error, "3d: could not allocate the custom texture atlas; drawing without it");
        glDeleteTextures(1, &m_atlas);
        m_atlas = make_placeholder_atlas();
      } else {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        for (GLsizei k = 0; k < layers; ++k) {
          glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, k, kAtlasSize, kAtlasSize, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                          pack->layers[size_t(k)].data());
          bytes_uploaded += u64(kAtlasSize) * kAtlasSize * 4;
        }
        glGenerateMipmap(GL_TEXTURE_2D_ARRAY);
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Only after the copy into GL may the pack drop its pixels; the failure branch above keeps
        // them.
        pack->release_pixels();
        m_atlas_content = true;
      }
    } else {
      m_atlas = make_placeholder_atlas();
    }
  }

  // The pack is passed on only when its pixels are really in the atlas, so no polygon is built to
  // use a replacement from the placeholder.
  build_model2_geometry(m_geometry, machine, video, &m_warned, m_atlas_content ? pack : nullptr,
                        blend_translucency);
  m_vertex_count = u32(m_geometry.vertices.size());
  // With no vertices the buffers keep their old content, which does no harm as record_draw()
  // returns before using them.
  if (m_vertex_count) {
    const size_t vbytes = m_geometry.vertices.size() * sizeof(PolyVertex);
    const size_t pbytes = m_geometry.params.size() * sizeof(PolyParams);
    const size_t gbytes = m_geometry.geoms.size() * sizeof(PolyGeom);
    m_vertices.write(m_geometry.vertices.data(), vbytes);
    m_params.write(m_geometry.params.data(), pbytes);
    m_geoms.write(m_geometry.geoms.data(), gbytes);
    geometry_bytes += vbytes + pbytes + gbytes;
  }
}

void Poly3dPass::record_draw() {
  // Clears obey the write masks, so both are opened first. The clear comes before the early
  // return, so a picture without polygons still leaves depth at 1 and stencil at 0.
  glDepthMask(GL_TRUE);
  glStencilMask(0xFF);
  glClearBufferfi(GL_DEPTH_STENCIL, 0, 1.0f, 0);
  if (!m_vertex_count || !m_program) return;

  PushBlock push{};
  push.invRaster[0] = 1.0f / float(raster_width);
  push.invRaster[1] = 1.0f / 384.0f;
  push.renderScale = render_scale;
  push.textureQuality = texture_quality;
  glBindBuffer(GL_UNIFORM_BUFFER, m_push);
  glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof push, &push);
  glBindBufferBase(GL_UNIFORM_BUFFER, 4, m_push);

  // The first fragment to survive at a pixel raises its stencil from 0 to 1 and every later one
  // fails the test, so batches in this phase must come nearest first.
  glEnable(GL_STENCIL_TEST);
  glStencilFunc(GL_EQUAL, 0, 0xFF);
  glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
  glStencilMask(0xFF);
  if (blend_translucency) {
    // GL writes depth only while the depth test is enabled. GL_ALWAYS rejects nothing and leaves
    // visibility to the stencil, yet records the depths that the blended batches are later
    // compared with.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  glEnable(GL_BLEND);
  // Expects colour already multiplied by alpha: a source of 0.5 with alpha 0.5 over 0.4 gives 0.5
  // + 0.4 * 0.5 = 0.7.
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D_ARRAY, m_decoded);
  glActiveTexture(GL_TEXTURE4);
  glBindTexture(GL_TEXTURE_2D_ARRAY, m_atlas);
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, m_tone);
  if (m_compute) {
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, m_luma.m_id);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, m_params.m_id);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 5, m_geoms.m_id);
  } else {
    glActiveTexture(GL_TEXTURE6);
    glBindTexture(GL_TEXTURE_BUFFER, m_luma_texture);
    glActiveTexture(GL_TEXTURE7);
    glBindTexture(GL_TEXTURE_BUFFER, m_params_texture);
    glActiveTexture(GL_TEXTURE8);
    glBindTexture(GL_TEXTURE_BUFFER, m_geoms_texture);
  }
  glActiveTexture(GL_TEXTURE0);

  glBindVertexArray(m_vertex_array);
  glBindBuffer(GL_ARRAY_BUFFER, m_vertices.m_id);
  // The stride of 24 is two float pairs, one float and one u32 (8 + 8 + 4 + 4) and must follow the
  // layout of PolyVertex. Each call captures the array buffer bound at that moment, so the bind
  // above has to come first.
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void*>(0));
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void*>(8));
  glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void*>(16));
  glVertexAttribIPointer(3, 1, GL_UNSIGNED_INT, 24, reinterpret_cast<const void*>(20));
  for (GLuint a = 0; a < 4; ++a) glEnableVertexAttribArray(a);

  glEnable(GL_SCISSOR_TEST);
  bool blended = false;
  u32 current = 0;
  for (const PolyBatch& batch : m_geometry.batches) {
    if (batch.count == 0) continue;
    // This switch happens once and is never undone, so blended batches must follow all the others.
    // They test against the recorded depth without writing it, and with the stencil off several of
    // them can build up on one pixel.
    if (batch.blended && !blended) {
      blended = true;
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(GL_LESS);
      glDepthMask(GL_FALSE);
      glDisable(GL_STENCIL_TEST);
    }
    // Early tests update the stencil before the shader runs, so a discarded fragment would still
    // claim its pixel. Only opaque batches may therefore use that program.
    const u32 program = batch.opaque ? m_program_early : m_program;
    if (program != current) {
      glUseProgram(program);
      current = program;
    }
    // Clamped into the target: a clip rectangle may start left of the
    // picture, and a negative scissor would be refused.
    const ScissorRect s = batch_scissor(batch, raster_width, 384, render_scale);
    glScissor(GLint(s.x), GLint(s.y), GLsizei(s.width), GLsizei(s.height));
    glDrawArrays(GL_TRIANGLES, GLint(batch.first), GLsizei(batch.count));
  }
  // Clears obey the scissor too, so leaving it on would confine the next picture's clear to the
  // last batch's rectangle.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
}

}  // namespace vrn::render::gl
