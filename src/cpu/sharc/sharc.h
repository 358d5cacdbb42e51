#pragma once
// The ADSP-2106x SHARC, geometry coprocessor of the Model 2B-CRX board.
//
// The core keeps the chip's two internal memory blocks itself and reaches
// everything else through its bus. Program words are 48 bits wide and are
// packed three to two 32-bit words in internal memory; they are decoded once
// into a cache, so a fetch is normally one load. Each cache entry keeps the
// handler that executes the word (its row's, a form of it fixed for the
// word's transfer directions, or for a compute that always runs, its
// operation's own), the handler of its compute field, and the register and
// index numbers the handler needs, unpacked once. A word written through
// the core's own paths gets the handler that decodes it again when it next
// runs, so the fetch itself tests nothing.
//
// Files, by what they implement:
//   core.cpp      construction, reset, memory map, run loop, stacks, interrupts
//   registers.cpp universal registers, condition codes, deferred MODE1 writes
//   forms.cpp     the opcode rows: transfers, jumps, calls, loops, immediates;
//                 the dispatch table and each row's decoder
//   compute.cpp   ALU, multiplier, shifter and the multifunction operations,
//                 the per-operation compute handlers and the compute-field
//                 decoder
//   dma.cpp       I/O-processor registers, the external port and DMA
//   serialize.cpp save state and the state text
#include <array>
#include <string>

#include "base/types.h"
#include "cpu/bus.h"

namespace vrn {
class Archive;
}

namespace vrn::cpu::sharc {

// Bits of STKY that report the stacks.
inline constexpr u32 stky_pc_full = 1u << 21;
inline constexpr u32 stky_pc_empty = 1u << 22;
inline constexpr u32 stky_status_empty = 1u << 24;
inline constexpr u32 stky_loop_empty = 1u << 26;

// Bits of ASTAT.
inline constexpr u32 astat_az = 1u << 0;
inline constexpr u32 astat_av = 1u << 1;
inline constexpr u32 astat_an = 1u << 2;
inline constexpr u32 astat_ac = 1u << 3;
inline constexpr u32 astat_as = 1u << 4;
inline constexpr u32 astat_ai = 1u << 5;
inline constexpr u32 astat_mn = 1u << 6;
inline constexpr u32 astat_mv = 1u << 7;
inline constexpr u32 astat_mu = 1u << 8;
inline constexpr u32 astat_mi = 1u << 9;
inline constexpr u32 astat_af = 1u << 10;
inline constexpr u32 astat_sv = 1u << 11;
inline constexpr u32 astat_sz = 1u << 12;
inline constexpr u32 astat_ss = 1u << 13;
inline constexpr u32 astat_btf = 1u << 18;

// Universal-register codes the owner and the tests name.
enum Ureg : u32 {
  ureg_r0 = 0x00,
  ureg_i0 = 0x10,
  ureg_m0 = 0x20,
  ureg_l0 = 0x30,
  ureg_b0 = 0x40,
  ureg_pcstk = 0x64,
  ureg_pcstkp = 0x65,
  ureg_curlcntr = 0x67,
  ureg_lcntr = 0x68,
  ureg_ustat1 = 0x70,
  ureg_ustat2 = 0x71,
  ureg_irptl = 0x79,
  ureg_mode2 = 0x7A,
  ureg_mode1 = 0x7B,
  ureg_astat = 0x7C,
  ureg_imask = 0x7D,
  ureg_stky = 0x7E,
  ureg_px = 0xDB,
  ureg_px1 = 0xDC,
  ureg_px2 = 0xDD,
};

class Core {
 public:
  using TraceHook = void (*)(void* user, u32 pc, u64 opcode);

  explicit Core(Bus& bus);
  // The fetch map points into the core itself.
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // core.cpp
  void reset();
  // Runs for the budget in m_remaining (set by the owner); the owner counts
  // budget minus m_remaining as used. Does not test m_halted: the owner does.
  void run();
  // Convenience: stores the budget, runs, and returns the cycles used.
  i32 run(i32 budget);
  void check_interrupts();
  void set_trace_hook(TraceHook hook, void* user) {
    m_trace = hook;
    m_trace_user = user;
    // The run loop looks for a new hook among its after-step work.
    m_step_work = 1;
  }

