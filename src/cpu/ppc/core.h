#pragma once
// The Model 3's main CPU: a PowerPC 603e or 603ev. The core owns the
// architectural state, the time base and decrementer, exception entry, the
// run loop that executes guest code block by block, and the cache of decoded
// blocks. Blocks run on the IR interpreter, or as native code when a code
// generator (a BlockBackend) is active.
//
// There is no address translation (effective addresses are physical; the
// segment, BAT and table-walk registers are only stored), no privilege
// checks, no floating-point-unavailable or alignment exceptions and no
// little-endian mode. One executed instruction is one cycle; the time base
// ticks every four bus cycles, counted in core cycles. Interrupts and the
// decrementer are taken between blocks.
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "cpu/bus.h"
#include "cpu/ppc/ir.h"
#include "cpu/ppc/page_map.h"

namespace vrn {
class Archive;
}
namespace vrn::hw {
struct CpuState;
}

namespace vrn::cpu::ppc {

class Core;

struct CoreConfig {
  bool is_603ev = true;  // false: 603e
  u32 core_hz = 66'000'000;
  u32 bus_hz = 66'000'000;
  u32 pvr = 0;  // processor version to report; 0: the model's own
};

// Stop flags.
inline constexpr u32 stop_leave_block = 1;  // leave at the next instruction boundary
inline constexpr u32 stop_end_run = 2;      // end the current run

// The guest state record. Compiled code keeps its address in one host
// register and reaches every field with one displacement, and the service
// functions below receive only this record, so the fields stand in this
// order with these widths.
struct CoreState {
  // Integer words in the IR's index space: r0-r31, LR, CTR, the always-zero
  // word, then scratch words (35 is the IR's reg_temp).
  u32 gpr[40] = {};
  u8 cr[8] = {};  // fields 0-7, 4 bits each: LT 8, GT 4, EQ 2, SO 1
  u8 xer_so = 0, xer_ov = 0, xer_ca = 0;
  u8 xer_count = 0;  // 7 bits
  u32 fpscr = 0;     // bits 1-0: RN
  double fpr[32] = {};
  u32 pc = 0;
  u32 stop_flags = 0;
  // Instructions of the running block completed before the slow-path access
  // in progress, so that a device asking for the cycle count sees the exact
  // cycle of the accessing instruction.
  u32 block_cycles = 0;
  u32 msr = 0;
  u32 srr0 = 0, srr1 = 0;
  u32 sprg[4] = {};
  u32 dsisr = 0, dar = 0, sdr1 = 0, ear = 0;
  u32 hid0 = 0, hid1 = 0;
  u32 spr1011 = 0;
  u32 iabr = 0, dabr = 0, pvr = 0;
  u32 sr[16] = {};
  u32 ibat[8] = {}, dbat[8] = {};  // BAT0U, BAT0L, ... BAT3U, BAT3L
  u32 dmiss = 0, dcmp = 0, hash1 = 0, hash2 = 0, imiss = 0, icmp = 0, rpa = 0;
  u32 reserve_valid = 0;
  u32 reserve_addr = 0;
  u8** read_pages = nullptr;   // the page map's read table
  u8** write_pages = nullptr;  // the page map's fast-write table
  Core* core = nullptr;
  u64 block_start_cycle = 0;
  u32 block_pc = 0;
  u32 native_budget = 0;  // cycle allowance handed to compiled code
  u64 tb_offset = 0;      // time base = cycle / tb_div + tb_offset
  u32 tb_div = 4;         // core cycles per time-base tick
};
static_assert(offsetof(CoreState, cr) == 160 && offsetof(CoreState, xer_so) == 168 &&
                  offsetof(CoreState, fpscr) == 172 && offsetof(CoreState, fpr) == 176 &&
                  offsetof(CoreState, pc) == 432 && offsetof(CoreState, read_pages) == 680 &&
                  offsetof(CoreState, block_start_cycle) == 704 &&
                  offsetof(CoreState, tb_offset) == 720 && offsetof(CoreState, tb_div) == 728,
              "compiled code addresses the state record's fields by these offsets");

// A native-code generator for blocks.
class BlockBackend {
 public:
  virtual ~BlockBackend() = default;
  // Produces native code for a block: on success sets its `native` entry and
  // `backend_data`. The core looks only at `native` afterwards.
  virtual bool compile(Block& block) = 0;
  // Frees the record of a block about to be destroyed.
  virtual void release(Block& block) = 0;
  // Removes every direct jump from other compiled code into the block.
  virtual void unlink(Block& block) = 0;
  // True when the code memory is exhausted.
  virtual bool full() = 0;
  // Drops all code and links; the code memory starts from empty.
  virtual void reset() = 0;
};

// The FPSCR with VX and FEX worked out from the exception, invalid-operation
// and enable bits; shared with compiled code.
u32 update_fpscr_summary(u32 fpscr);

class Core {
 public:
  // core.cpp: configuration, reset, the run loop, exceptions, time base
  Core();
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // Flushes all blocks, takes the configuration, the page map and the bus
  // (neither owned), then resets and enables the code generator.
  void attach(const CoreConfig& config, PageMap& pages, PpcBus& bus);
  void reset();
  // Runs at most `budget` cycles; fewer on a stop request or a halt.
  // Returns the cycles run; 0 when halted, not attached or budget <= 0.
  i64 run(i64 budget);
  // Ends the run at the next block boundary.
  void stop();
  // The external interrupt line, level-triggered.
  void set_irq(bool level);
  void set_jit_enabled(bool on);
  // Gives the core the code generator it owns (replacing any other, after a
  // flush); it becomes the active backend while the JIT is enabled.
  void set_code_generator(std::unique_ptr<BlockBackend> generator);
  // Exact inside a block: its start plus the instructions completed.
  u64 cycles() const {
    return m_in_block ? m_state.block_start_cycle + m_state.block_cycles : m_cycles;
  }
  void state_text(hw::CpuState& out) const;

