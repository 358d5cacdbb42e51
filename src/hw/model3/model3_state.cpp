// The save-state body. A state is outside input: every value that could
// stall the frame loop or index past a memory refuses the load, and the
// shared loader then puts the previous state back.
#include <cmath>

#include "app/log.h"
#include "hw/model3/model3.h"
#include "hw/sound/model3_sound.h"
#include "state/archive.h"
#include "state/save_state.h"

namespace vrn::hw::model3 {

namespace {

// The most sound-interrupt repeats one blanking interval holds.
constexpr u32 max_repeats = Model3::max_sound_repeats + 1;
// The latest an event can be due: a whole frame plus every repeat.
constexpr u64 event_slack = 129'000;
// Centuries of emulated time; every scheduler sum stays inside 64 bits.
constexpr u64 max_cycles = u64(1) << 62;
// The longest the PowerPC can be waiting for device work between frames:
// an upload's worth set off by its last store and a FIFO run at the frame
// start, each at most what the texture unit takes at once, and slices.
constexpr u64 max_owed = 4 * BusClock::max_upload;

}  // namespace

void EventQueue::serialize(Archive& ar) {
  ar.io_u64(now);
  ar.io_u64(next_sequence);
  for (Slot& s : slots) {
    ar.io_u64(s.due);
    ar.io_u64(s.sequence);
    ar.io_bool(s.active);
  }
}

bool Model3::save_state_data(std::vector<u8>& out) {
  return save_state(out, m_game.name, m_game.board, m_in_frame, [this](Archive& ar) { serialize(ar); });
}

bool Model3::load_state_data(std::span<const u8> image) {
  return load_state(image, m_game.name, m_game.board, m_in_frame, [this](Archive& ar) { serialize(ar); });
}

void Model3::serialize(Archive& ar) {
  u8 boards = u8((m_cpu ? 1 : 0) | (m_sound ? 2 : 0) | (m_drive ? 4 : 0) | (m_net ? 8 : 0));
  const u8 mine = boards;
  ar.io_u8(boards);
  if (ar.loading() && boards != mine) {
    log::write(log::error, "model3: save-state was made with different boards attached");
    ar.fail();
    return;
  }
  ar.io_bytes(m_ram.data(), m_ram.size());
  ar.io_bytes(m_backup.data(), m_backup.size());
  ar.io_bytes(m_second_ram.data(), m_second_ram.size());
  ar.io_bytes(m_net_ram.data(), m_net_ram.size());
  ar.io_u32(m_crom_bank);

  ar.io_u8(m_control_latch);
  ar.io_u8(m_serial_status);
  ar.io_u8(m_serial_data);
  ar.io_u8(m_gun_select);
  ar.io_u32(m_adc_channel);
  ar.io_u8(m_sound_control);
  ar.io_u8(m_last_serial);
  ar.io_u8(m_last_lamp);
  ar.io_u8(m_eeprom_busy);
  ar.io_bytes(m_input.bytes.data(), m_input.bytes.size());
  ar.io_u8(m_gun_flags);
  ar.io_bool(m_netboard_active);

  ar.io_u32(m_irq.enable);
  ar.io_u32(m_irq.pending);
  ar.io_bool(m_irq.line);
  if (ar.loading()) irq_output(m_irq.line);

  m_bridge.serialize(ar);
  m_scsi.serialize(ar);
  ar.io_u64(m_rtc.seconds);
  ar.io_u64(m_rtc.remainder);
  m_eeprom.serialize(ar);

  ar.io_bytes(m_vram.data(), m_vram.size());
  for (u32& r : m_tilegen_regs) ar.io_u32(r);
  for (TilegenLineState& line : m_line_records)
    for (u32& r : line.regs) ar.io_u32(r);

  m_real3d.serialize(ar);
  m_jtag.serialize(ar);
  m_events.serialize(ar);

  ar.io_bool(m_frame_started);
  ar.io_u64(m_frame_start_cycle);
  ar.io_i64(m_vblank_budget);
  ar.io_u32(m_sound_irq_repeats);
  ar.io_u32(m_line);
  ar.io_u32(m_flip_line);
  ar.io_u64(m_sound_cycle);
  ar.io_u32(m_sound_slice);
  ar.io_u64(m_frames_run);
  ar.io_u64(m_frame_serial);
  if (ar.version() >= transfer_state_version) ar.io_u64(m_cpu_held_until);
  else if (ar.loading()) m_cpu_held_until = 0;

  if (m_cpu) m_cpu->serialize(ar);
  if (m_sound) m_sound->serialize(ar);
  if (m_drive) m_drive->serialize(ar);
  if (m_net) m_net->serialize(ar);

  if (!ar.loading()) return;
  // Values a running board never holds between frames.
  const u64 horizon = m_events.now + u64(m_cycles_per_frame) + event_slack;
  // Cycle counts stay far from the top of 64 bits, so no sum wraps.
  bool bad = m_events.now > max_cycles || m_line > visible_lines || m_sound_irq_repeats > max_repeats ||
             (m_cpu_hz != 0 && m_rtc.remainder >= m_cpu_hz) ||
             m_sound_cycle > m_events.now || m_frame_start_cycle > m_events.now ||
             m_cpu_held_until > m_events.now + hold_cycles(max_owed);
  for (const EventQueue::Slot& s : m_events.slots) bad = bad || (s.active && s.due > horizon);
  for (float f : {m_feedback.force_x, m_feedback.force_y, m_feedback.centring, m_feedback.damping,
                  m_feedback.vibration})
    bad = bad || !std::isfinite(f);
  if (bad) ar.fail();
  if (ar.failed()) return;

  m_in_frame = m_frame_done = m_cpu_running = false;
  m_bus_clock.reset();
  select_crom_bank(m_crom_bank);
  if (m_tilegen_protected) protect_vram(false);
  if (m_cpu) {
    m_cpu->invalidate(0, ram_size);
    m_cpu->set_irq(m_irq.line);
  }
  m_main_cpu_ns = m_copro_ns = m_sound_ns = 0;
}

}  // namespace vrn::hw::model3
