#pragma once
// The Model 2 boards' geometrizer as the renderers see it. During the frame
// the board fills display-list RAM; at vertical blank the machine calls
// execute_list, which walks the list (jumps included), runs each geometry
// command through the engine and the rasterizer, and flushes the polygon
// pool front to back into the machine's RenderFrame.
//
// Every Model 2 board owns one. The board sets the memory views once (after
// loading its ROMs), the list start and the display offsets before each pass,
// and the widescreen settings whenever they change.
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "base/types.h"
#include "hw/model2/geo_engine.h"
#include "hw/model2/geo_rasterizer.h"
#include "hw/model2/render_frame.h"

namespace vrn {
class Archive;
}

namespace vrn::hw {

class Geometrizer {
 public:
  static constexpr u32 list_ram_words = 32768;
  // Steps a walk may take (commands and jumps alike), so a looping list ends.
  static constexpr u32 max_steps = 32768;
  static constexpr size_t state_bytes = 427276;
  // Widest extra width per side accepted; the 16-bit clip columns of a
  // widened window must still hold 496 + 2 x the width.
  static constexpr i32 max_extra_width = 8192;

  Geometrizer();
  Geometrizer(const Geometrizer&) = delete;
  Geometrizer& operator=(const Geometrizer&) = delete;

  // Memory views, set by the machine; each stays valid until set again.
  // Display-list RAM: 32768 words (a shorter view bounds the walk).
  void set_list_ram(std::span<const u32> words) { m_list_ram = words; }
  // The "polygons" and "textures" regions as bytes (little-endian words).
  void set_polygon_rom(std::span<const u8> bytes) { m_engine.set_polygon_rom(bytes); }
  void set_param_rom(std::span<const u8> bytes) { m_rasterizer.set_param_rom(bytes); }

  // Before each pass: the display-list start register (a byte address) and
  // the tile video's display offsets.
  void set_list_start(u32 byte_address) { m_list_start = byte_address; }
  void set_shift(i16 x, i16 y) {
    m_x_shift = x;
    m_y_shift = y;
  }
  // Widescreen columns per side (clamped to 0..max_extra_width). Machines set
  // the stretch flag with it: true, except where a board's setting says.
  void set_extra_width(i32 columns);
  void set_stretch(bool on) { m_stretch = on; }
  i32 extra_width() const { return m_extra_width; }
  bool stretch() const { return m_stretch; }
  i16 x_shift() const { return m_x_shift; }
  i16 y_shift() const { return m_y_shift; }
  u32 list_start() const { return m_list_start; }

  // The board's master z clip register (255 = off).
  void set_z_clip(u8 value) { m_rasterizer.set_z_clip(value); }
  // The rasterizer's polygon-count register: the pool count, or the polygons
  // visible within the 4:3 window while a widescreen picture is drawn.
  u32 polygon_count() const {
    return m_extra_width > 0 ? m_rasterizer.count_4x3() : m_rasterizer.pool_count();
  }

  // geometrizer.cpp: one pass at vertical blank, into `frame`.
  void execute_list(RenderFrame& frame);
  // Runs the command `word` whose first operand is at word `operand`. Returns
  // the word after its operands (the end of the RAM when they run past it),
  // or nothing for the end command.
  std::optional<u32> dispatch(u32 word, u32 operand);
  // Host nanoseconds the last execute_list took.
  u64 pass_ns() const { return m_pass_ns; }

  // geo_flush.cpp: the pool into the frame, front to back.
  void flush_to_frame(RenderFrame& frame);

  // geometrizer.cpp
  void reset();
  // The state image: 427,276 bytes. A load also puts back the reset values
  // of what the image does not hold (the rasterizer goes idle).
  void serialize(Archive& ar);

  GeoEngine& engine() { return m_engine; }
  const GeoEngine& engine() const { return m_engine; }
  GeoRasterizer& rasterizer() { return m_rasterizer; }
  const GeoRasterizer& rasterizer() const { return m_rasterizer; }
  // The statistics of the last pass.
  const GeoFrameStats& stats() const { return m_stats; }
  u32 culled() const { return m_culled; }
  u32 clipped_out() const { return m_clipped_out; }

 private:
  friend class GeoRasterizer;

  // The operands of one command: words of display-list RAM up to its end.
  struct Operands {
    const u32* ram;
    u32 pos;
    u32 end;
    u32 left() const { return end - pos; }
    bool take(u32& w) {
      if (pos >= end) return false;
      w = ram[pos++];
      return true;
    }
    // n words in a row, or false (and nothing consumed) when fewer are left.
    bool take(u32* out, u32 n) {
      if (left() < n) {
        pos = end;
        return false;
      }
      for (u32 i = 0; i < n; ++i) out[i] = ram[pos + i];
      pos += n;
      return true;
    }
  };
  using Handler = void (Geometrizer::*)(u32 word, Operands& ops);
  static const std::array<Handler, 32> handlers;

  void forward(u32 word) { m_rasterizer.command(word); }

  void op_nop(u32 word, Operands& ops);
  void op_object(u32 word, Operands& ops);
  void op_direct(u32 word, Operands& ops);
  void op_window(u32 word, Operands& ops);
  void op_raster_write(u32 word, Operands& ops);
  void op_object_upload(u32 word, Operands& ops);
  void op_attributes(u32 word, Operands& ops);
  void op_mode(u32 word, Operands& ops);
  void op_zsort(u32 word, Operands& ops);
  void op_focus(u32 word, Operands& ops);
  void op_light(u32 word, Operands& ops);
  void op_matrix_a(u32 word, Operands& ops);
  void op_matrix_b(u32 word, Operands& ops);
  void op_translation(u32 word, Operands& ops);
  void op_data_push(u32 word, Operands& ops);
  void op_self_test(u32 word, Operands& ops);
  void op_end(u32 word, Operands& ops);
  void op_skip(u32 word, Operands& ops);
  void op_byte_write(u32 word, Operands& ops);
  void op_lod_scale(u32 word, Operands& ops);
  void op_debug_upload(u32 word, Operands& ops);
  void op_debug_jump(u32 word, Operands& ops);

  GeoRasterizer m_rasterizer;
  GeoEngine m_engine;
  std::span<const u32> m_list_ram;
  std::vector<std::vector<u32>> m_layers;  // pool entries per window, in drawing order
  u32 m_list_start = 0;
  i16 m_x_shift = 0;
  i16 m_y_shift = 0;
  i32 m_extra_width = 0;
  bool m_stretch = true;
  u32 m_culled = 0;
  u32 m_clipped_out = 0;
  GeoFrameStats m_stats;
  bool m_pool_warned = false;
  bool m_command_warned = false;
  u64 m_pass_ns = 0;
  bool m_ended = false;  // the walk met the end command
};

}  // namespace vrn::hw
