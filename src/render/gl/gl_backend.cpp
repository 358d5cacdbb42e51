/*
 * Drives the passes through a frame: layers and polygons are uploaded, compose draws them into the
 * native frame, present scales that into the window, the GUI goes on top and end_frame swaps.
 * Model 3 frames instead go through the frame builder, which may work asynchronously, so code that
 * changes the builder's inputs or draws its result waits for it first. Drawing calls return early
 * until the context and the native framebuffer exist. Options are kept here as well as in the
 * passes, so that they can be applied again after a pass is rebuilt.
 */
#include "render/gl/gl_backend.h"

#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/window.h"
#include "gui/imgui_compat.h"
#include "hw/model2/model2_machine_base.h"
#include "hw/model2/model2_video.h"
#include "render/gl/gl_functions.h"
#include "render/gl/gl_log.h"
#include "render/gl/glsl.h"
#include "render/png_writer.h"
#include "render/viewport.h"

namespace vrn::render::gl {

namespace {

// The scale limit is worked out for this width rather than the current one, so that widening the
// frame up to it later does not require a lower scale.
constexpr u32 kWidestNative = 662;

}  // namespace

GlBackend::~GlBackend() { teardown(); }

// The passes own GL objects, so the context is made current and they are released before it is
// destroyed. Running this twice is harmless: the second time there is no context and the block is
// skipped.
void GlBackend::teardown() {
  if (m_context.m_context) {
    platform::gl_make_current(m_context.m_window, m_context.m_context);
    shutdown_gui();
    m_model3.destroy(false);
    m_model3_width = 0;
    m_present.release();
    m_poly.release();
    m_tiles.release();
  }
  m_context.destroy();
  m_window = nullptr;
}

void GlBackend::shutdown() { teardown(); }

// A false return can leave the context and some passes in place; shutdown or the destructor
// releases them.
bool GlBackend::init(osd::Window& window, const BackendSettings& settings) {
  m_window = &window;
  m_scale = clamp_render_scale(settings.render_scale);
  m_present_options = settings.present;
  m_texture_options = settings.texture;
  ContextRequest request;
  request.vsync = settings.vsync;
  request.gles = false;
  if (!create_context(m_context, window.sdl_window, request)) return false;
  // Set before any pass is created, so that it matches this context when their shaders are built.
  glsl_version_line = m_context.m_gles      ? "#version 310 es"
                      : m_context.m_compute ? "#version 430 core"
                                            : "#version 410 core";

  GLint max_texture = 0;
  GLint max_renderbuffer = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture);
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &max_renderbuffer);
  // The lower bound of 0 keeps a negative value from turning into a huge unsigned limit.
  u32 limit = u32(std::max(0, std::min(max_texture, max_renderbuffer)));
  // The variable replaces the device's limit altogether. Text that is not a number reads as 0,
  // which brings the scale down to 1.
  if (const char* text = std::getenv("VRN_TEST_MAX_IMAGE_DIM")) limit = u32(std::strtoul(text, nullptr, 10));
  // The scale drops until both sides fit. With a limit of 4096 and a request of 8, 662 x 7 = 4634
  // is still too wide and 662 x 6 = 3972 fits, so 6 is used. It stops at 1 even if that exceeds
  // the limit.
  const u32 requested = m_scale;
  while (m_scale > 1 && (m_scale * kWidestNative > limit || m_scale * kNativeHeight > limit)) --m_scale;
  if (m_scale != requested) {
    VRN_GL_LOG(log::warn,
               "gl: render scale %ux (%ux%u) exceeds device limit %u (GL_MAX_TEXTURE_SIZE %d, "
               "GL_MAX_RENDERBUFFER_SIZE %d); using %ux",
               requested, kNativeWidth * requested, kNativeHeight * requested, limit, max_texture, max_renderbuffer,
               m_scale);
  }
  if (m_scale != 1) {
    VRN_GL_LOG(log::info, "gl: render scale %ux: 3D and composite targets at %ux%u", m_scale, kNativeWidth * m_scale,
               kNativeHeight * m_scale);
  }

  // A value of 1 stands for no anisotropic filtering, and capabilities() reports it that way.
  m_max_anisotropy = 1.0f;
  if (has_extension("GL_ARB_texture_filter_anisotropic") || has_extension("GL_EXT_texture_filter_anisotropic")) {
    GLint value = 0;
    glGetIntegerv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &value);
    m_max_anisotropy = std::max(1.0f, float(value));
  }

  if (!m_tiles.create(0, m_context.m_compute)) {
    VRN_GL_LOG(log::error, "gl: could not create the 2D pipeline");
    return false;
  }
  m_poly.render_scale = m_scale;
  m_poly.raster_width = kNativeWidth;
  // Fresh geometry also resets the polygon and triangle counts read from it.
  m_poly.m_geometry = Model2Geometry{};
  std::fill(m_poly.m_colour_table.begin(), m_poly.m_colour_table.end(), 0u);
  // The result is kept rather than tested at once, so create_resources runs even when a program
  // fails and both can log their errors.
  const bool programs = m_poly.build_programs(m_context.m_compute);
  if (!m_poly.create_resources(m_context.m_compute) || !programs) {
    VRN_GL_LOG(log::error, "gl: could not create the 3D pipeline");
    return false;
  }
  if (!m_present.create(m_scale, kNativeWidth)) {
    VRN_GL_LOG(log::error, "gl: could not create the presentation pipeline");
    return false;
  }
  m_present.m_options = m_present_options;
  apply_texture_options();
  return true;
}

