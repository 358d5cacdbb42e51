/*
 * Draws a machine's frame on a second thread while the caller carries on, with at most one picture
 * in flight. `submit` waits out the previous picture, gathers the inputs, then sets `m_busy` and
 * raises `m_generation` under the mutex. `thread_main` sees the new number, renders with the mutex
 * released, then clears `m_busy` to let `wait` return. The copies, `m_inputs` and `m_target` have
 * no lock of their own, so the main thread may change them only while `m_busy` is false.
 */
#include "hw/model2/async_softrender.h"

#include <algorithm>
#include <chrono>

#include "hw/model2/model2_machine_base.h"
#include "hw/model2/model2_video.h"

namespace vrn::hw {

AsyncSoftRenderer::AsyncSoftRenderer(Model2SoftRenderer& renderer) : m_renderer(renderer) {
  m_inputs.background = 0xFF000000;
}

AsyncSoftRenderer::~AsyncSoftRenderer() {
  wait();
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_work_cv.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void AsyncSoftRenderer::wait() {
  std::unique_lock lock(m_mutex);
  m_done_cv.wait(lock, [this] { return !m_busy; });
}

void AsyncSoftRenderer::invalidate() {
  wait();
  // Null matches no machine, so the next `submit` copies both texture sheets even if the
  // generation number happens to agree.
  m_last_machine = nullptr;
  m_last_texture_generation = 0;
}

double AsyncSoftRenderer::last_ms() const {
  std::lock_guard lock(m_mutex);
  return m_last_ms;
}

void AsyncSoftRenderer::submit(Model2MachineBase& machine, std::span<u32> target,
                               bool compose_here) {
  wait();
  if (m_submits == 0) {
    // Leave one processor to the emulation.
    const u32 hw = std::thread::hardware_concurrency();
    // With 8 processors this sets 7; a count of 1, or the 0 that means unknown, sets 1.
    m_renderer.set_thread_setting(hw > 1 ? hw - 1 : 1);
  }
  ++m_submits;

  const auto palette = machine.palette_ram();
  m_palette_copy.assign(palette.begin(), palette.end());
  const auto xlat = machine.color_xlat_ram();
  m_xlat_copy.assign(xlat.begin(), xlat.end());
  const auto luma = machine.luma_ram();
  m_luma_copy.assign(luma.begin(), luma.end());

  // Texture RAM, the largest input, only when it changed.
  const u64 generation = machine.texture_generation();
  if (&machine != m_last_machine || generation != m_last_texture_generation) {
    for (i32 bank = 0; bank < 2; ++bank) {
      const auto sheet = machine.texture_ram(bank);
      m_sheet_copies[bank].assign(sheet.begin(), sheet.end());
    }
    m_last_machine = &machine;
    m_last_texture_generation = generation;
    ++m_texture_copies;
  }

  Model2Video& video = machine.video();
  if (compose_here) {
    // The previous picture is done, so nothing reads the layer caches now:
    // bring them up to date and latch the overlay for the render thread.
    video.take_layer_snapshot();
    m_tile_copy.assign(video.m_tile_shadow.begin(), video.m_tile_shadow.end());
    m_pens_copy.assign(video.m_pens.begin(), video.m_pens.end());
    m_window_override_copy = video.m_window_override;
    m_below.resize(Model2SoftRenderer::picture_pixels);
    m_above.resize(Model2SoftRenderer::picture_pixels);
    m_select.resize(Model2SoftRenderer::picture_pixels);
    m_video = &video;
  } else {
    // The machine composed them; the video takes the previous buffers.
    m_below.resize(video.m_below.size());
    m_above.resize(video.m_above.size());
    m_below.swap(video.m_below);
    m_above.swap(video.m_above);
    m_video = nullptr;
  }

  const RenderFrame& frame = machine.render_frame();
  m_frame.polygons.assign(frame.polygons.begin(), frame.polygons.end());
  // The copy's x coordinates include the same widescreen columns.
  m_frame.extra_width = frame.extra_width;

  m_inputs.palette = m_palette_copy;
  m_inputs.color_xlat = m_xlat_copy;
  m_inputs.luma = m_luma_copy;
  m_inputs.sheet0 = m_sheet_copies[0];
  m_inputs.sheet1 = m_sheet_copies[1];
  m_inputs.below = m_below;
  m_inputs.above = m_above;
  // Taken from the live pens, since `m_pens_copy` is refreshed only when composing here; with no
  // pens the backdrop is opaque black.
  m_inputs.background = video.m_pens.empty() ? 0xFF000000u : video.m_pens[0];
  m_inputs.render_test = machine.render_test_mode();
  m_inputs.frame = &m_frame;
  m_inputs.composer = compose_here ? this : nullptr;
  m_target = target;

  // Started by the first submission, so an object never used has no thread to join.
  if (!m_thread.joinable()) m_thread = std::thread([this] { thread_main(); });
  {
    std::lock_guard lock(m_mutex);
    m_busy = true;
    ++m_generation;
  }
  m_work_cv.notify_one();
}

void AsyncSoftRenderer::compose_rows(u32 first, u32 end) {
  if (!m_video) return;
  m_video->compose(m_tile_copy, m_window_override_copy, m_pens_copy, m_below, m_above, m_select,
                   i32(first), i32(end));
}

void AsyncSoftRenderer::thread_main() {
  u64 served = 0;
  std::unique_lock lock(m_mutex);
  for (;;) {
    // Comparing numbers means a notify sent before this wait is not lost: the first submission
    // makes `m_generation` 1 while `served` is still 0.
    m_work_cv.wait(lock, [&] { return m_stop || m_generation != served; });
    if (m_stop) return;
    served = m_generation;
    // Released while drawing so that `last_ms` does not block for the whole picture.
    lock.unlock();
    const auto start = std::chrono::steady_clock::now();
    m_renderer.render_frame(m_inputs, m_target);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    lock.lock();
    m_last_ms = ms;
    m_busy = false;
    m_done_cv.notify_all();
  }
}

}  // namespace vrn::hw
