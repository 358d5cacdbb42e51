// Groups 5C (single-precision arithmetic) and 5F (conversions between words
// and single-precision values). Values are IEEE singles held as 32-bit words.
#include <bit>
#include <cmath>

#include "cpu/v60/v60.h"

namespace vrn::cpu::v60 {

namespace {
using Am = Core::Am;

float as_float(u32 v) { return std::bit_cast<float>(v); }
u32 as_word(float f) { return std::bit_cast<u32>(f); }

// Float to 64-bit integer without undefined behaviour: NaN and values
// outside the 64-bit range give the integer-indefinite value the x86
// converters produce.
i64 to_i64(float f) {
  if (!(f >= -9223372036854775808.0f && f < 9223372036854775808.0f)) return INT64_MIN;
  return i64(f);
}
}  // namespace

u32 Core::op_group5c() {
  m_subop = fetch8(pc() + 1);
  const u32 op = m_subop & 0x1F;
  if (op != 0 && (op < 8 || op > 10) && op != 16 && (op < 24 || op > 27))
    fail("Unhandled 5C opcode at %08x\n", pc());
  // First operand by value: a word, or for SCLF.S a halfword count.
  begin_operand(op == 16 ? 1 : 2, m_subop & 0x40, pc() + 2);
  m_oplen1 = read_am();
  m_op1 = m_output;
  begin_operand(2, m_subop & 0x20, pc() + 2 + m_oplen1);
  const float src = as_float(m_op1);
  switch (op) {
    case 0: {  // CMPF.S
      m_oplen2 = read_am();
      const float d = as_float(m_output) - src;
      m_z = d == 0.0f;
      m_s = d < 0.0f;
      m_cy = 0;
      m_ov = 0;
      break;
    }
    case 8:  // MOVF.S
      m_write = m_op1;
      m_oplen2 = write_am();
      break;
    case 9:  // NEGF.S
    case 10: {  // ABSF.S
      m_oplen2 = read_am_address();
      m_op2 = m_output;
      m_flag2 = m_reg_flag;
      u32 r;
      if (op == 9) {
        r = m_op1 ^ 0x80000000u;
        m_cy = as_float(r) < 0.0f;
      } else {
        r = src < 0.0f ? as_word(-src) : m_op1;
        m_cy = 0;
      }
      m_ov = 0;
      m_s = r >> 31;
      m_z = as_float(r) == 0.0f;
      dst_store(2, r);
      break;
    }
    default: {  // SCLF.S, ADDF.S, SUBF.S, MULF.S, DIVF.S
      m_oplen2 = read_am_address();
      m_op2 = m_output;
      m_flag2 = m_reg_flag;
      const float dst = as_float(dst_read(2));
      float r;
      if (op == 16) {
        const i32 c = i16(m_op1);
        // The scale factor is the integer 1 << n, so n = 31 gives -2^31.
        const float k = float(i32(1u << ((c >= 0 ? c : -c) & 31)));
        r = c >= 0 ? dst * k : dst / k;
      } else if (op == 24) {
        r = dst + src;
      } else if (op == 25) {
        r = dst - src;
      } else if (op == 26) {
        r = dst * src;
      } else {
        r = dst / src;
      }
      const u32 bits = as_word(r);
      m_cy = 0;
      m_ov = 0;
      m_s = bits >> 31;
      m_z = bits == 0;
      dst_store(2, bits);
      break;
    }
  }
  return m_oplen1 + m_oplen2 + 2;
}

u32 Core::op_group5f() {
  m_subop = fetch8(pc() + 1);
  const u32 op = m_subop & 0x1F;
  if (op > 1) fail("Unhandled 5F opcode at %08x\n", pc());
  begin_operand(2, m_subop & 0x40, pc() + 2);
  m_oplen1 = read_am();
  m_op1 = m_output;
  begin_operand(2, m_subop & 0x20, pc() + 2 + m_oplen1);
  if (op == 0) {  // CVT.WS
    const float r = float(i32(m_op1));
    m_write = as_word(r);
    m_ov = 0;
    m_cy = r < 0.0f;
    m_s = m_write >> 31;
    m_z = r == 0.0f;
  } else {  // CVT.SW, rounded as the task control word selects
    const float f = as_float(m_op1);
    float rounded;
    switch (m_reg[reg_tkcw] & 7) {
      case 0: rounded = std::round(f); break;
      case 1: rounded = std::floor(f); break;
      case 2: rounded = std::ceil(f); break;
      default: rounded = std::trunc(f); break;
    }
    m_write = u32(u64(to_i64(rounded)));
    m_s = m_write >> 31;
    m_z = m_write == 0;
    m_ov = (m_s && f >= 0.0f) || (!m_s && f <= -1.0f);
  }
  m_oplen2 = write_am();
  return m_oplen1 + m_oplen2 + 2;
}

}  // namespace vrn::cpu::v60
