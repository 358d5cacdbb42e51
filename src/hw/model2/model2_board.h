#pragma once
// What the Model 2 boards with an i960 main CPU share: the main CPU at the
// 25 MHz master clock, the geometrizer, the tile-layer video, the sound
// board behind an i8251 serial link, the communication board, and one
// geometry coprocessor fed through a pair of FIFOs. The 2A-CRX, 2B-CRX and
// 2C-CRX boards also share the SCSP sound board and a 315-5649 I/O
// controller with a 93C46 EEPROM; the base board puts a Z80 I/O board and
// the Model 1 sound board in their place through the per-board parts below.
//
// The machine is its i960's bus. Plain memory is served straight from the
// blocks below through a span lookup; everything else goes to the slow read
// and write paths that hold the board's registers and ports. Accesses nobody
// serves are counted per 1 MB region and, on request, logged.
//
// The boards differ in a few windows, registers, clocks and log texts: each
// gives its `Params` (a constant table) and its coprocessor, which the bus,
// the frame loop and the state reach through the copro_* operations below,
// and the base board its sound and I/O parts.
// Everything else, the NVRAM files among it, is this one code.
#include <array>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "base/types.h"
#include "cpu/bus.h"
#include "cpu/i960/core.h"
#include "hw/comm/m2comm.h"
#include "hw/copro_fifo.h"
#include "hw/eeprom_93c46.h"
#include "hw/i8251.h"
#include "hw/io_315_5649.h"
#include "hw/model2/geometrizer.h"
#include "hw/model2/model2_machine_base.h"
#include "hw/model2/model2_video.h"
#include "hw/model2/render_frame.h"
#include "hw/sound/model2_sound.h"
#include "rom/game_spec.h"
#include "rom/rom_set.h"

namespace vrn {
class Archive;
}

namespace vrn::hw {

// A light-gun axis widened by the columns a wide picture adds on each side:
// d = (span x columns + 248) / 496 off the minimum (not below 0) and onto
// the maximum (not above 1023); the rest position stays.
rom::GunAxis widen_gun_range(const rom::GunAxis& axis, u32 columns);

class Model2Board : public cpu::Bus, public Model2MachineBase {
 public:
  // Timing, in 25 MHz master cycles.
  static constexpr u32 line_cycles = 1025;
  static constexpr u32 lines_per_frame = 424;
  static constexpr u32 vblank_line = 384;  // vblank work follows this line
  static constexpr u32 frame_cycles = line_cycles * lines_per_frame;  // 434,600
  static constexpr u32 max_slice = 128;
  static constexpr u32 serial_byte_time = 8000;  // 320 us
  // What a catch-up may run ahead, in the coprocessor's own units (cycles or
  // instructions), and in slices of how many.
  static constexpr u32 catch_up_budget = 4096;
  static constexpr u32 catch_up_slice = 32;

  // Block sizes the boards share.
  static constexpr u32 work_ram_size = 0x100000;
  static constexpr u32 low_ram_size = 0x40000;  // the most a board has
  static constexpr u32 display_list_words = 0x8000;
  static constexpr u32 tile_ram_size = 0x10000;
  static constexpr u32 char_ram_size = 0x80000;
  static constexpr u32 palette_words = 0x2000;
  static constexpr u32 color_xlat_words = 0x6000;
  static constexpr u32 framebuffer_words = 0x40000;
  static constexpr u32 backup_ram_size = 0x4000;
  static constexpr u32 wait_control_size = 64;
  static constexpr u32 wait_control_mapped = 56;
  static constexpr u32 comm_ram_size = 0x4000;
  static constexpr u32 display_list_fill = 0x07800F0F;
  // Largest `texture_wait` an access is charged: far beyond any board, and
  // small enough that no instruction's accesses can overflow the i960's
  // cycle count.
  static constexpr u32 max_texture_wait = 0xFFFF;

  // Interrupt request bits.
  static constexpr u32 irq_vblank = 1u << 0;
  static constexpr u32 irq_timer0 = 1u << 2;
  static constexpr u32 irq_serial = 1u << 10;

  // What a direct store into a span must also account for.
  enum class SpanClass : u8 { plain = 0, palette = 1, tile = 2, character = 3, texture = 4 };

