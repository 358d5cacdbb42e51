#pragma once
// The MB86235 geometry DSP (TGPx4) of the Model 2C-CRX board. The core holds
// its registers and two internal RAMs of 1024 words; program memory (4096
// 64-bit words), external memory and the two coprocessor FIFOs belong to the
// owner and are reached through its bus. Branches have one delay slot; a read
// of the empty input FIFO stops the instruction, which is fetched again from
// its own address once data arrives. Any undefined encoding is a fault: the
// first one is recorded and the core stays stopped until reset.
//
// Each program address keeps the last word decoded there: the handlers of its
// format and of its arithmetic, and the registers its operand fields name.
// The entry is checked against the word fetched on every step, so the owner
// may rewrite program memory at any time without telling the core.
#include <memory>
#include <string>

#include "cpu/bus.h"

namespace vrn {
class Archive;
}

namespace vrn::cpu::mb86235 {

class Core {
 public:
  using TraceHook = void (*)(void* user, u32 address, u64 opcode);

  // state.cpp: construction, reset, status word, faults, state
  explicit Core(Bus& bus);
  // The decoded entries point at this core's own registers.
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;
  void reset();
  // The status word as the program reads it, flags composed.
  u32 status();
  void set_status(u32 value);
  void fail(const char* text, u64 opcode = 0);
  std::string state_text();
  void serialize(Archive& ar);

  // core.cpp: the run loop; the transfer registers
  // Runs the budget stored in m_remaining unless halted or faulted. The
  // trace hook is looked at when a run starts and after each step that
  // stalls, holds an output word or runs a general handler.
  void run();
  u32 decode_ea(u32 mode, u32 a, u32 b, u32 d, bool side_b);
  u32 get_transfer_reg(u32 code);
  void set_transfer_reg(u32 code, u32 value);
  // RAM A's address space: the internal 1024 words below 0x400, the page of
  // external memory that EB selects above it.
  u32 read_ram_a(u32 address) {
    if (address & 0x3C00) return m_bus.read_external((m_eb & 0xFFC000) | (address & 0x3FFF));
    return m_ram_a[address & 0x3FF];
  }
  void write_ram_a(u32 address, u32 value) {
    if (address & 0x3C00) {
      m_bus.write_external((m_eb & 0xFFC000) | (address & 0x3FFF), value);
      return;
    }
    m_ram_a[address & 0x3FF] = value;
  }

  // Fields the owner writes or reads directly.
  // The owner's program memory of 4096 words, when it keeps one the core may
  // fetch from directly; else every fetch goes through the bus.
  const u64* m_program = nullptr;
  i32 m_remaining = 0;
  bool m_halted = false;  // set and cleared by the owner only
  bool m_faulted = false;
  std::string m_fault_text;
  u64 m_instructions = 0;
  TraceHook m_trace = nullptr;
  void* m_trace_user = nullptr;

  // Registers (public for the owner and for tests).
  u32 m_ram_a[1024] = {};
  u32 m_ram_b[1024] = {};
  u32 m_pc = 0, m_branch_target = 0, m_ppc = 0;
  u32 m_aa[8] = {}, m_ab[8] = {}, m_ma[8] = {}, m_mb[8] = {}, m_ar[8] = {};
  u32 m_sp = 0, m_eb = 0, m_eo = 0, m_rpc = 0, m_lpc = 0, m_prp = 0, m_pwp = 0;
  u32 m_pr[24] = {};
  u32 m_mod = 0;
  // Status flags, each 0 or 1, in the order the state stores them. Within a
  // run ALU zero and negative may wait in the value they come from; between
  // runs they are all here.
  enum Flag {
    f_alu_zero, f_alu_negative, f_byte_overflow, f_byte_underflow, f_st0, f_limit, f_log,
    f_sqrt, f_recip, f_mul_negative, f_mul_zero, f_mul_infinity, f_mul_underflow, f_mul_nan,
    flag_count
  };
  u32 m_flags[flag_count] = {};
  // Status-word bit of each flag word.
  static constexpr u32 k_flag_bits[flag_count] = {3, 4, 2, 1, 0, 8, 9, 10, 11, 20, 19, 18, 17, 16};
  // Status-word bit each branch condition below 19 tests; -1 never holds.
  static constexpr i8 k_condition_bits[19] = {20, 19, 18, 17, 11, 10, 9, 8, 4, 3,
                                              2,  1,  16, 0,  -1, -1, 28, 29, 30};
  u32 m_st = 0;  // last value written; bit 14 repeat mode, bit 15 loop mode
  u32 m_pcp = 0;
  u32 m_pc_stack[4] = {};
  u32 m_reg34 = 0, m_reg35 = 0;
  u8 m_branch_pending = 0;
  u32 m_stall_address = 0;
  u8 m_stall = 0;
  u8 m_pending_out = 0;
  u32 m_pending_value = 0;