// Filter mode 1 turns anisotropy on. The polygon pass is capped by the driver's maximum, the Model
// 3 pass by a fixed 16: a request of 16 on a driver that allows 8 gives quality 8 and 16 taps. A
// request of 0 becomes 1 in both, because quality 0 is what the other filter modes select. A
// negative upscale setting counts as 0.
void GlBackend::apply_texture_options() {
  const TextureOptions& t = m_texture_options;
  if (t.texture_filter == 1) {
    const u32 ceiling = std::max(1u, u32(m_max_anisotropy));
    m_poly.texture_quality = std::max(1u, std::min(t.anisotropy, ceiling));
    m_model3.aniso_taps = std::clamp(t.anisotropy, 1u, 16u);
  } else {
    m_poly.texture_quality = 0;
    m_model3.aniso_taps = 1;
  }
  m_tiles.upscale = u32(std::max(0, t.upscale_2d));
}

bool GlBackend::init_gui() {
  const char* version = m_context.m_gles ? "#version 300 es" : m_context.m_compute ? "#version 430 core"
                                                                                     : "#version 410 core";
  // The order of the tests matters: the ImGui backend is initialised only when both a GL context
  // and an ImGui context exist.
  if (!m_context.m_context || !ImGui::GetCurrentContext() || !ImGui_ImplOpenGL3_Init(version)) {
    VRN_GL_LOG(log::error, "gl: ImGui_ImplOpenGL3_Init failed");
    return false;
  }
  m_gui = true;
  return true;
}

// Does nothing unless init_gui succeeded, so teardown can call it unconditionally.
void GlBackend::shutdown_gui() {
  if (!m_gui) return;
  ImGui_ImplOpenGL3_Shutdown();
  osd::compat::forget_opengl3();
  m_gui = false;
}

BackendCaps GlBackend::capabilities() const {
  BackendCaps caps;
  caps.compute_shaders = m_context.m_compute;
  caps.gpu_timestamps = false;
  caps.anisotropy = m_max_anisotropy > 1.0f;
  caps.max_anisotropy = m_max_anisotropy;
  caps.blended_translucency = true;
  return caps;
}

// Returns 0, which is not a valid texture name, when the size, the pixels or the context is
// missing. The caller owns the texture and gives it back through destroy_overlay_texture.
u64 GlBackend::create_overlay_texture(u32 width, u32 height, const u8* pixels) {
  if (!width || !height || !pixels || !m_context.m_context) return 0;
  u32 texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, GLsizei(width), GLsizei(height));
  // RGBA8 rows are a multiple of 4 bytes long at any width, so this alignment reads them as
  // tightly packed.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Clamping keeps the linear filter from blending in texels of the opposite edge.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return texture;
}

// Once the context is gone its textures are gone too, so a late call has nothing to delete.
void GlBackend::destroy_overlay_texture(u64 handle) {
  if (!handle || !m_context.m_context) return;
  const GLuint texture = GLuint(handle);
  glDeleteTextures(1, &texture);
}

void* GlBackend::overlay_texture_id(u64 handle) const {
  // A texture name is the overlay library's texture id.
  return reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(handle));
}

// Sets the viewport along with the framebuffer, because present and the passes may leave other
// values behind.
void GlBackend::bind_native() {
  glBindFramebuffer(GL_FRAMEBUFFER, m_present.m_framebuffer);
  glViewport(0, 0, GLsizei(m_scale * native_width()), GLsizei(m_scale * kNativeHeight));
}

bool GlBackend::begin_frame() {
  if (!live()) return false;
  bind_native();
  return true;
}

void GlBackend::render_tilemap_gpu(hw::Model2MachineBase& machine, hw::Model2Video& video) {
  if (!live()) return;
  // When the pass cannot gather on the GPU this does nothing, and the layers have to arrive
  // through upload_tilemap_layers.
  if (m_tiles.has_gather()) m_tiles.gather(machine, video);
}

void GlBackend::upload_tilemap_layers(std::span<const u32> below, std::span<const u32> above) {
  if (!live()) return;
  m_tiles.upload_cpu_layers(below, above);
}

