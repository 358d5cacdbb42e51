/*
 * Draws one planned Model 3 frame in two stages. The 3D scene first goes into offscreen targets:
 * one opaque and two translucent colour buffers, a line-of-sight buffer, and depth with stencil.
 * The composite then stacks the back tile layer, the opaque image, the translucent images and the
 * front tile layer into the caller's framebuffer. `draw` brings the textures, vertices and
 * uniforms up to date before either stage uses them, and `draw_range` draws only what has been
 * uploaded. `init` has to succeed first; until then `draw` returns at once.
 */
#include "render/gl/model3_pass.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "render/custom_textures.h"
#include "render/gl/gl_functions.h"
#include "render/gl/gl_log.h"
#include "render/gl/glsl.h"
#include "render/model3/frame_builder.h"
#include "render/model3/model3_layer.h"
#include "shaders/shader_texts.h"

namespace vrn::render::gl {
namespace {

using model3::FramePlan;
using model3::FVertexLayout;

constexpr u32 kAtlasSize = 4096;
// A full chain for 4096 texels: 4096 is 2 to the power 12, which makes 13 levels down to 1x1.
constexpr u32 kAtlasLevels = 13;
// Cached vertices from byte 0, per-frame ones from vertex 1,500,000 on.
constexpr size_t kFrameBase = size_t(model3::kFramePoolBase) * sizeof(FVertexLayout);
// One buffer holds both pools, so a single vertex array serves cached and per-frame draws; only
// the first vertex differs.
constexpr size_t kVertexBytes = size_t(model3::kFramePoolBase + model3::kMaxFrameVertices) * sizeof(FVertexLayout);

// Rounds up to a multiple of `to`, which must not be 0: 400 with 256 gives (400 + 255) / 256 * 256
// = 512.
u32 round_up(u32 v, u32 to) { return (v + to - 1) / to * to; }

u32 make_colour_texture(GLenum format, u32 width, u32 height, GLint filter, GLint wrap) {
  u32 texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexStorage2D(GL_TEXTURE_2D, 1, format, GLsizei(width), GLsizei(height));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  return texture;
}

u32 make_renderbuffer(GLenum format, u32 width, u32 height) {
  u32 rb = 0;
  glGenRenderbuffers(1, &rb);
  glBindRenderbuffer(GL_RENDERBUFFER, rb);
  glRenderbufferStorage(GL_RENDERBUFFER, format, GLsizei(width), GLsizei(height));
  return rb;
}

void set_rect(const model3::PlanRect& viewport, const model3::PlanRect& scissor) {
  // GL rejects a negative width or height and would keep the previous rectangle, so such a size
  // becomes an empty one.
  glViewport(viewport.x, viewport.y, std::max(viewport.width, 0), std::max(viewport.height, 0));
  glScissor(scissor.x, scissor.y, std::max(scissor.width, 0), std::max(scissor.height, 0));
}

void draw_buffers(std::initializer_list<GLenum> list) {
  // Holds four entries and is filled without a check, so a list must not be longer than that. The
  // position in the list is the fragment output number; GL_NONE switches that output off.
  std::array<GLenum, 4> b{};
  u32 n = 0;
  for (GLenum e : list) b[n++] = e;
  glDrawBuffers(GLsizei(n), b.data());
}

}  // namespace

u32 make_program(const char* vertex, const char* fragment, const char* define) {
  if (!vertex || !fragment) return 0;
  return build_program(translate_glsl(vertex, glsl_version_line, define),
                       translate_glsl(fragment, glsl_version_line, define));
}

// The distance between records in the three uniform buffers. glBindBufferRange accepts only
// offsets that are multiples of the driver's alignment, so each record size is rounded up to it.
// An alignment of 256 gives 512, 256 and 256; one of 64 gives 448, 128 and 64. If the query yields
// nothing, 256 is assumed.
std::array<u32, 3> Model3Pass::strides(i32 alignment) {
  const u32 a = std::max<u32>(16, alignment > 0 ? u32(alignment) : 256);
  return {round_up(400, a), round_up(80, a), round_up(64, a)};
}

bool Model3Pass::init(u32 render_scale, u32 native_width) {
  // Clears an earlier set-up so that `init` can be called again, for example with another scale.
  // The atlas is kept: it does not depend on the scale, and `update_atlas` lets go of the pack's
  // pixels once they are uploaded.
  destroy(true);
  m_scale = std::max(render_scale, 1u);
  m_width = m_scale * native_width;
  m_height = m_scale * 384;
  // The tile layers are 512 texels wide for a native width of up to 496, and as wide as the native
  // frame beyond that. `draw` uploads a layer only if its size matches this width exactly.
  m_layer_width = native_width <= 496 ? 512 : native_width;
  GLint alignment = 0;
  glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
  m_strides = strides(alignment);

  m_real3d = make_program(shaders::r3d_vert(), shaders::r3d_frag(), nullptr);
  m_fog = make_program(shaders::fullscreen_vert(), shaders::r3d_fog_frag(), nullptr);
  m_base = make_program(shaders::fullscreen_vert(), shaders::r3d_base_frag(), nullptr);
  m_translucency = make_program(shaders::fullscreen_vert(), shaders::r3d_translucency_frag(), nullptr);
  m_tile = make_program(shaders::fullscreen_vert(), shaders::r3d_layer_frag(), nullptr);
  // A core profile draws nothing without a bound vertex array, even when the vertex shader reads
  // no attributes, as in the full-screen passes.
  glGenVertexArrays(1, &m_empty_vao);
  if (!m_real3d || !m_fog || !m_base || !m_translucency || !m_tile || !create_framebuffers()) {
    VRN_GL_LOG(log::error, "gl: could not create the Model 3 pass");
    // Every name not yet created is still 0, so a partly built pass can be torn down here.
    destroy(false);
    return false;
  }

  glGenTextures(1, &m_bank);
  glBindTexture(GL_TEXTURE_2D_ARRAY, m_bank);
  // Two array layers of 2048x1024 with 16-bit integer texels, and 12 levels as 2048 is 2 to the
  // power 11. Integer textures cannot be filtered linearly, so the nearest modes below are
  // required for the texture to be complete.
  glTexStorage3D(GL_TEXTURE_2D_ARRAY, 12, GL_R16UI, 2048, 1024, 2);
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_REPEAT);
  for (u32& layer : m_layers) layer = make_colour_texture(GL_RGBA8, m_layer_width, 384, GL_NEAREST, GL_CLAMP_TO_EDGE);

