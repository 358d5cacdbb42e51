#pragma once
// The Model 2C-CRX board: the shared Model 2 board (model2_board.h) with the
// TGPx4 geometry coprocessor, four MB86235 instructions for every five
// master cycles; 2 MiB texture sheets at 0x11000000 read and written
// directly (each access charged the game's `texture_wait`), 64 KiB of
// luminance RAM of which the window at 0x11400000 reaches the first 32 KiB,
// 20-bit timers whose reads store nothing, silent geometry ports, the
// digital sound boards' regions, the indy drive board's answer, and a
// light-gun port.
#include "hw/model2/copro_tgpx4.h"
#include "hw/model2/model2_board.h"

namespace vrn::hw {

class Model2C : public Model2CrxBoard {
 public:
  static constexpr u32 luma_ram_size = 0x10000;
  static constexpr u32 texture_words = 0x80000;

  static const Params board_params;

  Model2C();
  ~Model2C() override;

  // A pillarboxed game keeps its 4:3 picture: the geometrizer is told the
  // width but stretches nothing.
  void set_extra_width(u32 columns) override;

  // The TGPx4.
  CoproFifo& copro_input() override { return m_copro.m_in_fifo; }
  CoproFifo& copro_output() override { return m_copro.m_out_fifo; }
  bool copro_runs() const override { return m_copro.runs(); }
  u32 copro_run(u32 budget) override { return m_copro.run(budget); }
  void copro_command(u32 word) override { m_copro.m_in_fifo.push(word); }
  void copro_data_write(u32 value) override { m_copro.data_write(value); }
  u32 copro_pop() override { return m_copro.m_out_fifo.pop(); }
  u32 copro_control() const override { return u32(m_copro.m_control); }
  void copro_control_write(u32 value) override { m_copro.control_write(value); }
  u32 copro_upload_count() const override { return m_copro.m_upload_count; }
  void copro_reset() override { m_copro.reset(); }
  void serialize_copro(Archive& ar) override { m_copro.serialize(ar); }
  void init_board() override;

  CoproTgpx4 m_copro;
};

}  // namespace vrn::hw