  // The span lookup's answer for one main-CPU address.
  struct Span {
    u8* pointer = nullptr;  // null: not directly backed
    u32 bytes = 0;          // available from `pointer` to the end of the block
    bool writable = false;  // stores may go straight to memory
    bool read_only = false; // stores are dropped silently
    u16 flags = 0;          // bit 0: plain, burst-capable memory
    SpanClass kind = SpanClass::plain;
    u32 offset = 0;         // of the address within its block
  };

  struct Timer {
    u32 count = 0xFFFFF;
    u32 period = 0;
    u64 start = 0;
    u8 active = 0;
  };

  // How the texture sheets meet the main CPU.
  enum class Textures : u8 {
    // At 0x12000000 and 0x12400000: read as whole words, written a 16-bit
    // texel at a time through the slow path, address bit 2 picking the half.
    texel_writes,
    // At 0x11000000 and 0x11200000: plain memory by byte address, each
    // access charged the game's `texture_wait`.
    plain,
  };
  // Which drive-board answer replaces input port 3.
  enum class DriveAnswer : u8 { rally, indy };

  // One board's differences from the others.
  struct Params {
    const char* tag;  // log prefix: "model2", "model2b", "model2c"
    // Memories.
    u32 luma_bytes;
    u32 texture_words;  // per sheet
    Textures textures;
    // Luminance window: where it starts, how many bytes of address space it
    // takes and how many of those carry one luminance byte.
    u32 luma_base;
    u32 luma_window;
    u32 luma_stride;
    // The i8251: its base and the address step between its two registers.
    // With `serial_read32` a 32-bit read takes the received byte and the
    // status at once; without it every width reads one register's byte.
    u32 serial_base;
    u32 serial_stride;
    bool serial_read32;
    // Timers: the bits a write keeps; whether a read stores the count.
    u32 timer_mask;
    bool timer_read_stores;
    // Trace lines for the geometry ports, palette stores and serial data.
    bool trace_ports;
    // 0x980014 reads the coprocessor's upload status (else 0).
    bool upload_status;
    // report_unmapped as one block of info lines, nothing when all mapped.
    bool brief_unmapped_report;
    // The sound board's digital boards get their "dsbz80:*" and "dsb2:*"
    // regions.
    bool digital_sound;
    // Coprocessor clock: copro_num units per copro_den master cycles; the
    // remainder is carried in the credit, in units of 1/copro_den. What a
    // unit is ("cycles", "instructions"), for the reports.
    u32 copro_num;
    u32 copro_den;
    const char* copro_units;
    // I/O wiring.
    bool gear_code;
    DriveAnswer drive_answer;
    // The drive-board command port also keeps a second copy of the command
    // and assembles the drive data byte from 0x9n and 0xCn nibbles.
    bool drive_nibbles;
    bool light_gun;
    // The bytes a state keeps after the display-list pointers, in their
    // order; null entries end the list.
    std::array<u8 Model2Board::*, 5> state_bytes;
    // Low RAM at 0x200000; with `rom_mirror` the rest of the 256 KB window
    // up to 0x240000 shows "maincpu" from its offset 0x20000.
    u32 low_ram_bytes = low_ram_size;
    bool rom_mirror = false;
    // A state keeps a reserved byte before the interrupt words.
    bool reserved_state_byte = false;
  };

  // Where a board's own devices go in its state image.
  enum class StatePoint : u8 { after_copro, after_geometrizer, after_serial };

  explicit Model2Board(const Params& params);
  ~Model2Board() override;
  Model2Board(const Model2Board&) = delete;
  Model2Board& operator=(const Model2Board&) = delete;

  const Params& params() const { return m_params; }

  // --- model2_board.cpp: init, wiring, ports, the machine slots ------------
  bool init(const rom::GameSpec& game, rom::RomSet roms) override;
  InputBlock* input_block() override { return &m_input; }
  const InputBlock* input_block() const override { return &m_input; }
  CommBoard* comm_board() override { return &m_comm; }
  const CommBoard* comm_board() const override { return &m_comm; }
  CpuState cpu_state() const override;
  u64 master_cycles() const override { return m_master; }
  u64 frames_run() const override { return m_frames; }
  void set_log_unmapped(bool on) override { m_log_unmapped = on ? 1 : 0; }

