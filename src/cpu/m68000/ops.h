#pragma once
// Inside the 68000 core: bus cycles, effective addresses, condition codes and
// the declarations of the instruction families. Included only by the core's
// own files.
//
// Timing: the opcode fetch costs 4 clocks at the start of every instruction;
// each further bus cycle costs 4 (a long operand 8) when it happens, and the
// handlers add the chip's internal cycles where the sequencer spends them.
// Counting cycle by cycle in the chip's order also gives the right clock count
// and stacked PC when an address error cuts an instruction short.
#include "cpu/m68000/m68000.h"

namespace vrn::cpu::m68000 {

inline constexpr u32 address_mask = 0xFFFFFF;

// Thrown by a word or long access at an odd address; the step catches it and
// starts address-error processing. It never leaves the core.
struct AddressError {};

enum : int { size_byte = 0, size_word = 1, size_long = 2 };

template <int S>
struct Sz {
  static constexpr u32 bytes = S == size_byte ? 1 : S == size_word ? 2 : 4;
  static constexpr u32 mask = S == size_byte ? 0xFFu : S == size_word ? 0xFFFFu : 0xFFFFFFFFu;
  static constexpr u32 msb = S == size_byte ? 0x80u : S == size_word ? 0x8000u : 0x80000000u;
  static constexpr int shift = S == size_byte ? 7 : S == size_word ? 15 : 31;
};

// Addressing modes as the opcode's mode field gives them; mode 7 is split by
// its register field into the last five.
enum : u32 {
  ea_dn = 0, ea_an = 1, ea_ind = 2, ea_postinc = 3, ea_predec = 4, ea_d16 = 5, ea_index = 6,
  ea_abs_w = 7, ea_abs_l = 8, ea_pc_d16 = 9, ea_pc_index = 10, ea_imm = 11, ea_invalid = 12
};

inline u32 ea_kind(u32 mode, u32 reg) {
  return mode < 7 ? mode : (reg < 5 ? 7 + reg : ea_invalid);
}

// The mode of the effective address in an opcode's low six bits.
inline u32 kind_of(u32 op) { return ea_kind((op >> 3) & 7, op & 7); }

struct Core::Ops {
  // ---- bus cycles ---------------------------------------------------------
  // Function codes for the address-error status word.
  static u32 fc_data(const Core& c) { return c.m_s ? 5 : 1; }
  static u32 fc_program(const Core& c) { return c.m_s ? 6 : 2; }

  [[noreturn]] static void address_error(Core& c, u32 address, bool read, bool program);

  static u32 read8(Core& c, u32 a) {
    c.m_remaining -= 4;
    return c.m_bus->read8(a & address_mask);
  }
  static u32 read16(Core& c, u32 a, bool program = false) {
    if (a & 1) address_error(c, a, true, program);
    c.m_remaining -= 4;
    return c.m_bus->read16(a & address_mask);
  }
  static u32 read32(Core& c, u32 a, bool program = false) {
    if (a & 1) address_error(c, a, true, program);
    c.m_remaining -= 8;
    return c.m_bus->read32(a & address_mask);
  }
  static void write8(Core& c, u32 a, u32 v) {
    c.m_remaining -= 4;
    c.m_bus->write8(a & address_mask, u8(v));
  }
  static void write16(Core& c, u32 a, u32 v) {
    if (a & 1) address_error(c, a, false, false);
    c.m_remaining -= 4;
    c.m_bus->write16(a & address_mask, u16(v));
  }
  static void write32(Core& c, u32 a, u32 v) {
    if (a & 1) address_error(c, a, false, false);
    c.m_remaining -= 8;
    c.m_bus->write32(a & address_mask, v);
  }
  template <int S>
  static u32 read(Core& c, u32 a, bool program = false) {
    if constexpr (S == size_byte) return read8(c, a);
    else if constexpr (S == size_word) return read16(c, a, program);
    else return read32(c, a, program);
  }
  template <int S>
  static void write(Core& c, u32 a, u32 v) {
    if constexpr (S == size_byte) write8(c, a, v);
    else if constexpr (S == size_word) write16(c, a, v);
    else write32(c, a, v);
  }
  static void idle(Core& c, i32 clocks) { c.m_remaining -= clocks; }

