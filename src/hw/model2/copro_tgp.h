#pragma once
// The TGP coprocessor board of the base Model 2 and 2A-CRX boards: an
// MB86233 DSP with its own program memory and two small data RAMs, fed by the
// main CPU through an input FIFO and answering through an output FIFO.
//
// The microcode is not in ROM: the main CPU uploads it at start-up through
// the control word (bit 31 set = upload mode) and the FIFO data port, then
// boots it by clearing bit 31. For its mathematics the DSP reads a table ROM
// through special external addresses (sine and cosine, arctangent,
// reciprocal and inverse-root lookups); through the bank register the same
// external addresses reach a data ROM or the external buffer, which on these
// boards is the machine's display-list RAM.
//
// The machine owns the board, wires its ROMs and buffer at init, reaches the
// control word, the upload memory and both FIFOs from its own bus and runs
// the core from its frame loop.
#include <array>
#include <span>

#include "base/types.h"
#include "cpu/bus.h"
#include "cpu/mb86233/mb86233.h"
#include "hw/copro_fifo.h"
#include "hw/rom_words.h"

namespace vrn {
class Archive;
}

namespace vrn::hw {

class CoproTgp final : public cpu::mb86233::Bus {
 public:
  static constexpr u32 program_words = 4096;
  static constexpr u32 ram_a_words = 256;  // data addresses 0x000-0x0FF
  static constexpr u32 ram_b_words = 512;  // data addresses 0x200-0x3FF
  static constexpr u32 fifo_capacity = 8;
  // The table ROM the lookups expect: 65,536 words.
  static constexpr u32 table_words = 0x10000;

  // Work counters for the boot-test report; not saved.
  struct Counters {
    u64 commands = 0;       // input FIFO reads
    u64 results = 0;        // output FIFO writes
    u64 buffer_writes = 0;
    u64 buffer_reads = 0;
    u64 data_rom_reads = 0;
    u64 table_lookups = 0;
  };

  CoproTgp();
  CoproTgp(const CoproTgp&) = delete;
  CoproTgp& operator=(const CoproTgp&) = delete;

  // The board's power-on state: the core stays halted until the main CPU
  // boots an uploaded program; the program memory survives.
  void reset();
  // The main CPU's write of the control register.
  void host_write(u32 value);
  // A main-CPU write to the FIFO data port while the control word is
  // negative: the next program word. Words past the memory are counted only.
  void upload_word(u32 value);
  bool uploading() const { return m_control < 0; }

  // Little-endian 32-bit words, viewed, never copied; they must outlive the
  // board (the machine keeps its ROM set). A trailing partial word is ignored.
  void set_table_rom(std::span<const u8> bytes) { m_table = WordView::of(bytes); }
  void set_data_rom(std::span<const u8> bytes) { m_data_rom = WordView::of(bytes); }
  void set_external_buffer(std::span<u32> words) { m_buffer = words; }
  u32 table_rom_words() const { return m_table.count; }

  // The external addresses as the DSP and the maths self-test reach them.
  u32 external_read(u32 offset);
  void external_write(u32 offset, u32 value);

  // Puts the core into its start state at address 0 (halt flag untouched).
  void start_core();

  void serialize(Archive& ar);

  // mb86233::Bus
  u32 read_program(u32 address) override { return m_program[address & (program_words - 1)]; }
  u32 read_program_data(u32 address) override { return read_program(address); }
  u32 read_data(u32 address) override;
  void write_data(u32 address, u32 value) override;
  u32 read_external(u32 address) override { return external_read(address); }
  void write_external(u32 address, u32 value) override { external_write(address, value); }
  u32 read_port(u32 port) override;
  void write_port(u32 port, u32 value) override;

  // Reached directly by the machine and the tests.
  cpu::mb86233::Core m_core;
  CoproFifo m_in_fifo{fifo_capacity};   // main CPU -> DSP
  CoproFifo m_out_fifo{fifo_capacity};  // DSP -> main CPU
  alignas(32) std::array<u32, program_words> m_program{};
  std::array<u32, ram_a_words> m_ram_a{};
  std::array<u32, ram_b_words> m_ram_b{};
  i32 m_control = 0;
  u32 m_upload_count = 0;
  u32 m_bank = 0;
  u32 m_angle = 0;
  u32 m_reciprocal = 0;
  u32 m_root = 0;
  std::array<u32, 4> m_atan{};
  Counters m_counters;

 private:
  u32 table(u32 index) {
    ++m_counters.table_lookups;
    return m_table.word(index);
  }
  u32 sine(u32 offset);
  u32 arctangent();
  u32 reciprocal(u32 offset);
  u32 inverse_root(u32 offset);

  WordView m_table;
  WordView m_data_rom;
  std::span<u32> m_buffer;
};

}  // namespace vrn::hw
