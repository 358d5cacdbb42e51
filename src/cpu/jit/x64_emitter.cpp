// x86-64 instruction encoding. Every encoder but the moves of immediates,
// the label jumps and the frame code goes through `encode`: the 66 prefix,
// a mandatory prefix, REX, the opcode, ModRM with SIB and displacement,
// then the immediate.
#include "cpu/jit/x64_emitter.h"

namespace vrn::cpu::jit::x64 {

namespace {

bool fits_i8(i64 v) { return v >= -128 && v <= 127; }
bool fits_i32(i64 v) { return v >= -2147483648LL && v <= 2147483647LL; }

u8 scale_bits(u8 scale, bool& ok) {
  switch (scale) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
  }
  ok = false;
  return 0;
}

}  // namespace

bool Emitter::apply_fixup(u64 offset, u32 kind, u64 target) {
  const i64 t = i64(target), o = i64(offset);
  switch (kind & 0xFF) {
    case 0: {
      const i64 v = t - o - 4;
      if (!fits_i32(v)) return false;
      patch32(offset, u32(v));
      return true;
    }
    case 1: {
      const i64 v = t - o - 1;
      if (!fits_i8(v)) return false;
      patch8(offset, u8(v));
      return true;
    }
    case 2: {
      const i64 v = t - o - i64(kind >> 8);
      if (!fits_i32(v)) return false;
      patch32(offset, u32(v));
      return true;
    }
  }
  return false;
}

void Emitter::encode(bool w16, u8 prefix, bool rex_w, bool force_rex, const u8* op,
                     u32 op_length, u8 reg_field, const Rm& rm, u64 imm, u32 imm_size) {
  if (w16) put8(0x66);
  if (prefix) put8(prefix);
  u8 rex = 0x40 | (rex_w ? 8 : 0) | (reg_field >= 8 ? 4 : 0);
  const Mem* m = rm.mem;
  if (rm.is_reg) {
    if (rm.reg >= 8) rex |= 1;
  } else if (!m->rip_relative) {
    if (m->has_index && number(m->index) >= 8) rex |= 2;
    if (m->has_base && number(m->base) >= 8) rex |= 1;
  }
  if (rex != 0x40 || force_rex) put8(rex);
  for (u32 i = 0; i < op_length; ++i) put8(op[i]);
  const u8 r = u8((reg_field & 7) << 3);
  if (rm.is_reg) {
    put8(u8(0xC0 | r | (rm.reg & 7)));
  } else if (m->rip_relative) {
    put8(u8(r | 5));
    const u64 field = m_length;
    const u64 end = field + 4 + imm_size;
    if (m->label != no_label) {
      if (bound(m->label)) {
        const i64 v = i64(label_offset(m->label)) - i64(end);
        if (!fits_i32(v)) m_error = true;
        put32(u32(v));
      } else {
        add_fixup(field, m->label, 2 | (4 + imm_size) << 8);
        put32(0);
      }
    } else {
      const i64 v = i64(m->target - (m_base + end));
      if (!fits_i32(v)) m_error = true;
      put32(u32(v));
    }
  } else {
    bool ok = true;
    const u8 ss = scale_bits(m->scale, ok);
    if (m->has_index && (number(m->index) == 4 || width(m->index) != 8)) ok = false;
    if (m->has_base && width(m->base) != 8) ok = false;
    if (!ok) m_error = true;
    const u8 index = m->has_index ? u8(number(m->index) & 7) : 4;
    if (!m->has_base) {
      put8(u8(r | 4));
      put8(u8(ss << 6 | index << 3 | 5));
      put32(u32(m->disp));
    } else {
      const u8 base = number(m->base) & 7;
      u8 mod = 2;
      if (m->disp == 0 && base != 5) mod = 0;
      else if (fits_i8(m->disp)) mod = 1;
      if (m->has_index || base == 4) {
        put8(u8(mod << 6 | r | 4));
        put8(u8(ss << 6 | index << 3 | base));
      } else {
        put8(u8(mod << 6 | r | base));
      }
      if (mod == 1) put8(u8(m->disp));
      else if (mod == 2) put32(u32(m->disp));
    }
  }
  for (u32 i = 0; i < imm_size; ++i) put8(u8(imm >> (8 * i)));
}

