#pragma once
// NEC V60 interpreter, the main CPU of the Model 1 board.
//
// One opcode byte is fetched per step and dispatched through a table of 256
// handlers; each handler decodes its own operands through the addressing-mode
// decoders and returns the instruction's length (0 when it set PC itself).
// Every instruction costs 8 cycles (a string instruction over 65,536 elements
// 8 per 65,536, paused between runs). Errors the core cannot handle are thrown
// as `Fault`, caught by `Core::run`, and stop the core until the next reset.
//
// Files:
//   core.cpp        run loop, reset, PSW and stack switching, interrupts,
//                   fetch, data spaces, faults, serialize
//   addressing.cpp  the five operand decoders and the operand formats
//   op_alu.cpp      arithmetic, logic, multiply/divide, shifts, bit operations
//   op_move.cpp     moves, conversions, one-specifier and stack instructions
//   op_control.cpp  branches, calls, ports, privileged, exceptions, tasks
//   op_string.cpp   groups 58/5A (strings), 59 (decimal), 5B (bit strings),
//                   5D (bit fields)
//   op_float.cpp    groups 5C and 5F (single-precision floating point)
//   opcodes.cpp     the 256-entry opcode table and the group tables
#include <exception>
#include <string>

#include "base/types.h"
#include "cpu/bus.h"

namespace vrn {
class Archive;
}

namespace vrn::cpu::v60 {

// The core's one exception: a decode or execution error. Caught only by
// `Core::run`.
class Fault : public std::exception {
 public:
  explicit Fault(std::string text) : m_text(std::move(text)) {}
  Fault(const Fault&) = default;
  Fault& operator=(const Fault&) = default;
  ~Fault() override = default;
  const char* what() const noexcept override { return m_text.c_str(); }

 private:
  std::string m_text;
};

// An address space seen through a bus. 16- and 32-bit accesses are built from
// 16- and 8-bit bus accesses; odd addresses are split the way the V60's
// 16-bit external bus splits them.
struct Space {
  Bus* bus = nullptr;
  u32 mask = 0xFFFFFF;

  u8 read8(u32 a) const { return bus->read8(a & mask); }
  u16 read16(u32 a) const {
    if (!(a & 1)) return bus->read16(a & mask);
    return read16_odd(a);
  }
  u32 read32(u32 a) const {
    if (!(a & 1)) return bus->read16(a & mask) | u32(bus->read16((a + 2) & mask)) << 16;
    return read32_odd(a);
  }
  void write8(u32 a, u8 v) const { bus->write8(a & mask, v); }
  void write16(u32 a, u16 v) const {
    if (!(a & 1)) bus->write16(a & mask, v);
    else write16_odd(a, v);
  }
  void write32(u32 a, u32 v) const {
    if (!(a & 1)) {
      bus->write16(a & mask, u16(v));
      bus->write16((a + 2) & mask, u16(v >> 16));
    } else {
      write32_odd(a, v);
    }
  }

 private:
  u16 read16_odd(u32 a) const;
  u32 read32_odd(u32 a) const;
  void write16_odd(u32 a, u16 v) const;
  void write32_odd(u32 a, u32 v) const;
};

// Register file indices.
enum Reg : u32 {
  reg_r26 = 26,
  reg_r27 = 27,
  reg_r28 = 28,
  reg_ap = 29,
  reg_fp = 30,
  reg_sp = 31,
  reg_pc = 32,
  reg_psw = 33,
  reg_isp = 36,  // privileged register 0
  reg_l0sp = 37,  // L0SP..L3SP are 37..40
  reg_sbr = 41,
  reg_tr = 42,
  reg_sycw = 43,
  reg_tkcw = 44,
  reg_pir = 45,
  reg_psw2 = 51,
  reg_privileged = 36,  // privileged register n is register 36 + n
  reg_count = 68,
};

// PSW bits the core itself interprets.
inline constexpr u32 psw_interrupt_enable = 1u << 18;
inline constexpr u32 psw_interrupt_stack = 1u << 28;

class Core {
 public:
  using AcknowledgeFn = u8 (*)(void* user);
  using TraceFn = void (*)(void* user, u32 pc);

  // Operand decoders. `value` reads the operand, `address` yields its address
  // (or register number), `write` stores into it, `bit_read` reads the word
  // holding a bit operand, `bit_address` yields a bit operand's base and
  // offset.
  enum class Am { value, address, write, bit_read, bit_address };

  Core();