  // Memory as the core itself sees it (addresses in 32-bit-word units).
  // Normal words of the internal blocks and external data memory are the
  // common cases and take the inline paths; everything else goes through
  // the full map.
  u32 read_dm(u32 address) {
    const u32 internal = address - 0x20000;
    if (internal < 0x20000) return m_dm_page[internal >> 12][address & 0xFFF];
    // External memory below the blocks, past the I/O-processor registers.
    if (address - 0x100 < 0x20000 - 0x100) return m_bus.read_dm(address);
    return read_dm_mapped(address);
  }
  void write_dm(u32 address, u32 value) {
    if (address - 0x20000 < 0x20000) {
      const u32 block = address >= 0x28000;
      m_block[block][address & 0x7FFF] = value;
      invalidate_decoded(block, address & 0x7FFF);
      return;
    }
    // External memory below the blocks, past the I/O-processor registers.
    if (address - 0x100 < 0x20000 - 0x100) {
      m_bus.write_dm(address, value);
      return;
    }
    write_dm_mapped(address, value);
  }
  u32 read_dm_mapped(u32 address);
  void write_dm_mapped(u32 address, u32 value);
  // 32-bit program-memory data: the internal words inline, like DM, read
  // through a map of 0x1000-word pages.
  u32 read_pm32(u32 address) {
    const u32 internal = address - 0x20000;
    if (internal < 0x20000) return m_pm32_page[internal >> 12][address & 0xFFF];
    return m_bus.read_pm32(address);
  }
  void write_pm32(u32 address, u32 value) {
    if (address - 0x20000 < 0x20000) {
      const u32 block = address >= 0x28000;
      const u32 offset = address & 0x7FFF;
      if (offset >= 0x5000) return;
      m_block[block][pm32_index(offset)] = value;
      m_decoded[block][offset].handler = &decode_and_run;
      return;
    }
    m_bus.write_pm32(address, value);
  }
  // Bits 16-47 of a program word are one whole data word: the first column
  // of its group for the lower half of the offsets, the last for the upper.
  // Group g, half h of an offset lies g + h columns of 0x1000 words past the
  // offset itself, and g + h is (offset / 0x1000 + 1) / 2.
  static u32 pm32_index(u32 offset) { return offset + ((((offset >> 12) + 1) >> 1) << 12); }
  u64 read_pm48(u32 address);
  void write_pm48(u32 address, u64 word);
  // A 48-bit word of internal block `block` (0 or 1) at word offset 0-0x4FFF.
  u64 read_internal_pm48(u32 block, u32 offset) const;
  void write_internal_pm48(u32 block, u32 offset, u64 word);
  void invalidate_decoded(u32 block, u32 word_index) {
    const auto& slots = s_column_slots[(word_index >> 12) & 7];
    const u32 row = word_index & 0xFFF;
    auto& d = m_decoded[block & 1];
    if (slots[0] != no_slot) d[slots[0] + row].handler = &decode_and_run;
    if (slots[1] != no_slot) d[slots[1] + row].handler = &decode_and_run;
  }

  // Stacks.
  void pc_stack_push();
  u32 pc_stack_pop();
  void loop_stack_push();
  void loop_stack_pop();
  void status_stack_push();
  void status_stack_pop();

  // registers.cpp; data registers, the common case, inline.
  u32 read_ureg(u32 code) { return code < 16 ? m_r[code] : read_ureg_other(code); }
  void write_ureg(u32 code, u32 value) {
    if (code < 16) {
      m_r[code] = value;
    } else {
      write_ureg_other(code, value);
    }
  }
  u32 read_ureg_other(u32 code);
  void write_ureg_other(u32 code, u32 value);
  bool condition(u32 code) const;
  // Codes 30 and 31 (always) are by far the most common: test them inline.
  bool condition_holds(u32 code) const { return code >= 30 || condition(code); }
  void commit_mode1_write();

