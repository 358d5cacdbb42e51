#pragma once
// The Model 1/2 software 3D renderer: a whole 496x384 picture on the CPU,
// the tile layers behind and in front and the render frame's polygons
// between them. The polygon list is front to back and a pixel belongs to the
// first polygon that claims it, so no depth buffer is needed.
//
// The picture is split into bands of rows, one per participant: the calling
// thread and up to 7 workers, started on the first picture that needs them
// and kept until the renderer is destroyed. Every participant writes only the
// rows of the bands it took (colour buffer, claim map, target), so drawing
// takes no locks; the inputs must not change until render_frame returns.
//
// Pixels are 32-bit words, red in bits 0-7 and alpha in bits 24-31.
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <span>
#include <thread>
#include <vector>

#include "base/aligned.h"
#include "base/types.h"
#include "hw/model2/render_frame.h"

namespace vrn::hw {

class Model2MachineBase;

// Fills rows [first, end) of the tile-layer surfaces that the inputs name;
// called from the band that draws those rows, before its polygons.
class SoftRowComposer {
 public:
  virtual ~SoftRowComposer() = default;
  virtual void compose_rows(u32 first, u32 end) = 0;
};

// Everything one picture reads; the renderer owns none of it.
struct SoftFrameInputs {
  std::span<const u16> palette;     // polygons use entries from 4096 up
  std::span<const u16> color_xlat;  // three tables of 0x2000 entries
  std::span<const u8> luma;         // tone curves, 128 entries each
  std::span<const u32> sheet0;      // texture RAM banks 0 and 1
  std::span<const u32> sheet1;
  std::span<const u32> below;  // 496x384 tile surface behind the polygons
  std::span<const u32> above;  // and in front of them
  u32 background = 0xFF000000;
  bool render_test = false;  // the board's render test mode: no polygons
  const RenderFrame* frame = nullptr;
  SoftRowComposer* composer = nullptr;
};

class Model2SoftRenderer {
 public:
  static constexpr u32 width = 496;
  static constexpr u32 height = 384;
  static constexpr u32 picture_pixels = width * height;
  static constexpr u32 stride = 512;  // colour buffer and claim map rows
  static constexpr u32 max_threads = 8;
  static constexpr u32 auto_threads = 4;
  static constexpr u32 default_brightness = 40;

  Model2SoftRenderer();
  ~Model2SoftRenderer();
  Model2SoftRenderer(const Model2SoftRenderer&) = delete;
  Model2SoftRenderer& operator=(const Model2SoftRenderer&) = delete;

  // --- model2_softrender.cpp: the picture, bands, scan conversion ---------

  // The machine's memories, its video's composed surfaces and first pen, and
  // `frame`, into `target`.
  void render_machine(const Model2MachineBase& machine, const RenderFrame& frame,
                      std::span<u32> target);
  // One picture into `target` (496 pixels a row). Nothing happens when the
  // target holds fewer than 496x384 pixels or the inputs name no frame.
  void render_frame(const SoftFrameInputs& inputs, std::span<u32> target);
  // Requested participants, 0 = automatic (the host's threads, at most 4).
  // Workers once started are never added to.
  void set_thread_setting(u32 threads) { m_thread_setting = threads; }
  u32 thread_setting() const { return m_thread_setting; }
  // Pixels polygons claimed in the last picture (0 in render test mode).
  u32 pixels_written() const { return m_pixels_written; }
  // Host time each band of the last picture took, in nanoseconds.
  std::span<const u64> band_ns() const { return {m_band_ns.data(), m_band_count}; }
  u32 worker_count() const { return u32(m_workers.size()); }

  // --- model2_softrender_pixels.cpp: the pixel pipeline -------------------

  // Does nothing when `value` is the stored one; else stores it and rebuilds
  // the curve.
  void set_brightness(u32 value);
  u32 brightness() const { return m_brightness; }
  std::span<const u8> brightness_curve() const { return m_brightness_lut; }

