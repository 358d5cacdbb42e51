#pragma once
// The Model 2A-CRX board: the shared Model 2 board (model2_board.h) with the
// TGP geometry coprocessor at two thirds of the master clock, texture RAM at
// 0x12000000 written a texel at a time, luminance RAM at 0x12800000, the
// serial port at 0x1C80000, a gearbox code on port 2, the rally drive
// board's answer on port 3 and a light-gun port.
#include "hw/model2/copro_tgp.h"
#include "hw/model2/model2_board.h"

namespace vrn::hw {

// The TGP coprocessor board at two thirds of the master clock, fitted to a
// Model 2 board: the 2A-CRX board (Model2CrxBoard) and the base Model 2
// board (Model2Board) wire it the same way.
template <typename Board>
class Model2TgpBoard : public Board {
 public:
  explicit Model2TgpBoard(const Model2Board::Params& params) : Board(params) {}

  CoproFifo& copro_input() override { return m_copro.m_in_fifo; }
  CoproFifo& copro_output() override { return m_copro.m_out_fifo; }
  bool copro_runs() const override { return !m_copro.m_core.m_halted; }
  u32 copro_run(u32 budget) override;
  void copro_command(u32 word) override { m_copro.m_in_fifo.push(word); }
  void copro_data_write(u32 value) override;
  u32 copro_pop() override { return m_copro.m_out_fifo.pop(); }
  u32 copro_control() const override { return u32(m_copro.m_control); }
  void copro_control_write(u32 value) override { m_copro.host_write(value); }
  u32 copro_upload_count() const override { return m_copro.m_upload_count; }
  void copro_reset() override { m_copro.reset(); }
  void serialize_copro(Archive& ar) override;
  // The table and data ROMs, and the display-list RAM as its buffer.
  void init_board() override;

  CoproTgp m_copro;
};

extern template class Model2TgpBoard<Model2Board>;
extern template class Model2TgpBoard<Model2CrxBoard>;

class Model2 : public Model2TgpBoard<Model2CrxBoard> {
 public:
  static constexpr u32 luma_ram_size = 0x8000;
  static constexpr u32 texture_words = 0x80000;

  static const Params board_params;

  Model2();
  ~Model2() override;
};

}  // namespace vrn::hw