  glGenVertexArrays(1, &m_vao);
  glBindVertexArray(m_vao);
  glGenBuffers(1, &m_vertex_buffer);
  glBindBuffer(GL_ARRAY_BUFFER, m_vertex_buffer);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(kVertexBytes), nullptr, GL_DYNAMIC_DRAW);
  struct Attribute {
    GLint size;
    GLenum type;
    GLboolean normalised;
    size_t offset;
  };
  // The index in this table is the shader's attribute location, and the offsets must match
  // FVertexLayout. They do not rise with the location: location 4 reads the float at byte 36,
  // between location 2 (bytes 28 to 35) and location 3 (from byte 40). The four bytes at 52 arrive
  // in the shader as 0 to 1.
  static constexpr Attribute kAttributes[7] = {{4, GL_FLOAT, GL_FALSE, 0},  {3, GL_FLOAT, GL_FALSE, 16},
                                               {2, GL_FLOAT, GL_FALSE, 28}, {3, GL_FLOAT, GL_FALSE, 40},
                                               {1, GL_FLOAT, GL_FALSE, 36}, {4, GL_UNSIGNED_BYTE, GL_TRUE, 52},
                                               {1, GL_FLOAT, GL_FALSE, 56}};
  for (u32 k = 0; k < 7; ++k) {
    const Attribute& a = kAttributes[k];
    glEnableVertexAttribArray(k);
    glVertexAttribPointer(k, a.size, a.type, a.normalised, GLsizei(sizeof(FVertexLayout)),
                          reinterpret_cast<const void*>(a.offset));
  }
  glBindVertexArray(0);
  glGenBuffers(GLsizei(m_uniforms.size()), m_uniforms.data());
  m_capacity = {};
  created = true;
  m_mesh_generation = 0;
  // The new vertex buffer has no contents yet. A count of 0 makes the next `draw` upload all
  // cached vertices again, whatever their generation.
  m_uploaded_vertices = 0;
  return true;
}

