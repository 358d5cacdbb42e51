#pragma once
// The Model 1 system board: a V60 main CPU with two address spaces, the TGP
// geometry coprocessor, the display-list processor, the tile-layer video in
// direct-colour mode, one Z80 I/O board, the sound board behind an i8251
// link and, for the games that use it, the communication board.
//
// The machine is the V60's program-space bus; its I/O space is `IoSpace`.
// ROM and RAM are served by pointer (`map_direct`); both spaces share one
// register decoder (`slow_read`, `slow_write`).
#include <array>
#include <span>
#include <string>
#include <vector>

#include "base/types.h"
#include "cpu/bus.h"
#include "cpu/v60/v60.h"
#include "hw/comm/m1comm.h"
#include "hw/i8251.h"
#include "hw/model1/model1_display_list.h"
#include "hw/model1/model1io.h"
#include "hw/model1/model1io2.h"
#include "hw/model1/model1_tgp.h"
#include "hw/model2/model2_machine_base.h"
#include "hw/model2/model2_video.h"
#include "hw/model2/render_frame.h"
#include "hw/sound/m1_audio.h"
#include "rom/game_spec.h"
#include "rom/rom_set.h"

namespace vrn {
class Archive;
}

namespace vrn::hw {

class Model1 final : public cpu::Bus, public Model2MachineBase {
 public:
  // Timing, in V60 cycles (16 MHz).
  static constexpr u32 line_cycles = 656;
  static constexpr u32 lines_per_frame = 424;
  static constexpr u32 vblank_line = 384;
  static constexpr u32 frame_cycles = line_cycles * lines_per_frame;  // 278,144
  static constexpr u32 max_slice = 64;
  static constexpr u32 serial_byte_time = 8000;  // master units, 320 us
  static constexpr u32 sound_batch = 1024;       // master units
  static constexpr u32 catch_up_budget = 8192;   // TGP cycles
  static constexpr u32 catch_up_slice = 32;

  static constexpr u32 program_rom_size = 0x2000000;
  static constexpr u32 backup_ram_size = 0x10000;
  static constexpr u32 work_ram_size = 0x40000;
  static constexpr u32 list_ram_words = 0x10000;
  static constexpr u32 tile_ram_size = 0x10000;
  static constexpr u32 char_ram_size = 0x80000;
  static constexpr u32 palette_words = 0x2000;
  static constexpr u32 color_xlat_words = 0x6000;
  static constexpr u32 shared_ram_size = 2048;

  // Interrupt request bits.
  static constexpr u8 irq_timer = 1u << 0;
  static constexpr u8 irq_vblank = 1u << 1;
  static constexpr u8 irq_serial = 1u << 3;

  // The V60's I/O space: the register decoder, nothing else.
  class IoSpace final : public cpu::Bus {
   public:
    explicit IoSpace(Model1& machine) : m_machine(machine) {}
    u8 read8(u32 address) override;
    u16 read16(u32 address) override;
    u32 read32(u32 address) override;
    void write8(u32 address, u8 value) override;
    void write16(u32 address, u16 value) override;
    void write32(u32 address, u32 value) override;

   private:
    Model1& m_machine;
  };

  struct Timer {
    u16 period = 0;
    u16 latched = 0;
    u64 due = 0;  // 0: stopped
  };

  Model1();
  ~Model1() override;
  Model1(const Model1&) = delete;
  Model1& operator=(const Model1&) = delete;

  // --- model1.cpp: init, wiring and the machine slots ----------------------
  bool init(const rom::GameSpec& game, rom::RomSet roms) override;
  InputBlock* input_block() override { return &m_input; }
  const InputBlock* input_block() const override { return &m_input; }
  CommBoard* comm_board() override { return &m_comm; }
  const CommBoard* comm_board() const override { return &m_comm; }
  void set_nvram_dir(const std::string& dir) override { m_nvram_dir = dir; }
  CpuState cpu_state() const override;
  u64 master_cycles() const override { return m_cycles; }
  u64 frames_run() const override { return m_frames; }
  void set_log_unmapped(bool on) override { m_log_unmapped = on; }

  const RenderFrame& render_frame() const override { return m_frame; }
  u64 geometry_time_ns() const override { return m_geometry_ns; }
  void set_extra_width(u32 columns) override { m_extra_width = columns; }
  bool widescreen_shift_active() const override { return m_display_list.shift_active(); }
  const SkyPanorama* sky_panorama() const override { return nullptr; }
  bool has_overlay_polygons() const override { return !m_video.m_overlay_polygons.empty(); }
  void set_widescreen_patch(bool) override {}
  void set_volume(u32 percent) override;
  void set_brightness(i32) override {}
  std::span<const u8> tile_ram() const override { return m_video.m_tile_shadow; }
  std::span<const u8> char_ram() const override { return m_char_ram; }
  std::span<const u16> palette_ram() const override { return m_palette_ram; }
  std::span<const u16> color_xlat_ram() const override { return m_color_xlat_ram; }
  std::span<const u8> luma_ram() const override { return {}; }
  std::span<const u32> texture_ram(i32) const override { return {}; }
  std::span<const u32> display_list_ram() const override { return {}; }
  std::span<const u8> work_ram() const override { return m_work_ram; }
  u32 display_list_start() const override { return 0; }
  bool render_test_mode() const override { return false; }
  std::span<const u16> framebuffer(i32) const override { return {}; }
  bool palette_dirty() const override { return m_palette_dirty; }
  void clear_palette_dirty() override { m_palette_dirty = false; }
  u64 texture_generation() const override { return 1; }
  u64 pens_generation() const override { return m_pens_generation; }
  u64 tile_ram_generation() const override { return m_tile_ram_generation; }
  u64 char_ram_generation() const override { return m_char_ram_generation; }
  Model2Video& video() override { return m_video; }
  const Model2Video& video() const override { return m_video; }
  u64 video_compose_ns() const override { return m_video.m_compose_ns; }
  void compose_video() override;
  u32 intreq() const override { return m_irq_request; }
  u32 intena() const override { return u8(~m_irq_mask); }
  void report_unmapped() const override;
  void report_no_burst() const override {}

