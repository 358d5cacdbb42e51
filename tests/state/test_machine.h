#pragma once
// A small stand-in board for the save-state, rollback and rewind tests: some
// registers, a RAM that the "program" changes a little every frame, a FIFO,
// a field that grew in format version 3, and a bank index that a load must
// range-check.
#include <deque>
#include <string>
#include <vector>

#include "hw/machine.h"
#include "rom/board_kind.h"
#include "state/archive.h"

namespace vrn::test {

class TestMachine : public hw::Machine {
 public:
  static constexpr u8 bank_count = 4;

  explicit TestMachine(std::string set = "testset",
                       rom::BoardKind board = rom::BoardKind::model2a, size_t ram_size = 4096);

  // Body layout: u32 frame, u8 bank (below bank_count), u16 status, byte
  // vector RAM, u32 deque FIFO, then u32 extra only from version 3 on.
  void serialize(Archive& ar);

  // Each frame the program touches `touched_per_frame` bytes of RAM.
  void run_frame() override;

  u32 m_frame = 0;
  u8 m_bank = 0;
  u16 m_status = 0;
  std::vector<u8> m_ram;
  std::deque<u32> m_fifo;
  u32 m_extra = 0;
  size_t m_touched_per_frame = 8;
  bool m_mid_frame = false;
  bool m_refuse_save = false;

  std::string m_set;
  rom::BoardKind m_board;
  hw::InputBlock m_input;
  u64 m_frames = 0;

  bool is_model3() const override { return false; }
  hw::Model2MachineBase* as_model2_base() override { return nullptr; }
  const hw::Model2MachineBase* as_model2_base() const override { return nullptr; }
  hw::model3::Model3* as_model3() override { return nullptr; }
  const hw::model3::Model3* as_model3() const override { return nullptr; }
  bool init(const rom::GameSpec& game, rom::RomSet roms) override;
  void reset() override;
  hw::InputBlock* input_block() override { return &m_input; }
  const hw::InputBlock* input_block() const override { return &m_input; }
  hw::CommBoard* comm_board() override { return nullptr; }
  const hw::CommBoard* comm_board() const override { return nullptr; }
  void set_nvram_dir(const std::string&) override {}
  void load_nvram() override {}
  bool save_nvram() override { return true; }
  bool save_state_data(std::vector<u8>& out) override;
  bool load_state_data(std::span<const u8> image) override;
  hw::CpuState cpu_state() const override { return {}; }
  u64 master_cycles() const override { return 0; }
  u64 frames_run() const override { return m_frames; }
  void set_log_unmapped(bool) override {}
};

}  // namespace vrn::test
