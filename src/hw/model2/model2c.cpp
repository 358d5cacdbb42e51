// The 2C-CRX board's parameters and its TGPx4's wiring.
#include "hw/model2/model2c.h"

namespace vrn::hw {

// Four coprocessor instructions run for every five master cycles: 20 / 25. The luminance window
// spans 0x10000 addresses at stride 2, so it covers 0x8000 of the 0x10000 bytes. In state_bytes
// the light-gun select takes the slot that the 2B board gives to the motion command.
const Model2Board::Params Model2C::board_params = {
    .tag = "model2c",
    .luma_bytes = luma_ram_size,
    .texture_words = texture_words,
    .textures = Textures::plain,
    .luma_base = 0x11400000,
    .luma_window = 0x10000,
    .luma_stride = 2,
    .serial_base = 0x1C80000,
    .serial_stride = 2,
    .serial_read32 = true,
    .timer_mask = 0xFFFFF,
    .timer_read_stores = false,
    .trace_ports = false,
    .upload_status = true,
    .brief_unmapped_report = true,
    .digital_sound = true,
    .copro_num = 20,
    .copro_den = 25,
    .copro_units = "instructions",
    .gear_code = false,
    .drive_answer = DriveAnswer::indy,
    .drive_nibbles = true,
    .light_gun = true,
    .state_bytes = {&Model2Board::m_eeprom_select, &Model2Board::m_gear_index,
                    &Model2Board::m_drive_command, &Model2Board::m_gun_select,
                    &Model2Board::m_palette_dirty},
};

Model2C::Model2C() : Model2CrxBoard(board_params) {}

Model2C::~Model2C() = default;

void Model2C::init_board() {
  // No table ROM on this board; the program memory is the game's to upload.
  m_copro.set_data_rom(m_roms.region("copro_data"));
  // The display list serves as the TGPx4's data RAM, so the list must have its storage before this
  // call.
  m_copro.set_data_ram(m_display_list);
}

void Model2C::set_extra_width(u32 columns) {
  // The width is kept in the board as well as handed to the geometrizer.
  m_extra_width = i32(columns);
  m_geo.set_extra_width(i32(columns));
  m_geo.set_stretch(m_game.side_fill != rom::SideFill::pillarbox);
}

}  // namespace vrn::hw
