// Construction, init with the ROM regions, the wiring between the chips, the
// 315-5649 port wiring and the machine slots.
#include "hw/model2/model2_board.h"

#include <algorithm>
#include <bit>

#include "app/log.h"
#include "hw/steering_input.h"
#include "rom/board_kind.h"

namespace vrn::hw {

namespace {

// A direct fetch window over a block: its byte count minus 3, capped, and
// nothing when the block is shorter than one word.
cpu::DirectWindow fetch_window(u32 base, std::span<const u8> bytes, u32 cap) {
  if (bytes.size() < 4) return {base, 0, bytes.data()};
  return {base, u32(std::min<size_t>(bytes.size() - 3, cap)), bytes.data()};
}

}  // namespace

Model2Board::Model2Board(const Params& params) : m_params(params), m_cpu(*this) {
  m_comm.set_transport(nullptr);
}

Model2Board::~Model2Board() = default;

bool Model2Board::init(const rom::GameSpec& game, rom::RomSet roms) {
  m_game = game;
  m_roms = std::move(roms);
  m_texture_wait = std::min(m_game.texture_wait, max_texture_wait);

  m_main_program = m_roms.region("maincpu");
  m_main_data = m_roms.region("main_data");
  if (m_main_program.empty()) {
    if (log::level() <= log::error)
      log::write(log::error, "%s: the 'maincpu' region is missing", m_params.tag);
    return false;
  }

  m_work_ram.assign(work_ram_size, 0);
  m_low_ram.assign(m_params.low_ram_bytes, 0);
  m_display_list.assign(display_list_words, 0);
  m_tile_ram.assign(tile_ram_size, 0);
  m_char_ram.assign(char_ram_size, 0);
  m_palette_ram.assign(palette_words, 0);
  m_color_xlat_ram.assign(color_xlat_words, 0);
  m_luma_ram.assign(m_params.luma_bytes, 0);
  for (auto& sheet : m_texture) sheet.assign(m_params.texture_words, 0);
  for (auto& bank : m_framebuffer) bank.assign(framebuffer_words, 0);
  m_backup_ram.assign(backup_ram_size, 0xFF);
  m_wait_control.assign(wait_control_size, 0);
  m_comm_ram.assign(comm_ram_size, 0);

  m_cpu.m_windows[0] = fetch_window(0, m_main_program, 0x200000);
  m_cpu.m_windows[1] = fetch_window(0x500000, m_work_ram, 0x100000);

  m_video.attach(m_tile_ram, m_char_ram, m_palette_ram, m_color_xlat_ram);

  m_comm.set_comm_ram(m_comm_ram);

  init_board();

  const std::span<const u8> polygons = m_roms.region("polygons");
  m_geo.set_polygon_rom(polygons);
  m_geo.set_param_rom(m_roms.region("textures"));
  m_geo.set_list_ram(m_display_list);

  init_sound();
  m_uart.set_status_callback([this] {
    if (serial_condition() && (m_intena & irq_serial)) {
      m_intreq |= irq_serial;
      update_irq_lines();
    }
  });

  // The coprocessor's FIFOs, main-CPU side: an empty output FIFO makes the
  // load run again later, and both FIFOs hold the i960 while they cannot
  // serve it.
  CoproFifo& out = copro_output();
  CoproFifo& in = copro_input();
  out.set_empty_read_callback([this] {
    m_cpu.m_ip = m_cpu.m_pip;
    m_cpu.m_retry = 1;
  });
  out.set_reader_stall_callback([this] { m_cpu.m_waiting = 1; });
  out.set_reader_wake_callback([this] { m_cpu.m_waiting = 0; });
  in.set_writer_stall_callback([this] { m_cpu.m_waiting = 1; });
  in.set_writer_wake_callback([this] { m_cpu.m_waiting = 0; });

  if (log::level() <= log::info)
    log::write(log::info, "%s: %s board, %s", m_params.tag, rom::board_name(m_game.board),
               m_game.title.c_str());
  reset();
  return true;
}

void Model2CrxBoard::init_sound() {
  m_sound.m_program = m_roms.region("audiocpu");
  m_sound.m_samples_rom = m_roms.region("samples");
  if (m_params.digital_sound) {
    // A digital board whose program the set lacks takes no part.
    m_sound.m_dsb1.set_program(m_roms.region("dsbz80:mpegcpu"));
    m_sound.m_dsb1.set_mpeg_rom(m_roms.region("dsbz80:mpeg"));
    m_sound.m_dsb2.set_program(m_roms.region("dsb2:mpegcpu"));
    m_sound.m_dsb2.set_mpeg_rom(m_roms.region("dsb2:mpeg"));
  }
  m_sound.apply_game_levels(m_game.name);
  m_sound.apply_game_dsp_quirk(m_game.name);

  // The serial link to the sound board, both ways.
  m_uart.set_transmit_callback([this](u8 byte) { m_sound.write_midi(byte); });
  m_sound.set_midi_out([this](u8 byte) { m_uart.receive(byte); });
}

void Model2CrxBoard::install_io_callbacks() {
  // Port 0: EEPROM lines and the input select. The select and DI are
  // latched before chip select; the clock edge comes last.
  m_io.set_output_callback(0, [this](u8 v) {
    m_eeprom_select = v & 0x01;
    m_eeprom.set_di((v >> 5) & 1);
    m_eeprom.set_cs((v >> 6) & 1);
    m_eeprom.set_clock((v >> 7) & 1);
  });
  m_io.m_inputs[1] = [this] {
    u8 v = m_input.bytes[0];
    if (m_eeprom_select) v = u8((v & 0x0F) | (m_eeprom.do_line() ? 0xF0 : 0xD0));
    return v;
  };
  m_io.m_inputs[2] = [this] { return m_input.bytes[1]; };
  if (m_params.gear_code && m_game.gearbox) {
    m_io.m_inputs[2] = [this] { return gear_port(); };
  }
  m_io.m_inputs[3] = [this] { return m_input.bytes[2]; };
  m_io.m_inputs[4] = nullptr;
  m_io.set_output_callback(5, [this](u8 v) { m_lamps = v; });
  m_io.m_inputs[6] = [this] { return m_input.bytes[4]; };
  for (u32 ch = 0; ch < Io5649::channel_count; ++ch) {
    if (m_game.analog[ch].control == 0) {
      m_io.m_analog[ch] = nullptr;
    } else {
      m_io.m_analog[ch] = [this, ch] { return m_input.bytes[InputBlock::analog + ch]; };
    }
  }
  m_io.set_output_callback(4, nullptr);
  if (m_game.drive_board) {
    m_io.set_output_callback(4, [this](u8 v) {
      m_drive_command = v;
      if (m_params.drive_nibbles) {
        m_drive_copy = v;
        if ((v >> 4) == 0x9) m_drive_data = u8((m_drive_data & 0x0F) | (v << 4));
        if ((v >> 4) == 0xC) m_drive_data = u8((m_drive_data & 0xF0) | (v & 0x0F));
      }
      m_drive_board.push(v);
    });
    if (m_params.drive_answer == DriveAnswer::rally &&
        m_game.drive_protocol == rom::DriveProtocol::rally) {
      // The drive board answers the last command on the player-2 port.
      m_io.m_inputs[3] = [this] {
        switch (m_drive_command) {
          case 1: return steering();
          case 2:
          case 3: return u8(0xFF);
          default: return m_drive_command;
        }
      };
    } else if (m_params.drive_answer == DriveAnswer::indy &&
               m_game.drive_protocol == rom::DriveProtocol::indy) {
      m_drive_copy = 0x00;
      m_drive_data = 0x80;
      m_io.m_inputs[3] = [this] { return indy_drive_answer(); };
    }
  }
  if (m_params.light_gun && m_game.has_lightgun) {
    m_io.set_port12_10_callbacks([this] { return gun_data(); }, [this](u8 v) { m_gun_select = v; });
  } else {
    m_io.set_port12_10_callbacks(nullptr, nullptr);
  }
  install_board_io();
}

u8 Model2Board::gear_port() {
  // The lowest selected position wins; no selection keeps the gear.
  static constexpr u8 codes[5] = {0, 2, 1, 6, 5};
  const u8 gear = m_input.bytes[InputBlock::gear] & 0x1F;
  if (gear) m_gear_index = u8(std::countr_zero(unsigned(gear)));
  return u8((m_input.bytes[1] & 0x8F) | (codes[m_gear_index % 5] << 4));
}

u8 Model2Board::steering() const {
  std::array<u8, 8> controls{};
  for (u32 ch = 0; ch < 8; ++ch) controls[ch] = m_game.analog[ch].control;
  return steering_input(*this, controls);
}

u8 Model2CrxBoard::indy_drive_answer() const {
  switch (m_drive_copy) {
    case 0x80:
    case 0x83: return steering();
    case 0x81:
    case 0x82: return 0xFF;
    // An unset data byte reads as the centre.
    case 0x84: return m_drive_data == 0xFF ? 0x80 : m_drive_data;
    default: return m_drive_copy;
  }
}

rom::GunAxis widen_gun_range(const rom::GunAxis& axis, u32 columns) {
  const u32 span = axis.max > axis.min ? u32(axis.max - axis.min) : 0;
  const u32 d = u32((u64(span) * columns + 248) / 496);
  rom::GunAxis out = axis;
  out.min = d < axis.min ? u16(axis.min - d) : 0;
  out.max = u16(std::min<u64>(u64(axis.max) + d, 1023));
  return out;
}

u8 Model2CrxBoard::gun_data() const {
  // Byte pairs: player 1 Y, player 1 X, player 2 Y, player 2 X.
  if (m_gun_select < 8) {
    static constexpr u32 words[4] = {1, 0, 3, 2};  // gun-word index of each pair
    const u16 w = m_input.gun_word(words[m_gun_select / 2]);
    return u8((m_gun_select & 1) ? w >> 8 : w);
  }
  // A gun is on screen strictly inside its calibrated box, widened in x by
  // the widescreen margin.
  const u32 columns = u32(std::max(m_extra_width, 0));
  auto on_screen = [&](u32 player) {
    const rom::GunAxis ax = widen_gun_range(m_game.lightgun[player * 2 + 1], columns);  // p1x / p2x
    const rom::GunAxis& ay = m_game.lightgun[player * 2];                               // p1y / p2y
    const i64 x = m_input.gun_word(player * 2), y = m_input.gun_word(player * 2 + 1);
    return ax.min < x && x < ax.max && ay.min < y && y < ay.max;
  };
  u8 v = 0xFC;
  if (!on_screen(0)) v |= 1;
  if (!on_screen(1)) v |= 2;
  return v;
}

CpuState Model2Board::cpu_state() const {
  CpuState s;
  s.registers = m_cpu.state_text();
  s.fault = m_cpu.m_fault_text;
  s.instructions = m_cpu.m_instruction_count;
  s.halted = m_cpu.m_waiting != 0;
  s.faulted = m_cpu.m_faulted != 0;
  return s;
}

void Model2Board::set_extra_width(u32 columns) {
  m_extra_width = i32(columns);
  m_geo.set_extra_width(i32(columns));
  m_geo.set_stretch(true);
}

void Model2CrxBoard::set_volume(u32 percent) {
  const u32 level = volume_from_percent(percent);
  m_sound.m_dsb1.set_music_level(level);
  m_sound.m_dsb2.set_music_level(level);
}

void Model2Board::set_brightness(i32 value) {
  if (u32(value) == m_video.m_brightness) return;
  m_video.set_brightness(u32(value));
  ++m_pens_generation;
  m_palette_dirty = 1;
}

}  // namespace vrn::hw
