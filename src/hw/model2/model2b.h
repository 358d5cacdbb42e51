#pragma once
// The Model 2B-CRX board: the shared Model 2 board (model2_board.h) with the
// SHARC geometry coprocessor at 32/25 of the master clock, 1 MiB texture
// sheets at 0x11000000 read and written directly (each access charged the
// game's `texture_wait`), 64 KiB of luminance RAM at 0x11400000, the serial
// port at 0x9C0000, 20-bit timers, silent geometry ports, the indy drive
// board's answer, no light-gun port, and a few per-game rules: the motion
// base, "powsled"'s link offset and extra input port, and "sgt24h"'s pedals
// and backup-RAM fix.
//
// The main program compares light-gun and sprite positions with the
// screen's edges through immediate loads of -248.0 and +248.0; init finds
// those tests in "maincpu" and set_extra_width rewrites them in the
// machine's own copy of the region, as it does the SHARC's.
#include <vector>

#include "hw/model2/copro_sharc.h"
#include "hw/model2/model2_board.h"

namespace vrn::hw {

class Model2B : public Model2CrxBoard {
 public:
  static constexpr u32 luma_ram_size = 0x10000;
  static constexpr u32 texture_words = 0x40000;

  static const Params board_params;

  Model2B();
  ~Model2B() override;

  // The half width goes to the SHARC's screen-width tests and the main
  // program's screen-edge tests; nothing of it is stored in the board.
  void set_extra_width(u32 columns) override;

  // The SHARC.
  CoproFifo& copro_input() override { return m_copro.m_in_fifo; }
  CoproFifo& copro_output() override { return m_copro.m_out_fifo; }
  bool copro_runs() const override { return !m_copro.m_core.m_halted; }
  u32 copro_run(u32 budget) override { return u32(m_copro.m_core.run(i32(budget))); }
  void copro_command(u32 word) override { m_copro.push_command(word); }
  void copro_data_write(u32 value) override { m_copro.data_write(value); }
  u32 copro_pop() override { return m_copro.pop_result(); }
  u32 copro_control() const override { return u32(m_copro.m_control); }
  void copro_control_write(u32 value) override { m_copro.control_write(value); }
  u32 copro_upload_count() const override { return m_copro.m_upload_count; }
  bool copro_port_write(u32 address, u32 value) override;
  void copro_reset() override { m_copro.reset(); }
  void serialize_copro(Archive& ar) override { m_copro.serialize(ar); }

  void init_board() override;
  void install_board_io() override;
  void after_backup_load() override;

  // The main program's screen-edge tests: byte offsets into "maincpu".
  void find_screen_edge_tests();

  CoproSharc m_copro;
  std::span<u8> m_program_bytes;  // "maincpu", the machine's own copy
  std::vector<u32> m_screen_edge_tests;
  u8 m_sgt24h = 0;
};

}  // namespace vrn::hw
