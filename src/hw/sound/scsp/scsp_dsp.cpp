// The SCSP effect DSP: program decode, the per-sample run and the ring
// buffer's packed-float format.
#include "hw/sound/scsp/scsp_dsp.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "state/archive.h"

namespace vrn::hw {
namespace {

// The DSP's data paths are 24 bits wide; values are kept sign-extended.
inline i32 sx24(i32 v) { return i32(u32(v) << 8) >> 8; }
inline i32 sx13(i32 v) { return i32(u32(v) << 19) >> 19; }
inline i32 clamp24(i64 v) { return v > 0x7FFFFF ? 0x7FFFFF : v < -0x800000 ? -0x800000 : i32(v); }

// The ring buffer's 16-bit float: sign bit 15, exponent bits 11-14 (the
// number of leading bits equal to the sign, at most 12), 11 mantissa bits.
// Unpacked, the mantissa sits below a hidden bit (the sign's opposite) and
// the sign, and the whole is shifted right by the exponent. Exponents 12-15
// all mean 12: the hidden bit is then a copy of the sign and the shift 11.
struct UnpackRule {
  i32 top;    // the sign and hidden bits, sign-extended
  i32 shift;
};
constexpr std::array<UnpackRule, 32> unpack_rules = [] {
  std::array<UnpackRule, 32> rules{};
  for (int i = 0; i < 32; ++i) {
    const int sign = i >> 4, exponent = i & 0xF;
    const bool normal = exponent <= 11;
    const u32 bits = (u32(sign) << 23) | (u32(normal ? sign ^ 1 : sign) << 22);
    rules[size_t(i)] = {i32(bits << 8) >> 8, normal ? exponent : 11};
  }
  return rules;
}();

[[gnu::always_inline]] inline i32 unpack_word(u16 word) {
  const UnpackRule& rule = unpack_rules[word >> 11];
  return (rule.top | (i32(word & 0x7FF) << 11)) >> rule.shift;
}

[[gnu::always_inline]] inline u16 pack_word(i32 value) {
  const u32 v = u32(value);
  const u32 sign = (v >> 23) & 1;
  // The exponent counts the leading bits equal to the sign, at most 12: the
  // marker bit stops the count there (and keeps the operand non-zero).
  const u32 t = (v ^ (v << 1)) & 0xFFFFFF;
  const u32 exponent = u32(std::countl_zero((t << 8) | (1u << 19)));
  const u32 mantissa = exponent < 12 ? ((v << exponent) & 0x3FFFFF) >> 11 : v & 0x7FF;
  return u16((sign << 15) | (exponent << 11) | mantissa);
}

// A step's fields as its four program words hold them.
struct StepFields {
  u8 tra, twa, ira, iwa, ewa, masa, coef, ysel, shift;
  bool twt, iwt, xsel, yrl, frcl, adrl, ewt, bsel, negb, zero, table, mrd, mwt, nofl, adreb, nxadr;
};

StepFields step_fields(const u16* w) {
  StepFields f{};
  f.tra = u8((w[0] >> 8) & 0x7F);
  f.twt = (w[0] >> 7) & 1;
  f.twa = u8(w[0] & 0x7F);
  f.xsel = (w[1] >> 15) & 1;
  f.ysel = u8((w[1] >> 13) & 3);
  f.ira = u8((w[1] >> 6) & 0x3F);
  f.iwt = (w[1] >> 5) & 1;
  f.iwa = u8(w[1] & 0x1F);
  f.table = (w[2] >> 15) & 1;
  f.mwt = (w[2] >> 14) & 1;
  f.mrd = (w[2] >> 13) & 1;
  f.ewt = (w[2] >> 12) & 1;
  f.ewa = u8((w[2] >> 8) & 0xF);
  f.adrl = (w[2] >> 7) & 1;
  f.frcl = (w[2] >> 6) & 1;
  f.shift = u8((w[2] >> 4) & 3);
  f.yrl = (w[2] >> 3) & 1;
  f.negb = (w[2] >> 2) & 1;
  f.zero = (w[2] >> 1) & 1;
  f.bsel = w[2] & 1;
  f.nofl = (w[3] >> 15) & 1;
  f.coef = u8((w[3] >> 9) & 0x3F);
  f.masa = u8((w[3] >> 2) & 0x1F);
  f.adreb = (w[3] >> 1) & 1;
  f.nxadr = w[3] & 1;
  return f;
}

// Operation codes. A step's operations run in this order of data flow:
// the input write; SHIFTED from the old ACC, with the writes of TEMP, FRC
// and EFREG that use it where the product does not read what they change;
// the product (which reads TEMP, the inputs, FRC and Y_REG before this step
// changes them); then the writes of Y_REG, the ring buffer and ADRS, and
// those of TEMP and FRC that had to wait for the product.
enum : u8 {
  op_end,
  op_iwt,      // inputs[a] = MEMVAL
  op_yrl,      // Y_REG = inputs[a]
  op_twt,      // TEMP[a + DEC] = SHIFTED
  op_frcl,     // FRC = SHIFTED bits 11-23
  op_frcl_low, // FRC = SHIFTED bits 0-11 (SHIFT 3)
  op_adrl,     // ADRS = inputs[a] bits 16-23
  op_adrl_low, // ADRS = SHIFTED bits 12-23 (SHIFT 3)
  // + ((SHIFT * 2 + TWT) * 2 + EWT) * 3 + FRCL: SHIFTED from ACC, then
  // TEMP[a + DEC] = SHIFTED, EFREG[b] += SHIFTED bits 8-23 and FRC from
  // SHIFTED (1: bits 11-23, 2: bits 0-11), each where its bit says so.
  op_shifted,
  // + kind * 4 + TABLE * 2 + ADREB: a ring-buffer access at MADRS[a]
  // (+ NXADR in b).
  op_memory = op_shifted + 48,
  // + X * 20 + Y * 5 + B: ACC = Y * X + B with X from TEMP[b + DEC] or
  // inputs[a], Y from FRC, COEF[c] or Y_REG, B one of BSource.
  op_multiply = op_memory + 24,
  op_count = op_multiply + 40
};
enum MemoryKind { mem_read, mem_read_plain, mem_write, mem_write_plain, mem_both, mem_both_plain };
enum YSource { y_frc, y_coef, y_reg_high, y_reg_low };
enum BSource { b_temp, b_acc, b_zero, b_minus_temp, b_minus_acc };

constexpr u8 shifted_code(int shift, bool twt, bool ewt, int frcl) {
  return u8(op_shifted + ((shift * 2 + twt) * 2 + ewt) * 3 + frcl);
}
constexpr u8 memory_code(int kind, bool table, bool adreb) { return u8(op_memory + kind * 4 + table * 2 + adreb); }
constexpr u8 multiply_code(int x, int y, int b) { return u8(op_multiply + x * 20 + y * 5 + b); }
static_assert(op_count <= 256);

template <int Y>
[[gnu::always_inline]] inline i32 y_input(i32 frc, i32 y_reg, const u16* coef, u8 c) {
  if constexpr (Y == y_frc) return frc;
  if constexpr (Y == y_coef) return i32(i16(coef[c])) >> 3;  // 13 bits
  if constexpr (Y == y_reg_high) return sx13(y_reg >> 11);
  return (y_reg >> 4) & 0xFFF;
}

template <int B>
[[gnu::always_inline]] inline i32 b_input(i32 acc, i32 temp) {
  if constexpr (B == b_temp) return temp;
  if constexpr (B == b_acc) return acc;
  if constexpr (B == b_zero) return 0;
  if constexpr (B == b_minus_temp) return i32(0u - u32(temp));
  return i32(0u - u32(acc));
}

// The product is 13 x 24 bits; the sum wraps at 32.
[[gnu::always_inline]] inline i32 multiply_add(i32 x, i32 y, i32 b) {
  return i32(u32((i64(y) * x) >> 12) + u32(b));
}

}  // namespace

i32 ScspDsp::unpack(u16 word) { return unpack_word(word); }
u16 ScspDsp::pack(i32 value) { return pack_word(value); }

void ScspDsp::init(ScspMemory* memory) {
  *this = ScspDsp{};
  m_memory = memory;
  m_rbl = 8192;
  m_stopped = true;
}

void ScspDsp::write_mpro(u32 word_index, u16 value) {
  word_index &= max_steps * 4 - 1;
  m_mpro[word_index] = value;
  m_scan_pending = true;
}

void ScspDsp::start() {
  m_stopped = false;
  m_last_step = 0;
  for (int step = max_steps - 1; step >= 0; --step) {
    const u16* w = &m_mpro[size_t(step) * 4];
    if (w[0] | w[1] | w[2] | w[3]) {
      m_last_step = step + 1;
      break;
    }
  }
  m_scan_pending = true;
}

void ScspDsp::compile() {
  m_scan_pending = false;
  i32 steps = std::clamp(m_last_step, 0, max_steps);
  std::array<StepFields, max_steps> f;
  for (i32 n = 0; n < steps; ++n) f[size_t(n)] = step_fields(&m_mpro[size_t(n) * 4]);
  // An input address of 0x32 or above ends the run at that step.
  m_ends_early = false;
  for (i32 n = 0; n < steps; ++n) {
    if (f[size_t(n)].ira >= 0x32) {
      steps = n;
      m_ends_early = true;
      break;
    }
  }

  // On even steps the ring address is computed and nothing is done with it.
  auto memory = [&](i32 n) { return (n & 1) && (f[size_t(n)].mrd || f[size_t(n)].mwt); };
  auto uses_shifted = [&](i32 n) {
    const StepFields& s = f[size_t(n)];
    return s.twt || s.frcl || s.ewt || (s.adrl && s.shift == 3) || (memory(n) && s.mwt);
  };
  // ACC starts every run at zero and is read only by the next step: through
  // SHIFTED, or as B when that step's product is itself needed. A product
  // nobody reads is not computed.
  std::array<bool, max_steps> product_needed{};
  bool read_by_next = false;
  for (i32 n = steps - 1; n >= 0; --n) {
    const StepFields& s = f[size_t(n)];
    product_needed[size_t(n)] = read_by_next;
    read_by_next = uses_shifted(n) || (read_by_next && s.bsel && !s.zero);
  }

  Op* o = m_ops.data();
  for (i32 n = 0; n < steps; ++n) {
    const StepFields& s = f[size_t(n)];
    const bool product = product_needed[size_t(n)];
    const int b = s.zero ? b_zero : s.bsel ? (s.negb ? b_minus_acc : b_acc) : (s.negb ? b_minus_temp : b_temp);
    const bool product_reads_temp = product && (!s.xsel || b == b_temp || b == b_minus_temp);
    // TEMP and FRC may be written before the product unless it reads them.
    const bool twt_early = s.twt && !(product_reads_temp && s.tra == s.twa);
    const bool frcl_early = s.frcl && !(product && s.ysel == y_frc);
    if (s.iwt) *o++ = Op{op_iwt, s.iwa, 0, 0};
    if (uses_shifted(n)) {
      const int frcl = frcl_early ? (s.shift == 3 ? 2 : 1) : 0;
      *o++ = Op{shifted_code(s.shift, twt_early, s.ewt, frcl), s.twa, s.ewa, 0};
    }
    if (product) *o++ = Op{multiply_code(s.xsel, s.ysel, b), s.ira, s.tra, s.coef};
    if (s.yrl) *o++ = Op{op_yrl, s.ira, 0, 0};
    if (s.twt && !twt_early) *o++ = Op{op_twt, s.twa, 0, 0};
    if (s.frcl && !frcl_early) *o++ = Op{s.shift == 3 ? op_frcl_low : op_frcl, 0, 0, 0};
    if (memory(n)) {
      const int kind = (s.mrd && s.mwt ? mem_both : s.mrd ? mem_read : mem_write) + (s.nofl ? 1 : 0);
      *o++ = Op{memory_code(kind, s.table, s.adreb), s.masa, s.nxadr, 0};
    }
    if (s.adrl) *o++ = Op{s.shift == 3 ? op_adrl_low : op_adrl, s.ira, 0, 0};
  }
  *o = Op{op_end, 0, 0, 0};
}

void ScspDsp::run() {
  if (m_stopped) return;
  if (m_scan_pending) compile();

  // The inputs by IRA: MEMS (which IWT rewrites during the run), then the
  // sends and the external inputs scaled to 24 bits. TEMP and MEMS only
  // ever hold 24-bit values (a load makes sure of it), so neither needs
  // sign extension when read.
  std::array<i32, 0x32> in;
  std::copy(m_mems.begin(), m_mems.end(), in.begin());
  for (size_t i = 0; i < 16; ++i) in[0x20 + i] = sx24(i32(u32(m_mixs[i]) << 4));
  for (size_t i = 0; i < 2; ++i) in[0x30 + i] = sx24(i32(u32(i32(m_exts[i])) << 8));
  // EFREG sums wrap to 16 bits at the end.
  std::array<i32, 16> efreg{};

  i32 acc = 0, shifted = 0, memval = 0;
  i32 frc = 0;  // FRC_REG as the multiplier reads it: sign-extended from 13 bits
  i32 y_reg = 0, adrs = 0;
  const u32 dec = u32(m_dec);
  const u32 ring_mask = m_rbl - 1;
  const u32 ring_base = m_rbp << 12;
  i32* const temp = m_temp.data();
  const u16* const coef = m_coef.data();
  // The ring buffer normally lies in RAM the chip reaches in place.
  u8* ram = nullptr;
  u32 ram_size = 0;
  if (m_memory) {
    if (std::vector<u8>* direct = m_memory->direct_ram()) {
      ram = direct->data();
      ram_size = u32(std::min<size_t>(direct->size(), 0x100000));
    }
  }
  // Words are big-endian.
  auto read_word = [&](u32 byte) -> u16 {
    byte &= 0xFFFFE;
    if (byte + 1 < ram_size) [[likely]] {
      u16 word;
      std::memcpy(&word, ram + byte, 2);
      return std::endian::native == std::endian::little ? __builtin_bswap16(word) : word;
    }
    return m_memory->scsp_read16(byte);
  };
  auto write_word = [&](u32 byte, u16 value) {
    byte &= 0xFFFFE;
    if (byte + 1 < ram_size) [[likely]] {
      const u16 word = std::endian::native == std::endian::little ? __builtin_bswap16(value) : value;
      std::memcpy(ram + byte, &word, 2);
    } else {
      m_memory->scsp_write16(byte, value);
    }
  };

  // Threaded code: every operation ends in a jump of its own to the next
  // one's code, which the host predicts far better than one shared
  // dispatch. The table is in operation-code order.
#define VRN_DSP_MEMORY_LABELS(KIND) \
  &&memory_##KIND##_0_0, &&memory_##KIND##_0_1, &&memory_##KIND##_1_0, &&memory_##KIND##_1_1
#define VRN_DSP_MULTIPLY_LABELS_Y(X, Y)                                              \
  &&multiply_##X##_##Y##_0, &&multiply_##X##_##Y##_1, &&multiply_##X##_##Y##_2, \
      &&multiply_##X##_##Y##_3, &&multiply_##X##_##Y##_4
#define VRN_DSP_MULTIPLY_LABELS(X)                                        \
  VRN_DSP_MULTIPLY_LABELS_Y(X, 0), VRN_DSP_MULTIPLY_LABELS_Y(X, 1),     \
      VRN_DSP_MULTIPLY_LABELS_Y(X, 2), VRN_DSP_MULTIPLY_LABELS_Y(X, 3)
#define VRN_DSP_SHIFTED_LABELS_T(M, T) \
  &&shifted_##M##_##T##_0_0, &&shifted_##M##_##T##_0_1, &&shifted_##M##_##T##_0_2, \
      &&shifted_##M##_##T##_1_0, &&shifted_##M##_##T##_1_1, &&shifted_##M##_##T##_1_2
#define VRN_DSP_SHIFTED_LABELS(M) VRN_DSP_SHIFTED_LABELS_T(M, 0), VRN_DSP_SHIFTED_LABELS_T(M, 1)
  static void* const code[] = {
      &&end, &&iwt, &&yrl, &&twt, &&frcl, &&frcl_low, &&adrl, &&adrl_low,
      VRN_DSP_SHIFTED_LABELS(0), VRN_DSP_SHIFTED_LABELS(1), VRN_DSP_SHIFTED_LABELS(2),
      VRN_DSP_SHIFTED_LABELS(3), VRN_DSP_MEMORY_LABELS(0), VRN_DSP_MEMORY_LABELS(1),
      VRN_DSP_MEMORY_LABELS(2), VRN_DSP_MEMORY_LABELS(3), VRN_DSP_MEMORY_LABELS(4),
      VRN_DSP_MEMORY_LABELS(5), VRN_DSP_MULTIPLY_LABELS(0), VRN_DSP_MULTIPLY_LABELS(1)};
#undef VRN_DSP_SHIFTED_LABELS
#undef VRN_DSP_SHIFTED_LABELS_T
#undef VRN_DSP_MULTIPLY_LABELS
#undef VRN_DSP_MULTIPLY_LABELS_Y
#undef VRN_DSP_MEMORY_LABELS
  static_assert(std::size(code) == op_count);
#define VRN_DSP_NEXT goto* code[(++op)->code]

  const Op* op = m_ops.data();
  goto* code[op->code];
iwt:
  in[op->a] = memval;
  VRN_DSP_NEXT;
yrl:
  y_reg = in[op->a];
  VRN_DSP_NEXT;
twt:
  temp[(op->a + dec) & 0x7F] = shifted;
  VRN_DSP_NEXT;
  // SHIFTED is 24 bits, so bits 11-23 are already a signed 13-bit value.
frcl:
  frc = shifted >> 11;
  VRN_DSP_NEXT;
frcl_low:
  frc = shifted & 0xFFF;
  VRN_DSP_NEXT;
adrl:
  adrs = in[op->a] >> 16;
  VRN_DSP_NEXT;
adrl_low:
  adrs = (shifted >> 12) & 0xFFF;
  VRN_DSP_NEXT;

  // SHIFT 1 and 2 double, 0 and 1 saturate, 2 and 3 wrap to 24 bits.
#define VRN_DSP_SHIFTED(M, T, E, F)                                                           \
  shifted_##M##_##T##_##E##_##F : {                                                          \
    if constexpr ((M) == 0) shifted = clamp24(acc);                                           \
    if constexpr ((M) == 1) shifted = clamp24(i64(acc) * 2);                                  \
    if constexpr ((M) == 2) shifted = sx24(i32(u32(acc) << 1));                               \
    if constexpr ((M) == 3) shifted = sx24(acc);                                              \
    if constexpr (T) temp[(op->a + dec) & 0x7F] = shifted;                                    \
    if constexpr (E) efreg[op->b] += shifted >> 8;                                            \
    if constexpr ((F) == 1) frc = shifted >> 11;                                              \
    if constexpr ((F) == 2) frc = shifted & 0xFFF;                                            \
  }                                                                                           \
  VRN_DSP_NEXT;
#define VRN_DSP_SHIFTED_T(M, T)                                                               \
  VRN_DSP_SHIFTED(M, T, 0, 0) VRN_DSP_SHIFTED(M, T, 0, 1) VRN_DSP_SHIFTED(M, T, 0, 2)         \
  VRN_DSP_SHIFTED(M, T, 1, 0) VRN_DSP_SHIFTED(M, T, 1, 1) VRN_DSP_SHIFTED(M, T, 1, 2)
#define VRN_DSP_SHIFTED_M(M) VRN_DSP_SHIFTED_T(M, 0) VRN_DSP_SHIFTED_T(M, 1)
  VRN_DSP_SHIFTED_M(0)
  VRN_DSP_SHIFTED_M(1)
  VRN_DSP_SHIFTED_M(2)
  VRN_DSP_SHIFTED_M(3)
#undef VRN_DSP_SHIFTED_M
#undef VRN_DSP_SHIFTED_T
#undef VRN_DSP_SHIFTED

#define VRN_DSP_MEMORY(KIND, TABLE, ADREB)                                              \
  memory_##KIND##_##TABLE##_##ADREB : {                                                 \
    u32 addr = m_madrs[op->a];                                                          \
    if (!(TABLE)) addr += dec;                                                          \
    if (ADREB) addr += u32(adrs) & 0xFFF;                                               \
    addr += op->b;                                                                      \
    addr &= (TABLE) ? 0xFFFFu : ring_mask;                                              \
    addr += ring_base;                                                                  \
    constexpr bool plain = (KIND) & 1;                                                  \
    if constexpr ((KIND) != mem_write && (KIND) != mem_write_plain) {                   \
      const u16 w = read_word(addr * 2);                                                \
      memval = plain ? i32(u32(i32(i16(w))) << 8) : unpack_word(w);                     \
    }                                                                                   \
    if constexpr ((KIND) >= mem_write)                                                  \
      write_word(addr * 2, plain ? u16(shifted >> 8) : pack_word(shifted));             \
  }                                                                                     \
  VRN_DSP_NEXT;
