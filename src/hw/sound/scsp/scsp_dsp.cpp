// The SCSP effect DSP: program decode, the per-sample run and the ring
// buffer's packed-float format.
#include "hw/sound/scsp/scsp_dsp.h"

#include "state/archive.h"

namespace vrn::hw {
namespace {

// The DSP's data paths are 24 bits wide; values are kept sign-extended.
inline i32 sx24(i32 v) { return i32(u32(v) << 8) >> 8; }
inline i32 sx13(i32 v) { return i32(u32(v) << 19) >> 19; }
inline i32 clamp24(i64 v) { return v > 0x7FFFFF ? 0x7FFFFF : v < -0x800000 ? -0x800000 : i32(v); }

}  // namespace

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
  s.twt = u8((w[0] >> 7) & 1);
  s.twa = u8(w[0] & 0x7F);
  s.xsel = u8((w[1] >> 15) & 1);
  s.ysel = u8((w[1] >> 13) & 3);
  s.ira = u8((w[1] >> 6) & 0x3F);
  s.iwt = u8((w[1] >> 5) & 1);
  s.iwa = u8(w[1] & 0x1F);
  s.table = u8((w[2] >> 15) & 1);
  s.mwt = u8((w[2] >> 14) & 1);
  s.mrd = u8((w[2] >> 13) & 1);
  s.ewt = u8((w[2] >> 12) & 1);
  s.ewa = u8((w[2] >> 8) & 0xF);
  s.adrl = u8((w[2] >> 7) & 1);
  s.frcl = u8((w[2] >> 6) & 1);
  s.shift = u8((w[2] >> 4) & 3);
  s.yrl = u8((w[2] >> 3) & 1);
  s.negb = u8((w[2] >> 2) & 1);
  s.zero = u8((w[2] >> 1) & 1);
  s.bsel = u8(w[2] & 1);
  s.nofl = u8((w[3] >> 15) & 1);
  s.coef = u8((w[3] >> 9) & 0x3F);
  s.masa = u8((w[3] >> 2) & 0x1F);
  s.adreb = u8((w[3] >> 1) & 1);
  s.nxadr = u8(w[3] & 1);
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
}

i32 ScspDsp::unpack(u16 word) {
  const i32 sign = (word >> 15) & 1;
  const i32 exponent = (word >> 11) & 0xF;
  const i32 mantissa = i32(word & 0x7FF) << 11;
  if (exponent <= 11) {
    const i32 v = sx24((sign << 23) | ((sign ^ 1) << 22) | mantissa);
    return v >> exponent;
  }
  return sx24((sign << 23) | (sign << 22) | mantissa) >> 11;
}

u16 ScspDsp::pack(i32 value) {
  const u32 v = u32(value);
  const u32 sign = (v >> 23) & 1;
  u32 t = (v ^ (v << 1)) & 0xFFFFFF;
  u32 exponent = 0;
  while (exponent < 12 && !(t & 0x800000)) {
    t <<= 1;
    ++exponent;
  }
  const u32 mantissa = exponent < 12 ? ((v << exponent) & 0x3FFFFF) >> 11 : v & 0x7FF;
  return u16((sign << 15) | (exponent << 11) | mantissa);
}

void ScspDsp::run() {
  if (m_stopped) return;
  m_efreg.fill(0);
  i32 acc = 0, shifted = 0, inputs = 0, memval = 0;
  i32 frc_reg = 0, y_reg = 0, adrs_reg = 0;
  const u32 dec = u32(m_dec);
  const u32 ring_mask = m_rbl - 1;
  const u32 ring_base = m_rbp << 12;

  for (i32 n = 0; n < m_last_step; ++n) {
    const Step& s = m_steps[size_t(n)];

    if (s.ira < 0x20) {
      inputs = m_mems[s.ira];
    } else if (s.ira < 0x30) {
      inputs = i32(u32(m_mixs[s.ira - 0x20u]) << 4);
    } else if (s.ira < 0x32) {
      inputs = i32(u32(i32(m_exts[s.ira - 0x30u])) << 8);
    } else {
      // An input address the chip does not decode ends the program for this
      // sample, before the ring counter moves and MIXS is cleared.
      return;
    }
    inputs = sx24(inputs);

    if (s.iwt) {
      m_mems[s.iwa] = memval;
      if (s.ira == s.iwa) inputs = memval;
    }

    const i32 temp = sx24(m_temp[(s.tra + dec) & 0x7F]);
    i32 b = 0;
    if (!s.zero) {
      b = s.bsel ? acc : temp;
      if (s.negb) b = i32(0u - u32(b));
    }
    const i32 x = s.xsel ? inputs : temp;

    i32 y;
    switch (s.ysel) {
      case 0: y = frc_reg; break;
      case 1: y = i32(i16(m_coef[s.coef])) >> 3; break;
      case 2: y = y_reg >> 11; break;
      default: y = (y_reg >> 4) & 0xFFF; break;
    }
    if (s.yrl) y_reg = inputs;

    switch (s.shift) {
      case 0: shifted = clamp24(acc); break;
      case 1: shifted = clamp24(i64(acc) * 2); break;
      case 2: shifted = sx24(i32(u32(acc) << 1)); break;
      default: shifted = sx24(acc); break;
    }

    acc = i32(u32((i64(sx13(y)) * x) >> 12) + u32(b));

    if (s.twt) m_temp[(s.twa + dec) & 0x7F] = shifted;

    if (s.frcl) frc_reg = s.shift == 3 ? shifted & 0xFFF : (shifted >> 11) & 0x1FFF;

    if (s.mrd || s.mwt) {
      u32 addr = m_madrs[s.masa];
      if (!s.table) addr += dec;
      if (s.adreb) addr += u32(adrs_reg) & 0xFFF;
      if (s.nxadr) addr += 1;
      addr &= s.table ? 0xFFFFu : ring_mask;
      addr += ring_base;
      // The ring buffer is reached on odd steps only; even steps compute
      // the address and do nothing with it.
      if (n & 1) {
        if (s.mrd) {
          const u16 w = m_memory->scsp_read16(addr * 2);
          memval = s.nofl ? i32(u32(i32(i16(w))) << 8) : unpack(w);
        }
        if (s.mwt) m_memory->scsp_write16(addr * 2, s.nofl ? u16(shifted >> 8) : pack(shifted));
      }
    }

    if (s.adrl) adrs_reg = s.shift == 3 ? (shifted >> 12) & 0xFFF : inputs >> 16;

    if (s.ewt) m_efreg[s.ewa] = i16(u16(m_efreg[s.ewa] + (shifted >> 8)));
  }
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
  }
}

}  // namespace vrn::hw
