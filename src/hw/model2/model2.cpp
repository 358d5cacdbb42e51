// The 2A-CRX board's parameters and its TGP coprocessor's wiring.
#include "hw/model2/model2.h"

#include "app/log.h"
#include "state/archive.h"

namespace vrn::hw {

// Several flags only permit a feature, and the port wiring also asks the game: gear_code needs a
// gearbox, light_gun a light gun, and the rally answer a drive board with the rally protocol.
// Otherwise ports 2 and 3 return plain input bytes.
const Model2Board::Params Model2::board_params = {
    .tag = "model2",
    .luma_bytes = luma_ram_size,
    .texture_words = texture_words,
    .textures = Textures::texel_writes,
    .luma_base = 0x12800000,
    .luma_window = 0x20000,
    .luma_stride = 4,
    .serial_base = 0x1C80000,
    .serial_stride = 2,
    .serial_read32 = true,
    .timer_mask = 0xFFFFFFFF,
    .timer_read_stores = true,
    .trace_ports = true,
    .upload_status = false,
    .brief_unmapped_report = false,
    .digital_sound = false,
    .copro_num = 2,
    .copro_den = 3,
    .copro_units = "cycles",
    .gear_code = true,
    .drive_answer = DriveAnswer::rally,
    .drive_nibbles = false,
    .light_gun = true,
    .state_bytes = {&Model2Board::m_eeprom_select, &Model2Board::m_gun_select,
                    &Model2Board::m_gear_index, &Model2Board::m_drive_command,
                    &Model2Board::m_palette_dirty},
};

Model2::Model2() : Model2TgpBoard<Model2CrxBoard>(board_params) {}

Model2::~Model2() = default;

// Called from Model2Board::init once the display list has its size, and before the reset there. A
// missing or short table ROM only warns, so init goes on.
template <typename Board>
void Model2TgpBoard<Board>::init_board() {
  // The base class depends on Board, so its members are found only through this->.
  const std::span<const u8> tables = this->m_roms.region("copro_tgp_tables");
  m_copro.set_table_rom(tables);
  m_copro.set_data_rom(this->m_roms.region("copro_data"));
  m_copro.set_external_buffer(this->m_display_list);
  if (tables.size() < 4) {
    if (log::level() <= log::warn)
      log::write(log::warn, "copro: no mathematical table ROM; every trigonometric result will be zero");
  } else if (tables.size() < CoproTgp::table_words * 4) {
    if (log::level() <= log::warn)
      log::write(log::warn,
                 "copro: the table ROM holds %zu of the expected 65536 words; results above that "
                 "will be zero",
                 size_t(m_copro.table_rom_words()));
  }
}

template <typename Board>
u32 Model2TgpBoard<Board>::copro_run(u32 budget) {
  cpu::mb86233::Core& dsp = m_copro.m_core;
  dsp.m_remaining = i32(budget);
  dsp.run();
  // The core counts m_remaining down, so the difference is the cycles used: a budget of 100 with
  // -3 left returns 103.
  const i32 used = i32(budget) - dsp.m_remaining;
  if (used <= 0) return 0;
  dsp.m_total_cycles += u64(used);
  return u32(used);
}

template <typename Board>
void Model2TgpBoard<Board>::copro_data_write(u32 value) {
  // During an upload the words go to upload_word instead of the input FIFO; copro_command pushes
  // to the FIFO in either case.
  if (m_copro.uploading()) {
    m_copro.upload_word(value);
  } else {
    m_copro.m_in_fifo.push(value);
  }
}

template <typename Board>
void Model2TgpBoard<Board>::serialize_copro(Archive& ar) { m_copro.serialize(ar); }

// The bodies live here and the header declares these instances extern, so another base board needs
// a line in both places to link.
template class Model2TgpBoard<Model2Board>;
template class Model2TgpBoard<Model2CrxBoard>;

}  // namespace vrn::hw
