// What the board keeps between runs (backup RAM and EEPROM images in the
// NVRAM folder) and its save-state body.

#include "app/log.h"
#include "hw/model2/model2_board.h"
#include "hw/nvram_files.h"
#include "state/archive.h"
#include "state/save_state.h"

namespace vrn::hw {

void Model2Board::load_nvram() {
  if (m_game.name.empty()) return;
  if (m_nvram_dir.empty()) {
    after_backup_load();
    return;
  }
  apply_nvram_defaults(m_roms.region("backup1"), m_backup_ram, m_roms.region("eeprom"),
                       nvram_eeprom());
  load_backup_ram(m_nvram_dir, m_game.name, m_backup_ram);
  after_backup_load();
  nvram_eeprom().load_file(nvram_path(m_nvram_dir, m_game.name, ".eeprom"));
}

bool Model2Board::save_nvram() {
  if (m_nvram_dir.empty() || m_game.name.empty()) return true;
  return save_nvram_files(m_nvram_dir, m_game.name, m_backup_ram, nvram_eeprom());
}

void Model2CrxBoard::serialize_devices(Archive& ar, StatePoint point) {
  if (point != StatePoint::after_copro) return;
  m_sound.serialize(ar);
  m_io.serialize(ar);
  m_eeprom.serialize(ar);
}

bool Model2Board::save_state_data(std::vector<u8>& out) {
  return save_state(out, m_game.name, m_game.board, m_in_frame != 0,
                    [this](Archive& ar) { serialize(ar); });
}

bool Model2Board::load_state_data(std::span<const u8> image) {
  if (!load_state(image, m_game.name, m_game.board, m_in_frame != 0,
                  [this](Archive& ar) { serialize(ar); }))
    return false;
  ++m_texture_generation;
  ++m_pens_generation;
  ++m_tile_generation;
  ++m_char_generation;
  m_palette_dirty = 1;
  m_render_frame.clear();
  return true;
}

void Model2Board::serialize(Archive& ar) {
  m_cpu.serialize(ar);
  serialize_copro(ar);
  serialize_devices(ar, StatePoint::after_copro);
  ar.io_i16(m_video.m_x_offset);
  ar.io_i16(m_video.m_y_offset);
  if (ar.loading() && !ar.failed()) {
    m_video.invalidate();
    m_video.update_pens();
  }
  m_geo.serialize(ar);
  serialize_devices(ar, StatePoint::after_geometrizer);
  m_comm.serialize(ar);
  m_uart.serialize(ar);
  serialize_devices(ar, StatePoint::after_serial);

  auto block = [&](auto& v, size_t bytes) {
    // The machine fixes every block's length; a block that does not fit
    // the remaining data is zero-filled and fails the load.
    ar.io_bytes(v.data(), std::min(bytes, v.size() * sizeof(v[0])));
  };
  block(m_work_ram, work_ram_size);
  block(m_low_ram, m_params.low_ram_bytes);
  block(m_display_list, display_list_words * 4);
  block(m_tile_ram, tile_ram_size);
  if (ar.loading()) m_video.scan_tile_ram();
  block(m_char_ram, char_ram_size);
  block(m_palette_ram, palette_words * 2);
  block(m_color_xlat_ram, color_xlat_words * 2);
  block(m_luma_ram, m_params.luma_bytes);
  block(m_texture[0], m_params.texture_words * 4);
  block(m_texture[1], m_params.texture_words * 4);
  block(m_framebuffer[0], framebuffer_words * 2);
  block(m_framebuffer[1], framebuffer_words * 2);
  block(m_backup_ram, backup_ram_size);
  block(m_wait_control, wait_control_size);
  block(m_comm_ram, comm_ram_size);

  if (m_params.reserved_state_byte) {
    u8 reserved = 0;
    ar.io_u8(reserved);
  }
  ar.io_u32(m_intreq);
  ar.io_u32(m_intena);
  for (Timer& t : m_timers) {
    ar.io_u32(t.count);
    ar.io_u32(t.period);
    ar.io_u64(t.start);
    ar.io_u8(t.active);
    u8 padding[7] = {};
    ar.io_bytes(padding, sizeof padding);
    ar.check_below(t.active, 2);
  }
  ar.io_u32(m_frame_control);
  ar.io_u8(m_parity_select);
  ar.io_u8(m_render_test);
  ar.io_u8(m_render_bit14);
  ar.io_u32(m_geo_upload);
  ar.io_u32(m_geo_upload_count);
  ar.io_u32(m_list_pointer);
  ar.io_u32(m_list_start);
  for (u8 Model2Board::*field : m_params.state_bytes)
    if (field) ar.io_u8(this->*field);
  ar.io_u64(m_master);
  ar.io_u64(m_frame_start);
  ar.io_u64(m_frames);
  ar.io_u32(m_pending_intena);
  ar.io_u64(m_intena_deadline);
  ar.io_u8(m_intena_pending);
  ar.io_u32(m_copro_credit);
  ar.io_bytes(m_input.bytes.data(), m_input.bytes.size());
  // After the fields above: the polygon counts of the last geometrizer pass,
  // which the geometrizer's own image leaves out but the program can read
  // on a frame the pass skips.
  ar.io_u32(m_pass_polygons);
  ar.io_u32(m_pass_polygons_4x3);

  if (ar.loading()) {
    // A gear index past the code table or a credit of a whole cycle or
    // more cannot come from a running board.
    ar.check_below(m_gear_index, 5);
    ar.check_below(m_copro_credit, m_params.copro_den);
    // Between frames the master cycle counter stands at the frame start plus
    // the last slice's overshoot; anything else could leave a frame that
    // never reaches its end.
    if (m_master < m_frame_start || m_master - m_frame_start >= frame_cycles) ar.fail();
    // What the state does not hold starts as after a reset.
    m_deadline_open = 0;
    m_catch_up_guard = 0;
    m_no_wait = 0;
    m_in_frame = 0;
    m_catch_up_cycles = 0;
    m_unmapped_reads.clear();
    m_unmapped_writes.clear();
    m_main_cpu_ns = m_copro_ns = m_sound_ns = 0;
  }
}

}  // namespace vrn::hw
