#pragma once
// The SCSP's effect DSP: up to 128 steps run once per output sample over the
// slots' sends (MIXS), its memory inputs (MEMS) and the external inputs
// (EXTS), writing 16 effect outputs (EFREG) that the mixer returns through
// slots 0-15's effect levels. A ring buffer in sound memory holds the delay
// lines, as packed 16-bit floats or plain 16-bit values.
//
// The program is compiled into a list of small operations at the first run
// after its words change (or a load): each step becomes only the pieces of
// work it really has, and a product that no later step reads is left out,
// so the per-sample loop decodes nothing and tests no step flags. The
// compiled form is a cache, never saved.
#include <array>

#include "base/types.h"
#include "hw/sound/sound_board.h"

namespace vrn {
class Archive;
}

namespace vrn::hw {

class ScspDsp {
 public:
  static constexpr int max_steps = 128;

  // scsp_dsp.cpp
  void init(ScspMemory* memory);
  void start();
  void run();
  void write_mpro(u32 word_index, u16 value);
  void serialize(Archive& ar);

  // The 16-bit floating-point format of the ring buffer.
  static i32 unpack(u16 word);
  static u16 pack(i32 value);

  // Registers, exposed to the chip's register window (and read by tests).
  u32 m_rbp = 0;     // ring base in units of 4096 words
  u32 m_rbl = 8192;  // ring length in words
  std::array<u16, 64> m_coef{};
  std::array<u16, 32> m_madrs{};
  std::array<u16, max_steps * 4> m_mpro{};
  std::array<i32, 128> m_temp{};
  std::array<i32, 32> m_mems{};
  i32 m_dec = 0;
  std::array<i32, 16> m_mixs{};
  std::array<i16, 2> m_exts{};
  std::array<i16, 16> m_efreg{};
  bool m_stopped = true;
  i32 m_last_step = 0;

  // A slot's send into MIXS. A program that ends its run early (an input
  // address of 0x32 or above) never clears MIXS, so the sum saturates
  // instead of overflowing.
  void add_mixs(u32 index, i64 value) {
    i64 sum = i64(m_mixs[index & 15]) + value;
    if (sum > 0x7FFFFFFF) sum = 0x7FFFFFFF;
    if (sum < -0x7FFFFFFF - 1) sum = -0x7FFFFFFF - 1;
    m_mixs[index & 15] = i32(sum);
  }

 private:
  // One piece of a step's work: what it does is the code, its operands are
  // register and memory indices.
  struct Op {
    u8 code = 0;
    u8 a = 0, b = 0, c = 0;
  };
  // A step splits into at most eight operations; one more ends the list.
  static constexpr int max_ops = max_steps * 8 + 1;

  void compile();

  ScspMemory* m_memory = nullptr;
  std::array<Op, max_ops> m_ops{};
  // Whether the run stops at a step whose input address ends the program
  // early.
  bool m_ends_early = false;
  bool m_scan_pending = true;
};

}  // namespace vrn::hw