  // An instruction-stream word; the PC is always even here, since every
  // change of flow checks its target first.
  static u32 fetch(Core& c) {
    u32 w = c.m_bus->read16(c.m_pc & address_mask);
    c.m_pc += 2;
    c.m_remaining -= 4;
    return w;
  }
  static u32 fetch_long(Core& c) {
    u32 hi = fetch(c);
    return (hi << 16) | fetch(c);
  }
  // Reads an extension word that already sits in the prefetch register, so
  // it costs no bus cycle of its own (the flow-change instructions).
  static u32 take_prefetched(Core& c) {
    u32 w = c.m_bus->read16(c.m_pc & address_mask);
    c.m_pc += 2;
    return w;
  }

  static void push16(Core& c, u32 v) {
    c.m_a[7] -= 2;
    write16(c, c.m_a[7], v);
  }
  static void push32(Core& c, u32 v) {
    c.m_a[7] -= 4;
    write32(c, c.m_a[7], v);
  }

  // A change of flow: the first prefetch at the target faults when the
  // target is odd; otherwise the second prefetch word costs its cycle here
  // (the first is the next instruction's opcode fetch).
  static void jump(Core& c, u32 target) {
    if (target & 1) address_error(c, target, true, true);
    c.m_pc = target;
    c.m_remaining -= 4;
  }

  // ---- condition codes ----------------------------------------------------
  template <int S>
  static void set_nz(Core& c, u32 r) {
    c.m_n = (r >> Sz<S>::shift) & 1;
    c.m_z = (r & Sz<S>::mask) == 0;
  }
  template <int S>
  static void logic_flags(Core& c, u32 r) {
    set_nz<S>(c, r);
    c.m_v = 0;
    c.m_c = 0;
  }
  template <int S>
  static u32 add_flags(Core& c, u32 d, u32 s, u32 x = 0) {
    u32 r = (d + s + x) & Sz<S>::mask;
    u32 carry = ((s & d) | (~r & (s | d))) >> Sz<S>::shift & 1;
    c.m_c = c.m_x = carry;
    c.m_v = (((s ^ r) & (d ^ r)) >> Sz<S>::shift) & 1;
    c.m_n = (r >> Sz<S>::shift) & 1;
    return r;
  }
  template <int S>
  static u32 sub_flags(Core& c, u32 d, u32 s, u32 x = 0) {
    u32 r = (d - s - x) & Sz<S>::mask;
    u32 borrow = ((s & ~d) | (r & ~d) | (s & r)) >> Sz<S>::shift & 1;
    c.m_c = c.m_x = borrow;
    c.m_v = (((s ^ d) & (r ^ d)) >> Sz<S>::shift) & 1;
    c.m_n = (r >> Sz<S>::shift) & 1;
    return r;
  }
  // ADD and SUB: Z follows the result.
  template <int S, bool Sub>
  static u32 add_sub(Core& c, u32 d, u32 s) {
    u32 r = Sub ? sub_flags<S>(c, d, s) : add_flags<S>(c, d, s);
    c.m_z = r == 0;
    return r;
  }

  // ADDX, SUBX and NEGX take X in and only ever clear Z, so a multi-precision
  // chain ends with Z set only when every part of the result was zero.
  template <int S, bool Sub>
  static u32 add_sub_extended(Core& c, u32 d, u32 s) {
    u32 r = Sub ? sub_flags<S>(c, d, s, c.m_x) : add_flags<S>(c, d, s, c.m_x);
    if (r) c.m_z = 0;
    return r;
  }

  template <int S>
  static void cmp_flags(Core& c, u32 d, u32 s) {
    u32 r = (d - s) & Sz<S>::mask;
    c.m_c = (((s & ~d) | (r & ~d) | (s & r)) >> Sz<S>::shift) & 1;
    c.m_v = (((s ^ d) & (r ^ d)) >> Sz<S>::shift) & 1;
    set_nz<S>(c, r);
  }
  static bool condition(const Core& c, u32 cc);

