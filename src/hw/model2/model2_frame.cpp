// Reset and the frame loop: the i960 in slices of at most 128 master cycles,
// the coprocessor at its board's ratio of the master clock after each slice,
// the serial port, the timers and the delayed interrupt enable; the sound
// board once a line; the vblank work after line 384.
#include <algorithm>

#include "app/log.h"
#include "hw/bus_timing.h"
#include "hw/model2/model2_board.h"

namespace vrn::hw {

void Model2Board::reset() {
  m_intreq = 0;
  m_intena = 0;
  m_pending_intena = 0;
  m_intena_deadline = 0;
  m_intena_pending = 0;
  m_deadline_open = 0;
  m_timers.fill(Timer{});

  m_frame_control = 0;
  m_parity_select = 0;
  m_render_test = 0;
  m_render_bit14 = 0;
  m_geo_upload = 0;
  m_geo_upload_count = 0;
  m_list_pointer = 0;
  m_list_start = 0;
  m_pass_polygons = 0;
  m_pass_polygons_4x3 = 0;
  m_eeprom_select = 0;
  m_palette_dirty = 1;

  m_master = 0;
  m_frame_start = 0;
  m_frames = 0;
  m_unmapped_reads.clear();
  m_unmapped_writes.clear();

  m_video.reset();
  copro_reset();
  m_geo.reset();
  reset_sound();
  m_render_frame.clear();
  m_copro_credit = 0;
  m_catch_up_guard = 0;
  m_catch_up_cycles = 0;
  std::fill(m_display_list.begin(), m_display_list.end(), display_list_fill);

  for (u32 ch = 0; ch < InputBlock::analog_count; ++ch) {
    const rom::AnalogChannel& c = m_game.analog[ch];
    m_input.bytes[InputBlock::analog + ch] = c.control ? c.rest : 0;
  }
  // The gun words in the block's order (player 1 X, Y, player 2 X, Y) from
  // the record's axes (p1y, p1x, p2y, p2x).
  m_input.set_gun_word(0, m_game.lightgun[1].rest);
  m_input.set_gun_word(1, m_game.lightgun[0].rest);
  m_input.set_gun_word(2, m_game.lightgun[3].rest);
  m_input.set_gun_word(3, m_game.lightgun[2].rest);
  m_input.bytes[InputBlock::gear] = 0;
  m_gear_index = 0;

  // DSR and the shift byte keep their values.
  m_uart.reset(serial_byte_time);

  m_comm.reset();
  reset_io();
  m_cpu.reset();
}

void Model2CrxBoard::reset_io() {
  // Every port an input; the output latches keep their values.
  m_io.m_direction = 0xFF;
  m_io.m_mode = 0;
  m_io.m_mux = 0;
  install_io_callbacks();
}

void Model2Board::update_irq_lines() {
  m_cpu.set_irq_line(0, (m_intreq & 0x001) ? 1 : 0);
  m_cpu.set_irq_line(1, (m_intreq & 0x002) ? 1 : 0);
  m_cpu.set_irq_line(2, (m_intreq & 0x3FC) ? 1 : 0);
  m_cpu.set_irq_line(3, (m_intreq & 0xC00) ? 1 : 0);
}

void Model2Board::check_serial_irq() {
  if (serial_condition() && (m_intena & irq_serial)) {
    m_intreq |= irq_serial;
    update_irq_lines();
  }
}

bool Model2Board::serial_condition() const {
  return (m_uart.m_txrdy && (m_uart.m_command & I8251::command_txen)) ||
         (m_uart.m_rxrdy && (m_uart.m_command & I8251::command_rxe));
}

void Model2Board::run_slice(u64 line_end) {
  const u64 now = m_master;
  u64 target = line_end;
  for (const Timer& t : m_timers)
    if (t.active) target = std::min(target, t.start + t.period);
  if (target <= now) target = now + 1;
  target = std::min<u64>(target, now + max_slice);
  if (m_intena_pending) target = std::min(target, std::max(m_intena_deadline, now + 1));

  i32 ran;
  {
    ScopedTimer timer(m_profiling ? &m_main_cpu_ns : nullptr);
    ran = m_cpu.run(i32(std::min<u64>(target - now, 0x100000)));
  }
  const u32 cycles = ran > 0 ? u32(ran) : 0;
  // A slice never takes no time, so the line always comes to its end.
  m_master += std::max(cycles, 1u);
  if (m_deadline_open) {
    m_deadline_open = 0;
    m_intena_deadline = m_master + 2;
  }

  // The coprocessor runs at its board's ratio of the master clock; the
  // remainder waits in the credit.
  const u32 budget = copro_budget(cycles);
  if (budget > 0 && copro_runs()) {
    ScopedTimer timer(m_profiling ? &m_copro_ns : nullptr);
    copro_run(budget);
  }

  run_io(cycles);
  m_uart.tick(cycles);

  for (u32 n = 0; n < m_timers.size(); ++n) {
    Timer& t = m_timers[n];
    if (!t.active || m_master < t.start + t.period) continue;
    t.active = 0;
    t.count = 0xFFFFF;
    if (m_intena & (irq_timer0 << n)) {
      m_intreq |= irq_timer0 << n;
      update_irq_lines();
    }
  }

  if (m_intena_pending && m_master >= m_intena_deadline) {
    m_intena = m_pending_intena;
    m_intena_pending = 0;
    check_serial_irq();
    update_irq_lines();
  }
}

void Model2Board::vblank() {
  if (m_video.scan_tile_ram()) ++m_tile_generation;
  // With frame-control bit 0 the geometrizer draws every other frame; the
  // previous frame's polygons stay.
  if (!((m_frame_control & 1) && (m_frames & 1))) {
    m_geo.set_list_start(m_list_start);
    m_geo.set_shift(m_video.m_x_offset, m_video.m_y_offset);
    m_geo.execute_list(m_render_frame);
    m_pass_polygons = m_geo.rasterizer().pool_count();
    m_pass_polygons_4x3 = m_geo.rasterizer().count_4x3();
  }
  if (m_intena & irq_vblank) {
    m_intreq |= irq_vblank;
    update_irq_lines();
  }
  m_comm.frame_step();
}

void Model2Board::run_frame() {
  m_main_cpu_ns = m_copro_ns = m_sound_ns = 0;
  m_in_frame = 1;
  for (u32 line = 0; line < lines_per_frame; ++line) {
    const u64 line_end = m_frame_start + u64(line + 1) * line_cycles;
    const u64 line_start = m_master;
    while (m_master < line_end) run_slice(line_end);
    {
      ScopedTimer timer(m_profiling ? &m_sound_ns : nullptr);
      run_sound(u32(m_master - line_start));
    }
    check_serial_irq();
    if (line == vblank_line) vblank();
  }
  m_frame_start += frame_cycles;
  ++m_frames;
  m_in_frame = 0;
  after_frame();
}

u32 Model2Board::copro_budget(u32 cycles) {
  m_copro_credit += m_params.copro_num * cycles;
  const u32 budget = m_copro_credit / m_params.copro_den;
  m_copro_credit %= m_params.copro_den;
  return budget;
}

void Model2Board::copro_catch_up() {
  if (m_catch_up_guard) return;
  m_catch_up_guard = 1;
  u32 budget = catch_up_budget;
  while (copro_output().empty() && copro_runs() && budget > 0) {
    const u32 used = copro_run(std::min(budget, catch_up_slice));
    if (used == 0) break;
    m_catch_up_cycles += used;
    // Units run ahead are paid back from what the i960 earns later.
    const u32 owed = m_params.copro_den * used;
    m_copro_credit = m_copro_credit > owed ? m_copro_credit - owed : 0;
    budget = used >= budget ? 0 : budget - used;
  }
  m_catch_up_guard = 0;
}

void Model2Board::compose_video() {
  if (m_palette_dirty) {
    m_video.update_pens();
    m_palette_dirty = 0;
  }
  m_video.compose_software();
  if (m_render_test) m_video.show_framebuffer(m_framebuffer[m_frames & 1]);
}

}  // namespace vrn::hw
