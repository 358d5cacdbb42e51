/*
 * Holds the native picture in host memory as packed 32-bit pixels and turns it into PNG input on
 * request. A run goes through init, an optional width change, presenting, capturing and saving; a
 * width change after presenting blanks the picture. Swapping the builder's texture pack or dump,
 * or forgetting its frame, waits for its queued work first.
 */
#include "tests/tools/render_probe/capture_backend.h"

#include <algorithm>

#include "app/window.h"
#include "render/png_writer.h"

namespace vrn::test {

bool CaptureBackend::init(osd::Window& window, const render::BackendSettings&) {
  m_window = &window;
  m_frame.assign(size_t(native_width()) * native_height(), 0xFF000000u);
  return true;
}

void CaptureBackend::present_software_frame(std::span<const u32> pixels) {
  // Copied as one run with no row stride, so the caller's rows must already be native_width pixels
  // wide. A short span leaves the old pixels in the tail; a long one is cut.
  const size_t n = std::min(pixels.size(), m_frame.size());
  std::copy_n(pixels.begin(), n, m_frame.begin());
}

bool CaptureBackend::capture_frame() {
  m_capture.resize(m_frame.size() * 3);
  for (size_t k = 0; k < m_frame.size(); ++k) {
    // Red is the low byte: 0xFF332211 becomes 0x11, 0x22, 0x33, and alpha is dropped.
    m_capture[k * 3] = u8(m_frame[k]);
    m_capture[k * 3 + 1] = u8(m_frame[k] >> 8);
    m_capture[k * 3 + 2] = u8(m_frame[k] >> 16);
  }
  m_captured = true;
  return true;
}

bool CaptureBackend::save_capture(const std::string& path) {
  if (!m_captured) return false;
  return render::write_png(path, native_width(), native_height(), 3, m_capture.data());
}

void CaptureBackend::set_custom_textures(render::CustomTextures* pack) {
  m_builder.wait_all();
  m_builder.set_custom_textures(pack);
}

void CaptureBackend::set_widescreen(u32 columns, u32) {
  if (columns == m_columns) return;
  m_columns = columns;
  m_frame.assign(size_t(native_width()) * native_height(), 0xFF000000u);
  // The old capture has the former width, but save_capture takes its size from native_width and
  // would misread it.
  m_captured = false;
}

void CaptureBackend::wait_idle() {
  m_builder.wait_all();
  m_builder.forget_frame();
}

void CaptureBackend::submit_model3_frame(const hw::model3::VideoFrame& frame) {
  if (m_async) {
    m_builder.submit_async(frame, false);
  } else {
    m_builder.submit(frame, false);
  }
}

void CaptureBackend::render_model3_frame() { m_builder.wait_all(); }

void CaptureBackend::release_model3_frame(const hw::model3::VideoFrame* keep) {
  if (m_builder.remembered_frame() == keep) return;
  m_builder.wait_all();
  m_builder.forget_frame();
}

render::Model3Timings CaptureBackend::model3_timings() const {
  const auto& ms = m_builder.stage_ms();
  return {ms[0], ms[1], ms[2], ms[3], ms[4], 0.0};
}

void CaptureBackend::set_texture_dump(render::Model3TextureDump* dump) {
  m_builder.wait_all();
  m_builder.set_texture_dump(dump);
}

void CaptureBackend::drawable_size(int* width, int* height) const {
  if (m_window) {
    osd::Window::pixel_size(*m_window, width, height);
  } else {
    if (width) *width = 0;
    if (height) *height = 0;
  }
}

}  // namespace vrn::test