bool Model3Pass::create_framebuffers() {
  for (u32& c : m_colour) c = make_colour_texture(GL_RGBA8, m_width, m_height, GL_NEAREST, GL_CLAMP_TO_EDGE);
  // Two 32-bit unsigned channels per pixel; `draw_scene` reads the first back as the bits of a
  // float depth and the second as a flag.
  m_los = make_renderbuffer(GL_RG32UI, m_width, m_height);
  m_depth = make_renderbuffer(GL_DEPTH32F_STENCIL8, m_width, m_height);
  // Same format and size as the main depth buffer, because a depth and stencil blit needs matching
  // formats.
  m_saved_depth = make_renderbuffer(GL_DEPTH32F_STENCIL8, m_width, m_height);
  glGenFramebuffers(1, &m_framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
  for (u32 k = 0; k < 3; ++k) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + k, GL_TEXTURE_2D, m_colour[k], 0);
  }
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT3, GL_RENDERBUFFER, m_los);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depth);
  draw_buffers({GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2, GL_COLOR_ATTACHMENT3});
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    VRN_GL_LOG(log::error, "gl: Model 3 Real3D framebuffer is incomplete");
    return false;
  }
  glGenFramebuffers(1, &m_depth_copy);
  glBindFramebuffer(GL_FRAMEBUFFER, m_depth_copy);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_saved_depth);
  // This framebuffer has no colour image, so drawing and reading colour are both switched off.
  draw_buffers({GL_NONE});
  glReadBuffer(GL_NONE);
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (!complete) {
    VRN_GL_LOG(log::error, "gl: Model 3 depth copy framebuffer is incomplete");
    return false;
  }
  return true;
}

// Each name is set to 0 after deletion, so calling this twice or on a half-built pass does no
// harm. The context must still be current. The atlas and the fields that identify it are cleared
// together, otherwise `update_atlas` would take a deleted texture for a current one.
void Model3Pass::destroy(bool keep_textures) {
  if (!keep_textures && m_atlas) {
    glDeleteTextures(1, &m_atlas);
    m_atlas = 0;
    m_atlas_identity = nullptr;
    m_atlas_generation = 0;
    m_atlas_made = false;
    m_atlas_present = false;
  }
  for (u32* p : {&m_real3d, &m_real3d_aniso, &m_fog, &m_base, &m_translucency, &m_tile}) {
    if (*p) glDeleteProgram(*p);
    *p = 0;
  }
  // Gives the anisotropic program a new chance after the next `init`.
  m_aniso_failed = false;
  for (u32* f : {&m_framebuffer, &m_depth_copy}) {
    if (*f) glDeleteFramebuffers(1, f);
    *f = 0;
  }
  for (u32* r : {&m_los, &m_depth, &m_saved_depth}) {
    if (*r) glDeleteRenderbuffers(1, r);
    *r = 0;
  }
  for (u32* t : {&m_colour[0], &m_colour[1], &m_colour[2], &m_bank, &m_layers[0], &m_layers[1]}) {
    if (*t) glDeleteTextures(1, t);
    *t = 0;
  }
  for (u32* v : {&m_empty_vao, &m_vao}) {
    if (*v) glDeleteVertexArrays(1, v);
    *v = 0;
  }
  if (m_vertex_buffer) glDeleteBuffers(1, &m_vertex_buffer);
  m_vertex_buffer = 0;
  for (u32& b : m_uniforms) {
    if (b) glDeleteBuffers(1, &b);
    b = 0;
  }
  m_capacity = {};
  created = false;
}