  // ---- effective addresses ------------------------------------------------
  // The address of a memory operand of size S, with the register updates of
  // the postincrement and predecrement modes. `m_fault_pc` moves past the
  // extension words the sequencer has counted by the time of the access.
  template <int S>
  static u32 ea_address(Core& c, u32 kind, u32 reg) {
    switch (kind) {
      case ea_ind:
        return c.m_a[reg];
      case ea_postinc: {
        u32 a = c.m_a[reg];
        c.m_a[reg] += (S == size_byte && reg == 7) ? 2 : Sz<S>::bytes;
        if constexpr (S == size_long) remember(c, reg, a);
        return a;
      }
      case ea_predec: {
        idle(c, 2);
        c.m_a[reg] -= (S == size_byte && reg == 7) ? 2 : Sz<S>::bytes;
        if constexpr (S != size_long) c.m_fault_pc += 2;
        return c.m_a[reg];
      }
      case ea_d16:
        return c.m_a[reg] + u32(i32(i16(fetch(c))));
      case ea_index:
        return index_address(c, c.m_a[reg], 2);
      case ea_abs_w:
        c.m_fault_pc += 2;
        return u32(i32(i16(fetch(c))));
      case ea_abs_l:
        c.m_fault_pc += 4;
        return fetch_long(c);
      case ea_pc_d16: {
        u32 base = c.m_pc;
        return base + u32(i32(i16(fetch(c))));
      }
      case ea_pc_index:
        return index_address(c, c.m_pc, 2);
      default:
        return 0;
    }
  }
  // (d8, base, Xn): the brief extension word, then `idle_clocks` internal.
  static u32 index_address(Core& c, u32 base, i32 idle_clocks) {
    u32 ext = fetch(c);
    u32 xn = (ext & 0x8000) ? c.m_a[(ext >> 12) & 7] : c.m_d[(ext >> 12) & 7];
    if (!(ext & 0x0800)) xn = u32(i32(i16(xn)));
    idle(c, idle_clocks);
    return base + xn + u32(i32(i8(ext)));
  }
  // A long postincrement is undone when its own access faults, since the
  // chip adds to the register only after the first word has moved.
  static void remember(Core& c, u32 reg, u32 old) {
    c.m_undo_reg = reg;
    c.m_undo_value = old;
  }
  static void forget(Core& c) { c.m_undo_reg = 8; }

  static bool program_space(u32 kind) { return kind == ea_pc_d16 || kind == ea_pc_index; }

  // The value of a source operand of any mode.
  template <int S>
  static u32 read_ea(Core& c, u32 kind, u32 reg) {
    switch (kind) {
      case ea_dn:
        return c.m_d[reg] & Sz<S>::mask;
      case ea_an:
        return c.m_a[reg] & Sz<S>::mask;
      case ea_imm:
        if constexpr (S == size_long) {
          c.m_fault_pc += 4;
          return fetch_long(c);
        } else {
          c.m_fault_pc += 2;
          return fetch(c) & Sz<S>::mask;
        }
      default: {
        u32 a = ea_address<S>(c, kind, reg);
        u32 v = read<S>(c, a, program_space(kind));
        forget(c);
        return v;
      }
    }
  }
  // Register destinations take the low bits only.
  template <int S>
  static void set_dn(Core& c, u32 reg, u32 v) {
    c.m_d[reg] = (c.m_d[reg] & ~Sz<S>::mask) | (v & Sz<S>::mask);
  }

  // Read-modify-write of a data register or memory operand: `f(value)`
  // returns the result and sets the flags. A long register form spends
  // `long_reg_idle` internal clocks.
  template <int S, typename F>
  static void modify(Core& c, u32 op, i32 long_reg_idle, F f) {
    u32 reg = op & 7;
    u32 kind = ea_kind((op >> 3) & 7, reg);
    if (kind == ea_dn) {
      set_dn<S>(c, reg, f(c.m_d[reg] & Sz<S>::mask));
      if constexpr (S == size_long) idle(c, long_reg_idle);
      return;
    }
    u32 a = ea_address<S>(c, kind, reg);
    u32 v = read<S>(c, a);
    forget(c);
    write<S>(c, a, f(v));
  }

  // ---- handler families ---------------------------------------------------
  // decode.cpp
  static void build_table(Handler* table);
  static void illegal(Core& c, u32 op);
  static void line_a(Core& c, u32 op);
  static void line_f(Core& c, u32 op);

  // exceptions.cpp
  static void exception(Core& c, u32 vector, u32 pushed_pc, i32 clocks);
  static void privilege_violation(Core& c);
  static void finish_address_error(Core& c);
  static void halt(Core& c);
  static u16 enter_supervisor(Core& c);