  void take_exception(u32 vector, u32 srr0, u32 srr1_bits);
  // False (and halted) when the value asks for little-endian mode.
  bool set_msr(u32 value);
  // Logs the reason and halts until reset or a state load.
  void halt(const std::string& text);
  void check_interrupts();

  // The time base and decrementer at instruction `index` of the running
  // block.
  u64 time_base(u32 index) const { return tick(index) + m_state.tb_offset; }
  u32 read_dec(u32 index) const { return u32(m_dec_zero_tick - tick(index)); }
  void write_dec(u32 value, u32 index);
  void write_tbl(u32 value, u32 index);
  void write_tbu(u32 value, u32 index);

  // serialize.cpp
  void serialize(Archive& ar);

  // block_cache.cpp: finding, building and invalidating blocks
  // The block for (pc, context); null only when the core has halted.
  Block* find_block(u32 pc, u32 context) {
    Block* b = m_direct[(pc >> 2) & 0xFFFF];
    if (b && b->pc == pc && b->context == context) [[likely]]
      return b;
    return find_block_slow(pc, context);
  }
  Block* build_block(u32 pc, u32 context);
  void invalidate(Block& block);
  // Removes every block whose byte range overlaps the range; called when
  // memory that may hold code changes without passing through the core.
  void invalidate_range(u32 address, u32 length);
  void flush_blocks();
  void release_retired();
  // The cached block for the key, without building one.
  const Block* cached_block(u32 pc, u32 context) const;

  // memory.cpp: guest memory through the page map, else the bus
  u8 read8(u32 address);
  u16 read16(u32 address);
  u32 read32(u32 address);
  u64 read64(u32 address);
  void write8(u32 address, u8 value);
  void write16(u32 address, u16 value);
  void write32(u32 address, u32 value);
  void write64(u32 address, u64 value);

  // interpreter.cpp
  // Executes at most `allowance` instructions of the block from its first
  // one; returns the instructions (cycles) executed and leaves `pc` at the
  // next instruction.
  u32 interpret(Block& block, u32 allowance);

  // fallback.cpp: the slow-path handler of the instructions the IR leaves
  // to `fallback`
  // 1 when the block must end after the instruction (the handler set `pc`
  // or halted the core), else 0.
  u32 execute_fallback(u32 word, u32 index);
  u32 read_spr(u32 spr, u32 index);
  void write_spr(u32 spr, u32 value, u32 index);

