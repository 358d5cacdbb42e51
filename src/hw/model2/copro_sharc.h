#pragma once
// The SHARC geometry coprocessor of the Model 2B-CRX board: an ADSP-2106x
// whose program lives in its own internal memory, fed by the main CPU
// through an input FIFO and answering through an output FIFO, both of 16
// words.
//
// The program is not in ROM: the main CPU sets the control word's bit 31,
// sends the program as 16-bit words through the data port (the chip's
// external-port boot, three words to each 48-bit instruction) and clears
// bit 31 to let the SHARC start. Outside its chip the SHARC sees the FIFOs
// (reading one pops it, writing the other pushes), the board's display-list
// RAM and the "copro_data" ROM; its FLAG0 input tells it the input FIFO is
// empty and FLAG1 that the output FIFO is full (re-evaluated at each SHARC
// push and each main-CPU pop, the moments that FIFO's fill changes, so the
// flag is always current).
//
// The programs compare vertices against the screen's edges with a pair of
// immediate loads of minus and plus half the picture width; the glue finds
// those pairs at every boot and rewrites them for a widescreen picture.
//
// The machine owns the glue, wires its ROM and RAM and the main-CPU side of
// the FIFOs at init, reaches the ports from its bus and runs the core from
// its frame loop.
#include <algorithm>
#include <span>
#include <vector>

#include "base/types.h"
#include "cpu/bus.h"
#include "cpu/sharc/sharc.h"
#include "hw/copro_fifo.h"

namespace vrn {
class Archive;
}

namespace vrn::hw {

class CoproSharc final : public cpu::sharc::Bus {
 public:
  static constexpr u32 fifo_capacity = 16;
  static constexpr u32 default_half_width = 248;
  // The IOP register whose writes are never paired: the external port.
  static constexpr u32 iop_epb0 = 4;
  static constexpr u32 iop_dmac6 = 28;

  CoproSharc();
  CoproSharc(const CoproSharc&) = delete;
  CoproSharc& operator=(const CoproSharc&) = delete;

  // The board's reset: the core reset, both FIFOs emptied, then the SHARC
  // held until the next boot write whatever the emptying woke.
  void reset();

  // Main-CPU side, from the board's slow paths.
  void push_command(u32 word);
  // The data port: an upload word in upload mode, else a FIFO word.
  void data_write(u32 value);
  // The data port's read (after the board's catch-up).
  u32 pop_result();
  void control_write(u32 value);
  // An IOP register as the main CPU writes it: with SYSCON bit 4 the
  // registers other than EPB0 take two 16-bit halves, low half first.
  void iop_write(u32 reg, u32 value);
  bool uploading() const { return m_control < 0; }

  // Little-endian 32-bit words, viewed, never copied; they must outlive the
  // glue (the machine keeps its ROM set). A trailing partial word is ignored.
  void set_data_rom(std::span<const u8> bytes) {
    m_data_rom = bytes.data();
    m_data_rom_words = bytes.size() / 4;
  }
  void set_shared_ram(std::span<u32> words) {
    m_shared = words.data();
    m_shared_words = words.size();
  }

  // The screen-edge constants of the program in internal block 0.
  void find_screen_width_tests();
  void patch_screen_width_tests();

  // Core, FIFOs, control word, upload count; after a load the loaded
  // program gets the current half width.
  void serialize(Archive& ar);

  // sharc::Bus: no external program memory on this board.
  u64 read_pm48(u32) override { return 0; }
  void write_pm48(u32, u64) override {}
  u32 read_pm32(u32) override { return 0; }
  void write_pm32(u32, u32) override {}
  u32 read_dm(u32 address) override;
  void write_dm(u32 address, u32 value) override;
  void notify() override {}

  // Members, in order; reached directly by the machine and the tests.
  cpu::sharc::Core m_core;
  CoproFifo m_in_fifo{fifo_capacity};   // main CPU -> SHARC
  CoproFifo m_out_fifo{fifo_capacity};  // SHARC -> main CPU
  const u8* m_data_rom = nullptr;
  u64 m_data_rom_words = 0;
  u32* m_shared = nullptr;  // the display-list RAM
  u64 m_shared_words = 0;
  i32 m_control = 0;
  u32 m_upload_count = 0;  // 16-bit words since the upload began
  u32 m_half_width = default_half_width;
  std::vector<u32> m_width_tests;  // program addresses of the -w, +w pairs

 private:
  void update_flag0() { m_core.m_flag[0] = m_in_fifo.empty() ? 1 : 0; }
  void update_flag1() { m_core.m_flag[1] = m_out_fifo.full() ? 1 : 0; }
  u32 data_rom_word(u64 index) const;
};

}  // namespace vrn::hw