bool Emitter::check_same(Reg a, Reg b) {
  if (width(a) == width(b)) return true;
  m_error = true;
  return false;
}

bool Emitter::reachable(u64 address, u32 length) const {
  return fits_i32(i64(address - (m_base + m_length + length)));
}

// reg, r/m: the opcode byte for bytes is one less than the wider one.
void Emitter::encode_rr(Reg reg, Reg rm, const u8* op, u32 op_length, u8 prefix) {
  encode(width(rm) == 2, prefix, width(rm) == 8, needs_rex_byte(reg) || needs_rex_byte(rm), op,
         op_length, number(reg), reg_rm(rm), 0, 0);
}

void Emitter::alu(u8 op, Reg dst, Reg src) {
  if (!check_same(dst, src)) return;
  const u8 code = u8(8 * op + (width(dst) == 1 ? 0 : 1));
  encode_rr(src, dst, &code, 1);
}

void Emitter::alu(u8 op, Reg dst, const Mem& src) {
  const u8 code = u8(8 * op + (width(dst) == 1 ? 2 : 3));
  encode(width(dst) == 2, 0, width(dst) == 8, needs_rex_byte(dst), &code, 1, number(dst),
         mem_rm(src), 0, 0);
}

void Emitter::alu(u8 op, Reg dst, i32 imm) {
  const u8 wd = width(dst);
  const u8 n = number(dst);
  if (wd == 1) {
    if (n == 0) {
      put8(u8(8 * op + 4));
      put8(u8(imm));
      return;
    }
    const u8 code = 0x80;
    encode(false, 0, false, needs_rex_byte(dst), &code, 1, op, reg_rm(dst), u64(imm), 1);
    return;
  }
  const i32 value = wd == 2 ? i32(i16(imm)) : imm;
  const u32 size = wd == 2 ? 2 : 4;
  if (fits_i8(value)) {
    const u8 code = 0x83;
    encode(wd == 2, 0, wd == 8, false, &code, 1, op, reg_rm(dst), u64(value), 1);
  } else if (n == 0) {
    if (wd == 2) put8(0x66);
    if (wd == 8) put8(0x48);
    put8(u8(8 * op + 5));
    if (size == 2) put16(u16(value));
    else put32(u32(value));
  } else {
    const u8 code = 0x81;
    encode(wd == 2, 0, wd == 8, false, &code, 1, op, reg_rm(dst), u64(value), size);
  }
}

void Emitter::alu(u8 op, const Mem& dst, i32 imm) {
  const u8 size = dst.size;
  if (size != 1 && size != 2 && size != 4 && size != 8) {
    m_error = true;
    return;
  }
  if (size == 1) {
    const u8 code = 0x80;
    encode(false, 0, false, false, &code, 1, op, mem_rm(dst), u64(imm), 1);
    return;
  }
  const i32 value = size == 2 ? i32(i16(imm)) : imm;
  if (fits_i8(value)) {
    const u8 code = 0x83;
    encode(size == 2, 0, size == 8, false, &code, 1, op, mem_rm(dst), u64(value), 1);
  } else {
    const u8 code = 0x81;
    encode(size == 2, 0, size == 8, false, &code, 1, op, mem_rm(dst), u64(value),
           size == 2 ? 2 : 4);
  }
}

void Emitter::test(Reg a, Reg b) {
  if (!check_same(a, b)) return;
  const u8 code = width(a) == 1 ? 0x84 : 0x85;
  encode_rr(b, a, &code, 1);
}

void Emitter::test(Reg a, u32 imm) {
  const u8 wd = width(a);
  const u8 n = number(a);
  if (wd == 1) {
    if (n == 0) {
      put8(0xA8);
      put8(u8(imm));
      return;
    }
    const u8 code = 0xF6;
    encode(false, 0, false, needs_rex_byte(a), &code, 1, 0, reg_rm(a), imm, 1);
    return;
  }
  const u32 size = wd == 2 ? 2 : 4;
  if (n == 0) {
    if (wd == 2) put8(0x66);
    if (wd == 8) put8(0x48);
    put8(0xA9);
    if (size == 2) put16(u16(imm));
    else put32(imm);
    return;
  }
  const u8 code = 0xF7;
  encode(wd == 2, 0, wd == 8, false, &code, 1, 0, reg_rm(a), imm, size);
}