void Model3Pass::update_atlas() {
  // A missing or empty pack counts as identity null and generation 0, so going without a pack is a
  // state like any other and its placeholder is built only once.
  const bool usable = pack && !pack->layers.empty();
  const void* identity = usable ? static_cast<const void*>(pack) : nullptr;
  const u64 generation = usable ? pack->generation : 0;
  // The pointer alone would miss a pack reloaded in place, and the generation alone would miss a
  // switch to another pack with the same number; both have to match.
  if (m_atlas_made && identity == m_atlas_identity && generation == m_atlas_generation) return;
  if (m_atlas) glDeleteTextures(1, &m_atlas);
  glGenTextures(1, &m_atlas);
  glBindTexture(GL_TEXTURE_2D_ARRAY, m_atlas);
  bool pixels = usable;
  if (usable) {
    // A single layer without pixels rules out the whole atlas and leads to the placeholder.
    for (const AtlasLayer& layer : pack->layers) pixels = pixels && !layer.empty();
  }
  if (pixels) {
    const u32 layers = u32(pack->layers.size());
    glTexStorage3D(GL_TEXTURE_2D_ARRAY, kAtlasLevels, GL_RGBA8, kAtlasSize, kAtlasSize, GLsizei(layers));
    for (u32 l = 0; l < layers; ++l) {
      glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, GLint(l), kAtlasSize, kAtlasSize, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                      pack->layers[l].data());
    }
    // Only level 0 is uploaded; the other 12 are computed from it, so all layers have to be in
    // place by now.
    glGenerateMipmap(GL_TEXTURE_2D_ARRAY);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    pack->release_pixels();
    m_atlas_present = true;
  } else {
    // The scene program always has an atlas sampler bound, so a 1x1 texture stands in.
    // `upload_uniforms` then turns replacement off through `m_atlas_present`.
    glTexStorage3D(GL_TEXTURE_2D_ARRAY, 1, GL_RGBA8, 1, 1, 1);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    m_atlas_present = false;
  }
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  m_atlas_made = true;
  m_atlas_identity = identity;
  m_atlas_generation = generation;
}

