// Construction, init (regions, wiring, per-game settings) and the machine
// slots that are plain wiring.
#include "hw/model1/model1.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <unordered_map>

#include "app/log.h"

namespace vrn::hw {

namespace {

// The games' output levels (Q8, 256 = unity) by family.
const std::unordered_map<std::string_view, u32>& family_levels() {
  static const std::unordered_map<std::string_view, u32> levels = {
      {"vr", 162}, {"vf", 129}, {"swa", 165}, {"wingwar", 398}};
  return levels;
}

bool has_device(const rom::GameSpec& spec, std::string_view name) {
  return std::find(spec.devices.begin(), spec.devices.end(), name) != spec.devices.end();
}

}  // namespace

Model1::Model1() {
  m_v60.m_reset_pc = 0xFFFFFFF0;
  m_program_space.bus = this;
  m_program_space.mask = 0xFFFFFF;
  m_io_space_view.bus = &m_io_space;
  m_io_space_view.mask = 0xFFFFFF;
  m_v60.m_program = &m_program_space;
  m_v60.m_io = &m_io_space_view;
  m_serial.m_txrdy = m_serial.m_txempty = m_serial.m_dsr = 1;
  m_serial.m_expect_mode = 1;
}

Model1::~Model1() = default;

std::string Model1::family() const { return m_spec.parent.empty() ? m_spec.name : m_spec.parent; }

bool Model1::init(const rom::GameSpec& game, rom::RomSet roms) {
  m_spec = game;
  m_roms = std::move(roms);
  m_program_rom = m_roms.region("maincpu");
  if (m_program_rom.size() < program_rom_size) {
    if (log::level() <= log::error)
      log::write(log::error, "model1: the 'maincpu' region is missing or short");
    return false;
  }
  m_backup_ram.assign(backup_ram_size, 0xFF);
  m_work_ram.assign(work_ram_size, 0);
  m_list_ram.assign(list_ram_words, 0);
  m_tile_ram.assign(tile_ram_size, 0);
  m_char_ram.assign(char_ram_size, 0);
  m_palette_ram.assign(palette_words, 0);
  m_color_xlat_ram.assign(color_xlat_words, 0);

  // Instruction fetch reads these without the bus; each window stops 7
  // bytes short so that an 8-byte fetch stays inside.
  auto window = [](u32 base, u32 length, const u8* bytes) {
    return cpu::DirectWindow{base, length - 7, bytes};
  };
  m_v60.m_regions[0] = window(0xF80000, 0x80000, m_program_rom.data() + 0xF80000);
  m_v60.m_regions[1] = window(0x000000, 0x100000, m_program_rom.data());
  m_v60.m_regions[2] = window(0x200000, 0x100000, m_program_rom.data() + 0x200000);
  m_v60.m_regions[3] = window(0x500000, work_ram_size, m_work_ram.data());
  m_v60.m_acknowledge = &Model1::irq_acknowledge;
  m_v60.m_acknowledge_user = this;

  m_video.m_direct_color = true;
  m_video.attach(m_tile_ram, m_char_ram, m_palette_ram, m_color_xlat_ram);

  m_tgp.set_program(m_roms.region("tgp_copro"));
  m_tgp.set_tables(m_roms.region("copro_tables"));
  m_tgp.set_data_rom(m_roms.region("copro_data"));
  if (!m_roms.has_region("tgp_copro") && log::level() <= log::warn)
    log::write(log::warn, "model1: no TGP program ROM; the 3D will not run");
  // The V60's side of the FIFOs: an empty read runs the instruction again,
  // a full or empty FIFO holds the V60 until the TGP catches up.
  m_tgp.m_out_fifo.set_empty_read_callback([this] { m_v60.m_io_stall = 1; });
  m_tgp.m_out_fifo.set_reader_stall_callback([this] { m_v60.m_halted = 1; });
  // A word to read leaves a wait for room in the input FIFO standing.
  m_tgp.m_out_fifo.set_reader_wake_callback([this] { m_v60.m_halted = m_tgp.m_in_fifo.m_writer_waiting; });
  m_tgp.m_in_fifo.set_writer_stall_callback([this] { m_v60.m_halted = 1; });
  m_tgp.m_in_fifo.set_writer_wake_callback([this] { m_v60.m_halted = 0; });

  m_display_list.set_polygon_rom(m_roms.region("polygons"));

  m_uses_io2 = has_device(game, "model1io2");
  m_wingwar360 = game.name == "wingwar360";
  m_netmerc = game.name == "netmerc";
  const std::string fam = family();
  m_has_comm = fam == "vr" || fam == "wingwar";

  Model1ioBase& io = io_board();
  io.set_firmware(m_roms.region("ioboard"));
  io.set_shared_memory_callbacks([this](u16 address) { return m_shared_ram[address & 0x7FF]; },
                                 [this](u16 address, u8 value) { m_shared_ram[address & 0x7FF] = value; });
  for (int port = 0; port < 3; ++port) io.set_input_callback(port, [this, port] { return io_input(u32(port)); });
  io.set_lamp_callback([this](u8 value) { m_lamps = value; });
  for (u32 ch = 0; ch < InputBlock::analog_count; ++ch) io.m_analog[ch] = [this, ch] { return io_analog(ch); };
  // The drive board: the plain board's for games with one, the advanced
  // board's only for the R360 cabinet.
  if (m_uses_io2 ? m_wingwar360 : m_spec.drive_board) {
    io.set_drive_callbacks([this] { return io_drive_reply(); },
                           [this](u8 value) { io_drive_command(value); });
  }
  if (!m_roms.has_region("ioboard") && log::level() <= log::warn)
    log::write(log::warn, "model1: no 'ioboard' region; the program will see no inputs");

  m_sound.set_program(m_roms.region("m1audio:sndcpu"));
  m_sound.set_pcm_roms(m_roms.region("m1audio:pcm1"), m_roms.region("m1audio:pcm2"));
  if (m_roms.has_region("dsbz80:mpegcpu")) {
    m_sound.digital_board().set_program(m_roms.region("dsbz80:mpegcpu"));
    m_sound.digital_board().set_mpeg_rom(m_roms.region("dsbz80:mpeg"));
  }
  const auto level = family_levels().find(fam);
  if (level != family_levels().end()) {
    m_sound.set_volume(level->second);
    m_sound.digital_board().set_game_level(level->second);
  }

  // The sound link: each end's transmitter delivers into the other's
  // receiver (which drops bytes while it is disabled).
  m_serial.set_transmit_callback([this](u8 value) { m_sound.receive_serial(value); });
  m_sound.set_serial_out([this](u8 value) { m_serial.receive(value); });
  m_serial.set_status_callback([this] { update_serial_irq(); });

  if (log::level() <= log::info) log::write(log::info, "model1: %s", game.title.c_str());
  reset();
  return true;
}

u8 Model1::io_input(u32 port) const {
  if (port == 2 && m_uses_io2 && m_wingwar360) return m_r360_response;
  return port < InputBlock::digital_count ? m_input.bytes[InputBlock::digital + port] : 0xFF;
}

u8 Model1::io_analog(u32 channel) const {
  if (channel >= InputBlock::analog_count) return 0;
  if (m_uses_io2 && m_wingwar360 && channel == m_r360_channel) return 0;
  return m_input.bytes[InputBlock::analog + channel];
}

void Model1::io_drive_command(u8 value) {
  m_drive_board.push(value);
  if (m_uses_io2 && m_wingwar360) r360_command(value);
}

u8 Model1::io_drive_reply() const { return m_uses_io2 && m_wingwar360 ? m_r360_response : 0xFF; }

// The R360 cabinet answers its commands through the drive-board port.
void Model1::r360_command(u8 value) {
  switch (value) {
    case 0xAF:
      m_r360_response = u8(~m_input.bytes[InputBlock::analog + (m_r360_channel & 7)]);
      break;
    case 0xB9: case 0xBA: case 0xBE: case 0xBF: m_r360_response = 0xBF; break;
    case 0xBB: m_r360_response = 0xB9; break;
    case 0xBC: m_r360_response = 0xBA; break;
    case 0xBD: m_r360_response = 0xBB; break;
    default: break;
  }
}

void Model1::set_volume(u32 percent) {
  m_sound.digital_board().set_music_level(volume_from_percent(percent));
}

void Model1::compose_video() {
  if (m_palette_dirty) {
    m_video.update_pens();
    m_palette_dirty = false;
  }
  m_video.compose_software();
}

void Model1::report_unmapped() const {
  if (m_unmapped != 0 && log::level() <= log::info)
    log::write(log::info, "model1: %llu unmapped accesses", static_cast<unsigned long long>(m_unmapped));
}

CpuState Model1::cpu_state() const {
  // The status text composes the PSW from the separate flags, which the
  // core keeps; the machine's view of it is otherwise read-only.
  auto& core = const_cast<cpu::v60::Core&>(m_v60);
  CpuState state;
  state.registers = core.state_text();
  if (state.registers.size() > 511) state.registers.resize(511);
  state.fault = m_v60.m_fault_text;
  state.instructions = m_v60.m_instructions;
  state.halted = m_v60.m_halted != 0;
  state.faulted = m_v60.m_faulted != 0;
  return state;
}

}  // namespace vrn::hw