  // compute.cpp
  void compute(u32 field);
  void shift_op(u32 op, u32 data, u32 rn, u32 rx);

  // dma.cpp
  u32 read_iop(u32 reg) const;
  void write_iop(u32 reg, u32 value);
  // One 16-bit host word into external-port buffer 0; `count` is the host's
  // word count (only count mod 3 matters).
  void external_port_write(u32 count, u32 value);
  void dma_start(u32 channel);
  void dma_load_tcb(u32 channel, u32 chain_pointer, u32 direction);
  void dma_step(u32 channel);

  // serialize.cpp
  void serialize(Archive& ar);
  std::string state_text() const;

  // Register views for the owner and the tests.
  u32 r(u32 n) const { return m_r[n & 15]; }
  void set_r(u32 n, u32 value) { m_r[n & 15] = value; }
  u32 pc() const { return m_pc; }
  u32 astat() const { return m_astat; }
  u32 mode1() const { return m_mode1; }
  u32 stky() const { return m_stky; }
  u32 irptl() const { return m_irptl; }
  u32 imask() const { return m_imask; }
  u32 lcntr() const { return m_lcntr; }
  u32 curlcntr() const { return m_curlcntr; }
  u32 pcstk() const { return m_pcstk; }
  u32 pcstkp() const { return m_pcstkp; }
  u32 loop_depth() const { return m_loop_depth; }
  u32 status_depth() const { return m_status_depth; }
  u64 mrf() const { return m_mrf; }
  u64 mrb() const { return m_mrb; }
  u64 px() const { return m_px; }
  u32 syscon() const { return m_syscon; }
  u32 dma_active() const { return m_dma_mask; }
  u32 dma_register(u32 channel, u32 index) const { return m_dma[channel % 12].reg[index % 9]; }
  // The host path writes DMAC6 without starting the channel.
  void set_dmac6(u32 value) { m_dma[6].reg[dma_dmac] = value; }
  bool short_word_signed() const { return m_short_signed != 0; }
  bool in_service() const { return m_in_service != 0; }
  u32 interrupt_number() const { return m_irq_number; }
  u64 total_instructions() const { return m_total; }

  // Fields wired by the owner.
  i32 m_remaining = 0;
  u32 m_flag[4] = {};
  u8 m_halted = 0;
  u8 m_hold = 0;
  u32 m_idle = 0;
  u32 m_pending = 0;
  u32 m_host_phase = 0;
  u32 m_host_latch = 0;

  // A program word as the cache keeps it. A compute operation's handler has
  // the row type too, so a compute that always runs is its own row.
  struct Decoded;
  using Row = void (*)(Core&, const Decoded&);
  struct Decoded {
    // The word's handler; in the internal blocks decode_and_run until the
    // word is decoded. Null in the entry of the outside word until it is.
    Row handler = nullptr;
    Row compute = nullptr;  // the compute field's operation (forms.cpp calls it)
    u64 op = 0;             // the 48-bit word
    // Register, index and condition numbers unpacked for the row's handler;
    // what each byte holds is the row's own choice (forms.cpp).
    u8 arg[6] = {};
    // The compute field's registers: Rn, Rx, Ry, or for a multifunction
    // compute Rm, Ra, Rxm, Rym, Rxa, Rya (compute.cpp).
    u8 reg[6] = {};
  };
  // Fills an entry's handler and row fields for word `op`; one per row.
  using RowDecoder = void (*)(u64 op, Decoded& d);

 private:
  static const RowDecoder s_rows[43];
  // A 32-bit word of a block holds parts of one or two program words: the
  // first and last columns of each 0x3000-word group belong to one word
  // each, the middle column to two. For each 0x1000-word column of a block,
  // the offsets of the program words its first row holds parts of (the
  // other rows add their row number). The last group's words end at offset
  // 0x4FFF, so its middle column holds one word and its last column none.
  static constexpr u16 no_slot = 0xFFFF;
  static constexpr u16 s_column_slots[8][2] = {
      {0x0000, no_slot}, {0x0000, 0x1000}, {no_slot, 0x1000}, {0x2000, no_slot},
      {0x2000, 0x3000},  {no_slot, 0x3000}, {0x4000, no_slot}, {0x4000, no_slot},
  };
  void build_dispatch();
  // Fills `d` for word `op`: its handler, its compute field's operation and
  // the unpacked fields (forms.cpp).
  void decode(u64 op, Decoded& d) const;
  // The compute field's handler and registers (compute.cpp).
  static void decode_compute(u32 field, Decoded& d);