void Model3Pass::draw(model3::FrameBuilder& builder, u32 framebuffer) {
  if (!created || !builder.built()) return;
  const model3::FrameView v = builder.view();
  const FramePlan& plan = v.plan;
  // Has to run before `upload_uniforms`, which depends on the `m_atlas_present` set here.
  update_atlas();

  // Texture-bank regions straight from the texture-memory copy.
  const model3::TextureMirror& mirror = v.mirror;
  if (!mirror.pending.empty()) {
    glBindTexture(GL_TEXTURE_2D_ARRAY, m_bank);
    // Texels are two bytes wide and the regions are cut out of a larger image. The row length
    // makes GL step by whole mirror rows, while the pointer below starts at the region's first
    // texel.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(model3::TextureMirror::kSize));
    for (const model3::UploadRegion& r : mirror.pending) {
      // Skips a region that is empty, names a level or half the bank lacks, or would read beyond
      // the mirror. The sums are taken in 64 bits so that a large coordinate cannot wrap around
      // and pass.
      if (r.width == 0 || r.height == 0 || r.level >= 12 || r.half > 1 ||
          u64(r.ram_x) + r.width > model3::TextureMirror::kSize ||
          u64(r.ram_y) + r.height > model3::TextureMirror::kSize) {
        continue;
      }
      glTexSubImage3D(GL_TEXTURE_2D_ARRAY, GLint(r.level), GLint(r.x), GLint(r.y), GLint(r.half), GLsizei(r.width),
                      GLsizei(r.height), 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                      mirror.texels.data() + size_t(r.ram_y) * model3::TextureMirror::kSize + r.ram_x);
      m_uploaded_bytes += u64(r.width) * r.height * 2;
    }
    // Unpack settings are context-wide. Left in place, they would make the tile layer uploads just
    // below read with the wrong row step.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Comes after the loop because the pending list is read through a reference into the builder's
    // view.
    builder.textures_uploaded();
  }
  for (u32 l = 0; l < 2; ++l) {
    if (v.layers[l].size() != size_t(m_layer_width) * 384) continue;
    glBindTexture(GL_TEXTURE_2D, m_layers[l]);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(m_layer_width), 384, GL_RGBA, GL_UNSIGNED_BYTE,
                    v.layers[l].data());
  }

  if (!plan.no_3d) {
    glBindBuffer(GL_ARRAY_BUFFER, m_vertex_buffer);
    const u64 cached = std::min<u64>(v.cached_vertices.size(), model3::kMaxCachedVertices);
    // A new mesh generation, or fewer vertices than before, means that what lies in the buffer is
    // out of date, so the upload starts over from vertex 0.
    if (v.mesh_generation != m_mesh_generation || cached < m_uploaded_vertices) {
      m_uploaded_vertices = 0;
      m_mesh_generation = v.mesh_generation;
    }
    // Cached vertices only grow within a generation, so only the new tail is sent: with 1000
    // uploaded and 1500 present, 500 go to the offset of vertex 1000.
    if (cached > m_uploaded_vertices) {
      glBufferSubData(GL_ARRAY_BUFFER, GLintptr(m_uploaded_vertices * sizeof(FVertexLayout)),
                      GLsizeiptr((cached - m_uploaded_vertices) * sizeof(FVertexLayout)),
                      v.cached_vertices.data() + m_uploaded_vertices);
      m_uploaded_bytes += (cached - m_uploaded_vertices) * sizeof(FVertexLayout);
      m_uploaded_vertices = cached;
    }
    // Also the limit that `draw_range` puts on per-frame draws, so vertices cut off here are not
    // drawn from old contents.
    m_frame_vertices = u32(std::min<u64>(v.frame_vertices.size(), model3::kMaxFrameVertices));
    if (m_frame_vertices) {
      glBufferSubData(GL_ARRAY_BUFFER, GLintptr(kFrameBase), GLsizeiptr(m_frame_vertices * sizeof(FVertexLayout)),
                      v.frame_vertices.data());
    }
    upload_uniforms(plan);
    draw_scene(plan, v.built_serial);
  }

  // The composite into the native frame.
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glViewport(0, 0, GLsizei(m_width), GLsizei(m_height));
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_SCISSOR_TEST);
  // glClear obeys the colour mask and the scissor. Both are opened first so that the whole target
  // turns black, including the borders outside the display rectangle.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(plan.display.x, plan.display.y, std::max(plan.display.width, 0), std::max(plan.display.height, 0));
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  draw_layer(m_layers[0], plan.layers[0]);
  glBindVertexArray(m_empty_vao);
  if (plan.no_3d) {
    // The scissor is on by now, so this fills the display rectangle only and leaves the borders
    // black.
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  } else {
    glUseProgram(m_base);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_colour[0]);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // Unit 0 is still active from the pass before, so the first translucent image goes there and
    // the second to unit 1. Unit 0 is made active again for whatever follows.
    glUseProgram(m_translucency);
    glBindTexture(GL_TEXTURE_2D, m_colour[1]);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, m_colour[2]);
    glActiveTexture(GL_TEXTURE0);
    glDrawArrays(GL_TRIANGLES, 0, 3);
  }
  draw_layer(m_layers[1], plan.layers[1]);
  glDisable(GL_BLEND);
  glDisable(GL_SCISSOR_TEST);
  glBindVertexArray(0);
  glUseProgram(0);
}

