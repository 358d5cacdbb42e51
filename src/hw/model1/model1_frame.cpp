// Reset and the frame loop: the V60 in slices of at most 64 cycles with the
// TGP, the I/O board, the sound link and the sound board kept in step
// behind it; at the first line of vertical blank the link, the tile scan,
// both display-list passes and the vertical-blank interrupt.
#include <algorithm>
#include <chrono>

#include "hw/bus_timing.h"
#include "hw/model1/model1.h"

namespace vrn::hw {

namespace {

// Advances the machine one video frame at a time, with the V60's cycle count as the clock the rest
// follows. run_frame sets an absolute cycle target for each line, and run_line reaches it in short
// slices, turning the cycles used into time for the other units and carrying the division
// remainders so that no time is lost. After the vertical-blank line has run, vblank draws the
// display list and raises its interrupt. The cycle, frame-start and remainder counters depend on
// each other, so reset zeroes them together.
constexpr u64 master_rate = 25000000;
constexpr u64 v60_rate = 16000000;

}  // namespace

void Model1::reset() {
  m_rom_bank = 0x1000000;
  m_list_control = {0, 0};
  m_irq_level = 0;
  m_reg_e00006 = 0;
  m_r360_response = 0xFF;
  m_irq_request = 0;
  m_irq_mask = 0xFF;
  // A zero period marks a timer as off, so none fires until one is set up.
  m_timers = {};
  m_fifo_read_latch = m_fifo_write_latch = 0;
  m_cycles = m_frame_start = m_frames = 0;
  m_tgp_remainder = m_unit_remainder = 0;
  m_sound_units = 0;
  m_palette_dirty = true;

  for (u32 ch = 0; ch < InputBlock::analog_count; ++ch) {
    const rom::AnalogChannel& c = m_spec.analog[ch];
    m_input.bytes[InputBlock::analog + ch] = c.control ? c.rest : 0;
  }
  m_video.reset();
  m_tgp.reset();
  m_display_list.reset();
  m_frame.clear();
  m_overlay_frame.clear();
  m_video.m_overlay_polygons.clear();

  m_shared_ram.fill(0);
  // Must follow the fill, which would wipe these bytes.
  if (m_netmerc) {
    static constexpr u8 preset[] = {0x44, 0x32, 0x88, 0x64, 0x44, 0x32};
    std::copy(std::begin(preset), std::end(preset), m_shared_ram.begin() + 0x86);
  }
  m_io.reset();
  m_io2.reset();
  m_serial.reset(serial_byte_time);
  m_comm.reset();
  m_sound.reset();

  m_v60.reset();
  m_v60.m_io_stall = 0;
}

void Model1::run_frame() {
  m_main_cpu_ns = m_copro_ns = m_sound_ns = 0;
  m_in_frame = true;
  for (u32 line = 0; line < lines_per_frame; ++line) {
    // Targets count from the frame's start, so a line that overshoots shortens the next one and
    // the error does not add up.
    run_line(m_frame_start + u64(line + 1) * line_cycles);
    // Runs what is left below a full batch, so the sound board has caught up before the serial
    // interrupt is updated.
    if (m_sound_units != 0) {
      ScopedTimer timer(m_profiling ? &m_sound_ns : nullptr);
      m_sound.run(m_sound_units);
      m_sound_units = 0;
    }
    update_serial_irq();
    if (line == vblank_line) vblank();
  }
  // Moves by the nominal length, not to m_cycles, so an overshoot at the end is taken off the next
  // frame.
  m_frame_start += frame_cycles;
  ++m_frames;
  m_in_frame = false;
}

void Model1::run_line(u64 target) {
  while (m_cycles < target) {
    u64 end = std::min<u64>(m_cycles + max_slice, target);
    // Ends the slice where the next timer falls due. Timers already due are left out, as they
    // would make the slice empty or negative.
    for (const Timer& t : m_timers)
      if (t.period != 0 && t.due > m_cycles) end = std::min(end, t.due);
    const i32 want = i32(end - m_cycles);
    i32 used;
    {
      ScopedTimer timer(m_profiling ? &m_main_cpu_ns : nullptr);
      used = m_v60.run(want);
    }
    // Counts the whole slice when the CPU reports no progress; otherwise this loop would never
    // end.
    if (used <= 0) used = want;
    m_cycles += u64(used);

    // Five TGP cycles to six V60 cycles.
    const u64 t = 5 * u64(used) + m_tgp_remainder;
    // 7 cycles give 35 sixths: 5 TGP cycles now and 5 sixths carried over. The carry is updated
    // even while the TGP is halted, and the halted time is not made up later.
    const i32 run = i32(t / 6);
    m_tgp_remainder = t % 6;
    if (run > 0 && !m_tgp.m_core.m_halted) {
      ScopedTimer timer(m_profiling ? &m_copro_ns : nullptr);
      m_tgp.run(run);
    }

    const u64 u = u64(used) * master_rate + m_unit_remainder;
    // 64 cycles make exactly 100 units; 7 make 10, with a remainder of 15000000 for the next
    // slice.
    const u32 units = u32(u / v60_rate);
    m_unit_remainder = u % v60_rate;
    if (units > 0) {
      ScopedTimer timer(m_profiling ? &m_sound_ns : nullptr);
      if (m_uses_io2) {
        m_io2.run(units);
      } else if (m_io.has_firmware()) {
        m_io.run(units);
      }
      m_serial.tick(units);
      m_sound_units += units;
      if (m_sound_units >= sound_batch) {
        m_sound.run(m_sound_units);
        m_sound_units = 0;
      }
    }

    for (Timer& timer : m_timers) {
      if (timer.period != 0 && timer.due <= m_cycles) {
        request_irq(irq_timer);
        // Counted from the old due time, not from now, so a late slice does not make the timer
        // drift. A period of 3 means 6144 cycles.
        timer.due += u64(timer.period) * 2048;
      }
    }
  }
}

void Model1::vblank() {
  if (m_has_comm && m_comm.enabled()) m_comm.frame_step();
  if (m_video.scan_tile_ram()) ++m_tile_ram_generation;
  const auto start = std::chrono::steady_clock::now();
  if ((m_list_control[1] & 0x1F) == 0x1F) run_display_list();
  m_geometry_ns = u64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count());
  // Flips the list bank on odd frames, thus every second one, and after the list was drawn, so the
  // change shows at the next vertical blank.
  if ((m_list_control[0] & 0x4) && (m_frames & 1)) m_list_control[0] ^= 0x40;
  request_irq(irq_vblank);
}