  struct LoopTop {
    u32 address = 0;
    u32 code = 0;
    u32 type = 0;
  };
  // Both DAGs' four register groups, I, M, B, L: DAG1 registers 0-7,
  // DAG2 registers 8-15.
  struct Dags {
    u32 i[16];
    u32 m[16];
    u32 b[16];
    u32 l[16];
  };
  enum : u32 {
    dma_dmac = 0, dma_ii, dma_im, dma_c, dma_cp, dma_gp, dma_ei, dma_em, dma_ec
  };
  struct DmaRegisters {
    u32 reg[9];
  };
  struct DmaRun {
    u32 source = 0;
    u32 destination = 0;
    u32 chain = 0;
    u32 source_modifier = 0;
    u32 destination_modifier = 0;
    i32 count = 0;
    i32 count2 = 0;
    u32 mode = 0;
    u32 direction = 0;
    u8 active = 0;
    u8 chained = 0;
  };

  u32& ireg(u32 n) { return m_dags.i[n & 15]; }
  u32& mreg(u32 n) { return m_dags.m[n & 15]; }
  u32& breg(u32 n) { return m_dags.b[n & 15]; }
  u32& lreg(u32 n) { return m_dags.l[n & 15]; }
  // I ← I + modifier, then the circular-buffer wrap with L and B.
  void modify_index(u32 n, u32 modifier) {
    n &= 15;
    m_dags.i[n] = wrap_index(n, m_dags.i[n] + modifier);
  }
  // Post-modify I(n) by M(m) (both 0-15) and return the address it held.
  u32 step_index(u32 n, u32 m) {
    const u32 address = m_dags.i[n];
    m_dags.i[n] = wrap_index(n, address + m_dags.m[m]);
    return address;
  }
  // The circular-buffer wrap of a modified index `i` of register `n` (0-15).
  u32 wrap_index(u32 n, u32 i) const {
    const u32 l = m_dags.l[n];
    if (l != 0) {
      // Most steps stay inside the buffer.
      const u32 b = m_dags.b[n];
      if (i >= b + l) [[unlikely]] {
        i -= l;
      } else if (i < b) [[unlikely]] {
        i += l;
      }
    }
    return i;
  }

  // The handler of an internal word not decoded since it was written: it
  // decodes the word in place, then runs it (core.cpp).
  static void decode_and_run(Core& c, const Decoded& d);
  // Decodes the internal entry `d` from the word it caches.
  void decode_internal(Decoded& d) const;
  const Decoded& fetch(u32 address);
  u8 derive_step_work() const {
    return m_mode1_countdown != 0 || (m_dma_mask & 0xC0) != 0 || m_idle != 0 ||
           m_trace != nullptr;
  }
  // What the run loop carries between its traced and untraced forms: the
  // budget left, the entry last executed and the ASTAT history.
  struct Steps {
    i32 remaining;
    const Decoded* last;
    u32 history0;
    u32 history1;
    u32 history2;
    void store_history(Core& c) const {
      c.m_astat_history[0] = history0;
      c.m_astat_history[1] = history1;
      c.m_astat_history[2] = history2;
    }
  };
  // Runs instructions until the budget is spent, the chip goes idle, or
  // (untraced) a trace hook appears.
  template <bool traced>
  void steps(Steps& s);
  void loop_end();
  // The instruction just executed is a one-instruction wait loop that
  // nothing inside the core can end within this run.
  bool idle_loop_skippable() const;

  // forms.cpp helpers
  void jump(u32 target, bool delayed);
  void call(u32 target, bool delayed, u32 return_plain, u32 return_delayed);
  void clear_interrupt_in_service();
  void abort_loop();
  void ureg_to_memory(u32 code, u32 value, bool pm, u32 address);
  void memory_to_ureg(u32 code, bool pm, u32 address);
  friend struct Rows;
  friend struct ComputeRows;