void Model3Pass::upload_uniforms(const FramePlan& plan) {
  // The plan is read-only, so the settings of this pass are put into a copy. The sample count is
  // overridden only from 2 up, the same limit at which `draw_scene` picks the anisotropic program.
  std::vector<model3::R3DUniforms> uniforms(plan.uniforms);
  for (model3::R3DUniforms& u : uniforms) {
    if (aniso_taps >= 2) u.anisoTaps = aniso_taps;
    if (!m_atlas_present) u.replaceInfo = 0;
  }
  upload_block(0, reinterpret_cast<const u8*>(uniforms.data()), uniforms.size(), sizeof(model3::R3DUniforms), 0,
               sizeof(model3::R3DUniforms), m_strides[0]);
  upload_block(1, reinterpret_cast<const u8*>(plan.models.data()), plan.models.size(), sizeof(model3::R3DModel), 0,
               sizeof(model3::R3DModel), m_strides[1]);
  // The fog blocks are bytes 16..79 of each scroll-fog record.
  upload_block(2, reinterpret_cast<const u8*>(plan.scroll_fog.data()), plan.scroll_fog.size(),
               sizeof(model3::R3DScrollFog), offsetof(model3::R3DScrollFog, fog), sizeof(model3::ScrollFogUniforms),
               m_strides[2]);
}

// Spreads packed records out to the aligned stride. Record i is taken from `items + i * item +
// from` and lands at `i * stride`, with zeros in the gap, so `record_size` must not exceed
// `stride`.
void Model3Pass::upload_block(u32 index, const u8* items, size_t count, size_t item, size_t from, size_t record_size,
                              size_t stride) {
  // An empty list still yields one zeroed record, so the buffer never has size 0.
  std::vector<u8> block(stride * std::max<size_t>(1, count), 0);
  for (size_t i = 0; i < count; ++i) std::memcpy(block.data() + i * stride, items + i * item + from, record_size);
  // Capacity grows to twice the need and never shrinks: three records with a stride of 512 need
  // 1536 bytes and reserve 3072.
  if (m_capacity[index] < block.size()) m_capacity[index] = block.size() * 2;
  glBindBuffer(GL_UNIFORM_BUFFER, m_uniforms[index]);
  // Giving the storage anew with no data lets the driver hand out fresh memory, so the write below
  // need not wait for draws still reading the old contents.
  glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(m_capacity[index]), nullptr, GL_STREAM_DRAW);
  glBufferSubData(GL_UNIFORM_BUFFER, 0, GLsizeiptr(block.size()), block.data());
}

