#pragma once
// The base Model 2 board: the shared Model 2 board (model2_board.h) with the
// TGP coprocessor of the 2A-CRX board, 128 KB of low RAM with "maincpu"
// mirrored above it at 0x220000, the Model 1 sound board behind the i8251
// at 0x1C80000 and a Z80 I/O board instead of the 315-5649: the plain
// board, or the advanced one with its light guns for the games whose record
// lists "model1io2". The main CPU and the I/O board's Z80 share 2 KB of RAM
// at 0x1C00000, one byte in the low lane of each 16-bit word.
//
// For a wide picture it adds the Daytona sets' program patch, which lets
// the game draw the track cells beside the 4:3 view, and finds the game's
// sky panorama for the renderers (model2o_widescreen.cpp).
#include <array>
#include <vector>

#include "hw/model1/model1io.h"
#include "hw/model1/model1io2.h"
#include "hw/model2/model2.h"
#include "hw/sound/m1_audio.h"

namespace vrn::hw {

class Model2Original : public Model2TgpBoard<Model2Board> {
 public:
  static constexpr u32 low_ram_bytes = 0x20000;
  static constexpr u32 io_shared_ram_size = 0x800;

  static const Params board_params;

  // The I/O board in use, for the boot-test report.
  struct IoBoardInfo {
    const char* name = "";
    bool firmware = false;
    u16 pc = 0;
    u16 sp = 0;
    bool halted = false;
    u64 instructions = 0;
    u64 cycles = 0;
    u64 shared_reads = 0;
    u64 shared_writes = 0;
    u64 conversions = 0;
    u64 output_latches = 0;
    u64 unmapped_reads = 0;
    u64 unmapped_writes = 0;
    u64 port_accesses = 0;     // the plain board's
    u64 gun_writes = 0;        // the advanced board's gun interface
    u64 gun_reads = 0;
    u64 timer_interrupts = 0;
  };

  Model2Original();
  ~Model2Original() override;

  IoBoardInfo io_board_info() const;
  bool advanced_io() const { return m_advanced != 0; }
  Eeprom93c46& io_eeprom() { return m_advanced ? m_io2.eeprom() : m_io1.eeprom(); }

  // model2o.cpp: the board's own parts of init, reset, the frame loop, the
  // bus and the state.
  void init_board() override;
  void wire_advanced_io_board();
  void install_standard_io_callbacks();
  // The drive board's answer on the plain board's port 3.
  u8 drive_answer() const;
  SoundBoard* sound_board() override { return &m_audio; }
  void init_sound() override;
  void reset_sound() override { m_audio.reset(); }
  void run_sound(u32 cycles) override { m_audio.run(cycles); }
  void reset_io() override;
  void run_io(u32 cycles) override;
  bool io_read(u32 address, u32 width, u32& value) override;
  bool io_write(u32 address, u32 value, u32 width) override;
  Eeprom93c46& nvram_eeprom() override { return io_eeprom(); }
  void serialize_devices(Archive& ar, StatePoint point) override;
  void set_volume(u32 percent) override;

  // model2o_widescreen.cpp
  void set_extra_width(u32 columns) override;
  void set_widescreen_patch(bool on) override;
  const SkyPanorama* sky_panorama() const override {
    return m_panorama.row_count ? &m_panorama : nullptr;
  }
  void after_frame() override;
  void update_sky_panorama();
  void find_sky_panorama();
  static void widescreen_hook(void* user, u32 target, u32 return_type, u32 stack_pointer);
  void widen_track_cells();
  // The advanced board's gun ranges for the current extra width.
  void write_gun_ranges();

  // Panorama state.
  u8 m_search_done = 0;
  u32 m_scroll_address = 0;
  u32 m_table_address = 0;
  u32 m_last_descriptor = 0;
  u32 m_rows_found = 0;
  SkyPanorama m_panorama;
  // Widescreen patch state.
  u8 m_patch_applied = 0;
  u32 m_patch_offset = 0;
  std::span<u8> m_program_bytes;  // "maincpu", the machine's own copy

  Model1io m_io1;
  Model1io2 m_io2;
  u8 m_advanced = 0;
  std::vector<u8> m_io_ram = std::vector<u8>(io_shared_ram_size, 0);
  M1Audio m_audio;
};

}  // namespace vrn::hw
