#pragma once
// The i960 KB interpreter: the main processor of every Model 2 board.
//
// The owning machine constructs the core with itself as the bus, points the
// two direct fetch windows at its program ROM and work RAM, and wires its
// FIFO stall callbacks to the retry / waiting / stop fields below. Those
// fields, IP and PIP, the remaining-cycle counter, the instruction count, the
// windows and the hooks are the owner's to read and write directly.
#include <exception>
#include <string>

#include "base/types.h"
#include "cpu/bus.h"

namespace vrn {
class Archive;
}

namespace vrn::cpu::i960 {

// Unsupported instructions, modes and IAC messages. Thrown only from inside
// the interpreter and caught by its own run loop.
class Fault : public std::exception {
 public:
  explicit Fault(std::string message) : m_message(std::move(message)) {}
  const char* what() const noexcept override { return m_message.c_str(); }

 private:
  std::string m_message;
};

// One short backward loop as the polling-loop fast-forward knows it.
struct LoopAnalysis {
  u32 start = 0xFFFFFFFF;  // branch target; all ones when idle
  u32 end = 0;             // address of the closing branch
  u8 accepted = 0;
  i32 last_remaining = 0;
  u64 last_count = 0;
  i32 cost = 0;  // learned cycles per pass, 0 until learned
  u32 instructions_per_pass = 0;
  u32 tracked_count = 0;
  u8 tracked_registers[4] = {};
  i32 deltas[4] = {};
  i32 last_values[4] = {};
};

class Core {
 public:
  using TraceFn = void (*)(void* user, u32 address, u32 word);
  using CallFn = void (*)(void* user, u32 target, u32 return_type, u32 stack_pointer);
  // Called before every instruction with its address and word; nothing in
  // the emulator installs one, a debugger would.
  struct trace_hook {
    TraceFn fn = nullptr;
    void* user = nullptr;
  };
  // Called when a call, callx, calls or interrupt enters the watched target.
  struct call_hook {
    u32 target = 0;
    CallFn fn = nullptr;
    void* user = nullptr;
  };

  // Register numbers of the named locals and globals.
  static constexpr u32 reg_pfp = 0, reg_sp = 1, reg_rip = 2;
  static constexpr u32 reg_g0 = 16, reg_g14 = 30, reg_fp = 31;