void Emitter::unary(u8 op, Reg r) {
  const u8 code = width(r) == 1 ? 0xF6 : 0xF7;
  encode(width(r) == 2, 0, width(r) == 8, needs_rex_byte(r), &code, 1, op, reg_rm(r), 0, 0);
}

void Emitter::imul(Reg dst, Reg src) {
  if (!check_same(dst, src)) return;
  if (width(dst) == 1) {
    m_error = true;
    return;
  }
  const u8 code[] = {0x0F, 0xAF};
  encode_rr(dst, src, code, 2);
}

void Emitter::imul(Reg dst, Reg src, i32 imm) {
  if (!check_same(dst, src)) return;
  const u8 wd = width(dst);
  if (wd == 1) {
    m_error = true;
    return;
  }
  if (fits_i8(imm)) {
    const u8 code = 0x6B;
    encode(wd == 2, 0, wd == 8, false, &code, 1, number(dst), reg_rm(src), u64(imm), 1);
  } else {
    const u8 code = 0x69;
    encode(wd == 2, 0, wd == 8, false, &code, 1, number(dst), reg_rm(src), u64(imm),
           wd == 2 ? 2 : 4);
  }
}

void Emitter::shift(u8 op, Reg r, u8 count) {
  const bool byte = width(r) == 1;
  if (count == 1) {
    const u8 code = byte ? 0xD0 : 0xD1;
    encode(width(r) == 2, 0, width(r) == 8, needs_rex_byte(r), &code, 1, op, reg_rm(r), 0, 0);
  } else {
    const u8 code = byte ? 0xC0 : 0xC1;
    encode(width(r) == 2, 0, width(r) == 8, needs_rex_byte(r), &code, 1, op, reg_rm(r), count,
           1);
  }
}

void Emitter::shift_cl(u8 op, Reg r) {
  const u8 code = width(r) == 1 ? 0xD2 : 0xD3;
  encode(width(r) == 2, 0, width(r) == 8, needs_rex_byte(r), &code, 1, op, reg_rm(r), 0, 0);
}

void Emitter::mov(Reg dst, Reg src) {
  if (!check_same(dst, src)) return;
  const u8 code = width(dst) == 1 ? 0x88 : 0x89;
  encode_rr(src, dst, &code, 1);
}

void Emitter::mov(Reg dst, const Mem& src) {
  const u8 code = width(dst) == 1 ? 0x8A : 0x8B;
  encode(width(dst) == 2, 0, width(dst) == 8, needs_rex_byte(dst), &code, 1, number(dst),
         mem_rm(src), 0, 0);
}

void Emitter::mov(const Mem& dst, Reg src) {
  const u8 code = width(src) == 1 ? 0x88 : 0x89;
  encode(width(src) == 2, 0, width(src) == 8, needs_rex_byte(src), &code, 1, number(src),
         mem_rm(dst), 0, 0);
}

void Emitter::mov(const Mem& dst, i32 imm) {
  const u8 size = dst.size;
  if (size != 1 && size != 2 && size != 4 && size != 8) {
    m_error = true;
    return;
  }
  const u8 code = size == 1 ? 0xC6 : 0xC7;
  encode(size == 2, 0, size == 8, false, &code, 1, 0, mem_rm(dst), u64(imm),
         size == 1 ? 1 : size == 2 ? 2 : 4);
}

void Emitter::mov(Reg dst, u64 imm) {
  const u8 wd = width(dst);
  const u8 n = number(dst);
  if (wd == 8 && imm > 0xFFFFFFFF) {
    if (fits_i32(i64(imm))) {
      const u8 code = 0xC7;
      encode(false, 0, true, false, &code, 1, 0, reg_rm(dst), imm, 4);
    } else {
      mov_imm64(dst, imm);
    }
    return;
  }
  if (wd == 2) put8(0x66);
  const u8 rex = u8(0x40 | (n >= 8 ? 1 : 0));
  if (rex != 0x40 || needs_rex_byte(dst)) put8(rex);
  if (wd == 1) {
    put8(u8(0xB0 + (n & 7)));
    put8(u8(imm));
  } else if (wd == 2) {
    put8(u8(0xB8 + (n & 7)));
    put16(u16(imm));
  } else {
    put8(u8(0xB8 + (n & 7)));
    put32(u32(imm));
  }
}