  // What the owner and the tests look at.
  const CoreConfig& config() const { return m_config; }
  bool halted() const { return m_halted; }
  const std::string& fault() const { return m_fault; }
  u64 instructions() const { return m_instructions; }
  bool jit_enabled() const { return m_jit_enabled; }
  BlockBackend* backend() const { return m_backend; }
  u32 pending() const { return m_pending; }
  bool in_run() const { return m_in_run; }
  u64 dec_event_cycle() const { return m_dec_event_cycle; }

  // First member: compiled code receives the core's address as this
  // record's.
  CoreState m_state;

 private:
  u64 tick(u32 index) const { return (m_state.block_start_cycle + index) / m_state.tb_div; }
  void fire_decrementer();
  Block* find_block_slow(u32 pc, u32 context);
  // Writes to the RAM of a page that holds blocks invalidate those the
  // bytes [address, address + width) overlap.
  void invalidate_written(u32 address, u32 width);
  void collect_overlapping(std::vector<Block*>& list, u64 from, u64 to);
  template <typename T>
  T read_value(u32 address);
  template <typename T>
  void write_value(u32 address, T value);
  u8 read_byte(u32 address);
  u32 fallback_31(u32 word, u32 index, u32 address);
  u32 fallback_fpscr(u32 word, u32 address);
  u32 unimplemented(u32 word, u32 address);
  u32* stored_spr(u32 spr);

  CoreConfig m_config;
  PageMap* m_page_map = nullptr;
  PpcBus* m_bus = nullptr;
  bool m_jit_enabled = false;
  BlockBackend* m_backend = nullptr;
  std::unique_ptr<BlockBackend> m_jit;
  u64 m_cycles = 0;
  u64 m_run_end = 0;
  u64 m_dec_zero_tick = 0xFFFFFFFF;  // the tick at which DEC reads 0
  u64 m_dec_event_cycle = u64(4) << 32;
  u32 m_pending = 0;  // bit 0 external interrupt, bit 1 decrementer
  bool m_irq_line = false;
  bool m_in_run = false;
  bool m_in_block = false;
  bool m_halted = false;
  std::string m_fault;
  u64 m_instructions = 0;

  // The block cache. The direct table holds hints only: every hit is
  // compared with pc and context.
  std::unique_ptr<Block*[]> m_direct;
  std::unordered_map<u64, std::unique_ptr<Block>> m_blocks;
  // Blocks by the RAM pages they cover, for invalidation by stores.
  std::unordered_map<u32, std::vector<Block*>> m_page_blocks;
  // Blocks by the other pages they cover (ROM, devices): stores never
  // reach them, but invalidation by range finds them by page too.
  std::unordered_map<u32, std::vector<Block*>> m_fixed_page_blocks;
  // Invalidated blocks, destroyed when no run is in progress: the executor
  // may still be inside one.
  std::vector<std::unique_ptr<Block>> m_retired;
  // Reused lists of the blocks a store or a range invalidates.
  std::vector<Block*> m_scratch;
  std::vector<Block*> m_range_scratch;
};

// The core's memory functions and slow-path handler as plain functions of
// the state record, for compiled code (the core is reached through its
// `core` field). Compiled code has no unwind information: an exception
// escaping a device ends the program here instead of unwinding through it.
u32 ppc_read8(CoreState* state, u32 address) noexcept;
u32 ppc_read16(CoreState* state, u32 address) noexcept;
u32 ppc_read32(CoreState* state, u32 address) noexcept;
u64 ppc_read64(CoreState* state, u32 address) noexcept;
void ppc_write8(CoreState* state, u32 address, u32 value) noexcept;
void ppc_write16(CoreState* state, u32 address, u32 value) noexcept;
void ppc_write32(CoreState* state, u32 address, u32 value) noexcept;
void ppc_write64(CoreState* state, u32 address, u64 value) noexcept;
u32 ppc_execute_fallback(CoreState* state, u32 word, u32 index) noexcept;

}  // namespace vrn::cpu::ppc
