#pragma once
// The x86-64 encoder of every instruction form the code generators use,
// each in its shortest encoding, and the function prologue and epilogue.
#include "cpu/jit/emitter.h"

namespace vrn::cpu::jit::x64 {

// A general register: low byte the number in encoding order (0 rax, 1 rcx,
// 2 rdx, 3 rbx, 4 rsp, 5 rbp, 6 rsi, 7 rdi, 8-15 r8-r15), high byte the
// operand width in bytes. Byte registers 4-7 are spl, bpl, sil and dil
// (ah-bh are not encodable).
using Reg = u16;
// An XMM register, 0-15.
using Xmm = u8;

constexpr Reg make_reg(u32 number, u32 width) { return Reg((width & 0xFF) << 8 | (number & 15)); }
constexpr u8 number(Reg r) { return u8(r & 0xFF); }
constexpr u8 width(Reg r) { return u8(r >> 8); }
constexpr Reg as8(Reg r) { return make_reg(number(r), 1); }
constexpr Reg as16(Reg r) { return make_reg(number(r), 2); }
constexpr Reg as32(Reg r) { return make_reg(number(r), 4); }
constexpr Reg as64(Reg r) { return make_reg(number(r), 8); }
constexpr Reg q(u32 n) { return make_reg(n, 8); }
constexpr Reg d(u32 n) { return make_reg(n, 4); }
constexpr Reg w(u32 n) { return make_reg(n, 2); }
constexpr Reg b(u32 n) { return make_reg(n, 1); }

inline constexpr Reg rax = q(0), rcx = q(1), rdx = q(2), rbx = q(3), rsp = q(4), rbp = q(5),
                     rsi = q(6), rdi = q(7), r8 = q(8), r9 = q(9), r10 = q(10), r11 = q(11),
                     r12 = q(12), r13 = q(13), r14 = q(14), r15 = q(15);
inline constexpr Reg eax = d(0), ecx = d(1), edx = d(2), ebx = d(3), esp = d(4), ebp = d(5),
                     esi = d(6), edi = d(7), r8d = d(8), r9d = d(9), r10d = d(10), r11d = d(11),
                     r12d = d(12), r13d = d(13), r14d = d(14), r15d = d(15);
inline constexpr Reg ax = w(0), r10w = w(10), r11w = w(11);
inline constexpr Reg al = b(0), cl = b(1), r10b = b(10), r11b = b(11);

// Operation numbers: the ALU group (also the /digit of the immediate forms),
// the group-3 unary operations, shifts and rotates, bit tests and the x86
// condition codes.
struct Alu {
  enum : u8 { add = 0, or_ = 1, adc = 2, sbb = 3, and_ = 4, sub = 5, xor_ = 6, cmp = 7 };
};
struct Unary {
  enum : u8 { not_ = 2, neg = 3, mul = 4, imul = 5, div = 6, idiv = 7 };
};
struct Shift {
  enum : u8 { rol = 0, ror = 1, rcl = 2, rcr = 3, shl = 4, shr = 5, sar = 7 };
};
struct Bit {
  enum : u8 { bt = 4, bts = 5, btr = 6, btc = 7 };
};
struct Cc {
  enum : u8 {
    o = 0, no = 1, b = 2, ae = 3, e = 4, ne = 5, be = 6, a = 7,
    s = 8, ns = 9, p = 10, np = 11, l = 12, ge = 13, le = 14, g = 15,
  };
};
// SSE prefixes.
struct Sse {
  enum : u8 { none = 0, p66 = 0x66, pf2 = 0xF2, pf3 = 0xF3 };
};

struct Mem {
  Reg base = 0;
  Reg index = 0;
  u8 scale = 1;
  i32 disp = 0;
  u8 size = 0;  // operand width where the memory operand alone decides it
  bool has_base = false;
  bool has_index = false;
  bool rip_relative = false;
  u64 target = 0;  // the absolute address a RIP-relative operand refers to
  u32 label = no_label;
};

constexpr Mem mem(Reg base, i32 disp = 0, u8 size = 0) {
  Mem m;
  m.base = base;
  m.disp = disp;
  m.size = size;
  m.has_base = true;
  return m;
}
constexpr Mem mem(Reg base, Reg index, u8 scale, i32 disp = 0, u8 size = 0) {
  Mem m = mem(base, disp, size);
  m.index = index;
  m.scale = scale;
  m.has_index = true;
  return m;
}
// An absolute 32-bit address (no base register).
constexpr Mem absolute(i32 disp, u8 size = 0) {
  Mem m;
  m.disp = disp;
  m.size = size;
  return m;
}
constexpr Mem rip(u64 target, u8 size = 0) {
  Mem m;
  m.rip_relative = true;
  m.target = target;
  m.size = size;
  return m;
}
constexpr Mem rip_label(Label label, u8 size = 0) {
  Mem m;
  m.rip_relative = true;
  m.label = label;
  m.size = size;
  return m;
}

// A function frame for the prologue and epilogue.
struct FrameLayout {
  u16 gpr_mask = 0;  // registers to push (bit n = register n); not rbp
  u16 xmm_mask = 0;  // XMM registers to save
  u32 reserve = 0;   // bytes below the pushes
  u32 xmm_offset = 0;  // stack offset of the XMM save area
};

class Emitter : public EmitterBase {
 public:
  using EmitterBase::EmitterBase;

