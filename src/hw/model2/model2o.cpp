// The base Model 2 board's parameters and its own parts: the Z80 I/O boards
// and their shared RAM, the Model 1 sound board and the per-game levels.
#include "hw/model2/model2o.h"

#include <algorithm>
#include <map>
#include <string>

#include "app/log.h"
#include "hw/steering_input.h"
#include "state/archive.h"

namespace vrn::hw {

namespace {

// The window is the 0x800 shared bytes at two addresses each: 0x1C00000 + 0x1000.
constexpr u32 io_window_end = 0x1C01000;

// The game's output level, Q8; the sets not named keep unity.
u32 game_sound_level(const std::string& set) {
  // Built once, on the first call, and only read afterwards.
  static const std::map<std::string, u32> levels = [] {
    std::map<std::string, u32> m;
    for (const char* name : {"daytona", "daytona93", "daytonam", "daytonas", "daytonase",
                             "daytonat", "daytonata", "daytonagtx"})
      m[name] = 117;
    m["desert"] = 111;
    m["vcop"] = 181;
    m["vcopa"] = 181;
    return m;
  }();
  const auto it = levels.find(set);
  // The lookup takes the set's own name and never its parent's, so a clone missing from the table
  // plays at 256, which is 1.0 in Q8. Daytona's 117 is about 0.46 and Virtua Cop's 181 about 0.71.
  return it == levels.end() ? 256 : it->second;
}

}  // namespace

// The coprocessor gets two cycles for every three of the master clock. Luminance entries lie four
// addresses apart, so the 0x20000 window holds 0x8000 of them. The two null entries in state_bytes
// fill slots for which this board has no byte to name.
const Model2Board::Params Model2Original::board_params = {
    .tag = "model2o",
    .luma_bytes = Model2::luma_ram_size,
    .texture_words = Model2::texture_words,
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
    // The 315-5649's wiring, which this board does not have.
    .gear_code = false,
    .drive_answer = DriveAnswer::rally,
    .drive_nibbles = false,
    .light_gun = false,
    .state_bytes = {&Model2Board::m_drive_command, &Model2Board::m_gear_index,
                    &Model2Board::m_palette_dirty, nullptr, nullptr},
    .low_ram_bytes = low_ram_bytes,
    .rom_mirror = true,
    .reserved_state_byte = true,
};

Model2Original::Model2Original() : Model2TgpBoard<Model2Board>(board_params) {}

Model2Original::~Model2Original() = default;

void Model2Original::init_board() {
  Model2TgpBoard<Model2Board>::init_board();
  m_program_bytes = m_roms.writable_region("maincpu");
  // The patch and panorama state starts afresh on each init, and the call hook is dropped, so
  // nothing found in an earlier program is applied to this one.
  m_patch_applied = 0;
  m_patch_offset = 0;
  m_cpu.m_call_hook = {};
  m_search_done = 0;
  m_panorama = SkyPanorama{};

  const std::span<const u8> firmware = m_roms.region("ioboard");
  // Missing firmware is only reported; init goes on and the rest of the board is still set up.
  if (firmware.empty() && log::level() <= log::warn)
    log::write(log::warn,
               "model2o: no 'ioboard' region; the I/O board has no firmware and the program will "
               "see no inputs");
  // This choice is made here once. Running, saving, the EEPROM and the boot-test report all follow
  // m_advanced, so the board wired below must be the one it selects.
  m_advanced = std::find(m_game.devices.begin(), m_game.devices.end(), "model1io2") !=
                       m_game.devices.end()
                   ? 1
                   : 0;
  if (m_advanced) {
    m_io2.set_firmware(firmware);
    wire_advanced_io_board();
    // Writes the gun calibration too.
    set_extra_width(0);
    if (!m_game.has_lightgun && log::level() <= log::warn)
      log::write(log::warn,
                 "model2o: %s fits the advanced I/O board but declares no lightgun calibration; "
                 "its guns will read as pointed off screen",
                 m_game.name.c_str());
  } else {
    m_io1.set_firmware(firmware);
    install_standard_io_callbacks();
  }
}

void Model2Original::install_standard_io_callbacks() {
  // The Z80's address is masked to the 2 KB, so 0x0800 reaches byte 0 again. It is the same array
  // that io_read and io_write give the main CPU.
  m_io1.set_shared_memory_callbacks([this](u16 a) { return m_io_ram[a & 0x7FF]; },
                                    [this](u16 a, u8 v) { m_io_ram[a & 0x7FF] = v; });
  m_io1.set_input_callback(0, [this] { return m_input.bytes[0]; });
  // With a gearbox, input 1 comes from gear_port() instead of straight from the input block.
  if (m_game.gearbox) {
    m_io1.set_input_callback(1, [this] { return gear_port(); });
  } else {
    m_io1.set_input_callback(1, [this] { return m_input.bytes[1]; });
  }
  for (u32 ch = 0; ch < 8; ++ch) {
    // Channels 0 to 2 read the input block at the moment of conversion; 3 to 7 have no source.
    if (ch < 3) {
      m_io1.m_analog[ch] = [this, ch] { return m_input.bytes[InputBlock::analog + ch]; };
    } else {
      m_io1.m_analog[ch] = nullptr;
    }
  }
  m_io1.set_lamp_callback([this](u8 v) { m_lamps = v; });
  if (m_game.drive_board) {
    m_io1.set_drive_callbacks([this] { return m_drive_command; },
                              [this](u8 v) {
                                // The last command is kept for drive_answer, which replies from
                                // it, while the queue receives every command in order.
                                m_drive_command = v;
                                m_drive_board.push(v);
                              });
    m_io1.set_input_callback(2, [this] { return drive_answer(); });
  } else {
    // Cleared explicitly, so a game without a drive board keeps no wiring from a previous init.
    m_io1.set_drive_callbacks(nullptr, nullptr);
    m_io1.set_input_callback(2, nullptr);
  }
}

u8 Model2Original::drive_answer() const {
  // The answer depends only on the last command: 0x80 and 0x83 return the wheel position, 0x81 and
  // 0x82 return 0xFF, and others are echoed, so 0x20 reads back as 0x20.
  switch (m_drive_command) {
    case 0x80:
    case 0x83: return steering();
    case 0x81:
    case 0x82: return 0xFF;
    default: return m_drive_command;
  }
}

void Model2Original::wire_advanced_io_board() {
  m_io2.set_shared_memory_callbacks([this](u16 a) { return m_io_ram[a & 0x7FF]; },
                                    [this](u16 a, u8 v) { m_io_ram[a & 0x7FF] = v; });
  for (int n = 0; n < 3; ++n) m_io2.set_input_callback(n, [this, n] { return m_input.bytes[size_t(n)]; });
  m_io2.set_lamp_callback([this](u8 v) { m_lamps = v; });
  // Coordinates 0-3: player 1 Y and X, player 2 Y and X; the block keeps
  // them as player 1 X, Y, player 2 X, Y.
  static constexpr u32 words[4] = {1, 0, 3, 2};
  // Coordinate 0, player 1's Y, fetches word 1 of the block; coordinate 3, player 2's X, fetches
  // word 2.
  for (int n = 0; n < 4; ++n)
    m_io2.set_gun_callback(n, [this, n] { return m_input.gun_word(words[n]); });
  // The advanced board has no analogue inputs or drive link here, so those hooks are left empty.
  for (auto& analog : m_io2.m_analog) analog = nullptr;
  m_io2.m_drive_reply = nullptr;
  m_io2.m_drive_command = nullptr;
}

void Model2Original::write_gun_ranges() {
  // A negative width is clamped first; converted directly to unsigned, -1 would become 0xFFFFFFFF
  // columns.
  const u32 columns = u32(std::max(m_extra_width, 0));
  for (u32 k = 0; k < 4; ++k) {
    // The X coordinates (1 and 3) reach into the wide picture's sides.
    const rom::GunAxis axis = (k & 1) ? widen_gun_range(m_game.lightgun[k], columns) : m_game.lightgun[k];
    // Ranges are always derived from the game's own calibration, not from the previous result, so
    // repeated width changes do not add up.
    m_io2.m_gun_ranges[k] = {axis.min, axis.max};
  }
}

void Model2Original::init_sound() {
  m_audio.set_program(m_roms.region("m1audio:sndcpu"));
  m_audio.set_pcm_roms(m_roms.region("m1audio:pcm1"), m_roms.region("m1audio:pcm2"));
  const u32 level = game_sound_level(m_game.name);
  // The same per-game level goes to the Model 1 board and to its digital board. set_volume later
  // changes only the digital board's music level and leaves this one alone.
  m_audio.set_volume(level);
  m_audio.digital_board().set_game_level(level);
  // The serial link to the sound board, both ways.
  m_uart.set_transmit_callback([this](u8 byte) { m_audio.receive_serial(byte); });
  // Both callbacks capture this, so the board must stay at the same address while they are
  // installed.
  m_audio.set_serial_out([this](u8 byte) { m_uart.receive(byte); });
  if (!m_audio.has_program() && log::level() <= log::warn)
    log::write(log::warn, "model2o: this set declares no M1 audio ROMs; there will be no sound");
}

void Model2Original::set_volume(u32 percent) {
  m_audio.digital_board().set_music_level(volume_from_percent(percent));
}

void Model2Original::reset_io() {
  // Both I/O boards are reset, including the one not in use, and the main CPU sees the shared RAM
  // as zeros until something writes it.
  std::fill(m_io_ram.begin(), m_io_ram.end(), u8(0));
  m_io1.reset();
  m_io2.reset();
}

void Model2Original::run_io(u32 cycles) {
  if (m_advanced) {
    m_io2.run(cycles);
  } else {
    m_io1.run(cycles);
  }
}

// The shared RAM: byte i in the low lane of the 16-bit word at 2i; a 32-bit
// access takes bytes i and i + 1, wrapping at the end.
bool Model2Original::io_read(u32 a, u32 width, u32& value) {
  // Only the end is tested, so the caller must pass addresses from 0x1C00000 up. On false, value
  // is left untouched.
  if (a >= io_window_end) return false;
  // Dropping the lowest bit turns a bus address into a byte index: 0x1C00006 gives 3.
  const u32 i = (a >> 1) & 0x7FF;
  if (width == 4) {
    // A read at 0x1C00FFE has index 0x7FF and takes its upper half from byte 0.
    value = u32(m_io_ram[i]) | u32(m_io_ram[(i + 1) & 0x7FF]) << 16;
  } else {
    // An odd address is the high lane, which has no RAM behind it and reads as all ones; at an
    // even address the byte is zero-extended.
    value = (a & 1) ? 0xFFFFFFFF : m_io_ram[i];
  }
  return true;
}

bool Model2Original::io_write(u32 a, u32 value, u32 width) {
  if (a >= io_window_end) return false;
  const u32 i = (a >> 1) & 0x7FF;
  if (width == 4) {
    m_io_ram[i] = u8(value);
    m_io_ram[(i + 1) & 0x7FF] = u8(value >> 16);
  } else if (!(a & 1)) {
    // Only the low eight bits are stored. A write to an odd address changes nothing yet still
    // returns true, so the access counts as handled.
    m_io_ram[i] = u8(value);
  }
  return true;
}

void Model2Original::serialize_devices(Archive& ar, StatePoint point) {
  // The order of the saved data is fixed: the I/O board, then the shared RAM, and the sound board
  // at its later point. m_advanced is not saved here, so a state must be loaded with the same
  // board chosen as when it was saved.
  switch (point) {
    case StatePoint::after_copro: return;
    case StatePoint::after_geometrizer:
      if (m_advanced) {
        m_io2.serialize(ar);
      } else {
        m_io1.serialize(ar);
      }
      ar.io_bytes(m_io_ram.data(), m_io_ram.size());
      return;
    case StatePoint::after_serial: m_audio.serialize(ar); return;
  }
}

Model2Original::IoBoardInfo Model2Original::io_board_info() const {
  IoBoardInfo info;
  // The cast gives both arms of the conditional one type, the common base, since the two boards
  // are different classes.
  const Model1ioBase& board = m_advanced ? static_cast<const Model1ioBase&>(m_io2) : m_io1;
  info.name = m_advanced ? "Model 1 I/O (advanced)" : "Model 1 I/O";
  info.firmware = board.has_firmware();
  const cpu::z80::Registers r = board.cpu().registers();
  info.pc = r.pc;
  info.sp = r.sp;
  info.halted = board.cpu().halted();
  info.instructions = board.cpu().instruction_count();
  info.cycles = board.cpu().total_cycles();
  const Model1ioBase::Counters& c = board.counters();
  info.shared_reads = c.shared_reads;
  info.shared_writes = c.shared_writes;
  info.conversions = c.adc_conversions;
  info.output_latches = c.lamp_writes;
  info.unmapped_reads = c.unmapped_reads;
  info.unmapped_writes = c.unmapped_writes;
  // Counters belonging to the other board keep their default of zero, so port_accesses reads 0 for
  // the advanced one.
  if (m_advanced) {
    info.gun_writes = c.gun_writes;
    info.gun_reads = c.gun_reads;
    info.timer_interrupts = c.ctc_interrupts;
  } else {
    info.port_accesses = c.port_reads + c.port_writes;
  }
  return info;
}

}  // namespace vrn::hw