void Emitter::mov_imm64(Reg dst, u64 imm) {
  const u8 n = number(dst);
  put8(u8(0x48 | (n >= 8 ? 1 : 0)));
  put8(u8(0xB8 + (n & 7)));
  put64(imm);
}

void Emitter::movzx(Reg dst, Reg src) {
  if ((width(src) != 1 && width(src) != 2) || width(dst) <= width(src)) {
    m_error = true;
    return;
  }
  const u8 code[] = {0x0F, u8(width(src) == 1 ? 0xB6 : 0xB7)};
  encode(width(dst) == 2, 0, width(dst) == 8, needs_rex_byte(src), code, 2, number(dst),
         reg_rm(src), 0, 0);
}

void Emitter::movzx(Reg dst, const Mem& src) {
  if (src.size != 1 && src.size != 2) {
    m_error = true;
    return;
  }
  const u8 code[] = {0x0F, u8(src.size == 1 ? 0xB6 : 0xB7)};
  encode(width(dst) == 2, 0, width(dst) == 8, false, code, 2, number(dst), mem_rm(src), 0, 0);
}

void Emitter::movsx(Reg dst, Reg src) {
  if (width(src) == 4 && width(dst) == 8) {
    const u8 code = 0x63;
    encode(false, 0, true, false, &code, 1, number(dst), reg_rm(src), 0, 0);
    return;
  }
  if ((width(src) != 1 && width(src) != 2) || width(dst) <= width(src)) {
    m_error = true;
    return;
  }
  const u8 code[] = {0x0F, u8(width(src) == 1 ? 0xBE : 0xBF)};
  encode(width(dst) == 2, 0, width(dst) == 8, needs_rex_byte(src), code, 2, number(dst),
         reg_rm(src), 0, 0);
}

void Emitter::lea(Reg dst, const Mem& src) {
  if (width(dst) == 1) {
    m_error = true;
    return;
  }
  const u8 code = 0x8D;
  encode(width(dst) == 2, 0, width(dst) == 8, false, &code, 1, number(dst), mem_rm(src), 0, 0);
}

void Emitter::cmov(u8 cc, Reg dst, Reg src) {
  if (!check_same(dst, src)) return;
  if (width(dst) == 1) {
    m_error = true;
    return;
  }
  const u8 code[] = {0x0F, u8(0x40 + (cc & 15))};
  encode_rr(dst, src, code, 2);
}

void Emitter::setcc(u8 cc, Reg dst) {
  if (width(dst) != 1) {
    m_error = true;
    return;
  }
  const u8 code[] = {0x0F, u8(0x90 + (cc & 15))};
  encode(false, 0, false, needs_rex_byte(dst), code, 2, 0, reg_rm(dst), 0, 0);
}

void Emitter::bswap(Reg r) {
  if (width(r) != 4 && width(r) != 8) {
    m_error = true;
    return;
  }
  const u8 n = number(r);
  const u8 rex = u8(0x40 | (width(r) == 8 ? 8 : 0) | (n >= 8 ? 1 : 0));
  if (rex != 0x40) put8(rex);
  put8(0x0F);
  put8(u8(0xC8 + (n & 7)));
}

void Emitter::movbe(Reg dst, const Mem& src) {
  if (width(dst) == 1) {
    m_error = true;
    return;
  }
  const u8 code[] = {0x0F, 0x38, 0xF0};
  encode(width(dst) == 2, 0, width(dst) == 8, false, code, 3, number(dst), mem_rm(src), 0, 0);
}

void Emitter::movbe(const Mem& dst, Reg src) {
  if (width(src) == 1) {
    m_error = true;
    return;
  }
  const u8 code[] = {0x0F, 0x38, 0xF1};
  encode(width(src) == 2, 0, width(src) == 8, false, code, 3, number(src), mem_rm(dst), 0, 0);
}

void Emitter::bit_test(u8 op, Reg r, u8 bit) {
  if (width(r) == 1) {
    m_error = true;
    return;
  }
  const u8 code[] = {0x0F, 0xBA};
  encode(width(r) == 2, 0, width(r) == 8, false, code, 2, op, reg_rm(r), bit, 1);
}

