// The SCSP effect DSP: program decode, the per-sample run and the ring
// buffer's packed-float format.
#include "hw/sound/scsp/scsp_dsp.h"

#include <algorithm>
#include <bit>

#include "state/archive.h"

namespace vrn::hw {
namespace {

// The DSP's data paths are 24 bits wide; values are kept sign-extended.
inline i32 sx24(i32 v) { return i32(u32(v) << 8) >> 8; }
inline i32 sx13(i32 v) { return i32(u32(v) << 19) >> 19; }
inline i32 clamp24(i64 v) { return v > 0x7FFFFF ? 0x7FFFFF : v < -0x800000 ? -0x800000 : i32(v); }

// The ring buffer's 16-bit float: sign bit 15, exponent bits 11-14 (the
// number of leading bits equal to the sign, at most 12), 11 mantissa bits.
[[gnu::always_inline]] inline i32 unpack_word(u16 word) {
  const i32 sign = (word >> 15) & 1;
  const i32 exponent = (word >> 11) & 0xF;
  const i32 mantissa = i32(word & 0x7FF) << 11;
  if (exponent <= 11) {
    const i32 v = sx24((sign << 23) | ((sign ^ 1) << 22) | mantissa);
    return v >> exponent;
  }
  return sx24((sign << 23) | (sign << 22) | mantissa) >> 11;
}

[[gnu::always_inline]] inline u16 pack_word(i32 value) {
  const u32 v = u32(value);
  const u32 sign = (v >> 23) & 1;
  // The exponent counts the leading bits equal to the sign, at most 12.
  const u32 t = (v ^ (v << 1)) & 0xFFFFFF;
  const u32 exponent = std::min<u32>(12, u32(std::countl_zero(t << 8)));
  const u32 mantissa = exponent < 12 ? ((v << exponent) & 0x3FFFFF) >> 11 : v & 0x7FF;
  return u16((sign << 15) | (exponent << 11) | mantissa);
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

void ScspDsp::decode(int step) {
  const u16* w = &m_mpro[size_t(step) * 4];
  Step& s = m_steps[size_t(step)];
  s.tra = u8((w[0] >> 8) & 0x7F);
  s.twt = (w[0] >> 7) & 1;
  s.twa = u8(w[0] & 0x7F);
  s.xsel = (w[1] >> 15) & 1;
  s.ysel = u8((w[1] >> 13) & 3);
  s.ira = u8((w[1] >> 6) & 0x3F);
  s.iwt = (w[1] >> 5) & 1;
  s.iwa = u8(w[1] & 0x1F);
  s.table = (w[2] >> 15) & 1;
  s.mwt = (w[2] >> 14) & 1;
  s.mrd = (w[2] >> 13) & 1;
  s.ewt = (w[2] >> 12) & 1;
  s.ewa = u8((w[2] >> 8) & 0xF);
  s.adrl = (w[2] >> 7) & 1;
  s.frcl = (w[2] >> 6) & 1;
  s.shift = u8((w[2] >> 4) & 3);
  s.yrl = (w[2] >> 3) & 1;
  const bool negb = (w[2] >> 2) & 1, zero = (w[2] >> 1) & 1;
  s.bsel = w[2] & 1;
  s.nofl = (w[3] >> 15) & 1;
  s.coef = u8((w[3] >> 9) & 0x3F);
  s.masa = u8((w[3] >> 2) & 0x1F);
  s.adreb = (w[3] >> 1) & 1;
  s.nxadr = w[3] & 1;
  s.input_from_memval = s.iwt && s.ira == s.iwa;
  // On even steps the address is computed and nothing is done with it.
  s.memory = (s.mrd || s.mwt) && (step & 1);
  s.doubles = s.shift == 1 || s.shift == 2;
  s.saturates = s.shift < 2;
  s.b_mask = zero ? 0 : -1;
  s.b_negate = negb && !zero ? -1 : 0;
  m_scan_pending = true;
}

void ScspDsp::scan_program() {
  m_scan_pending = false;
  m_run_steps = m_last_step;
  m_ends_early = false;
  for (i32 n = 0; n < m_last_step; ++n) {
    if (m_steps[size_t(n)].ira >= 0x32) {
      m_run_steps = n;
      m_ends_early = true;
      break;
    }
  }
}

void ScspDsp::write_mpro(u32 word_index, u16 value) {
  word_index &= max_steps * 4 - 1;
  m_mpro[word_index] = value;
  decode(int(word_index >> 2));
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

void ScspDsp::run() {
  if (m_stopped) return;
  if (m_scan_pending) scan_program();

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
  i32 frc_reg = 0, y_reg = 0, adrs_reg = 0;
  const u32 dec = u32(m_dec);
  const u32 ring_mask = m_rbl - 1;
  const u32 ring_base = m_rbp << 12;

  for (i32 n = 0; n < m_run_steps; ++n) {
    const Step& s = m_steps[size_t(n)];

    i32 inputs = in[s.ira];
    if (s.iwt) {
      in[s.iwa] = memval;
      if (s.input_from_memval) inputs = memval;
    }

    const i32 temp = m_temp[(s.tra + dec) & 0x7F];
    const i32 b = i32(((u32(s.bsel ? acc : temp) & u32(s.b_mask)) ^ u32(s.b_negate)) - u32(s.b_negate));
    const i32 x = s.xsel ? inputs : temp;

    const i32 y_low = (s.ysel & 1) ? i32(i16(m_coef[s.coef])) >> 3 : frc_reg;
    const i32 y_high = (s.ysel & 1) ? (y_reg >> 4) & 0xFFF : y_reg >> 11;
    const i32 y = (s.ysel & 2) ? y_high : y_low;
    if (s.yrl) y_reg = inputs;

    // SHIFT 1 and 2 double, 0 and 1 saturate, 2 and 3 wrap to 24 bits.
    const i64 scaled = s.doubles ? i64(acc) * 2 : i64(acc);
    shifted = s.saturates ? clamp24(scaled) : sx24(i32(scaled));

    acc = i32(u32((i64(sx13(y)) * x) >> 12) + u32(b));

    if (s.twt) m_temp[(s.twa + dec) & 0x7F] = shifted;

    const bool shift3 = s.shift == 3;
    if (s.frcl) frc_reg = shift3 ? shifted & 0xFFF : (shifted >> 11) & 0x1FFF;

    if (s.memory) {
      u32 addr = m_madrs[s.masa];
      if (!s.table) addr += dec;
      if (s.adreb) addr += u32(adrs_reg) & 0xFFF;
      if (s.nxadr) addr += 1;
      addr &= s.table ? 0xFFFFu : ring_mask;
      addr += ring_base;
      if (s.mrd) {
        const u16 w = m_memory->scsp_read16(addr * 2);
        memval = s.nofl ? i32(u32(i32(i16(w))) << 8) : unpack_word(w);
      }
      if (s.mwt) m_memory->scsp_write16(addr * 2, s.nofl ? u16(shifted >> 8) : pack_word(shifted));
    }

    if (s.adrl) adrs_reg = shift3 ? (shifted >> 12) & 0xFFF : inputs >> 16;

    if (s.ewt) efreg[s.ewa] += shifted >> 8;
  }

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
    for (int step = 0; step < max_steps; ++step) decode(step);
    m_scan_pending = true;
    // The data paths are 24 bits wide: whatever else a state holds is cut
    // to that, as the chip's own writes would have.
    for (i32& v : m_temp) v = sx24(v);
    for (i32& v : m_mems) v = sx24(v);
  }
}

}  // namespace vrn::hw