void Model3Pass::draw_layer(u32 texture, const model3::R3DLayer& layer) {
  const model3::Model3Layer block = model3::model3_layer(layer);
  glBindBuffer(GL_UNIFORM_BUFFER, m_uniforms[3]);
  // Both layers of a frame share this buffer. Respecifying it whole keeps the first layer's draw
  // on its own values when the second overwrites them.
  glBufferData(GL_UNIFORM_BUFFER, sizeof(block), &block, GL_STREAM_DRAW);
  glBindBufferBase(GL_UNIFORM_BUFFER, 4, m_uniforms[3]);
  glUseProgram(m_tile);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  // Set at every draw, so a change of `upscale_2d` takes effect at once without creating the
  // textures again.
  const GLint filter = upscale_2d ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glBindVertexArray(m_empty_vao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
}

void Model3Pass::draw_scene(const FramePlan& plan, u64 stamp) {
  glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
  draw_buffers({GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2, GL_COLOR_ATTACHMENT3});
  glViewport(0, 0, GLsizei(m_width), GLsizei(m_height));
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  const GLuint no_ray[4] = {0, 0, 0, 0};
  // Integer and float attachments need different clear calls, so each is cleared on its own and
  // not through glClear.
  for (GLint k = 0; k < 3; ++k) glClearBufferfv(GL_COLOR, k, zero);
  glClearBufferuiv(GL_COLOR, 3, no_ray);
  glEnable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);

  if (!plan.scroll_fog.empty()) {
    // Fog leaves out the fourth output, so it cannot leave marks in the line-of-sight buffer.
    draw_buffers({GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2});
    glUseProgram(m_fog);
    glBindVertexArray(m_empty_vao);
    for (size_t i = 0; i < plan.scroll_fog.size(); ++i) {
      const u32 index = plan.scroll_fog[i].viewport;
      if (index >= plan.viewports.size()) continue;
      set_rect(plan.viewports[index].viewport, plan.viewports[index].scissor);
      // The offset uses the index in the full list, as `upload_block` stored every record,
      // including those skipped here for a bad viewport.
      glBindBufferRange(GL_UNIFORM_BUFFER, 3, m_uniforms[2], GLintptr(i * m_strides[2]), 64);
      glDrawArrays(GL_TRIANGLES, 0, 3);
    }
  }

  u32 program = m_real3d;
  if (aniso_taps >= 2) {
    // The variant is built when first asked for. A failure is remembered, otherwise every frame
    // would compile it again; the plain program is used instead.
    if (!m_real3d_aniso && !m_aniso_failed) {
      m_real3d_aniso = make_program(shaders::r3d_vert(), shaders::r3d_frag(), "VRN_ANISO");
      m_aniso_failed = m_real3d_aniso == 0;
    }
    if (m_real3d_aniso) program = m_real3d_aniso;
  }
  glUseProgram(program);
  glBindVertexArray(m_vao);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D_ARRAY, m_bank);
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D_ARRAY, m_atlas);
  glActiveTexture(GL_TEXTURE0);

  // Depth and stencil of the whole target from one framebuffer to the other.
  const auto copy_depth = [this](u32 from, u32 to) {
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    glBlitFramebuffer(0, 0, GLint(m_width), GLint(m_height), 0, 0, GLint(m_width), GLint(m_height),
                      GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glEnable(GL_SCISSOR_TEST);
  };
  LineOfSight result;
  result.stamp = stamp;
  for (const model3::R3DGroup& group : plan.groups) {
    // Each group starts with empty depth, stencil and line-of-sight buffers but keeps the colours,
    // so a later group is drawn over the earlier ones whatever their depths.
    draw_buffers({GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2, GL_COLOR_ATTACHMENT3});
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    // Clears obey the stencil mask, and `draw_range` leaves it at 0x7F or 0x80. Without the full
    // mask some bits of the previous group would survive.
    glStencilMask(0xFF);
    glClearBufferfi(GL_DEPTH_STENCIL, 0, 0.0f, 0);
    glClearBufferuiv(GL_COLOR, 3, no_ray);
    glEnable(GL_SCISSOR_TEST);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_STENCIL_TEST);
    // Depth is cleared to 0 and larger values win. Opaque surfaces also pass at equal depth, so of
    // two coplanar ones the later shows.
    glDepthFunc(GL_GEQUAL);
    draw_range(plan, group.opaque);

    // Read between the opaque and translucent draws, so only opaque surfaces of this group count.
    // The priority is checked because it indexes `result.value`. Reading a pixel back makes the
    // CPU wait for the GPU, hence only for groups that ask.
    if (group.line_of_sight && group.priority < 4) {
      GLuint texel[2] = {0, 0};
      glReadBuffer(GL_COLOR_ATTACHMENT3);
      glReadPixels(std::clamp(group.read_x, 0, i32(m_width) - 1), std::clamp(group.read_y, 0, i32(m_height) - 1), 1,
                   1, GL_RG_INTEGER, GL_UNSIGNED_INT, texel);
      glReadBuffer(GL_COLOR_ATTACHMENT0);
      float depth;
      // The channel holds the raw bits of a float, so they are copied and not converted as a
      // number.
      std::memcpy(&depth, &texel[0], sizeof(depth));
      result.value[group.priority] = encode_los_value(depth, texel[1] != 0);
    }
    // Stricter than for the opaque draws: a translucent surface at exactly the depth of an opaque
    // one stays hidden.
    glDepthFunc(GL_GREATER);
    const bool t1 = group.translucent1[1] > group.translucent1[0];
    const bool t2 = group.translucent2[1] > group.translucent2[0];
    // Translucent draws write depth and stencil too, so the first set would hide parts of the
    // second. With both present, the state after the opaque draws is saved and put back in
    // between; with only one, the two copies are spared.
    const bool saved = t1 && t2;
    if (saved) copy_depth(m_framebuffer, m_depth_copy);
    if (t1) {
      // The GL_NONE entries keep the colour in output 1, matching attachment 1. The opaque image
      // and the line-of-sight buffer are not touched.
      draw_buffers({GL_NONE, GL_COLOR_ATTACHMENT1, GL_NONE, GL_NONE});
      draw_range(plan, group.translucent1);
    }
    if (saved) copy_depth(m_depth_copy, m_framebuffer);
    if (t2) {
      draw_buffers({GL_NONE, GL_NONE, GL_COLOR_ATTACHMENT2, GL_NONE});
      draw_range(plan, group.translucent2);
    }
  }
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  draw_buffers({GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2, GL_COLOR_ATTACHMENT3});
  m_los_ring.advance(result, mailbox);
}