  // core.cpp: construction, reset, the run loop, fetching and failing
  explicit Core(Bus& bus);
  void reset();
  i32 run(i32 cycles);
  [[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
  std::string state_text() const;
  u32 fetch_word(u32 address) const {
    u32 offset = address - m_windows[0].base;
    if (offset < m_windows[0].size) return load_le32(m_windows[0].bytes + offset);
    offset = address - m_windows[1].base;
    if (offset < m_windows[1].size) return load_le32(m_windows[1].bytes + offset);
    return m_bus->fetch32(address);
  }

  // interrupts.cpp: interrupt lines, delivery and IAC messages
  void set_irq_line(i32 line, i32 state);
  void take_interrupt(u32 vector, u32 level);
  void check_latched_interrupt();
  void check_pending_interrupts();
  void process_iac(u32 address);

  // frames.cpp: call frames and the local-register cache
  void push_frame(u32 target, u32 return_type, u32 stack_pointer);
  void pop_frame();
  void flush_local_cache();

  // decode.cpp: the opcode table and the per-instruction dispatch
  void execute(u32 word) {
    const OpEntry& op = decode(word);
    m_remaining -= op.cycles;
    op.fn(*this, word);
  }

  // memory.cpp: effective addresses, loads and stores, resumable multi-word
  // transfers
  u32 effective_address(u32 word);

  // fast_forward.cpp: the polling-loop fast-forward
  void track_loop();
  bool analyse_loop(u32 start, u32 end);
  // Drops every loop analysis, the program ROM's cache among them: the
  // owner calls it after patching the program, whose loops may then differ.
  void forget_loop_analyses();

  // serialize.cpp
  void serialize(Archive& ar);

  // Register views for the owner's diagnostics and the tests.
  u32 reg(u32 n) const { return m_r[n & 31]; }
  void set_reg(u32 n, u32 value) { m_r[n & 31] = value; }
  double fp(u32 n) const { return m_fp[n & 3]; }
  void set_fp(u32 n, double value) { m_fp[n & 3] = value; }
  u32 pc() const { return m_pc; }
  void set_pc(u32 value) { m_pc = value; }
  u32 ac() const { return m_ac; }
  void set_ac(u32 value) { m_ac = value; }
  u32 sat() const { return m_sat; }
  u32 prcb() const { return m_prcb; }
  u32 interrupt_map() const { return m_interrupt_map; }
  i32 cache_depth() const { return m_depth; }
  bool resume_in_progress() const { return m_resume.in_progress != 0; }
  const LoopAnalysis& loop_tracking() const { return m_loop; }

  // Owner-wired fields. IP, the remaining cycles and the instruction count
  // are current between runs and whenever the core calls out (bus
  // operations, hooks); between two register-only instructions the run loop
  // holds them in host registers.
  u8 m_waiting = 0;  // stalled on a FIFO: nothing runs
  u8 m_stop = 0;     // end the run after the current instruction
  u8 m_faulted = 0;  // a Fault ended a run: nothing runs until reset
  std::string m_fault_text;
  u32 m_ip = 0;
  i32 m_remaining = 0;
  // Kept apart from IP: the loop detector compares the pair, and a wide
  // load of two words just stored separately would stall the host.
  u32 m_pip = 0;
  // An access must be repeated; the owner has set IP = PIP. Cleared before
  // every instruction, so it sits apart from the flags the run loop tests
  // together (a byte store followed by a wider load of the same word
  // would stall the host).
  u8 m_retry = 0;
  // Instructions executed since reset; brought up to date at the end of
  // each run.
  u64 m_instruction_count = 0;
  // Host memory instruction words are fetched from without the bus; each
  // window's size is its byte count minus 3.
  DirectWindow m_windows[2];
  trace_hook m_trace_hook;
  call_hook m_call_hook;
  // Lets a front end (or a benchmark) compare runs with and without the
  // polling-loop fast-forward; on by default.
  bool m_fast_forward = true;

 private:
  struct ResumeState {
    u32 address = 0;
    u32 first_register = 0;
    u32 next_word = 0;
    u32 word_count = 0;
    u8 in_progress = 0;
    u8 is_store = 0;
  };

  static u32 load_le32(const u8* p) {
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
  }

  // Operand fields shared by the REG handlers.
  // The literal bits select the constant half of the register file, so
  // neither operand needs a branch.
  u32 src1(u32 word) const { return m_r[(word & 31) | ((word >> 6) & 32)]; }
  u32 src2(u32 word) const { return m_r[((word >> 14) & 31) | ((word >> 7) & 32)]; }
  static u32 dst_field(u32 word) { return (word >> 19) & 31; }
  void set_ri(u32 word, u32 value) {
    if (word & 0x2000) fail("I960: %x: set_ri on literal?\n", m_pip);
    m_r[dst_field(word)] = value;
  }
  void set_ri64(u32 word, u64 value);
  void set_condition(u32 cc) { m_ac = (m_ac & ~7u) | cc; }
  void compare_unsigned(u32 a, u32 b) { set_condition(a < b ? 4 : a == b ? 2 : 1); }
  void compare_signed(i32 a, i32 b) { set_condition(a < b ? 4 : a == b ? 2 : 1); }
  u32 priority() const { return (m_pc >> 16) & 31; }

  // core.cpp
  template <bool Traced>
  void run_loop();

  // memory.cpp
  u32 read_u16(u32 address);
  u32 read_u32(u32 address);
  void write_u16(u32 address, u32 value);
  void write_u32(u32 address, u32 value);
  void transfer_words(u32 address, u32 first, u32 next, u32 count, bool store, bool resumed);
  void resume_transfer(u32 word);

  // floating.cpp: operand and result forms of the real-number instructions
  double real_source(u32 field, bool literal) const;
  double long_real_source(u32 field, bool literal) const;
  void set_real(u32 word, double value);
  void set_long_real(u32 word, double value);
  double round_by_mode(double value) const;

  // fast_forward.cpp
  void skip_or_learn();

 private:
  // Instruction handlers, reached through the opcode table (decode.cpp).
  // Each family file installs its own entries.
  using Handler = void (*)(Core& core, u32 word);
  // Plain functions dispatch faster than pointers to members; each thunk
  // inlines its member handler.
  template <void (Core::*H)(u32)>
  static void thunk(Core& core, u32 word) {
    (core.*H)(word);
  }
  struct OpEntry {
    Handler fn;
    i32 cycles;
    // Touches only registers, AC and fp0-fp3: no bus access, no change of
    // IP or of the remaining cycles. The run loop keeps IP and the budget
    // in host registers across these.
    bool register_only = false;
  };
  // Opcodes 0x00-0xFF, then the 16 sub-ops of each REG opcode 0x58-0x7F.
  static constexpr u32 op_table_size = 256 + 40 * 16;
  static constexpr u32 reg_index(u32 opcode, u32 sub) { return 256 + (opcode - 0x58) * 16 + sub; }
  static const OpEntry* op_table();
  // While a multi-word transfer waits to be resumed, every word decodes to
  // the resume: the run loop needs no test of its own for it.
  static const OpEntry* resume_table();
  void select_table() { m_ops = m_resume.in_progress ? resume_table() : op_table(); }
  // Opcode and sub-op bits together index the expanded table: no branch
  // between the REG and the other formats.
  const OpEntry& decode(u32 word) const {
    return m_ops[((word >> 20) & 0xFF0) | ((word >> 7) & 15)];
  }
  static void install_control(OpEntry* table);
  static void install_integer(OpEntry* table);
  static void install_floating(OpEntry* table);
  static void install_memory(OpEntry* table);
  // control.cpp: CTRL and COBR formats
  void op_b(u32 word);
  void op_call(u32 word);
  void op_ret(u32 word);
  void op_bal(u32 word);
  void op_bno(u32 word);
  void op_bcc(u32 word);
  void op_faultno(u32 word);
  void op_faultcc(u32 word);
  void op_testno(u32 word);
  void op_testcc(u32 word);
  void op_bbc(u32 word);
  void op_bbs(u32 word);
  void op_cmpob(u32 word);
  void op_cmpib(u32 word);
  // integer.cpp: REG integer, logic, bit and system instructions
  template <u32 (*F)(u32 s1, u32 s2)>
  void op_binary(u32 word);
  void op_alterbit(u32 word);
  void op_shrdi(u32 word);
  void op_cmpo(u32 word);
  void op_cmpi(u32 word);
  void op_concmpo(u32 word);
  void op_concmpi(u32 word);
  void op_cmpinco(u32 word);
  void op_cmpinci(u32 word);
  void op_cmpdeco(u32 word);
  void op_cmpdeci(u32 word);
  void op_scanbyte(u32 word);
  void op_chkbit(u32 word);
  void op_addc(u32 word);
  void op_subc(u32 word);
  void op_mov(u32 word);
  void op_movl(u32 word);
  void op_movt(u32 word);
  void op_movq(u32 word);
  void op_synmov(u32 word);
  void op_synmovq(u32 word);
  void op_spanbit(u32 word);
  void op_scanbit(u32 word);
  void op_dmovt(u32 word);
  void op_modac(u32 word);
  void op_modpc(u32 word);
  void op_calls(u32 word);
  void op_flushreg(u32 word);
  void op_emul(u32 word);
  void op_ediv(u32 word);
  // floating.cpp: real-number instructions
  template <double (*F)(double x, double y)>
  void op_real(u32 word);
  template <double (*F)(double x, double y)>
  void op_long_real(u32 word);
  void op_cvtir(u32 word);
  void op_cvtilr(u32 word);
  void op_scalerl(u32 word);
  void op_scaler(u32 word);
  void op_roundr(u32 word);
  void op_roundrl(u32 word);
  void op_cmpr(u32 word);
  void op_cmprl(u32 word);
  void op_cvtri(u32 word);
  void op_cvtril(u32 word);
  void op_cvtzri(u32 word);
  void op_cvtzril(u32 word);
  void op_movre(u32 word);
  void op_cpysre(u32 word);
  // memory.cpp: MEM format
  void op_ldob(u32 word);
  void op_ldib(u32 word);
  void op_ldos(u32 word);
  void op_ldis(u32 word);
  void op_ld(u32 word);
  void op_stob(u32 word);
  void op_stos(u32 word);
  void op_st(u32 word);
  void op_bx(u32 word);
  void op_balx(u32 word);
  void op_callx(u32 word);
  void op_lda(u32 word);
  void op_multi(u32 word);
  // decode.cpp
  void op_resume(u32 word) { resume_transfer(word); }
  void op_unhandled(u32 word);
  void op_unhandled_sub(u32 word);

  Bus* m_bus;
  const OpEntry* m_ops;
  ResumeState m_resume;
  // r0-r15 and g0-g15, then the literals 0-31 that REG operands can name
  // instead of a register; the literal half is never written.
  u32 m_r[64] = {};
  u32 m_local_cache[4][16] = {};
  u32 m_cache_frame[4] = {};
  i32 m_depth = 0;
  double m_fp[4] = {};
  u32 m_sat = 0;
  u32 m_prcb = 0;
  u32 m_pc = 0;
  u32 m_ac = 0;
  u32 m_interrupt_map = 0;
  u32 m_latch_flag = 0;
  u32 m_latched_vector = 0;
  u32 m_latched_level = 0;
  u8 m_line_states[4] = {};

  // Polling-loop fast-forward: the loop being tracked, the instruction count
  // at the start of the current run, and analyses of loops in the program ROM.
  LoopAnalysis m_loop;
  u64 m_run_start_count = 0;
  LoopAnalysis m_loop_cache[64];
};

}  // namespace vrn::cpu::i960