  // compute.cpp helpers
  void alu(u32 op, u32 rn, u32 rx, u32 ry);
  void multiplier(u32 op, u32 rn, u32 rx, u32 ry);
  void shifter(u32 op, u32 rn, u32 rx, u32 ry);
  void multifunction(u32 op, const u8* reg);

  // dma.cpp helpers
  void dma_finish(u32 channel);

  Bus& m_bus;
  RowDecoder m_dispatch[512];

  std::array<std::array<u32, 0x8000>, 2> m_block;
  // The decoded program words of each block; writes through the core's own
  // paths point an entry's handler at decode_and_run.
  std::array<std::array<Decoded, 0x5000>, 2> m_decoded;
  // What a fetch past the program words of a block runs: word 0, decoded
  // once and never cleared.
  std::array<Decoded, 0x1000> m_blank_page;
  // The cache entries of each 0x1000-word page of internal addresses
  // 0x20000-0x3FFFF: a block's words, or the blank page.
  std::array<Decoded*, 32> m_fetch_page;
  // The same pages for normal-word data reads: where each page starts in
  // its block (block 1 appears three times).
  std::array<const u32*, 32> m_dm_page;
  // The same pages for 32-bit program-memory reads: where each page's data
  // words start in its block, or a page of zeros past the program words.
  std::array<const u32*, 32> m_pm32_page;
  // The last word fetched from outside the chip.
  Decoded m_external;
  u8 m_short_signed = 0;

  u32 m_r[16] = {};
  u32 m_r_alt[16] = {};
  u32 m_pc = 0;
  u32 m_daddr = 0;
  u32 m_faddr = 0;
  u32 m_nfaddr = 0;
  u64 m_mrf = 0;
  u64 m_mrb = 0;

  u32 m_pc_stack[30] = {};
  u32 m_pcstk = 0;
  u32 m_pcstkp = 0;
  u32 m_loop_counters[6] = {};
  u32 m_loop_addresses[6] = {};
  u32 m_loop_depth = 0;
  LoopTop m_laddr;
  u32 m_curlcntr = 0;
  u32 m_lcntr = 0;

  Dags m_dags = {};
  Dags m_dags_alt = {};

  DmaRegisters m_dma[12] = {};
  DmaRun m_dma_run[12] = {};
  u32 m_dma_mask = 0;

  u32 m_mode1 = 0;
  u32 m_mode2 = 0;
  u32 m_astat = 0;
  u32 m_stky = 0;
  u32 m_irptl = 0;
  u32 m_imask = 0;
  u32 m_imaskp = 0;
  u32 m_ustat1 = 0;
  u32 m_ustat2 = 0;
  u32 m_syscon = 0;

  struct StatusEntry {
    u32 mode1;
    u32 astat;
  };
  StatusEntry m_status_stack[5] = {};
  u32 m_status_depth = 0;
  u64 m_px = 0;
  u64 m_opcode = 0;

  u32 m_irq_number = 0;
  u32 m_in_service = 0;
  u32 m_delay_addr[2] = {};
  // The deferred write's register code: -1 none, deferred_mode1 for MODE1.
  static constexpr i32 deferred_mode1 = 11;
  u32 m_mode1_countdown = 0;
  // Set when the run loop has work after the current instruction: a deferred
  // MODE1 write, DMA on channels 6 and 7, the chip going idle, the
  // wait-loop check after an all-zero word, or a trace hook. Derived from
  // those, so not saved.
  u8 m_step_work = 0;
  i32 m_mode1_code = -1;
  u32 m_mode1_new = 0;
  u32 m_mode1_old = 0;
  // ASTAT at the start of the last three instructions, newest first.
  u32 m_astat_history[3] = {};
  u8 m_epb_phase = 0;
  u64 m_total = 0;

  TraceHook m_trace = nullptr;
  void* m_trace_user = nullptr;
};

}  // namespace vrn::cpu::sharc