void GlBackend::render_polygons(hw::Model2MachineBase& machine, hw::Model2Video& video) {
  if (!live()) return;
  m_poly.upload(&machine, video);
}

// The order gives the depth: the lower tile layer with the background colour, then the polygons,
// then the upper layer over them. The polygons must have been uploaded by render_polygons
// beforehand. Blending is switched off at the end so that it does not carry over into later draws.
void GlBackend::compose(u32 background, bool skip_3d) {
  if (!live()) return;
  bind_native();
  m_tiles.draw_layer(false, 0, background);
  if (!skip_3d) m_poly.record_draw();
  m_tiles.draw_layer(true, 1, 0);
  glDisable(GL_BLEND);
}

void GlBackend::present_software_frame(std::span<const u32> pixels) {
  const u32 width = native_width();
  // A span shorter than one native frame is dropped, because GL would read past its end.
  if (pixels.size() < size_t(width) * kNativeHeight || !m_present.m_texture) return;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, m_present.m_texture);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(width), GLsizei(kNativeHeight), GL_RGBA, GL_UNSIGNED_BYTE,
                  pixels.data());
}

// Reads the native frame, not the window, so the picture has neither GUI nor borders and its size
// follows the render scale: at scale 2 it is 2 x 384 = 768 pixels high. glReadPixels into host
// memory waits for the GPU to finish drawing.
bool GlBackend::capture_frame() {
  if (!m_present.m_framebuffer) return false;
  bind_native();
  const u32 width = m_scale * native_width();
  const u32 height = m_scale * kNativeHeight;
  if (!width || !height) return false;
  m_capture.assign(size_t(width) * height * 4, 0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, m_capture.data());
  m_capture_width = width;
  m_capture_height = height;
  m_captured = true;
  return true;
}

bool GlBackend::save_capture(const std::string& path) {
  if (!m_captured) {
    VRN_GL_LOG(log::error, "frame capture: nothing was captured");
    return false;
  }
  std::vector<u8> rgb(size_t(m_capture_width) * m_capture_height * 3);
  for (size_t k = 0, n = size_t(m_capture_width) * m_capture_height; k < n; ++k) {
    // Drops alpha: pixel 2 is copied from bytes 8 to 10 into bytes 6 to 8.
    std::memcpy(&rgb[k * 3], &m_capture[k * 4], 3);
  }
  const bool ok = write_png(path, m_capture_width, m_capture_height, 3, rgb.data());
  if (ok) VRN_GL_LOG(log::info, "captured %ux%u frame to %s", m_capture_width, m_capture_height, path.c_str());
  return ok;
}

void GlBackend::set_present_options(const PresentOptions& options) {
  m_present_options = options;
  m_present.m_options = options;
}

void GlBackend::set_texture_options(const TextureOptions& options) {
  m_texture_options = options;
  apply_texture_options();
  m_poly.blend_translucency = options.translucency == 1;
}

// The pack is held by pointer and not owned, so it must outlive its use here or be replaced first.
// A build still running could be reading the old pack, hence the wait before the builder is
// switched over.
void GlBackend::set_custom_textures(CustomTextures* pack) {
  m_poly.pack = pack;
  m_model3.pack = pack;
  m_builder.wait_all();
  m_builder.set_custom_textures(pack);
}

void GlBackend::set_widescreen(u32 columns_per_side, u32 side_fill_mode) {
  m_side_fill = side_fill_mode;
  m_tiles.wideBelow = side_fill_mode;
  // The side fill above takes effect even when the width stays the same; only a new width needs
  // the passes rebuilt.
  if (columns_per_side == m_columns) return;
  if (!m_context.m_context) {
    m_columns = columns_per_side;
    return;
  }
  m_present.release();
  m_tiles.release();
  // Must precede the creation below, since native_width() adds this number twice: 16 columns per
  // side make the frame 32 pixels wider.
  m_columns = columns_per_side;
  if (!m_tiles.create(m_columns, m_context.m_compute) || !m_present.create(m_scale, native_width())) {
    VRN_GL_LOG(log::error, "gl: could not resize the native frame for widescreen");
  }
  // The rebuilt passes need their settings again. The Model 3 pass is not rebuilt here;
  // render_model3_frame notices the new width itself.
  apply_texture_options();
  m_present.m_options = m_present_options;
  m_tiles.wideBelow = side_fill_mode;
  m_poly.raster_width = native_width();
}

void GlBackend::set_spread_hud(const std::array<u8, 16>& bands) { m_tiles.spread_hud = bands; }