  // The fitted I/O board.
  Model1ioBase& io_board() { return m_uses_io2 ? static_cast<Model1ioBase&>(m_io2) : m_io; }
  // The I/O board's hooks, as init installs them.
  u8 io_input(u32 port) const;
  u8 io_analog(u32 channel) const;
  void io_drive_command(u8 value);
  u8 io_drive_reply() const;
  // The R360 platform's answer to a byte the program sent it.
  void r360_command(u8 value);

  // --- model1_bus.cpp: the two spaces --------------------------------------
  u8 read8(u32 address) override;
  u16 read16(u32 address) override;
  u32 read32(u32 address) override;
  void write8(u32 address, u8 value) override;
  void write16(u32 address, u16 value) override;
  void write32(u32 address, u32 value) override;
  // ROM and RAM by pointer; ROM only for reads. Null: a register or nothing.
  u8* map_direct(u32 address, bool for_write);
  void note_write(u32 address);
  u16 slow_read(u32 address, bool io_space);
  void slow_write(u32 address, u16 value, u16 mask);
  static u8 irq_acknowledge(void* user);
  // Raises a request bit unless it is masked.
  void request_irq(u8 bit);
  void update_irq_line() { m_v60.m_irq = m_irq_request != 0 ? 1 : 0; }
  void update_serial_irq();
  void tgp_catch_up();

  // --- model1_frame.cpp: reset and the frame loop ---------------------------
  void reset() override;
  void run_frame() override;

  // --- model1_state.cpp: NVRAM, EEPROM and save states -----------------------
  void load_nvram() override;
  bool save_nvram() override;
  bool save_state_data(std::vector<u8>& out) override;
  bool load_state_data(std::span<const u8> image) override;
  void serialize(Archive& ar);
  // CRC-16 (polynomial 0x1021, XMODEM form) of EEPROM bytes 10-127 taken
  // odd byte first in each word, as the "vr" games check it.
  static u16 eeprom_checksum(std::span<const u8, 128> bytes);
  static u16 crc16(std::span<const u8> bytes, u16 crc = 0);

  // Members, in construction order.
  cpu::v60::Core m_v60;
  IoSpace m_io_space{*this};
  cpu::v60::Space m_program_space;
  cpu::v60::Space m_io_space_view;
  Model1Tgp m_tgp;
  Model1DisplayList m_display_list;
  Model2Video m_video;
  Model1io m_io;
  Model1io2 m_io2;
  bool m_uses_io2 = false;
  std::array<u8, shared_ram_size> m_shared_ram{};
  M1Comm m_comm;
  bool m_has_comm = false;
  I8251 m_serial;
  M1Audio m_sound;
  rom::RomSet m_roms;
  rom::GameSpec m_spec;
  std::span<const u8> m_program_rom;
  u32 m_rom_bank = 0x1000000;
  std::vector<u8> m_backup_ram;
  std::vector<u8> m_work_ram;
  std::vector<u16> m_list_ram;
  std::vector<u8> m_tile_ram;
  std::vector<u8> m_char_ram;
  std::vector<u16> m_palette_ram;
  std::vector<u16> m_color_xlat_ram;
  std::array<u16, 2> m_list_control{};
  bool m_wingwar360 = false;
  u8 m_r360_response = 0xFF;
  u32 m_r360_channel = 2;
  bool m_netmerc = false;
  u8 m_irq_request = 0;
  u8 m_irq_mask = 0xFF;
  u8 m_irq_level = 0;
  u16 m_reg_e00006 = 0;
  std::array<Timer, 2> m_timers{};
  u32 m_fifo_read_latch = 0;
  u32 m_fifo_write_latch = 0;
  u64 m_cycles = 0;
  u64 m_frame_start = 0;
  u64 m_frames = 0;
  bool m_in_frame = false;
  u64 m_tgp_remainder = 0;
  u64 m_unit_remainder = 0;
  u32 m_sound_units = 0;
  bool m_catching_up = false;
  bool m_palette_dirty = true;
  u64 m_pens_generation = 1;
  u64 m_tile_ram_generation = 1;
  u64 m_char_ram_generation = 1;
  u64 m_geometry_ns = 0;
  u32 m_extra_width = 0;
  InputBlock m_input;
  RenderFrame m_frame;
  RenderFrame m_overlay_frame;
  bool m_log_unmapped = false;
  u64 m_unmapped = 0;
  std::string m_nvram_dir;

 private:
  u16 register_read(u32 address, bool io_space);
  void unmapped_read(u32 address);
  void unmapped_write(u32 address, u16 value);
  u16 timer_read(u32 index);
  void run_line(u64 target);
  void vblank();
  void run_display_list();
  std::string family() const;
};

}  // namespace vrn::hw