 private:
  struct Decoded;
  // A format's handler returns true where its step may have stalled, held
  // an output word or changed repeat mode: the run loop then ends the step
  // as the general one does. The arithmetic handlers return false, so that
  // a format's handler can end by jumping to them.
  using Handler = bool (*)(Core&, const Decoded&);
  using Arith = bool (*)(Core&, const Decoded&);
  // One program word as decoded: the raw word it was made from, the handler
  // of its format and of its arithmetic part, the operands of the two units
  // and the transfer's registers resolved to where their values live, and the
  // transfer's address fields.
  // 128 bytes, so an entry is found with a shift and stays within two cache
  // lines.
  struct alignas(64) Decoded {
    u64 op;
    Handler exec;
    Arith arith;
    const u32* x;  // ALU, or the one unit of groups 4-7
    const u32* y;
    u32* dest;
    const u32* mx;  // multiplier of the pair
    const u32* my;
    u32* mul_dest;
    // Transfers: source and destination registers of the (first) path, and
    // of the second path of the double transfers (always a register file,
    // written whole). An address register keeps 14 bits, so writes of the
    // first destination go through a mask. A branch holds the word with its
    // condition bit where a transfer holds its source.
    union {
      const u32* src;
      const u32* condition;
    };
    u32* dst;
    const u32* src2;
    u32* dst2;
    u32 dst_mask;
    u32 imm;
    u16 disp;
    u16 target;  // a branch's target, or its offset from PC when `relative`
    u8 s;        // the second ALU field as a shift count
    u8 disp2;
    i8 step;  // EO's move after an external access
    u8 condition_shift;
    bool relative;
    // Address fields: `a` names the source's (or the first path's) address
    // register, `a_dst` the destination's; the second path has its own.
    u8 mode, a, a_dst, b;
    u8 mode2, a2, b2;
  };
  static_assert(sizeof(Decoded) == 128);
  // Where a transfer operand comes from or goes to in the decoded forms.
  enum class Place : u8 { reg, imm, ram_a, ram_b, external, in_fifo, out_fifo };

  // Shared by the general and the decoded forms; the addressing in address.h.
  bool repeat_mode() const { return m_st & 0x4000; }
  bool loop_mode() const { return m_st & 0x8000; }
  u32 read_ram_b(u32 address) const { return m_ram_b[address & 0x3FF]; }
  void write_ram_b(u32 address, u32 value) { m_ram_b[address & 0x3FF] = value; }
  // `Retried` false where the caller knows no stall is pending: the decoded
  // forms compute their addresses before anything can stall.
  template <bool Retried = true>
  u32 effective_address(u32 mode, u32 a, u32 b, u32 d, bool side_b);
  // The register files without a call; everything else through the full
  // transfer-register decoders.
  u32* plain_register(u32 code) {
    code &= 0xFF;
    if (code < 0x08) return &m_ma[code];
    if (code < 0x10) return &m_aa[code - 0x08];
    if (code >= 0x20 && code < 0x28) return &m_mb[code - 0x20];
    if (code >= 0x28 && code < 0x30) return &m_ab[code - 0x28];
    return nullptr;
  }
  // The input FIFO as a source: an empty FIFO stalls the instruction, which
  // is retried from its own address (the repeated one in repeat mode).
  u32 pop_input() {
    if (m_bus.in_fifo_empty()) {
      stall_on_input();
      return 0;
    }
    return m_bus.in_fifo_pop();
  }
  bool stall_on_input() {
    m_stall = 1;
    if (!repeat_mode()) m_stall_address = m_ppc;
    m_bus.in_fifo_waiting();
    return true;
  }
  // A full output FIFO holds the word until a later run can push it.
  void push_output(u32 value) {
    if (m_bus.out_fifo_full()) hold_output(value);
    else m_bus.out_fifo_push(value);
  }
  void hold_output(u32 value) {
    m_pending_out = 1;
    m_pending_value = value;
  }
  u32 get_reg(u32 code) {
    if (u32* r = plain_register(code)) return *r;
    return get_transfer_reg(code);
  }
  void set_reg(u32 code, u32 value) {
    if (u32* r = plain_register(code)) *r = value;
    else set_transfer_reg(code, value);
  }

  // core.cpp: the steps that need the whole sequencing; the general forms,
  // every encoding in the order the chip performs its steps; the control
  // group
  //
  // Kept out of line so the addressing code inlined into every handler
  // carries no message buffer.
  [[gnu::cold, gnu::noinline]] void fail_address_mode(u32 mode);
  void run_steps();
  bool step_general();
  // Counts the step and decides whether the run goes on.
  bool end_step();
  // The arithmetic part of a general handler: skipped while the input FIFO
  // stalls the instruction.
  void arith(const Decoded& d) {
    if (!m_stall) d.arith(*this, d);
  }
  void do_double_transfer1(const Decoded& d);
  void do_alu2_trans1_1(const Decoded& d);
  void do_control(const Decoded& d);
  void do_double_transfer2(const Decoded& d);
  void do_alu1_trans1_2(const Decoded& d);
  void do_immediate(const Decoded& d);
  // The general handlers, one per group.
  static bool exec_group0(Core& c, const Decoded& d);
  static bool exec_group1(Core& c, const Decoded& d);
  static bool exec_control(Core& c, const Decoded& d);
  static bool exec_group3(Core& c, const Decoded& d);
  static bool exec_group4(Core& c, const Decoded& d);
  static bool exec_group5(Core& c, const Decoded& d);
  static bool exec_group7(Core& c, const Decoded& d);
  bool decode_branch_jump(u32 condition, u64 op);
  u32 branch_target(u32 v);
  void branch_to(u32 target) {
    m_branch_target = target & 0xFFF;
    m_branch_pending = 1;
  }
  void call(u32 target, u64 op);