  // arith.cpp: ADD, SUB, CMP and their A, I, Q, X forms, NEG, NEGX, CLR,
  // TST, MULU, MULS, DIVU, DIVS, CHK, ABCD, SBCD, NBCD
  template <int S, bool Sub> static void add_ea_dn(Core&, u32);
  template <int S, bool Sub> static void add_dn_ea(Core&, u32);
  template <int S, bool Sub> static void adda(Core&, u32);
  template <int S, bool Sub> static void addi(Core&, u32);
  template <int S, bool Sub> static void addq(Core&, u32);
  template <int S, bool Sub> static void addx_reg(Core&, u32);
  template <int S, bool Sub> static void addx_mem(Core&, u32);
  template <int S> static void cmp(Core&, u32);
  template <int S> static void cmpa(Core&, u32);
  template <int S> static void cmpi(Core&, u32);
  template <int S> static void cmpm(Core&, u32);
  template <int S> static void neg(Core&, u32);
  template <int S> static void negx(Core&, u32);
  template <int S> static void clr(Core&, u32);
  template <int S> static void tst(Core&, u32);
  static void mulu(Core&, u32);
  static void muls(Core&, u32);
  static void divu(Core&, u32);
  static void divs(Core&, u32);
  static void divide_by_zero(Core&);
  static void division_overflow(Core&, i32 clocks);
  static void chk(Core&, u32);
  static void abcd_reg(Core&, u32);
  static void abcd_mem(Core&, u32);
  static void sbcd_reg(Core&, u32);
  static void sbcd_mem(Core&, u32);
  static void nbcd(Core&, u32);
  using BcdOp = u32 (*)(u32 d, u32 s, u32& x, u32& c, u32& v, u32& n, u32& z);
  template <BcdOp F> static void bcd_reg(Core&, u32);
  template <BcdOp F> static void bcd_mem(Core&, u32);

  // logic.cpp: AND, OR, EOR, NOT and their immediate forms, to CCR and SR;
  // shifts and rotates; bit operations; Scc, TAS, EXT, SWAP
  template <int S, int Op> static void logic_ea_dn(Core&, u32);
  template <int S, int Op> static void logic_dn_ea(Core&, u32);
  template <int S, int Op> static void logic_imm(Core&, u32);
  template <int Op> static void logic_ccr(Core&, u32);
  template <int Op> static void logic_sr(Core&, u32);
  template <int S> static void not_(Core&, u32);
  template <int S> static void shift_reg(Core&, u32);
  static void shift_mem(Core&, u32);
  static void bit_dn(Core&, u32);
  static void bit_imm(Core&, u32);
  static void bit_operate(Core&, u32 op, u32 bit, bool from_register);
  static void scc(Core&, u32);
  static void tas(Core&, u32);
  static void ext_w(Core&, u32);
  static void ext_l(Core&, u32);
  static void swap(Core&, u32);

  // move.cpp: MOVE, MOVEA, MOVEQ, MOVEM, MOVEP, LEA, PEA, EXG, LINK, UNLK,
  // MOVE to and from SR, CCR and USP
  template <int S> static void move(Core&, u32);
  template <int S> static void movea(Core&, u32);
  static void moveq(Core&, u32);
  template <int S> static void movem_to_mem(Core&, u32);
  template <int S> static void movem_to_reg(Core&, u32);
  static void movep(Core&, u32);
  static void lea(Core&, u32);
  static void pea(Core&, u32);
  static void exg(Core&, u32);
  static void link(Core&, u32);
  static void unlk(Core&, u32);
  static void move_from_sr(Core&, u32);
  static void move_to_ccr(Core&, u32);
  static void move_to_sr(Core&, u32);
  static void move_usp(Core&, u32);

  // flow.cpp: Bcc, BRA, BSR, DBcc, JMP, JSR, RTS, RTR, RTE, TRAP, TRAPV,
  // NOP, RESET, STOP
  static void bcc(Core&, u32);
  static void bsr(Core&, u32);
  static void dbcc(Core&, u32);
  static void jmp(Core&, u32);
  static void jsr(Core&, u32);
  static void rts(Core&, u32);
  static void rtr(Core&, u32);
  static void rte(Core&, u32);
  static void trap(Core&, u32);
  static void trapv(Core&, u32);
  static void nop(Core&, u32);
  static void reset_(Core&, u32);
  static void stop(Core&, u32);
  // The address of a control operand (JMP, JSR, LEA, PEA) with its timing.
  static u32 control_address(Core& c, u32 kind, u32 reg, bool flow);
};

}  // namespace vrn::cpu::m68000