  const RenderFrame& render_frame() const override { return m_render_frame; }
  u64 geometry_time_ns() const override { return m_geo.pass_ns(); }
  // Stores the columns (for the gun test) and in the geometrizer, which
  // stretches its picture to them.
  void set_extra_width(u32 columns) override;
  bool widescreen_shift_active() const override { return false; }
  const SkyPanorama* sky_panorama() const override { return nullptr; }
  bool has_overlay_polygons() const override { return false; }
  void set_widescreen_patch(bool) override {}
  void set_brightness(i32 value) override;
  std::span<const u8> tile_ram() const override { return m_video.m_tile_shadow; }
  std::span<const u8> char_ram() const override { return m_char_ram; }
  std::span<const u16> palette_ram() const override { return m_palette_ram; }
  std::span<const u16> color_xlat_ram() const override { return m_color_xlat_ram; }
  std::span<const u8> luma_ram() const override { return m_luma_ram; }
  std::span<const u32> texture_ram(i32 bank) const override {
    return bank ? m_texture[1] : m_texture[0];
  }
  std::span<const u32> display_list_ram() const override { return m_display_list; }
  std::span<const u8> work_ram() const override { return m_work_ram; }
  u32 display_list_start() const override { return m_list_start; }
  bool render_test_mode() const override { return m_render_test != 0; }
  std::span<const u16> framebuffer(i32 bank) const override {
    return bank ? m_framebuffer[1] : m_framebuffer[0];
  }
  bool palette_dirty() const override { return m_palette_dirty != 0; }
  void clear_palette_dirty() override { m_palette_dirty = 0; }
  u64 texture_generation() const override { return m_texture_generation; }
  u64 pens_generation() const override { return m_pens_generation; }
  u64 tile_ram_generation() const override { return m_tile_generation; }
  u64 char_ram_generation() const override { return m_char_generation; }
  Model2Video& video() override { return m_video; }
  const Model2Video& video() const override { return m_video; }
  u64 video_compose_ns() const override { return m_video.m_compose_ns; }
  u32 intreq() const override { return m_intreq; }
  u32 intena() const override { return m_intena; }

  // Player 1's port of a gearbox game: its bits 4-6 carry the code of the
  // last gear selected.
  u8 gear_port();
  // The byte of the game's first steering channel, or the centre.
  u8 steering() const;

  // --- model2_bus.cpp: the main CPU's bus ---------------------------------
  u8 read8(u32 address) override;
  u16 read16(u32 address) override;
  u32 read32(u32 address) override;
  void write8(u32 address, u8 value) override;
  void write16(u32 address, u16 value) override;
  void write32(u32 address, u32 value) override;
  cpu::Read8WithFlags read8_with_flags(u32 address) override;
  cpu::Read32WithFlags read32_with_flags(u32 address) override;
  u16 write8_with_flags(u32 address, u8 value) override;
  u16 write32_with_flags(u32 address, u32 value) override;
  u32 fetch32(u32 address) override;
  bool is_plain_memory(u32 address) override;

  Span map_span(u32 address);
  u32 slow_read(u32 address, u32 width);
  void slow_write(u32 address, u32 value, u32 width);
  u16 burst_flags(u32 address) const;
  void report_unmapped() const override;
  void report_no_burst() const override;

  // --- model2_frame.cpp: reset and the frame loop ---------------------------
  void reset() override;
  void run_frame() override;
  void update_irq_lines();
  // The serial condition and, with its enable bit, request bit 10.
  void check_serial_irq();
  // The coprocessor's budget for a slice of `cycles` master cycles; the
  // remainder stays in the credit.
  u32 copro_budget(u32 cycles);
  // Lets the coprocessor run ahead while the main CPU waits for its output.
  void copro_catch_up();
  void compose_video() override;

  // --- model2_state.cpp: NVRAM, EEPROM and save states -----------------------
  void set_nvram_dir(const std::string& dir) override { m_nvram_dir = dir; }
  void load_nvram() override;
  bool save_nvram() override;
  bool save_state_data(std::vector<u8>& out) override;
  bool load_state_data(std::span<const u8> image) override;
  void serialize(Archive& ar);

