#pragma once
// The software renderer one frame behind, on a thread of its own: the main
// thread hands over a frame's worth of inputs and goes on emulating the
// next frame while the picture is drawn. Everything the picture reads is a
// private copy or, for the tile surfaces, storage exchanged with the video,
// so the machine may change its memories meanwhile.
//
// When asked, the render thread also composes the tile layers, band by
// band, from copies of tile RAM and the pens and from the video's layer
// snapshot, which `submit` takes on the main thread once the previous
// picture is done; nothing the machine writes during a frame (the overlay
// list, its shift, the layer caches' refresh) is read by the render thread.
//
// Once a displayed frame, on the main thread: `wait`; present the target
// (it holds the previous submission's picture); `submit` the frame just
// emulated into the same target.
#include <condition_variable>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "base/types.h"
#include "hw/model2/model2_softrender.h"
#include "hw/model2/render_frame.h"

namespace vrn::hw {

class Model2MachineBase;
class Model2Video;

class AsyncSoftRenderer : public SoftRowComposer {
 public:
  explicit AsyncSoftRenderer(Model2SoftRenderer& renderer);
  ~AsyncSoftRenderer() override;
  AsyncSoftRenderer(const AsyncSoftRenderer&) = delete;
  AsyncSoftRenderer& operator=(const AsyncSoftRenderer&) = delete;

  // Blocks until the picture in flight, if any, is finished.
  void wait();
  // Starts drawing the machine's last frame into `target` and returns at
  // once; `compose_here` has the render thread compose the tile layers,
  // otherwise the video's composed surfaces are taken as they stand. The
  // target belongs to the render thread until the next `wait` returns.
  void submit(Model2MachineBase& machine, std::span<u32> target, bool compose_here);
  // `wait`, then forget which textures the copies hold (after a state load,
  // or before the machine goes away).
  void invalidate();
  // Render thread, from the band workers: the video's `compose` over the
  // copies, into this object's surfaces.
  void compose_rows(u32 first, u32 end) override;

  // Milliseconds the last completed picture took.
  double last_ms() const;
  u32 texture_copies() const { return m_texture_copies; }
  u32 submits() const { return m_submits; }

  // Fields, in this order.
  Model2SoftRenderer& m_renderer;
  std::vector<u16> m_palette_copy;
  std::vector<u16> m_xlat_copy;
  std::vector<u8> m_luma_copy;
  std::vector<u32> m_sheet_copies[2];
  std::vector<u32> m_below;
  std::vector<u32> m_above;
  const Model2Video* m_video = nullptr;  // set only while this object composes
  std::vector<u8> m_tile_copy;
  std::vector<u32> m_pens_copy;
  std::vector<u8> m_select;
  bool m_window_override_copy = false;
  RenderFrame m_frame;
  SoftFrameInputs m_inputs;
  std::span<u32> m_target;
  const Model2MachineBase* m_last_machine = nullptr;
  u64 m_last_texture_generation = 0;
  u32 m_texture_copies = 0;
  u32 m_submits = 0;
  // The shell's slow-cores setting, kept for it; this object does not read it.
  bool m_enabled = true;

 private:
  void thread_main();

  std::thread m_thread;
  mutable std::mutex m_mutex;
  std::condition_variable m_work_cv;
  std::condition_variable m_done_cv;
  u64 m_generation = 0;
  bool m_busy = false;
  bool m_stop = false;
  double m_last_ms = 0.0;
};

}  // namespace vrn::hw