  // decode.cpp: filling a cache entry; the handlers of the common forms,
  // each instantiated for one operation, path type or operand place
  void decode(Decoded& d, u64 op);
  u64 fetch_word(u32 address) {
    return m_program ? m_program[address & 0xFFF] : m_bus.read_program(address & 0xFFF);
  }
  // The registers a decoded transfer reaches directly, read and written
  // as plain words; null for the rest (the FIFOs, the status word, the PR
  // queue and its pointers, the EB halves), which have effects or checks of
  // their own. `mask` is what a write keeps.
  u32* direct_register(u32 code, u32& mask);
  void decode_move(Decoded& d, u32 src, u32 dst, bool to_external, bool from_external);
  // Handlers instantiated for an address mode compute their addresses
  // without the mode switch; k_any_mode reads the mode from the entry.
  static constexpr u32 k_any_mode = 16;
  // Where a decoded transfer runs its arithmetic. The chip reads the
  // transfer's source, runs the units, then writes the destination; where
  // the arithmetic cannot fault, handlers run it last, as a jump, which
  // cannot be told apart: k_arith_last where the transfer overwrites no
  // register the units use, k_arith_kept where it does, the units then
  // reading the overwritten registers' old values from m_before and their
  // results for those registers going to m_lost_result. arith_order picks
  // the order and points the entry's operands there.
  enum : u32 { k_arith_between, k_arith_last, k_arith_kept };
  u32 arith_order(Decoded& d, const u32* written, const u32* written2);
  u32 m_before[2] = {};
  u32 m_lost_result = 0;
  template <u32 Mode, u32 Order>
  static Handler move_table(Place s, Place d);
  template <u32 Order>
  static Handler move_handler(u32 mode, Place s, Place d);
  template <Place S, Place D, u32 Mode, u32 Order>
  static bool exec_move(Core& c, const Decoded& d);
  template <u32 Type, u32 Mode, u32 Order>
  static bool exec_double1(Core& c, const Decoded& d);
  template <u32 Type1, u32 Type2, u32 Order>
  static bool exec_double2(Core& c, const Decoded& d);
  template <Place D>
  static bool exec_immediate(Core& c, const Decoded& d);
  template <u32 Operation>
  static bool exec_branch(Core& c, const Decoded& d);
  static bool exec_loop_end(Core& c, const Decoded& d);
  static bool arith_pair_any(Core& c, const Decoded& d);
  static bool arith_one_any(Core& c, const Decoded& d);
  template <u32 O, bool MulFloat>
  static bool arith_pair(Core& c, const Decoded& d);
  template <u32 O>
  static bool arith_alu(Core& c, const Decoded& d);
  template <bool MulFloat>
  static bool arith_mul(Core& c, const Decoded& d);

  // alu.h: the arithmetic units
  u32 get_prx(u32 mode, u64 op);
  u32 get_constint(u32 c, u64 op);
  u32 operand(u32 code, const u32* low, const u32* high, bool float_context, const char* unit,
              u64 op);
  u32 get_alureg(u32 code, bool float_context, u64 op);
  u32 get_mulreg(u32 code, bool float_context, u64 op);
  u32* result_register(u32 dest);
  void alu_op(u32 o, u32 x, u32 y, u32 s, u32* dest);
  void mul_op(bool is_float, u32 x, u32 y, u32* dest);
  void do_alu_and_mul(u64 op);
  void do_alu_or_mul(u64 op);

  // state.cpp: the ALU's zero and negative flags are worked out from the
  // value they come from only when something reads them (the status word,
  // a branch on them, the state); a run ends with them stored, so the owner
  // always finds them in the flag words. Not part of the state.
  enum class AluFlags : u8 { stored, float_value, int_value };
  AluFlags m_alu_flags_from = AluFlags::stored;
  u32 m_alu_flag_value = 0;
  void settle_alu_flags() {
    if (m_alu_flags_from != AluFlags::stored) store_alu_flags();
  }
  [[gnu::noinline]] void store_alu_flags();

  Bus& m_bus;
  // One entry per program address.
  std::unique_ptr<Decoded[]> m_decoded;

  // The tests run words through the general handlers to compare the two.
  friend struct TestAccess;
};

}  // namespace vrn::cpu::mb86235