  // --- the board's coprocessor, as each board wires it ----------------------
  // Its two FIFOs: main CPU to coprocessor, and back.
  virtual CoproFifo& copro_input() = 0;
  virtual CoproFifo& copro_output() = 0;
  // Neither held since reset nor stalled on a FIFO (nor faulted).
  virtual bool copro_runs() const = 0;
  // Runs up to `budget` units; returns the units used.
  virtual u32 copro_run(u32 budget) = 0;
  // The command port's word (address bits already folded in) and the data
  // port's write, which is an upload word in upload mode.
  virtual void copro_command(u32 word) = 0;
  virtual void copro_data_write(u32 value) = 0;
  // The data port's read, after any catch-up.
  virtual u32 copro_pop() = 0;
  virtual u32 copro_control() const = 0;
  virtual void copro_control_write(u32 value) = 0;
  virtual u32 copro_upload_count() const = 0;
  // Any other coprocessor port in 0x800000-0x8FFFFF; false: not decoded.
  virtual bool copro_port_write(u32 address, u32 value) {
    (void)address;
    (void)value;
    return false;
  }
  // Board reset (the coprocessor held until the next boot) and its part of
  // the state.
  virtual void copro_reset() = 0;
  virtual void serialize_copro(Archive& ar) = 0;

  // --- the rest each board adds ---------------------------------------------
  // At init, once the blocks exist and before the geometrizer's regions: the
  // coprocessor's regions and whatever the board keys on its game.
  virtual void init_board() = 0;
  // Between the backup RAM's load and the EEPROM's (also without a folder).
  virtual void after_backup_load() {}

  // --- the sound board and the I/O board, as each board fits them ----------
  virtual SoundBoard* sound_board() = 0;
  // At init: the sound board's regions and levels and the serial link.
  virtual void init_sound() = 0;
  virtual void reset_sound() = 0;
  virtual void run_sound(u32 cycles) = 0;
  // At reset: the I/O board's registers and, where it depends on the game,
  // its wiring.
  virtual void reset_io() = 0;
  // After each main-CPU slice of `cycles` master cycles.
  virtual void run_io(u32 cycles) { (void)cycles; }
  // The I/O window at 0x1C00000-0x1C7FFFF; false: not decoded.
  virtual bool io_read(u32 address, u32 width, u32& value) = 0;
  virtual bool io_write(u32 address, u32 value, u32 width) = 0;
  // The EEPROM the NVRAM files keep.
  virtual Eeprom93c46& nvram_eeprom() = 0;
  virtual void serialize_devices(Archive& ar, StatePoint point) = 0;
  // At the end of every frame.
  virtual void after_frame() {}

  const Params& m_params;

  // Members, in construction order; each board adds its coprocessor.
  cpu::i960::Core m_cpu;
  Model2Video m_video;
  Geometrizer m_geo;
  M2Comm m_comm;
  I8251 m_uart;
  rom::RomSet m_roms;
  rom::GameSpec m_game;
  i32 m_extra_width = 0;
  u32 m_texture_wait = 0;  // the game's, capped at max_texture_wait

  // Memory blocks, allocated by init.
  std::span<const u8> m_main_program;  // "maincpu", seen at 0x000000
  std::span<const u8> m_main_data;     // "main_data", seen at 0x2000000
  std::vector<u8> m_work_ram;
  std::vector<u8> m_low_ram;
  std::vector<u32> m_display_list;
  std::vector<u8> m_tile_ram;
  std::vector<u8> m_char_ram;
  std::vector<u16> m_palette_ram;
  std::vector<u16> m_color_xlat_ram;
  std::vector<u8> m_luma_ram;
  std::array<std::vector<u32>, 2> m_texture;
  std::array<std::vector<u16>, 2> m_framebuffer;
  std::vector<u8> m_backup_ram;
  std::vector<u8> m_wait_control;
  std::vector<u8> m_comm_ram;

  // Interrupt controller and timers.
  u32 m_intreq = 0;
  u32 m_intena = 0;
  u32 m_pending_intena = 0;
  u64 m_intena_deadline = 0;
  u8 m_intena_pending = 0;
  u8 m_deadline_open = 0;
  std::array<Timer, 4> m_timers;

  // Geometry and video registers.
  u32 m_frame_control = 0;
  u8 m_parity_select = 0;
  u8 m_render_test = 0;
  u8 m_render_bit14 = 0;
  u32 m_geo_upload = 0;
  u32 m_geo_upload_count = 0;
  u32 m_list_pointer = 0;  // a byte offset
  u32 m_list_start = 0;
  // The rasterizer's polygon counts as the last pass left them (the whole
  // pool and the part inside the 4:3 window), which the polygon-count
  // register reads; kept here so that a state holds them.
  u32 m_pass_polygons = 0;
  u32 m_pass_polygons_4x3 = 0;