#define VRN_DSP_MEMORY_KIND(KIND) \
  VRN_DSP_MEMORY(KIND, 0, 0) VRN_DSP_MEMORY(KIND, 0, 1) VRN_DSP_MEMORY(KIND, 1, 0) VRN_DSP_MEMORY(KIND, 1, 1)
  VRN_DSP_MEMORY_KIND(0)
  VRN_DSP_MEMORY_KIND(1)
  VRN_DSP_MEMORY_KIND(2)
  VRN_DSP_MEMORY_KIND(3)
  VRN_DSP_MEMORY_KIND(4)
  VRN_DSP_MEMORY_KIND(5)
#undef VRN_DSP_MEMORY_KIND
#undef VRN_DSP_MEMORY

#define VRN_DSP_MULTIPLY(X, Y, B)                                                \
  multiply_##X##_##Y##_##B : {                                                   \
    const i32 t = temp[(op->b + dec) & 0x7F];                                    \
    acc = multiply_add((X) ? in[op->a] : t, y_input<Y>(frc, y_reg, coef, op->c), \
                       b_input<B>(acc, t));                                      \
  }                                                                              \
  VRN_DSP_NEXT;
#define VRN_DSP_MULTIPLY_Y(X, Y)                                                  \
  VRN_DSP_MULTIPLY(X, Y, 0) VRN_DSP_MULTIPLY(X, Y, 1) VRN_DSP_MULTIPLY(X, Y, 2) \
  VRN_DSP_MULTIPLY(X, Y, 3) VRN_DSP_MULTIPLY(X, Y, 4)