void Model3Pass::draw_range(const FramePlan& plan, const std::array<u32, 2>& range) {
  // The last bound indices, to skip repeated binds. The start value never equals a real index,
  // since indices are checked against the list sizes first, so the first draw binds everything.
  u32 bound_viewport = ~0u, bound_uniform = ~0u, bound_model = ~0u;
  int stencil = -1;  // 0 count, 1 bit clear, 2 bit set
  const u32 end = std::min<u32>(range[1], u32(plan.draws.size()));
  for (u32 i = range[0]; i < end; ++i) {
    const model3::R3DDraw& draw = plan.draws[i];
    // The indices become buffer offsets and array positions below, so a draw that points outside
    // its lists is dropped.
    if (draw.viewport >= plan.viewports.size() || draw.uniform >= plan.uniforms.size() ||
        draw.model >= plan.models.size()) {
      continue;
    }
    // Only the vertices uploaded are drawn, in whole triangles.
    const u64 limit = draw.per_frame ? m_frame_vertices : m_uploaded_vertices;
    if (draw.first_vertex >= limit) continue;
    // With 8 vertices left of a draw of 10, 8 / 3 * 3 gives 6, so two triangles are drawn and the
    // cut one is not.
    const u32 count = u32(std::min<u64>(draw.vertex_count, limit - draw.first_vertex) / 3 * 3);
    if (count == 0) continue;
    if (draw.viewport != bound_viewport) {
      set_rect(plan.viewports[draw.viewport].viewport, plan.viewports[draw.viewport].scissor);
      bound_viewport = draw.viewport;
    }
    if (draw.uniform != bound_uniform) {
      glBindBufferRange(GL_UNIFORM_BUFFER, 0, m_uniforms[0], GLintptr(draw.uniform * m_strides[0]), 400);
      bound_uniform = draw.uniform;
    }
    if (draw.model != bound_model) {
      glBindBufferRange(GL_UNIFORM_BUFFER, 2, m_uniforms[1], GLintptr(draw.model * m_strides[1]), 80);
      bound_model = draw.model;
    }
    const int want = draw.fill_mask ? 0 : draw.mask_bit ? 2 : 1;
    if (want != stencil) {
      if (want == 0) {
        // Fill-mask draws: only where the low seven bits are 0, counting them up.
        glStencilFunc(GL_EQUAL, 0, 0x7F);
        glStencilOp(GL_KEEP, GL_INCR, GL_INCR);
        glStencilMask(0x7F);
      } else {
        // The test always passes and only bit 7 is written, where the depth test passes too. The
        // low seven bits keep the count of the fill-mask draws.
        glStencilFunc(GL_ALWAYS, want == 2 ? 0x80 : 0, 0x80);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        glStencilMask(0x80);
      }
      stencil = want;
    }
    // Per-frame draws count from the start of their own pool, so its base is added: first vertex
    // 30 becomes 1,500,030.
    glDrawArrays(GL_TRIANGLES, GLint(draw.first_vertex + (draw.per_frame ? model3::kFramePoolBase : 0)),
                 GLsizei(count));
  }
}

}  // namespace vrn::render::gl