  // I/O.
  u8 m_eeprom_select = 0;
  u8 m_gun_select = 0;
  u8 m_gear_index = 0;
  u8 m_drive_command = 0;
  u8 m_motion_command = 0;
  // Not saved: the command the drive answer goes by, and the data byte the
  // 0x9n and 0xCn commands assemble.
  u8 m_drive_copy = 0;
  u8 m_drive_data = 0x80;
  u8 m_palette_dirty = 1;

  // Time.
  u64 m_master = 0;
  u64 m_frame_start = 0;
  u64 m_frames = 0;
  u8 m_in_frame = 0;

  u64 m_texture_generation = 1;
  u64 m_pens_generation = 1;
  u64 m_tile_generation = 1;
  u64 m_char_generation = 1;

  InputBlock m_input;
  RenderFrame m_render_frame;
  u8 m_log_unmapped = 0;
  std::map<u32, u64> m_unmapped_reads;
  std::map<u32, u64> m_unmapped_writes;
  // Per 1 MB region of the address space; never cleared.
  alignas(32) std::array<u32, 4096> m_no_burst_reads{};
  alignas(32) std::array<u32, 4096> m_no_burst_writes{};
  std::string m_nvram_dir;
  // Coprocessor units owed, in 1/copro_den of a unit.
  u32 m_copro_credit = 0;
  u8 m_catch_up_guard = 0;
  u8 m_no_wait = 0;  // set while an instruction fetch is served
  // Coprocessor units run ahead of the schedule since reset; for the
  // benchmark, not saved.
  u64 m_catch_up_cycles = 0;

 private:
  template <typename T>
  T read_direct(u32 address, u32 width);
  template <typename T>
  bool write_direct(u32 address, T value, u32 width, Span& span);
  void after_direct_store(const Span& span, u32 width);
  void charge_wait(u32 address);
  void trace_palette(const char* form, u32 address, u32 value) const;
  u32 unmapped_read(u32 address, u32 width);
  void unmapped_write(u32 address, u32 value, u32 width);
  void count_no_burst(u32 address, u16 flags, bool write);
  void geometry_command(u32 offset, u32 value);
  void list_write(u32 value);
  u32 timer_read(u32 index);
  u32 serial_read(u32 offset, u32 width);
  void serial_write(u32 offset, u32 value);
  bool serial_condition() const;
  void run_slice(u64 line_end);
  void vblank();
  u32 comm_read(u32 offset, u32 width);
  void comm_write(u32 offset, u32 value, u32 width);
};

// The 2A-CRX, 2B-CRX and 2C-CRX boards: the SCSP sound board, and the
// 315-5649 I/O controller at 0x1C00000 with the 93C46 EEPROM on its port 0,
// wired for the game at every reset.
class Model2CrxBoard : public Model2Board {
 public:
  explicit Model2CrxBoard(const Params& params) : Model2Board(params) {}

  // model2_board.cpp
  // The 315-5649's callbacks for this game (installed by every reset).
  void install_io_callbacks();
  // At the end of every install_io_callbacks.
  virtual void install_board_io() {}
  // Port 12 with a light gun: a byte of the gun words, or the off-screen bits.
  u8 gun_data() const;
  // The drive board's answer on port 3 after the last command (indy).
  u8 indy_drive_answer() const;
  SoundBoard* sound_board() override { return &m_sound; }
  void init_sound() override;
  void reset_sound() override { m_sound.reset(); }
  void run_sound(u32 cycles) override { m_sound.run(cycles); }
  void set_volume(u32 percent) override;
  // model2_frame.cpp
  void reset_io() override;
  // model2_bus.cpp
  bool io_read(u32 address, u32 width, u32& value) override;
  bool io_write(u32 address, u32 value, u32 width) override;
  // model2_state.cpp
  Eeprom93c46& nvram_eeprom() override { return m_eeprom; }
  void serialize_devices(Archive& ar, StatePoint point) override;

  Io5649 m_io;
  Eeprom93c46 m_eeprom;
  Model2Sound m_sound;
};

}  // namespace vrn::hw