  // Prepared corner: position, then 1/z, u/(8z), v/(8z) for textured ones.
  struct Corner {
    double x, y, w, u, v;
  };
  // One texture level as the sampler reads it (left uninitialised: a
  // polygon fills the levels it uses when it first draws).
  struct Level {
    const u32* sheet;
    size_t sheet_words;
    u32 width, height;
    u32 origin_x, origin_y;
    u32 down;  // su and sv shift right by this (the level number)
    u32 up;    // or left by this (the microtexture)
  };
  // The per-polygon parameters of the pixel pipeline.
  struct PolygonParams {
    u32 tone_base = 0;
    u32 color_base = 0;
    bool stippled = false;
    bool translucent = false;
    bool textured = false;
    bool mirror_u = false, mirror_v = false;
    bool seamless_u = false, seamless_v = false;
    bool micro = false;
    u32 micro_scale = 0;
    i32 lod = 0;
    u8 light = 0;
    i32 flat_color = 0;
    u32 max_level = 0;
    std::array<Level, 12> levels;  // 0 .. max_level (up to 11 for 4096 texels)
    Level micro_level;
    // The palette colours of the 64 columns, worked out when first needed.
    mutable u64 columns_done = 0;
    mutable std::array<u32, 64> columns;
  };

 private:
  struct Band {
    u32 first = 0, last = 0;  // rows, inclusive
    u32 x0 = 0, x1 = width - 1;
  };
  // Per-pixel attribute values at a span's first pixel and their steps.
  struct SpanValues {
    double w, u, v;
  };
  static constexpr u32 max_bands = 64;
  static constexpr u32 bands_per_participant = 2;

  // Threads and bands.
  void start_workers(u32 count);
  // `served`: the generation current when the worker started.
  void worker_main(u64 served);
  void render_bands(u32 items);
  void render_rows(u32 band, u32 first, u32 last);
  // Scan conversion; each returns the pixels it claimed.
  u32 raster_polygons(u32 first, u32 last);
  // `full_rows` counts the band's rows that are wholly claimed.
  u32 render_polygon(const RenderPolygon& polygon, const Band& band, u32& full_rows);
  // `skip` (row, x0, x1) tells a span that needs no fill; `fill` (row, x0,
  // x1, values, steps) fills one.
  template <typename Skip, typename Fill>
  void render_triangle(const Corner* corners, const Band& clip, bool textured, Skip&& skip,
                       Fill&& fill);
  template <typename Skip, typename Fill>
  void render_convex(const Corner* corners, u32 count, const Band& clip, bool textured,
                     Skip&& skip, Fill&& fill);

  // Pixel pipeline.
  void build_params(const RenderPolygon& polygon, PolygonParams& params) const;
  // The texture levels, set up when a textured polygon first fills a span.
  void build_levels(const RenderPolygon& polygon, PolygonParams& params) const;
  u32 fill_span_flat(u32 row, i32 x0, i32 x1, const PolygonParams& params);
  u32 fill_span_textured(u32 row, i32 x0, i32 x1, const SpanValues& start,
                         const SpanValues& step, const PolygonParams& params);
  template <bool translucent>
  u32 textured_pixels(u32 row, i32 x0, i32 x1, SpanValues at, SpanValues step, i32 pixel_step,
                      const PolygonParams& params);
  u32 palette_color(u32 color_base, u32 column) const;

 public:
  // A packed sample (intensity bits 0-7, coverage bits 16-23) of `level` at
  // su, sv in 1/256 texel.
  static u32 sample_texel(const PolygonParams& params, const Level& level, bool micro, i32 su,
                          i32 sv, bool translucent);
  static u32 fetch_texel(const Level& level, u32 x, u32 y);

 private:
  // Fields, in this order.
  std::span<const u16> m_palette;
  std::span<const u16> m_color_xlat;
  std::span<const u8> m_luma;
  std::array<std::span<const u32>, 2> m_sheets;
  std::vector<u8> m_brightness_lut;
  u32 m_brightness = default_brightness;
  std::vector<u32, Aligned32<u32>> m_color;   // stride x stride, 0 = nothing drawn
  std::vector<u8, Aligned32<u8>> m_stencil;   // 255 once a polygon claimed the pixel
  u32 m_thread_setting = 0;
  std::vector<std::thread> m_workers;
  std::mutex m_mutex;
  std::condition_variable m_work_cv;
  std::condition_variable m_done_cv;
  const SoftFrameInputs* m_inputs = nullptr;
  std::span<u32> m_target;
  u32 m_items = 0;
  std::atomic<u32> m_next_item{0};
  u64 m_generation = 0;
  i32 m_remaining = 0;
  bool m_stop = false;
  // Per-band results, each written only by the band's participant and read
  // after every participant has reported.
  u32 m_band_count = 0;
  std::array<u32, max_bands> m_band_pixels{};
  std::array<u64, max_bands> m_band_ns{};
  u32 m_pixels_written = 0;
  // Pixels claimed so far in each row; a band's participant touches only
  // its own rows.
  std::array<u16, height> m_row_claimed{};
};

}  // namespace vrn::hw