void Model1::run_display_list() {
  u16& control = m_list_control[0];
  // Without bit 2 the program picks the bank itself: bit 3 is copied to bit 6, which selects the
  // half of list RAM read below.
  if (!(control & 0x4)) control = u16((control & ~0x40) | ((control & 0x8) << 3));
  const size_t bank = (control & 0x40) ? Model1DisplayList::list_words : 0;
  Model1ListParams params;
  params.list = std::span<const u16>(m_list_ram).subspan(bank, Model1DisplayList::list_words);
  params.palette = m_palette_ram;
  params.color_xlat = m_color_xlat_ram;
  params.frame = m_frames;
  params.extra_width = m_extra_width;
  params.hud_left = m_spec.hud_spread_left;
  params.hud_right = m_spec.hud_spread_right;

  // Each pass emits the view ports in list order, farthest first within
  // each; reversed, the nearest polygon of the last view port comes first,
  // as the renderers' first-covers-wins order wants.
  m_frame.clear();
  m_display_list.execute(params, 0, m_frame);
  std::reverse(m_frame.polygons.begin(), m_frame.polygons.end());
  m_overlay_frame.clear();
  m_display_list.execute(params, 1, m_overlay_frame);
  std::reverse(m_overlay_frame.polygons.begin(), m_overlay_frame.polygons.end());
  m_video.m_overlay_polygons = m_overlay_frame.polygons;
  m_video.m_overlay_x_shift = i32(m_extra_width);
}

}  // namespace vrn::hw