  // core.cpp
  int run(int cycles);
  void reset();
  u32 read_psw();
  void write_psw(u32 value);
  void take_interrupt(u32 vector);
  [[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
  u8 fetch8(u32 a) const;
  u16 fetch16(u32 a) const;
  u32 fetch32(u32 a) const;
  const u8* fetch_window(u32 a) const;
  void serialize(Archive& ar);
  // The status line: "PC=%06x PPC=%06x PSW=%08x SP=%08x FP=%08x AP=%08x"
  // then R0 to R7; composes the PSW first.
  std::string state_text();

  // addressing.cpp
  template <Am K>
  u32 decode_am();
  u32 read_am() { return decode_am<Am::value>(); }
  u32 read_am_address() { return decode_am<Am::address>(); }
  u32 write_am() { return decode_am<Am::write>(); }
  u32 read_bam() { return decode_am<Am::bit_read>(); }
  u32 read_bam_address() { return decode_am<Am::bit_address>(); }
  template <Am A, Am B>
  void decode_two_operands(u8 size1, u8 size2);
  template <Am A>
  void decode_first_operand(u8 size);
  void write_second_operand(u8 size);

  // Owner-visible state, in save order where it is saved.
  // Direct windows on memory for instruction bytes. The owner declares each
  // 7 bytes shorter than the memory behind it, since a fetch reads up to 4
  // bytes from any accepted offset.
  DirectWindow m_regions[4];
  Space* m_program = nullptr;
  Space* m_io = nullptr;
  AcknowledgeFn m_acknowledge = nullptr;
  void* m_acknowledge_user = nullptr;
  TraceFn m_trace = nullptr;
  void* m_trace_user = nullptr;
  u8 m_halted = 0;
  u8 m_faulted = 0;
  std::string m_fault_text;
  u64 m_instructions = 0;
  u32 m_reset_pc = 0;
  u32 m_reg[reg_count] = {};
  u8 m_cy = 0, m_ov = 0, m_s = 0, m_z = 0;
  u8 m_irq = 0;  // 0 none, 1 held by the owner, other values a single request
  u8 m_irq2 = 0;  // second request: kept in the state, read by nothing
  u32 m_ppc = 0;
  i32 m_remaining = 0;
  u32 m_io_stall = 0;

  // A string or bit-string instruction longer than `string_chunk` elements
  // pays 8 cycles for each further chunk and, when the run's budget is
  // spent, stops between chunks: PC stays on it, the element reached and
  // its decoded operands are kept (and saved) here, and the next run carries
  // on from there. `m_string_index` 0 means none is in progress.
  static constexpr u32 string_chunk = 0x10000;
  u32 m_string_index = 0;
  u32 m_string_pc = 0;

  // Decode scratch of the instruction being executed.
  u32 m_op1 = 0, m_op2 = 0;
  u8 m_flag1 = 0, m_flag2 = 0;
  u8 m_format = 0;
  u32 m_length1 = 0, m_length2 = 0;
  u8 m_subop = 0;
  u32 m_bit_offset1 = 0, m_bit_offset2 = 0;
  u8 m_reg_flag = 0;
  u32 m_output = 0;
  u32 m_bit_offset = 0;
  u32 m_oplen1 = 0, m_oplen2 = 0;
  u32 m_mode_address = 0;
  u8 m_m = 0;
  u8 m_mode_byte = 0, m_mode_byte2 = 0;
  u32 m_write = 0;  // the value `write_am` stores, cut to the operand size
  u8 m_size = 0;  // 0 byte, 1 halfword, 2 word, 3 double, 10/11 bit string

  using Handler = u32 (*)(Core&);

  u32& pc() { return m_reg[reg_pc]; }
  u32& sp() { return m_reg[reg_sp]; }

 private:
  // core.cpp
  void accept_interrupt();
  // addressing.cpp
  template <Am K>
  u32 decode_inline();
  void exception_entry(u32 new_psw, const u32* pushed, int count, u32 vector);
  u32 level_sp_index(u32 psw) const { return reg_l0sp + ((psw >> 24) & 3); }

 public:
  // Helpers shared by the handler files (addressing.cpp).
  u32 reg_value(u32 n, u8 size) const;
  void set_reg(u32 n, u8 size, u32 v);
  u32 read_sized(u32 a, u8 size) const;
  void write_sized(u32 a, u8 size, u32 v) const;
  // The decoder's inputs for one operand specifier: its size, its m flag
  // and where its mode byte sits.
  void begin_operand(u8 size, u8 m, u32 mode_address) {
    m_size = size;
    m_m = m;
    m_mode_address = mode_address;
  }
  // Keeps what the decoder just produced, with the specifier's length, as
  // the first or the second operand.
  void keep_operand1(u32 length) {
    m_oplen1 = length;
    m_op1 = m_output;
    m_flag1 = m_reg_flag;
  }
  void keep_operand2(u32 length) {
    m_oplen2 = length;
    m_op2 = m_output;
    m_flag2 = m_reg_flag;
  }
  // op2 of an address-decoded destination: register or memory.
  u32 dst_read(u8 size) const {
    return m_flag2 ? reg_value(m_op2, size) : read_sized(m_op2, size);
  }
  void dst_store(u8 size, u32 v) {
    if (m_flag2) set_reg(m_op2, size, v);
    else write_sized(m_op2, size, v);
  }
  void push(u32 v);
  u32 pop();
  bool condition(u32 code) const;
  u32 length_byte(u32 a);
  void set_zs(u32 r, int width) {
    m_z = (r & (~0u >> (32 - width))) == 0;
    m_s = (r >> (width - 1)) & 1;
  }

  // Handlers (defined across the op_*.cpp files; the table is in opcodes.cpp).
  static const Handler k_opcodes[256];
  u32 op_unhandled();

  // op_alu.cpp
  template <int S> u32 op_add();
  template <int S> u32 op_addc();
  template <int S> u32 op_sub();
  template <int S> u32 op_subc();
  template <int S> u32 op_cmp();
  template <int S> u32 op_and();
  template <int S> u32 op_or();
  template <int S> u32 op_xor();
  template <int S> u32 op_mul();
  template <int S> u32 op_mulu();
  template <int S> u32 op_div();
  template <int S> u32 op_divu();
  template <int S> u32 op_rem();
  template <int S> u32 op_remu();
  u32 op_mulx();
  u32 op_mulux();
  u32 op_divx();
  u32 op_divux();
  template <int S> u32 op_shl();
  template <int S> u32 op_sha();
  template <int S> u32 op_rot();
  template <int S> u32 op_rotc();
  u32 op_test1();
  template <int Kind> u32 op_bit_modify();  // 0 set, 1 clear, 2 invert

  // op_move.cpp
  template <int S1, int S2, int Kind> u32 op_move();
  template <int S> u32 op_neg();
  template <int S> u32 op_not();
  template <int S> u32 op_movea();
  u32 op_setf();
  u32 op_movd();
  template <int S> u32 op_xch();
  template <int S> u32 op_inc();
  template <int S> u32 op_dec();
  template <int S> u32 op_test();
  u32 op_tasi();
  u32 op_jmp();
  u32 op_jsr();
  u32 op_push();
  u32 op_pop();
  u32 op_pushm();
  u32 op_popm();
  u32 op_prepare();
  u32 op_ret();
  u32 op_getpsw();
  u32 op_dispose();
  u32 op_rsr();
  u32 spec_operand(Am kind, u8 size);

  // op_control.cpp
  template <bool Wide> u32 op_branch();
  u32 op_bsr();
  u32 op_call();
  u32 op_dbcc();
  template <int S> u32 op_in();
  template <int S> u32 op_out();
  u32 op_ldpr();
  u32 op_stpr();
  u32 op_updpsww();
  u32 op_updpswh();
  u32 op_chka();
  u32 op_nop();
  u32 op_clrtlba();
  u32 op_brk();
  u32 op_trapfl();
  u32 op_chlvl();
  u32 op_trap();
  u32 op_brkv();
  u32 op_retis();
  u32 op_ldtask();
  u32 op_sttask();
  u32 op_clrtlb();

  // op_string.cpp
  u32 op_group58();
  template <int E> u32 string_group();  // E bytes per element
  u32 op_group59();
  u32 op_group5a();
  u32 op_group5b();
  u32 op_group5d();
  void decode_string_operands(u8 size1, u8 size2);
  template <Am K>
  void decode_length_operand(u8 size);
  template <Am K>
  void decode_decimal_operands(u8 size1, u8 size2);
  u32 second_operand(Am kind, u8 size);
  template <int E> u32 str_cmpc(int variant);  // 0 plain, 1 fill, 2 stop
  template <int E> u32 str_movcu(int variant);
  template <int E> u32 str_movcd(int variant);
  template <int E> u32 str_search_up(bool skip);
  template <int E> u32 str_search_down(bool skip);
  u32 dec_add(int kind);  // 0 ADDDC, 1 SUBDC, 2 SUBRDC
  u32 dec_cvt_pz();
  u32 dec_cvt_zp();
  u32 bits_search(bool ones);
  // The element index to start from: 0, or where a suspended run of this
  // instruction stopped, with its operands put back. `decode` runs only for
  // a fresh start.
  template <typename Decode> u32 string_start(Decode decode);
  // Before element `i` (> start): true to go on; false when the budget is
  // spent at a chunk boundary, the progress then being kept.
  bool string_continue(u32 i, u32 start);
  // The length to return when the loop stopped at `i` for the budget.
  u32 string_suspend(u32 i);
  template <bool Down> u32 bits_move();
  u32 field_extract(int kind);  // 0 sign, 1 zero, 2 left-justified
  u32 field_insert(bool left);

  // op_float.cpp
  u32 op_group5c();
  u32 op_group5f();
};

// A double-word operand decoded by address: the register pair Rn (low word)
// and Rn+1 (high word) when `is_register`, else two words in memory.
struct DoubleOperand {
  Core& core;
  u32 op;
  u8 is_register;

  u32 low() const { return is_register ? core.m_reg[op & 0x1F] : core.m_program->read32(op); }
  u32 high() const {
    return is_register ? core.m_reg[(op & 0x1F) + 1] : core.m_program->read32(op + 4);
  }
  void store(u32 lo, u32 hi) const {
    if (is_register) {
      core.m_reg[op & 0x1F] = lo;
      core.m_reg[(op & 0x1F) + 1] = hi;
    } else {
      core.m_program->write32(op, lo);
      core.m_program->write32(op + 4, hi);
    }
  }
};

// Instruction fetch: the first direct window that holds the address supplies
// the bytes, else the program space. Inline, since every decoder step fetches.
[[gnu::always_inline]] inline const u8* Core::fetch_window(u32 a) const {
  for (const DirectWindow& r : m_regions) {
    const u32 off = a - r.base;
    if (off < r.size) return r.bytes + off;
  }
  return nullptr;
}

[[gnu::always_inline]] inline u8 Core::fetch8(u32 a) const {
  a &= 0xFFFFFF;
  if (const u8* p = fetch_window(a)) return p[0];
  return m_program->read8(a & m_program->mask & 0xFFFFFF);
}

[[gnu::always_inline]] inline u16 Core::fetch16(u32 a) const {
  a &= 0xFFFFFF;
  if (const u8* p = fetch_window(a)) return u16(p[0] | p[1] << 8);
  return m_program->read16(a & m_program->mask & 0xFFFFFF);
}

[[gnu::always_inline]] inline u32 Core::fetch32(u32 a) const {
  a &= 0xFFFFFF;
  if (const u8* p = fetch_window(a)) {
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
  }
  return m_program->read32(a & m_program->mask & 0xFFFFFF);
}

inline u32 Core::read_sized(u32 a, u8 size) const {
  if (size == 0) return m_program->read8(a);
  if (size == 1) return m_program->read16(a);
  return m_program->read32(a);
}

inline void Core::write_sized(u32 a, u8 size, u32 v) const {
  if (size == 0) m_program->write8(a, u8(v));
  else if (size == 1) m_program->write16(a, u16(v));
  else m_program->write32(a, v);
}

inline u32 Core::reg_value(u32 n, u8 size) const {
  const u32 v = m_reg[n & 0x3F];
  if (size == 0) return v & 0xFF;
  if (size == 1) return v & 0xFFFF;
  return v;
}

inline void Core::set_reg(u32 n, u8 size, u32 v) {
  u32& r = m_reg[n & 0x3F];
  if (size == 0) r = (r & ~0xFFu) | (v & 0xFF);
  else if (size == 1) r = (r & ~0xFFFFu) | (v & 0xFFFF);
  else r = v;
}

inline bool Core::condition(u32 code) const {
  const bool cy = m_cy, ov = m_ov, s = m_s, z = m_z;
  switch (code & 0xF) {
    case 0: return ov;
    case 1: return !ov;
    case 2: return cy;
    case 3: return !cy;
    case 4: return z;
    case 5: return !z;
    case 6: return cy || z;
    case 7: return !cy && !z;
    case 8: return s;
    case 9: return !s;
    case 10: return true;
    case 11: return false;
    case 12: return s != ov;
    case 13: return s == ov;
    case 14: return z || s != ov;
    default: return !z && s == ov;
  }
}

}  // namespace vrn::cpu::v60
