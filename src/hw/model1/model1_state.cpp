// What the board keeps between runs (backup RAM and the I/O board's EEPROM
// in the NVRAM folder) and its save-state body.

#include "app/log.h"
#include "hw/model1/model1.h"
#include "hw/nvram_files.h"
#include "state/archive.h"
#include "state/save_state.h"

namespace vrn::hw {

u16 Model1::crc16(std::span<const u8> bytes, u16 crc) {
  for (u8 b : bytes) {
    crc ^= u16(b << 8);
    for (int i = 0; i < 8; ++i) crc = u16((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

u16 Model1::eeprom_checksum(std::span<const u8, 128> bytes) {
  u16 crc = 0;
  for (u32 i = 10; i < 128; i += 2) {
    const u8 word[2] = {bytes[i + 1], bytes[i]};
    crc = crc16(word, crc);
  }
  return crc;
}

void Model1::load_nvram() {
  if (m_nvram_dir.empty() || m_spec.name.empty()) return;
  Eeprom93c46& eeprom = io_board().eeprom();
  apply_nvram_defaults(m_roms.region("nvram"), m_backup_ram, m_roms.region("eeprom"), eeprom);
  // The "vr" games keep a flag at byte 27 that stops them from starting
  // when it is set in a default image; it is cleared and the checksum
  // redone, but only over data whose checksum held.
  if (family() == "vr") {
    std::array<u8, Eeprom93c46::byte_count> bytes = eeprom.bytes();
    const u16 stored = u16(bytes[8] << 8 | bytes[9]);
    if (bytes[27] == 1 && stored == eeprom_checksum(bytes)) {
      bytes[27] = 0;
      const u16 crc = eeprom_checksum(bytes);
      bytes[8] = u8(crc >> 8);
      bytes[9] = u8(crc);
      eeprom.set_bytes(bytes);
    }
  }

  load_backup_ram(m_nvram_dir, m_spec.name, m_backup_ram);
  eeprom.load_file(nvram_path(m_nvram_dir, m_spec.name, ".eeprom"));
}

bool Model1::save_nvram() {
  if (m_nvram_dir.empty() || m_spec.name.empty()) return true;
  return save_nvram_files(m_nvram_dir, m_spec.name, m_backup_ram, io_board().eeprom());
}

bool Model1::save_state_data(std::vector<u8>& out) {
  return save_state(out, m_spec.name, m_spec.board, m_in_frame, [this](Archive& ar) { serialize(ar); });
}

bool Model1::load_state_data(std::span<const u8> image) {
  if (!load_state(image, m_spec.name, m_spec.board, m_in_frame, [this](Archive& ar) { serialize(ar); }))
    return false;
  ++m_pens_generation;
  ++m_tile_ram_generation;
  ++m_char_ram_generation;
  m_palette_dirty = true;
  update_irq_line();
  // What the state does not hold comes back at the next vertical blank.
  m_frame.clear();
  m_overlay_frame.clear();
  m_video.m_overlay_polygons.clear();
  return true;
}

void Model1::serialize(Archive& ar) {
  m_v60.serialize(ar);
  m_tgp.serialize(ar);
  m_display_list.serialize(ar);
  ar.io_i16(m_video.m_x_offset);
  ar.io_i16(m_video.m_y_offset);
  if (ar.loading() && !ar.failed()) {
    m_video.invalidate();
    m_video.update_pens();
  }
  if (m_uses_io2) {
    m_io2.serialize(ar);
  } else {
    m_io.serialize(ar);
  }
  ar.io_bytes(m_shared_ram.data(), m_shared_ram.size());
  m_serial.serialize(ar);
  m_sound.serialize(ar);
  if (m_has_comm) m_comm.serialize(ar);

  auto block = [&](auto& v, size_t bytes) {
    // The machine fixes every block's length; a block the remaining data
    // cannot fill is zero-filled and fails the load.
    ar.io_bytes(v.data(), std::min(bytes, v.size() * sizeof(v[0])));
  };
  block(m_backup_ram, backup_ram_size);
  block(m_work_ram, work_ram_size);
  block(m_list_ram, list_ram_words * 2);
  block(m_tile_ram, tile_ram_size);
  if (ar.loading()) m_video.scan_tile_ram();
  block(m_char_ram, char_ram_size);
  block(m_palette_ram, palette_words * 2);
  block(m_color_xlat_ram, color_xlat_words * 2);
  ar.io_u32(m_rom_bank);
  ar.io_u16(m_list_control[0]);
  ar.io_u16(m_list_control[1]);
  ar.io_u8(m_r360_response);
  ar.io_u8(m_irq_request);
  ar.io_u8(m_irq_mask);
  ar.io_u8(m_irq_level);
  ar.io_u16(m_reg_e00006);
  for (Timer& t : m_timers) {
    ar.io_u16(t.period);
    ar.io_u16(t.latched);
    u8 padding[4] = {};
    ar.io_bytes(padding, sizeof padding);
    ar.io_u64(t.due);
  }
  ar.io_u32(m_fifo_read_latch);
  ar.io_u32(m_fifo_write_latch);
  ar.io_u64(m_cycles);
  ar.io_u64(m_frame_start);
  ar.io_u64(m_frames);
  ar.io_u64(m_tgp_remainder);
  ar.io_u64(m_unit_remainder);
  ar.io_bytes(m_input.bytes.data(), m_input.bytes.size());

  if (ar.loading()) {
    // A bank past the ROM, a remainder of a whole unit or more, or a cycle
    // count outside the current frame cannot come from a running board.
    if (m_rom_bank < 0x1000000 || m_rom_bank > 0x1700000 || (m_rom_bank & 0xFFFFF)) ar.fail();
    ar.check_below(m_tgp_remainder, 6);
    ar.check_below(m_unit_remainder, 16000000);
    ar.check_below(m_irq_level, 8);
    if (m_cycles < m_frame_start || m_cycles - m_frame_start >= frame_cycles) ar.fail();
    // Only the FIFOs hold the V60: its flag follows them, so that no image
    // can leave it waiting on nothing.
    m_v60.m_halted = m_tgp.m_out_fifo.m_reader_waiting || m_tgp.m_in_fifo.m_writer_waiting;
    m_in_frame = false;
    m_sound_units = 0;
    m_catching_up = false;
  }
}

}  // namespace vrn::hw
