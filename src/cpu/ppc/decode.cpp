// Block formation and the translation of each PowerPC instruction into IR.
// Instruction bit numbers follow the PowerPC convention (bit 0 is the most
// significant); the shifts below take the fields out of the word.
#include <array>

#include "cpu/ppc/core.h"

namespace vrn::cpu::ppc {

namespace {

u32 field_d(u32 w) { return (w >> 21) & 31; }  // rD, rS, frD, frS, crbD, BO, TO
u32 field_a(u32 w) { return (w >> 16) & 31; }  // rA, frA, crbA, BI
u32 field_b(u32 w) { return (w >> 11) & 31; }  // rB, frB, crbB, SH, NB
u32 field_c(u32 w) { return (w >> 6) & 31; }   // frC, MB
u32 field_me(u32 w) { return (w >> 1) & 31; }
u32 crf_d(u32 w) { return (w >> 23) & 7; }
u32 crf_s(u32 w) { return (w >> 18) & 7; }
u32 simm(u32 w) { return u32(i32(i16(w & 0xFFFF))); }
u32 uimm(u32 w) { return w & 0xFFFF; }
bool rc(u32 w) { return w & 1; }
// rA|0: the always-zero word stands for an rA field of 0.
u32 ra_or_zero(u32 w) { return field_a(w) ? field_a(w) : reg_zero; }
// The SPR and TBR numbers hold their two 5-bit halves swapped.
u32 spr_number(u32 w) { return ((w >> 16) & 31) | ((w >> 6) & 0x3E0); }

struct Emit {
  std::vector<IrInst>& ir;
  void operator()(IrOp op, u32 a = 0, u32 b = 0, u32 c = 0, u32 imm = 0) {
    ir.push_back({op, u8(a), u8(b), u8(c), imm});
  }
  void fallback(u32 word, u32 index) {
    ir.push_back({IrOp::fallback, 0, u8(index), u8(index >> 8), word});
  }
  void set_cr0(u32 reg) { (*this)(IrOp::set_cr0, 0, reg); }
};

// Load and store D-forms, primary opcodes 32-55 (46 and 47, lmw and stmw,
// have their own case); odd opcodes are the update forms.
constexpr IrOp d_form_memory[24] = {
    IrOp::lwz, IrOp::lwz, IrOp::lbz,  IrOp::lbz,  IrOp::stw,  IrOp::stw,  IrOp::stb,  IrOp::stb,
    IrOp::lhz, IrOp::lhz, IrOp::lha,  IrOp::lha,  IrOp::sth,  IrOp::sth,  IrOp::lmw,  IrOp::stmw,
    IrOp::lfs, IrOp::lfs, IrOp::lfd,  IrOp::lfd,  IrOp::stfs, IrOp::stfs, IrOp::stfd, IrOp::stfd,
};

// Opcode 31, XO-form arithmetic, by the 9-bit extended opcode.
enum class Arith : u8 {
  none,
  three,        // op rD, rA, rB
  swapped,      // op rD, rB, rA
  zero,         // op rD, rA, reg_zero
  minus_one,    // li reg_temp, -1; op rD, rA, reg_temp
  unary,        // op rD, rA
  high,         // mulhw and mulhwu: an OE bit changes nothing
};
struct ArithRow {
  Arith form;
  IrOp op;
};
constexpr std::array<ArithRow, 512> arith_rows = [] {
  std::array<ArithRow, 512> t{};
  t[266] = {Arith::three, IrOp::add};
  t[10] = {Arith::three, IrOp::addc};
  t[138] = {Arith::three, IrOp::adde};
  t[202] = {Arith::zero, IrOp::adde};  // addze
  t[234] = {Arith::minus_one, IrOp::adde};  // addme
  t[40] = {Arith::swapped, IrOp::sub};  // subf
  t[8] = {Arith::three, IrOp::subfc};
  t[136] = {Arith::three, IrOp::subfe};
  t[200] = {Arith::zero, IrOp::subfe};  // subfze
  t[232] = {Arith::minus_one, IrOp::subfe};  // subfme
  t[104] = {Arith::unary, IrOp::neg};
  t[235] = {Arith::three, IrOp::mullw};
  t[75] = {Arith::high, IrOp::mulhw};
  t[11] = {Arith::high, IrOp::mulhwu};
  t[491] = {Arith::three, IrOp::divw};
  t[459] = {Arith::three, IrOp::divwu};
  return t;
}();

// Opcode 31, X-form, by the 10-bit extended opcode.
enum class Form : u8 {
  fallback_end,  // the default: the slow path, and the block ends
  fallback,      // the slow path; the block goes on
  nothing,
  nothing_end,
  compare,       // op crfD, rA, rB
  logical,       // op rA, rS, rB, then set_cr0 on rA with Rc
  unary,         // op rA, rS, then set_cr0 on rA with Rc
  srawi,         // srawi rA, rS, SH, then set_cr0 on rA with Rc
  mfcr,
  mtcrf,
  mfspr,
  mtspr,
  mftb,
  load,          // op rD, rA|0, rB
  load_update,   // op rD, rA, rB; add rA, rA, rB
  store,         // op rS, rA|0, rB
  store_update,  // op rS, rA, rB; add rA, rA, rB
};
struct XRow {
  Form form;
  IrOp op;
};
constexpr std::array<XRow, 1024> x_rows = [] {
  std::array<XRow, 1024> t{};
  t[0] = {Form::compare, IrOp::cmp};
  t[32] = {Form::compare, IrOp::cmpl};
  t[28] = {Form::logical, IrOp::and_};
  t[60] = {Form::logical, IrOp::andc};
  t[444] = {Form::logical, IrOp::or_};
  t[412] = {Form::logical, IrOp::orc};
  t[316] = {Form::logical, IrOp::xor_};
  t[476] = {Form::logical, IrOp::nand};
  t[124] = {Form::logical, IrOp::nor};
  t[284] = {Form::logical, IrOp::eqv};
  t[24] = {Form::logical, IrOp::slw};
  t[536] = {Form::logical, IrOp::srw};
  t[792] = {Form::logical, IrOp::sraw};
  t[824] = {Form::srawi, IrOp::srawi};
  t[954] = {Form::unary, IrOp::extsb};
  t[922] = {Form::unary, IrOp::extsh};
  t[26] = {Form::unary, IrOp::cntlzw};
  t[19] = {Form::mfcr, IrOp::mfcr};
  t[144] = {Form::mtcrf, IrOp::mtcrf};
  t[339] = {Form::mfspr, IrOp::mov};
  t[467] = {Form::mtspr, IrOp::mov};
  t[371] = {Form::mftb, IrOp::mftb};
  t[23] = {Form::load, IrOp::lwz};
  t[87] = {Form::load, IrOp::lbz};
  t[279] = {Form::load, IrOp::lhz};
  t[343] = {Form::load, IrOp::lha};
  t[534] = {Form::load, IrOp::lwbrx};
  t[790] = {Form::load, IrOp::lhbrx};
  t[55] = {Form::load_update, IrOp::lwz};
  t[119] = {Form::load_update, IrOp::lbz};
  t[311] = {Form::load_update, IrOp::lhz};
  t[375] = {Form::load_update, IrOp::lha};
  t[151] = {Form::store, IrOp::stw};
  t[215] = {Form::store, IrOp::stb};
  t[407] = {Form::store, IrOp::sth};
  t[662] = {Form::store, IrOp::stwbrx};
  t[918] = {Form::store, IrOp::sthbrx};
  t[183] = {Form::store_update, IrOp::stw};
  t[247] = {Form::store_update, IrOp::stb};
  t[439] = {Form::store_update, IrOp::sth};
  t[535] = {Form::load, IrOp::lfs};
  t[599] = {Form::load, IrOp::lfd};
  t[663] = {Form::store, IrOp::stfs};
  t[727] = {Form::store, IrOp::stfd};
  t[983] = {Form::store, IrOp::stfiwx};
  t[567] = {Form::load_update, IrOp::lfs};
  t[631] = {Form::load_update, IrOp::lfd};
  t[695] = {Form::store_update, IrOp::stfs};
  t[759] = {Form::store_update, IrOp::stfd};
  // Cache, TLB and ordering operations: nothing to model.
  for (u32 xo : {54, 86, 246, 278, 306, 370, 470, 566, 598, 758, 854}) t[xo] = {Form::nothing, {}};
  t[982] = {Form::nothing_end, {}};  // icbi: the next block is decoded afresh
  // Handled by the slow path without ending the block.
  for (u32 xo : {20, 83, 150, 210, 242, 512, 533, 595, 597, 659, 661, 725, 1014})
    t[xo] = {Form::fallback, {}};
  return t;
}();

// Opcodes 59 and 63, A-form, by the 5-bit extended opcode.
enum class FForm : u8 {
  none,
  two,    // op frD, frA, frB
  mul,    // op frD, frA, frC
  fused,  // op frD, frA, frB, imm = frC
  unary,  // op frD, frB
  select, // fsel frD, frA, frB, imm = frC; no FPRF
};
struct FRow {
  FForm form;
  IrOp op;
};
constexpr std::array<FRow, 32> single_rows = [] {
  std::array<FRow, 32> t{};
  t[21] = {FForm::two, IrOp::fadds};
  t[20] = {FForm::two, IrOp::fsubs};
  t[18] = {FForm::two, IrOp::fdivs};
  t[25] = {FForm::mul, IrOp::fmuls};
  t[29] = {FForm::fused, IrOp::fmadds};
  t[28] = {FForm::fused, IrOp::fmsubs};
  t[31] = {FForm::fused, IrOp::fnmadds};
  t[30] = {FForm::fused, IrOp::fnmsubs};
  t[22] = {FForm::unary, IrOp::fsqrts};
  t[24] = {FForm::unary, IrOp::fres};
  return t;
}();
constexpr std::array<FRow, 32> double_rows = [] {
  std::array<FRow, 32> t{};
  t[21] = {FForm::two, IrOp::fadd};
  t[20] = {FForm::two, IrOp::fsub};
  t[18] = {FForm::two, IrOp::fdiv};
  t[25] = {FForm::mul, IrOp::fmul};
  t[29] = {FForm::fused, IrOp::fmadd};
  t[28] = {FForm::fused, IrOp::fmsub};
  t[31] = {FForm::fused, IrOp::fnmadd};
  t[30] = {FForm::fused, IrOp::fnmsub};
  t[22] = {FForm::unary, IrOp::fsqrt};
  t[26] = {FForm::unary, IrOp::frsqrte};
  t[23] = {FForm::select, IrOp::fsel};
  return t;
}();

// The condition-register logic operations of opcode 19 and the truth table
// of each: bit (2 * A + B) is the result for operand bits A and B.
struct CrLogicRow {
  u32 xo;
  u32 table;
};
constexpr CrLogicRow cr_logic_rows[] = {
    {33, 1},   // crnor
    {129, 4},  // crandc
    {193, 6},  // crxor
    {225, 7},  // crnand
    {257, 8},  // crand
    {289, 9},  // creqv
    {417, 13}, // crorc
    {449, 14}, // cror
};

// A floating-point A-form instruction; false when the extended opcode has no
// row (the caller's slow path).
bool decode_float_a(Emit& emit, u32 w, const FRow& row) {
  const u32 d = field_d(w), a = field_a(w), b = field_b(w), c = field_c(w);
  switch (row.form) {
    case FForm::none:
      return false;
    case FForm::two:
      emit(row.op, d, a, b);
      break;
    case FForm::mul:
      emit(row.op, d, a, c);
      break;
    case FForm::fused:
    case FForm::select:
      emit(row.op, d, a, b, c);
      break;
    case FForm::unary:
      emit(row.op, d, b);
      break;
  }
  if (row.form != FForm::select) emit(IrOp::set_fprf, d);
  if (rc(w)) emit(IrOp::set_cr1);
  return true;
}

bool decode_19(Emit& emit, u32 w, u32 pc, u32 index) {
  const u32 xo = (w >> 1) & 0x3FF;
  const u32 bo = field_d(w), bi = field_a(w);
  const bool link = w & 1;
  switch (xo) {
    case 0:  // mcrf
      emit(IrOp::mcrf, crf_d(w), crf_s(w));
      return false;
    case 16: {  // bclr: with LK the branch goes to the old LR
      u32 target = reg_lr;
      if (link) {
        emit(IrOp::mov, reg_temp, reg_lr);
        emit(IrOp::li, reg_lr, 0, 0, pc + 4);
        target = reg_temp;
      }
      emit(IrOp::branch_cond_reg, bo, bi, target);
      return true;
    }
    case 528:  // bcctr never decrements CTR
      if (link) emit(IrOp::li, reg_lr, 0, 0, pc + 4);
      emit(IrOp::branch_cond_reg, bo | 4, bi, reg_ctr);
      return true;
    case 150:  // isync: the next block is decoded afresh
      return true;
  }
  for (const CrLogicRow& row : cr_logic_rows) {
    if (row.xo == xo) {
      emit(IrOp::cr_logic, field_d(w), field_a(w), field_b(w), row.table);
      return false;
    }
  }
  emit.fallback(w, index);  // rfi and the rest
  return true;
}

bool decode_31(Emit& emit, u32 w, u32 index) {
  const u32 d = field_d(w), a = field_a(w), b = field_b(w);
  const u32 xo10 = (w >> 1) & 0x3FF;
  if (const ArithRow& row = arith_rows[xo10 & 0x1FF]; row.form != Arith::none) {
    const bool overflow = w & 0x400;
    if (overflow && row.form != Arith::high) {
      emit.fallback(w, index);
      return false;
    }
    switch (row.form) {
      case Arith::three:
      case Arith::high:
        emit(row.op, d, a, b);
        break;
      case Arith::swapped:
        emit(row.op, d, b, a);
        break;
      case Arith::zero:
        emit(row.op, d, a, reg_zero);
        break;
      case Arith::minus_one:
        emit(IrOp::li, reg_temp, 0, 0, 0xFFFFFFFF);
        emit(row.op, d, a, reg_temp);
        break;
      case Arith::unary:
        emit(row.op, d, a);
        break;
      case Arith::none:
        break;
    }
    if (rc(w)) emit.set_cr0(d);
    return false;
  }

  const XRow& row = x_rows[xo10];
  switch (row.form) {
    case Form::fallback_end:
      emit.fallback(w, index);
      return true;
    case Form::fallback:
      emit.fallback(w, index);
      return false;
    case Form::nothing:
      return false;
    case Form::nothing_end:
      return true;
    case Form::compare:
      emit(row.op, crf_d(w), a, b);
      return false;
    case Form::logical:
      // or rA, rS, rS is the register move.
      if (row.op == IrOp::or_ && d == b) emit(IrOp::mov, a, d);
      else emit(row.op, a, d, b);
      if (rc(w)) emit.set_cr0(a);
      return false;
    case Form::unary:
      emit(row.op, a, d);
      if (rc(w)) emit.set_cr0(a);
      return false;
    case Form::srawi:
      emit(IrOp::srawi, a, d, b);
      if (rc(w)) emit.set_cr0(a);
      return false;
    case Form::mfcr:
      emit(IrOp::mfcr, d);
      return false;
    case Form::mtcrf: {
      const u32 crm = (w >> 12) & 0xFF;
      u32 mask = 0;
      for (u32 field = 0; field < 8; ++field) {
        if (crm & (0x80 >> field)) mask |= 0xF0000000u >> (4 * field);
      }
      emit(IrOp::mtcrf, 0, d, 0, mask);
      return false;
    }
    case Form::mfspr:
      switch (spr_number(w)) {
        case 1: emit(IrOp::mfxer, d); break;
        case 8: emit(IrOp::mov, d, reg_lr); break;
        case 9: emit(IrOp::mov, d, reg_ctr); break;
        default: emit.fallback(w, index); break;
      }
      return false;
    case Form::mtspr:
      switch (spr_number(w)) {
        case 1: emit(IrOp::mtxer, 0, d); break;
        case 8: emit(IrOp::mov, reg_lr, d); break;
        case 9: emit(IrOp::mov, reg_ctr, d); break;
        default: emit.fallback(w, index); break;
      }
      return false;
    case Form::mftb:
      switch (spr_number(w)) {
        case 268: emit(IrOp::mftb, d, 0); return false;
        case 269: emit(IrOp::mftb, d, 1); return false;
        default: emit.fallback(w, index); return true;
      }
    case Form::load:
    case Form::store:
      emit(row.op, d, ra_or_zero(w), b);
      return false;
    case Form::load_update:
      // With rD = rB the load would overwrite the index before the update
      // reads it: the new address goes through the scratch word.
      if (d == b) {
        emit(IrOp::add, reg_temp, a, b);
        emit(row.op, d, reg_temp, reg_zero);
        emit(IrOp::mov, a, reg_temp);
      } else {
        emit(row.op, d, a, b);
        emit(IrOp::add, a, a, b);
      }
      return false;
    case Form::store_update:
      emit(row.op, d, a, b);
      emit(IrOp::add, a, a, b);
      return false;
  }
  return true;
}

bool decode_63(Emit& emit, u32 w, u32 index) {
  const u32 xo5 = (w >> 1) & 31;
  // A-form extended opcodes are 16 and above; the X-form ones have their low
  // five bits below 16.
  if (xo5 & 0x10) {
    if (decode_float_a(emit, w, double_rows[xo5])) return false;
    emit.fallback(w, index);
    return true;
  }
  const u32 d = field_d(w), b = field_b(w);
  auto plain = [&](IrOp op) {
    emit(op, d, b);
    if (rc(w)) emit(IrOp::set_cr1);
    return false;
  };
  switch ((w >> 1) & 0x3FF) {
    case 0:   // fcmpu
    case 32:  // fcmpo: the same as fcmpu here
      emit(IrOp::fcmp, crf_d(w), field_a(w), b);
      return false;
    case 12:  // frsp
      emit(IrOp::frsp, d, b);
      emit(IrOp::set_fprf, d);
      if (rc(w)) emit(IrOp::set_cr1);
      return false;
    case 14: return plain(IrOp::fctiw);
    case 15: return plain(IrOp::fctiwz);
    case 72: return plain(IrOp::fmr);
    case 40: return plain(IrOp::fneg);
    case 264: return plain(IrOp::fabs);
    case 136: return plain(IrOp::fnabs);
    case 64:   // mcrfs
    case 583:  // mffs
      emit.fallback(w, index);
      return false;
  }
  // mtfsb1, mtfsb0, mtfsfi, mtfsf and the rest: a rounding-mode change must
  // reach the next block's lookup.
  emit.fallback(w, index);
  return true;
}

}  // namespace

bool decode_instruction(std::vector<IrInst>& ir, u32 w, u32 pc, u32 index) {
  Emit emit{ir};
  const u32 d = field_d(w), a = field_a(w);
  switch (w >> 26) {
    case 7:
      emit(IrOp::mulli, d, a, 0, simm(w));
      return false;
    case 8:
      emit(IrOp::subfic, d, a, 0, simm(w));
      return false;
    case 10:
      emit(IrOp::cmpli, crf_d(w), a, 0, uimm(w));
      return false;
    case 11:
      emit(IrOp::cmpi, crf_d(w), a, 0, simm(w));
      return false;
    case 12:
    case 13:  // addic, addic.
      emit(IrOp::addic, d, a, 0, simm(w));
      if (w >> 26 == 13) emit.set_cr0(d);
      return false;
    case 14:
    case 15: {  // addi, addis
      const u32 value = w >> 26 == 15 ? simm(w) << 16 : simm(w);
      if (a) emit(IrOp::addi, d, a, 0, value);
      else emit(IrOp::li, d, 0, 0, value);
      return false;
    }
    case 16: {  // bc
      const u32 target = (w & 2 ? 0 : pc) + u32(i32(i16(w & 0xFFFC)));
      if (w & 1) emit(IrOp::li, reg_lr, 0, 0, pc + 4);
      if ((d & 0x14) == 0x14) emit(IrOp::branch, 0, 0, 0, target);
      else emit(IrOp::branch_cond, d, a, 0, target);
      return true;
    }
    case 18: {  // b
      u32 offset = w & 0x03FFFFFC;
      if (offset & 0x02000000) offset |= 0xFC000000;
      if (w & 1) emit(IrOp::li, reg_lr, 0, 0, pc + 4);
      emit(IrOp::branch, 0, 0, 0, (w & 2 ? 0 : pc) + offset);
      return true;
    }
    case 19:
      return decode_19(emit, w, pc, index);
    case 20:
    case 21:
    case 23: {
      static constexpr IrOp rotates[4] = {IrOp::rlwimi, IrOp::rlwinm, IrOp::mov, IrOp::rlwnm};
      emit(rotates[(w >> 26) - 20], a, d, field_b(w), rotate_mask(field_c(w), field_me(w)));
      if (rc(w)) emit.set_cr0(a);
      return false;
    }
    case 24:  // ori; ori r0,r0,0 (the no-op) and its like produce nothing
      if (uimm(w)) emit(IrOp::ori, a, d, 0, uimm(w));
      else if (a != d) emit(IrOp::mov, a, d);
      return false;
    case 25:
      emit(IrOp::ori, a, d, 0, uimm(w) << 16);
      return false;
    case 26:
      emit(IrOp::xori, a, d, 0, uimm(w));
      return false;
    case 27:
      emit(IrOp::xori, a, d, 0, uimm(w) << 16);
      return false;
    case 28:
      emit(IrOp::andi, a, d, 0, uimm(w));
      emit.set_cr0(a);
      return false;
    case 29:
      emit(IrOp::andi, a, d, 0, uimm(w) << 16);
      emit.set_cr0(a);
      return false;
    case 31:
      return decode_31(emit, w, index);
    case 46:
    case 47:  // lmw, stmw
      emit(d_form_memory[(w >> 26) - 32], d, ra_or_zero(w), reg_zero, simm(w));
      return false;
    case 59:
      if (decode_float_a(emit, w, single_rows[(w >> 1) & 31])) return false;
      emit.fallback(w, index);
      return true;
    case 63:
      return decode_63(emit, w, index);
  }
  const u32 primary = w >> 26;
  if (primary >= 32 && primary <= 55) {
    const IrOp op = d_form_memory[primary - 32];
    if (primary & 1) {  // update forms
      emit(op, d, a, reg_zero, simm(w));
      emit(IrOp::addi, a, a, 0, simm(w));
    } else {
      emit(op, d, ra_or_zero(w), reg_zero, simm(w));
    }
    return false;
  }
  // 0-6, 9, 17 (sc), 22, 30, 56-58, 60-62: the slow path decides.
  emit.fallback(w, index);
  return true;
}

bool decode_block(Block& block, u32 pc, u32 context, const PageMap& pages) {
  block.pc = pc;
  block.context = context;
  block.count = 0;
  block.ir.clear();
  block.first_op.clear();
  block.inst_of_op.clear();
  block.words.clear();
  u32 fetch = pc;
  while (block.count < max_block_instructions) {
    const u8* page = pages.read[fetch >> PageMap::page_shift];
    if (!page) break;
    const u32 word = load_guest<u32>(page + (fetch & (PageMap::page_size - 1)));
    block.first_op.push_back(u16(block.ir.size()));
    const size_t before = block.ir.size();
    const bool ends = decode_instruction(block.ir, word, fetch, block.count);
    block.inst_of_op.insert(block.inst_of_op.end(), block.ir.size() - before, u16(block.count));
    block.words.push_back(word);
    ++block.count;
    // A block never wraps round the top of the address space, so that its
    // byte range is one interval.
    if (ends || fetch == 0xFFFFFFFC) break;
    fetch += 4;
  }
  if (block.count == 0) return false;
  const bool branches = !block.ir.empty() && (block.ir.back().op == IrOp::branch ||
                                              block.ir.back().op == IrOp::branch_cond ||
                                              block.ir.back().op == IrOp::branch_cond_reg);
  if (!branches) {
    block.ir.push_back({IrOp::block_end, 0, 0, 0, pc + 4 * block.count});
    block.inst_of_op.push_back(u16(block.count - 1));
  }
  block.first_op.push_back(u16(block.ir.size()));
  return true;
}

}  // namespace vrn::cpu::ppc