#define VRN_DSP_MULTIPLY_X(X) \
  VRN_DSP_MULTIPLY_Y(X, 0) VRN_DSP_MULTIPLY_Y(X, 1) VRN_DSP_MULTIPLY_Y(X, 2) VRN_DSP_MULTIPLY_Y(X, 3)
  VRN_DSP_MULTIPLY_X(0)
  VRN_DSP_MULTIPLY_X(1)
#undef VRN_DSP_MULTIPLY_X
#undef VRN_DSP_MULTIPLY_Y
#undef VRN_DSP_MULTIPLY
#undef VRN_DSP_NEXT

end:
  std::copy(in.begin(), in.begin() + 32, m_mems.begin());
  for (size_t i = 0; i < 16; ++i) m_efreg[i] = i16(u16(u32(efreg[i])));
  // A program cut short by an undecoded input address leaves the counter
  // and the sends as they were.
  if (m_ends_early) return;
  m_dec = i32(dec - 1);
  m_mixs.fill(0);
}

void ScspDsp::serialize(Archive& ar) {
  ar.io_u32(m_rbp);
  ar.io_u32(m_rbl);
  ar.io_array(m_coef);
  ar.io_array(m_madrs);
  ar.io_array(m_mpro);
  ar.io_array(m_temp);
  ar.io_array(m_mems);
  ar.io_i32(m_dec);
  ar.io_array(m_mixs);
  ar.io_array(m_exts);
  ar.io_array(m_efreg);
  ar.io_bool(m_stopped);
  ar.io_i32(m_last_step);
  if (ar.loading()) {
    ar.check_below(m_rbp, 64);
    if (m_rbl != 8192 && m_rbl != 16384 && m_rbl != 32768 && m_rbl != 65536) {
      ar.fail();
      m_rbl = 8192;
    }
    if (m_last_step < 0 || m_last_step > max_steps) {
      ar.fail();
      m_last_step = 0;
    }
    m_scan_pending = true;
    // The data paths are 24 bits wide: whatever else a state holds is cut
    // to that, as the chip's own writes would have.
    for (i32& v : m_temp) v = sx24(v);
    for (i32& v : m_mems) v = sx24(v);
  }
}

}  // namespace vrn::hw
