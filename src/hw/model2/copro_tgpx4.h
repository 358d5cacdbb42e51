#pragma once
// The TGPx4 geometry coprocessor of the Model 2C-CRX board: an MB86235 DSP
// whose 4096 64-bit program words sit outside the chip, fed by the main CPU
// through an input FIFO and answering through an output FIFO, both of 8
// words.
//
// The microcode is not in ROM: the main CPU sets the control word's sign
// bit, writes each program word as two 32-bit halves, low half first,
// through the FIFO data port, and clears the sign bit to let the core start
// where reset left it, at address 0. Beyond its internal RAMs the core sees
// the board's display-list RAM at external addresses 0x400000-0x7FFFFF and
// the "copro_data" ROM at 0x800000-0x9FFFFF.
//
// The machine owns the glue, wires its ROM and RAM and the main-CPU side of
// the FIFOs at init, reaches the ports from its bus and runs the core from
// its frame loop.
#include <array>
#include <span>

#include "base/types.h"
#include "cpu/bus.h"
#include "cpu/mb86235/mb86235.h"
#include "hw/copro_fifo.h"

namespace vrn {
class Archive;
}

namespace vrn::hw {

class CoproTgpx4 final : public cpu::mb86235::Bus {
 public:
  static constexpr u32 program_words = 4096;
  static constexpr u32 fifo_capacity = 8;

  CoproTgpx4();
  CoproTgpx4(const CoproTgpx4&) = delete;
  CoproTgpx4& operator=(const CoproTgpx4&) = delete;

  // The board's reset: the core reset and held until the next boot, both
  // FIFOs emptied, control word and upload count 0; the program stays.
  void reset();
  // Main-CPU side, from the board's slow paths.
  void control_write(u32 value);
  // The data port: an upload half in upload mode, else a FIFO word.
  void data_write(u32 value);
  bool uploading() const { return m_control < 0; }
  // Runs the core for up to `budget` instructions; returns those it ran.
  u32 run(u32 budget);
  bool runs() const { return !m_core.m_halted && !m_core.m_faulted; }

  // Little-endian 32-bit words, viewed, never copied; they must outlive the
  // glue (the machine keeps its ROM set). A trailing partial word is ignored.
  void set_data_rom(std::span<const u8> bytes) {
    m_data_rom = bytes.data();
    m_data_rom_words = bytes.size() / 4;
  }
  void set_data_ram(std::span<u32> words) {
    m_data_ram = words.data();
    m_data_ram_words = words.size();
  }

  // Core, FIFOs, program memory, control word, upload count.
  void serialize(Archive& ar);

  // mb86235::Bus
  u64 read_program(u32 index) override { return index < program_words ? m_program[index] : 0; }
  void write_program(u32 index, u64 word) override {
    if (index < program_words) m_program[index] = word;
  }
  u32 read_external(u32 address) override;
  void write_external(u32 address, u32 value) override;
  bool in_fifo_empty() override { return m_in_fifo.empty(); }
  bool out_fifo_full() override { return m_out_fifo.full(); }
  bool in_fifo_full() override { return m_in_fifo.full(); }
  bool out_fifo_empty() override { return m_out_fifo.empty(); }
  u32 in_fifo_pop() override { return m_in_fifo.pop(); }
  void out_fifo_push(u32 word) override { m_out_fifo.push(word); }
  void in_fifo_clear() override { m_in_fifo.clear(); }
  void out_fifo_clear() override { m_out_fifo.clear(); }
  // A pop of the empty FIFO, whose callbacks hold the core until a push.
  void in_fifo_waiting() override { m_in_fifo.pop(); }

  // Members, in order; reached directly by the machine and the tests.
  cpu::mb86235::Core m_core;
  CoproFifo m_in_fifo{fifo_capacity};   // main CPU -> TGPx4
  CoproFifo m_out_fifo{fifo_capacity};  // TGPx4 -> main CPU
  alignas(64) std::array<u64, program_words> m_program{};
  const u8* m_data_rom = nullptr;
  u64 m_data_rom_words = 0;
  u32* m_data_ram = nullptr;  // the display-list RAM
  u64 m_data_ram_words = 0;
  i32 m_control = 0;
  u32 m_upload_count = 0;  // host writes since the upload began
};

}  // namespace vrn::hw