void GlBackend::present() {
  if (!live()) return;
  int width = 0;
  int height = 0;
  drawable_size(&width, &height);
  width = std::max(width, 0);
  height = std::max(height, 0);
  // The whole window is cleared first, so whatever the fitted picture does not cover stays black.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, width, height);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  const ViewRect area{m_present_options.game_rect[0], m_present_options.game_rect[1], m_present_options.game_rect[2],
                      m_present_options.game_rect[3]};
  const ViewRect fit = fit_viewport(u32(width), u32(height), m_present_options.aspect_mode,
                                    m_present_options.scaling_method, area);
  // The fitted rectangle is measured from the top, a GL viewport from the bottom. In a window 1080
  // high, a picture at y 100 with height 800 gets 1080 - 100 - 800 = 180.
  glViewport(GLint(fit.x), GLint(float(height) - fit.y - fit.height), GLsizei(fit.width), GLsizei(fit.height));
  m_present.draw(fit.width, fit.height);
}

void GlBackend::gui_new_frame() {
  if (!m_gui) return;
  osd::compat::upload_opengl3();
  ImGui_ImplOpenGL3_NewFrame();
}

void GlBackend::render_gui(bool draw) {
  if (!draw || !m_gui) return;
  ImDrawData* data = ImGui::GetDrawData();
  // ImGui returns null draw data until a frame has been rendered, in which case there is nothing
  // to draw.
  if (data) ImGui_ImplOpenGL3_RenderDrawData(data);
}

bool GlBackend::end_frame() {
  if (!live()) return true;
  // The fence goes in before the swap, so it covers the commands of this frame.
  fence_frame();
  platform::gl_swap_window(m_context.m_window);
  return true;
}

// The builder comes first because its work can run without a GL context; glFinish then waits for
// the GPU.
void GlBackend::wait_idle() {
  m_builder.wait_all();
  m_builder.forget_frame();
  if (m_context.m_context) glFinish();
}

model3::FrameOptions GlBackend::model3_options() const {
  return model3::frame_options(m_scale, m_columns, m_side_fill);
}

// The previous build has to finish before the options change under it. With async off, this call
// does the build itself.
void GlBackend::submit_model3_frame(const hw::model3::VideoFrame& frame) {
  m_builder.wait_all();
  m_builder.set_options(model3_options());
  if (m_async) {
    m_builder.submit_async(frame, false);
  } else {
    m_builder.submit(frame, false);
  }
}

void GlBackend::render_model3_frame() {
  if (!live()) return;
  const u32 width = native_width();
  // The pass is created on first use and again when the native width has changed. If that fails,
  // the frame is left without Model 3 drawing.
  if (!m_model3.created || m_model3_width != width) {
    if (m_model3.created) m_model3.destroy(false);
    if (!m_model3.init(m_scale, width)) return;
    m_model3_width = width;
  }
  // An asynchronous build may still be running, and drawing needs its finished result.
  m_builder.wait_all();
  const model3::FrameOptions options = model3_options();
  // Scale or widescreen settings can change between submitting and drawing. The remembered frame
  // is then refreshed with the new options instead of being drawn with outdated ones.
  if (m_builder.remembered_frame() && !(m_builder.options() == options)) m_builder.refresh(options, false);
  m_model3.upscale_2d = m_texture_options.upscale_2d != 0;
  m_model3.aniso_taps = m_texture_options.texture_filter == 1 ? std::clamp(m_texture_options.anisotropy, 1u, 16u) : 1;
  bind_native();
  m_model3.draw(m_builder, m_present.m_framebuffer);
  // Makes the native frame the target again for whatever is drawn after the pass.
  bind_native();
}

// If the remembered frame is `keep`, it stays and there is no wait. Otherwise, and for a null
// `keep`, the builder finishes first so that it is not still reading the frame when it is
// forgotten.
void GlBackend::release_model3_frame(const hw::model3::VideoFrame* keep) {
  if (keep && m_builder.remembered_frame() == keep) return;
  m_builder.wait_all();
  m_builder.forget_frame();
}

Model3Timings GlBackend::model3_timings() const {
  const auto& ms = m_builder.stage_ms();
  // The last value is 0 because this backend takes no GPU timestamps.
  return {ms[0], ms[1], ms[2], ms[3], ms[4], 0.0};
}

void GlBackend::set_texture_dump(Model3TextureDump* dump) {
  // A running build may still be using the old dump, so it has to finish before the pointer
  // changes.
  m_builder.wait_all();
  m_builder.set_texture_dump(dump);
}

// Both sizes start at 0, so without a window the caller gets 0 x 0. The real size is filled in
// only when both pointers are given.
void GlBackend::drawable_size(int* width, int* height) const {
  if (width) *width = 0;
  if (height) *height = 0;
  // As osd::Window::pixel_size, without the shell's library.
  if (m_window && width && height && m_window->sdl_window && m_window->platform) {
    m_window->platform->pixel_size(*width, *height);
  }
}

}  // namespace vrn::render::gl
