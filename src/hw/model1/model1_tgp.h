#pragma once
// The Model 1 board's geometry coprocessor ("TGP"): an MB86233 with its
// program in ROM, two data RAMs, the FIFOs to and from the V60, a 32 KB RAM
// shared with the V60, a banked data ROM and the function-table lookups
// (sine and cosine, an angle table, reciprocal and inverse square root).
// This object is the core's bus; the machine runs the core from its frame
// loop and from the V60's FIFO reads and drives the V60's side of the FIFOs
// and of the shared RAM.
//
// Unlike the Model 2 TGP board there is no upload: the program ROM is there
// from init, so the core runs from reset.
#include <array>
#include <span>
#include <vector>

#include "base/types.h"
#include "cpu/bus.h"
#include "cpu/mb86233/mb86233.h"
#include "hw/copro_fifo.h"
#include "hw/rom_words.h"

namespace vrn {
class Archive;
}

namespace vrn::hw {

class Model1Tgp final : public cpu::mb86233::Bus {
 public:
  static constexpr u32 fifo_capacity = 16;
  static constexpr u32 program_mask = 0x7FF;
  static constexpr u32 ram_a_words = 256;   // data 0x000-0x0FF
  static constexpr u32 ram_b_words = 512;   // data 0x200-0x3FF
  static constexpr u32 shared_words = 0x2000;
  static constexpr u32 fifo_in_address = 0x100;
  static constexpr u32 fifo_out_address = 0x400;
  // The function tables: 65,536 words.
  static constexpr u32 table_words = 0x10000;

  Model1Tgp();
  Model1Tgp(const Model1Tgp&) = delete;
  Model1Tgp& operator=(const Model1Tgp&) = delete;

  // Set by the machine's init; the bytes must outlive this object.
  void set_program(std::span<const u8> bytes);
  void set_tables(std::span<const u8> bytes) { m_tables = WordView::of(bytes); }
  void set_data_rom(std::span<const u8> bytes) { m_data_rom = WordView::of(bytes); }

  // The board's reset: the core at its start values and running, both
  // FIFOs empty (a waiting writer woken), every RAM and register zero.
  void reset();
  // Runs the core for up to `budget` cycles and adds what it used to its
  // cycle total; returns the cycles used (0 when halted).
  i32 run(i32 budget);

  void serialize(Archive& ar);

  // mb86233::Bus
  u32 read_program(u32 address) override { return m_program_words[address & program_mask]; }
  u32 read_program_data(u32 address) override { return read_program(address); }
  u32 read_data(u32 address) override;
  void write_data(u32 address, u32 value) override;
  u32 read_external(u32 address) override;
  void write_external(u32 address, u32 value) override;
  u32 read_port(u32) override { return 0; }
  void write_port(u32, u32) override {}

  cpu::mb86233::Core m_core;
  CoproFifo m_in_fifo{fifo_capacity};   // V60 -> TGP
  CoproFifo m_out_fifo{fifo_capacity};  // TGP -> V60
  WordView m_program;
  // The words the core can reach (0 past the region), fetched every cycle.
  alignas(64) std::array<u32, program_mask + 1> m_program_words{};
  WordView m_tables;
  WordView m_data_rom;
  std::vector<u32> m_ram_a = std::vector<u32>(ram_a_words, 0);
  std::vector<u32> m_ram_b = std::vector<u32>(ram_b_words, 0);
  std::vector<u32> m_shared = std::vector<u32>(shared_words, 0);
  std::array<u32, 4> m_pointers{};
  u32 m_sincos_arg = 0;
  u32 m_recip_arg = 0;
  u32 m_rsqrt_arg = 0;
  std::array<u32, 4> m_angle_regs{};
  u32 m_data_bank = 0;
  // The V60's side of the shared RAM: bits 0-12 the word address, bit 15
  // auto-increment; and the low and high halves of a word being written.
  u16 m_host_address = 0;
  std::array<u16, 2> m_host_latch{};

 private:
  u32 pointer_access(u32 address, const u32* store);
  u32 sine(u32 address) const;
  u32 angle() const;
  u32 reciprocal(u32 address) const;
  u32 inverse_root(u32 address) const;
};

}  // namespace vrn::hw