  bool apply_fixup(u64 offset, u32 kind, u64 target) override;

  void alu(u8 op, Reg dst, Reg src);
  void alu(u8 op, Reg dst, const Mem& src);
  void alu(u8 op, Reg dst, i32 imm);
  void alu(u8 op, const Mem& dst, i32 imm);
  void test(Reg a, Reg b);
  void test(Reg a, u32 imm);
  void unary(u8 op, Reg r);
  void imul(Reg dst, Reg src);
  void imul(Reg dst, Reg src, i32 imm);
  void shift(u8 op, Reg r, u8 count);
  void shift_cl(u8 op, Reg r);
  void mov(Reg dst, Reg src);
  void mov(Reg dst, const Mem& src);
  void mov(const Mem& dst, Reg src);
  void mov(const Mem& dst, i32 imm);
  void mov(Reg dst, u64 imm);
  void mov_imm64(Reg dst, u64 imm);
  void movzx(Reg dst, Reg src);
  void movzx(Reg dst, const Mem& src);
  void movsx(Reg dst, Reg src);
  void lea(Reg dst, const Mem& src);
  void cmov(u8 cc, Reg dst, Reg src);
  void setcc(u8 cc, Reg dst);
  void bswap(Reg r);
  void movbe(Reg dst, const Mem& src);
  void movbe(const Mem& dst, Reg src);
  void bit_test(u8 op, Reg r, u8 bit);
  void bit_test_reg(u8 op, Reg r, Reg bit);
  void bsr(Reg dst, Reg src);
  // With the LZCNT instruction, else bsr and a fix-up; 8 x width for 0.
  void lzcnt(Reg dst, Reg src, bool native);
  void push(Reg r);
  void pop(Reg r);
  void ret();
  void cdq();
  void cmc();
  void int3();

  // A jump to a label: the short form when forced or when the label is
  // bound within reach, else the long one.
  void jump(u8 short_op, const u8* long_op, u32 long_length, Label label, bool force_short);
  void jmp(Label label, bool force_short = false);
  void jcc(u8 cc, Label label);
  void jcc_short(u8 cc, Label label);
  void jmp(Reg target);
  void jmp(const Mem& target);
  void call(Reg target);
  // rel32 when the target is within reach, else through `scratch`.
  void call_abs(u64 address, Reg scratch);
  void jmp_abs(u64 address, Reg scratch);

  // [prefix] 0F opcode /r, the XMM register in ModRM reg.
  void sse(u8 prefix, u8 opcode, Xmm reg, Xmm rm);
  void sse(u8 prefix, u8 opcode, Xmm reg, const Mem& rm);
  // movd/movq, cvtsi2sd, cvttsd2si and the like: a general register of 4 or
  // 8 bytes in ModRM r/m (`gpr_in_rm`) or reg.
  void sse_gpr(u8 prefix, u8 opcode, Xmm xmm, Reg gpr, bool gpr_in_rm);
  // roundsd xmm, xmm, imm8 (66 0F 3A 0B).
  void roundsd(Xmm dst, Xmm src, u8 mode);
  // vfmadd231sd dst, a, b (VEX.66.0F38.W1 B9): dst = a * b + dst, rounded once.
  void vfmadd231sd(Xmm dst, Xmm a, Xmm b);
  void ldmxcsr(const Mem& m);
  void stmxcsr(const Mem& m);

  void prologue(const FrameLayout& frame);
  void epilogue(const FrameLayout& frame);

  // Pads with `fill` up to a multiple of `boundary` of the execution address.
  void align(u32 boundary, u8 fill);

 private:
  struct Rm {
    bool is_reg;
    u8 reg;
    const Mem* mem;
  };
  // Prefixes, REX, opcode, ModRM/SIB/displacement and the immediate.
  void encode(bool w16, u8 prefix, bool rex_w, bool force_rex, const u8* op, u32 op_length,
              u8 reg_field, const Rm& rm, u64 imm, u32 imm_size);
  void encode_rr(Reg reg, Reg rm, const u8* op, u32 op_length, u8 prefix = 0);
  static Rm reg_rm(Reg r) { return {true, number(r), nullptr}; }
  static Rm mem_rm(const Mem& m) { return {false, 0, &m}; }
  static bool needs_rex_byte(Reg r) { return width(r) == 1 && number(r) >= 4 && number(r) <= 7; }
  bool check_same(Reg a, Reg b);
  bool reachable(u64 address, u32 length) const;
};

}  // namespace vrn::cpu::jit::x64