void Emitter::bit_test_reg(u8 op, Reg r, Reg bit) {
  if (!check_same(r, bit)) return;
  if (width(r) == 1 || op < 4 || op > 7) {
    m_error = true;
    return;
  }
  static constexpr u8 codes[4] = {0xA3, 0xAB, 0xB3, 0xBB};
  const u8 code[] = {0x0F, codes[op - 4]};
  encode_rr(bit, r, code, 2);
}

void Emitter::bsr(Reg dst, Reg src) {
  if (!check_same(dst, src)) return;
  if (width(dst) == 1) {
    m_error = true;
    return;
  }
  const u8 code[] = {0x0F, 0xBD};
  encode_rr(dst, src, code, 2);
}

void Emitter::lzcnt(Reg dst, Reg src, bool native) {
  if (!check_same(dst, src)) return;
  if (width(dst) == 1) {
    m_error = true;
    return;
  }
  if (native) {
    const u8 code[] = {0x0F, 0xBD};
    encode_rr(dst, src, code, 2, 0xF3);
    return;
  }
  // bsr gives the index of the highest set bit; (w - 1) - index is the
  // count, and the all-ones value put in for a zero source gives w.
  bsr(dst, src);
  const Label found = new_label();
  jcc_short(Cc::ne, found);
  mov(dst, width(dst) == 8 ? ~u64(0) : (u64(1) << (8 * width(dst))) - 1);
  bind(found);
  unary(Unary::neg, dst);
  alu(Alu::add, dst, i32(8 * width(dst) - 1));
}

void Emitter::push(Reg r) {
  if (number(r) >= 8) put8(0x41);
  put8(u8(0x50 + (number(r) & 7)));
}

void Emitter::pop(Reg r) {
  if (number(r) >= 8) put8(0x41);
  put8(u8(0x58 + (number(r) & 7)));
}

void Emitter::ret() { put8(0xC3); }
void Emitter::cdq() { put8(0x99); }
void Emitter::cmc() { put8(0xF5); }
void Emitter::int3() { put8(0xCC); }

void Emitter::jump(u8 short_op, const u8* long_op, u32 long_length, Label label,
                   bool force_short) {
  if (label >= m_labels.size()) {
    m_error = true;
    return;
  }
  if (bound(label)) {
    const i64 target = i64(label_offset(label));
    const i64 short_distance = target - i64(m_length + 2);
    if (fits_i8(short_distance)) {
      put8(short_op);
      put8(u8(short_distance));
      return;
    }
    if (force_short) {
      m_error = true;
      put8(short_op);
      put8(0);
      return;
    }
    for (u32 i = 0; i < long_length; ++i) put8(long_op[i]);
    const i64 distance = target - i64(m_length + 4);
    if (!fits_i32(distance)) m_error = true;
    put32(u32(distance));
    return;
  }
  if (force_short) {
    put8(short_op);
    add_fixup(m_length, label, 1);
    put8(0);
  } else {
    for (u32 i = 0; i < long_length; ++i) put8(long_op[i]);
    add_fixup(m_length, label, 0);
    put32(0);
  }
}

void Emitter::jmp(Label label, bool force_short) {
  const u8 code = 0xE9;
  jump(0xEB, &code, 1, label, force_short);
}

void Emitter::jcc(u8 cc, Label label) {
  const u8 code[] = {0x0F, u8(0x80 + (cc & 15))};
  jump(u8(0x70 + (cc & 15)), code, 2, label, false);
}

void Emitter::jcc_short(u8 cc, Label label) {
  const u8 code[] = {0x0F, u8(0x80 + (cc & 15))};
  jump(u8(0x70 + (cc & 15)), code, 2, label, true);
}

void Emitter::jmp(Reg target) {
  const u8 code = 0xFF;
  encode(false, 0, false, false, &code, 1, 4, reg_rm(target), 0, 0);
}

void Emitter::jmp(const Mem& target) {
  const u8 code = 0xFF;
  encode(false, 0, false, false, &code, 1, 4, mem_rm(target), 0, 0);
}

void Emitter::call(Reg target) {
  const u8 code = 0xFF;
  encode(false, 0, false, false, &code, 1, 2, reg_rm(target), 0, 0);
}

