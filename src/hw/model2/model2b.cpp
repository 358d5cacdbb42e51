// The 2B-CRX board's parameters, its SHARC's wiring and the board's
// per-game rules.
#include "hw/model2/model2b.h"

#include <bit>
#include <cstring>

#include "app/log.h"

namespace vrn::hw {

namespace {

bool is_set(const rom::GameSpec& game, const char* name) {
  return game.name == name || game.parent == name;
}

u32 load32(std::span<const u8> bytes, size_t at) {
  u32 v;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

void store32(std::span<u8> bytes, size_t at, u32 v) { std::memcpy(bytes.data() + at, &v, 4); }

// The backup RAM's "I/O TYPE" word and the signature of a RAM the game has
// set up itself.
constexpr size_t sgt24h_io_type = 10;

}  // namespace

const Model2Board::Params Model2B::board_params = {
    .tag = "model2b",
    .luma_bytes = luma_ram_size,
    .texture_words = texture_words,
    .textures = Textures::plain,
    .luma_base = 0x11400000,
    .luma_window = 0x20000,
    .luma_stride = 2,
    .serial_base = 0x9C0000,
    .serial_stride = 4,
    .serial_read32 = false,
    .timer_mask = 0xFFFFF,
    .timer_read_stores = true,
    .trace_ports = false,
    .upload_status = true,
    .brief_unmapped_report = true,
    .digital_sound = false,
    .copro_num = 32,
    .copro_den = 25,
    .copro_units = "cycles",
    .gear_code = false,
    .drive_answer = DriveAnswer::indy,
    .drive_nibbles = true,
    .light_gun = false,
    .state_bytes = {&Model2Board::m_eeprom_select, &Model2Board::m_gear_index,
                    &Model2Board::m_drive_command, &Model2Board::m_motion_command,
                    &Model2Board::m_palette_dirty},
};

Model2B::Model2B() : Model2CrxBoard(board_params) {}

Model2B::~Model2B() = default;

void Model2B::init_board() {
  m_sgt24h = is_set(m_game, "sgt24h") ? 1 : 0;
  m_program_bytes = m_roms.writable_region("maincpu");
  find_screen_edge_tests();
  // powsled's link program reads its ring data from another offset.
  m_comm.set_receive_offset(is_set(m_game, "powsled") ? 0x0180 : M2Comm::default_receive_offset);
  m_copro.set_data_rom(m_roms.region("copro_data"));
  m_copro.set_shared_ram(m_display_list);
}

void Model2B::find_screen_edge_tests() {
  // lda -248.0, rN; two words; a 0x58 operation on literal 0; lda +248.0
  // into the same register; two words; a 0x58 operation on literal 1.
  m_screen_edge_tests.clear();
  const std::span<const u8> p = m_program_bytes;
  for (size_t i = 0; i + 40 <= p.size(); i += 4) {
    const u32 w0 = load32(p, i);
    if ((w0 & 0xFF07FFFF) != 0x8C003000 || load32(p, i + 4) != 0xC3780000) continue;
    if (load32(p, i + 20) != w0 || load32(p, i + 24) != 0x43780000) continue;
    const u32 w16 = load32(p, i + 16), w36 = load32(p, i + 36);
    if ((w16 >> 24) != 0x58 || (w16 & 0xFF) != 0x80) continue;
    if ((w36 >> 24) != 0x58 || (w36 & 0xFF) != 0x81) continue;
    m_screen_edge_tests.push_back(u32(i));
  }
  if (!m_screen_edge_tests.empty() && log::level() <= log::info)
    log::write(log::info, "model2b: %zu screen-edge test(s) in the program",
               m_screen_edge_tests.size());
}

void Model2B::set_extra_width(u32 columns) {
  m_geo.set_extra_width(i32(columns));
  m_geo.set_stretch(true);
  const u32 half = CoproSharc::default_half_width + columns;
  m_copro.m_half_width = half;
  m_copro.patch_screen_width_tests();
  const u32 plus = std::bit_cast<u32>(float(half));
  for (u32 offset : m_screen_edge_tests) {
    store32(m_program_bytes, offset + 4, plus | 0x80000000u);
    store32(m_program_bytes, offset + 24, plus);
  }
  // The fast-forward's analyses of loops in the program may no longer hold.
  m_cpu.forget_loop_analyses();
}

bool Model2B::copro_port_write(u32 address, u32 value) {
  if (address < 0x8C0000 || address >= 0x8C1000) return false;
  m_copro.iop_write((address - 0x8C0000) / 4, value);
  return true;
}

void Model2B::install_board_io() {
  if (is_set(m_game, "powsled")) m_io.m_inputs[4] = [this] { return m_input.bytes[3]; };
  if (m_game.motion_base) {
    m_io.set_output_callback(4, [this](u8 v) { m_motion_command = v; });
    // The motion base acknowledges a command it knows with one bit low.
    m_io.m_inputs[3] = [this] {
      switch (m_motion_command) {
        case 0xE0: case 0x0E: return u8(0xFE);
        case 0xD0: case 0x0D: return u8(0xFD);
        case 0xB0: case 0x0B: return u8(0xFB);
        case 0x70: case 0x07: return u8(0xF7);
        default: return u8(0xFF);
      }
    };
  }
  if (m_sgt24h) {
    // The pedals read inverted until the game has set up its backup RAM
    // (the signature 0x85 0xAD and I/O type A).
    for (u32 ch = 0; ch < Io5649::channel_count; ++ch) {
      const u8 control = m_game.analog[ch].control;
      if (control != u8(rom::AnalogControl::accel) && control != u8(rom::AnalogControl::brake))
        continue;
      m_io.m_analog[ch] = [this, ch] {
        const u8 v = m_input.bytes[InputBlock::analog + ch];
        const std::vector<u8>& b = m_backup_ram;
        if (b.size() < 12) return v;
        if (b[0] == 0x85 && b[1] == 0xAD && b[10] == 0 && b[11] == 0) return v;
        const u8 inverted = u8(255 - v);
        return inverted == 0 ? u8(1) : inverted;
      };
    }
  }
}

void Model2B::after_backup_load() {
  if (!m_sgt24h || m_backup_ram.size() < 12) return;
  const u32 type = u32(m_backup_ram[sgt24h_io_type]) | u32(m_backup_ram[sgt24h_io_type + 1]) << 8;
  if (type <= 4) return;
  m_backup_ram[sgt24h_io_type] = 0x01;
  m_backup_ram[sgt24h_io_type + 1] = 0x00;
  if (log::level() <= log::info)
    log::write(log::info, "sgt24h: the I/O TYPE in the backup RAM was %04X, no type; set to A", type);
}

}  // namespace vrn::hw