void Emitter::call_abs(u64 address, Reg scratch) {
  if (reachable(address, 5)) {
    put8(0xE8);
    put32(u32(address - (m_base + m_length + 4)));
    return;
  }
  mov_imm64(scratch, address);
  call(scratch);
}

void Emitter::jmp_abs(u64 address, Reg scratch) {
  if (reachable(address, 5)) {
    put8(0xE9);
    put32(u32(address - (m_base + m_length + 4)));
    return;
  }
  mov_imm64(scratch, address);
  jmp(scratch);
}

void Emitter::sse(u8 prefix, u8 opcode, Xmm reg, Xmm rm) {
  const u8 code[] = {0x0F, opcode};
  encode(false, prefix, false, false, code, 2, reg, {true, u8(rm & 15), nullptr}, 0, 0);
}

void Emitter::sse(u8 prefix, u8 opcode, Xmm reg, const Mem& rm) {
  const u8 code[] = {0x0F, opcode};
  encode(false, prefix, false, false, code, 2, reg, mem_rm(rm), 0, 0);
}

void Emitter::sse_gpr(u8 prefix, u8 opcode, Xmm xmm, Reg gpr, bool gpr_in_rm) {
  if (width(gpr) != 4 && width(gpr) != 8) {
    m_error = true;
    return;
  }
  const u8 code[] = {0x0F, opcode};
  if (gpr_in_rm)
    encode(false, prefix, width(gpr) == 8, false, code, 2, xmm, reg_rm(gpr), 0, 0);
  else
    encode(false, prefix, width(gpr) == 8, false, code, 2, number(gpr),
           {true, u8(xmm & 15), nullptr}, 0, 0);
}

void Emitter::roundsd(Xmm dst, Xmm src, u8 mode) {
  const u8 code[] = {0x0F, 0x3A, 0x0B};
  encode(false, 0x66, false, false, code, 3, dst, {true, u8(src & 15), nullptr}, mode, 1);
}

void Emitter::vfmadd231sd(Xmm dst, Xmm a, Xmm b) {
  put8(0xC4);
  put8(u8((dst >= 8 ? 0 : 0x80) | 0x40 | (b >= 8 ? 0 : 0x20) | 0x02));  // ~R ~X ~B, map 0F38
  put8(u8(0x80 | (~a & 15) << 3 | 0x01));                              // W1, ~vvvv, L0, pp 66
  put8(0xB9);
  put8(u8(0xC0 | (dst & 7) << 3 | (b & 7)));
}

void Emitter::ldmxcsr(const Mem& m) {
  const u8 code[] = {0x0F, 0xAE};
  encode(false, 0, false, false, code, 2, 2, mem_rm(m), 0, 0);
}

void Emitter::stmxcsr(const Mem& m) {
  const u8 code[] = {0x0F, 0xAE};
  encode(false, 0, false, false, code, 2, 3, mem_rm(m), 0, 0);
}

void Emitter::prologue(const FrameLayout& frame) {
  push(rbp);
  mov(rbp, rsp);
  for (u32 n = 0; n < 16; ++n) {
    if (frame.gpr_mask & (1u << n)) push(q(n));
  }
  if (frame.reserve) alu(Alu::sub, rsp, i32(frame.reserve));
  u32 offset = frame.xmm_offset;
  for (u32 n = 0; n < 16; ++n) {
    if (frame.xmm_mask & (1u << n)) {
      sse(Sse::none, 0x11, Xmm(n), mem(rsp, i32(offset)));
      offset += 16;
    }
  }
}

void Emitter::epilogue(const FrameLayout& frame) {
  u32 offset = frame.xmm_offset;
  for (u32 n = 0; n < 16; ++n) {
    if (frame.xmm_mask & (1u << n)) {
      sse(Sse::none, 0x10, Xmm(n), mem(rsp, i32(offset)));
      offset += 16;
    }
  }
  if (frame.reserve) alu(Alu::add, rsp, i32(frame.reserve));
  for (u32 n = 16; n-- > 0;) {
    if (frame.gpr_mask & (1u << n)) pop(q(n));
  }
  pop(rbp);
  ret();
}

void Emitter::align(u32 boundary, u8 fill) {
  if (boundary == 0) return;
  while ((m_base + m_length) % boundary) put8(fill);
}

}  // namespace vrn::cpu::jit::x64
