// One SCSP slot: key on and off, pitch, the envelope generator, the LFOs,
// sample fetch with interpolation and the four loop modes.
#include "hw/sound/scsp/scsp.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/log.h"

namespace vrn::hw {
namespace {

// Register indices within a slot's block of 16 words.
enum : int { r_ctl = 0, r_sa = 1, r_lsa = 2, r_lea = 3, r_eg = 4, r_eg2 = 5, r_level = 6, r_mod = 7 };
enum : int { r_pitch = 8, r_lfo = 9, r_mix = 10, r_pan = 11 };

constexpr u16 kyonex = 1 << 12, kyonb = 1 << 11;
constexpr i32 volume_max = 0x3FF0000;

// LFO frequencies (Hz) by LFOF.
constexpr float lfo_hz[32] = {0.17f, 0.19f, 0.23f, 0.27f, 0.34f, 0.39f, 0.45f, 0.55f, 0.68f, 0.78f, 0.92f,
                              1.1f,  1.39f, 1.6f,  1.87f, 2.27f, 2.87f, 3.31f, 3.92f, 4.79f, 6.15f, 7.18f,
                              8.6f,  10.8f, 14.4f, 17.2f, 21.5f, 28.7f, 43.1f, 57.4f, 86.1f, 172.3f};

inline i32 octave(u16 reg_pitch) { return i32(u32(reg_pitch) << 17) >> 28; }  // bits 11-14, signed
inline i32 clamp_rate(i32 r) { return r < 0 ? 0 : r > 63 ? 63 : r; }

}  // namespace

u32 Scsp::pitch_step(u16 reg_pitch) {
  const i32 oct = octave(reg_pitch);
  const u32 base = 0x400u | (reg_pitch & 0x3FF);
  return oct >= -2 ? base << (oct + 2) : base >> -(oct + 2);
}

u32 Scsp::noise_next() {
  m_noise = scsp_noise_advance(m_noise);
  return m_noise;
}

void Scsp::decode_fields(Slot& s) {
  const auto& r = s.regs;
  Fields& f = s.f;
  f.sa = (u32(r[r_ctl] & 0xF) << 16) | r[r_sa];
  f.lsa = r[r_lsa];
  f.lea = r[r_lea];
  f.lpctl = u8((r[r_ctl] >> 5) & 3);
  f.ssctl = u8((r[r_ctl] >> 7) & 3);
  f.pcm8 = r[r_ctl] & 0x10;
  f.sign_flip = u16(((r[r_ctl] & 0x200) ? 0x7FFF : 0) ^ ((r[r_ctl] & 0x400) ? 0x8000 : 0));
  f.lpslnk = r[r_eg2] & 0x4000;
  f.d2r = (r[r_eg] >> 11) != 0;
  f.sdir = r[r_level] & 0x100;
  f.stwinh = r[r_level] & 0x200;
  f.mdl = u8(r[r_mod] >> 12);
  f.plain_pcm16 = f.ssctl == 0 && !f.pcm8 && f.mdl < 5;
  f.off1 = u8((r[r_mod] >> 6) & 0x3F);
  f.off2 = u8(r[r_mod] & 0x3F);
  f.plfos = u8((r[r_lfo] >> 5) & 7);
  f.alfos = u8(r[r_lfo] & 7);
  const u32 tl = f.sdir ? 0 : (r[r_level] & 0xFF);
  // The stack gets the slot at send level 7, centre; the DSP send uses
  // IMXL, the direct output DISDL and DIPAN.
  const auto& left = m_tables.left;
  const auto& right = m_tables.right;
  f.stack_gain = left[0xE000u | tl];
  f.isel = u8((r[r_mix] >> 3) & 0xF);
  f.send_gain = left[tl | (u32(r[r_mix] & 7) << 13)];
  const u32 direct_level = (r[r_pan] & 0xFF00u) | tl;
  f.direct_left = left[direct_level];
  f.direct_right = right[direct_level];
  // EFREG n comes back through slot n's EFSDL and EFPAN, at full level.
  const u32 effect_level = u32(r[r_pan] & 0xFF) << 8;
  f.effect_left = left[effect_level];
  f.effect_right = right[effect_level];
  const u32 index = u32(&s - m_slots.data());
  const u32 bit = index < 16 ? 1u << index : 0;
  m_effect_returns = u16((f.effect_left | f.effect_right) != 0 ? m_effect_returns | bit : m_effect_returns & ~bit);
}

void Scsp::write_slot(int slot, int reg) {
  Slot& s = m_slots[size_t(slot)];
  // Words 12-15 of a slot's block only hold what was written there.
  if (reg <= r_pan) decode_fields(s);
  switch (reg) {
    case r_ctl:
      if (s.regs[r_ctl] & kyonex) {
        key_every_slot();
        s.regs[r_ctl] &= u16(~kyonex);
      }
      break;
    case r_eg2:
      // The release rate takes effect at once, without key scaling.
      s.env.rr = m_tables.decay[size_t(2 * (s.regs[r_eg2] & 0x1F))];
      s.env.dl = 31 - ((s.regs[r_eg2] >> 5) & 0x1F);
      break;
    case r_pitch: s.step = pitch_step(s.regs[r_pitch]); break;
    case r_lfo: setup_lfo(s); break;
    default: break;
  }
}

void Scsp::key_every_slot() {
  for (Slot& s : m_slots) {
    if (s.regs[r_ctl] & kyonb) {
      // Only a slot in release starts again; one still sounding goes on.
      if (s.env.state != release) continue;
      ++m_stats.key_ons;
      if (!s.active) ++m_active_slots;
      s.cur_addr = 0;
      s.nxt_addr = 0x1000;
      s.active = true;
      s.step = pitch_step(s.regs[r_pitch]);
      compute_envelope(s);
      s.env.state = attack;
      s.env.volume = 0x17F << 16;
      s.backwards = false;
      s.reserved = 0;
      setup_lfo(s);
    } else {
      s.env.state = release;
    }
  }
}

void Scsp::compute_envelope(Slot& s) {
  const u16 eg = s.regs[r_eg], eg2 = s.regs[r_eg2], pitch = s.regs[r_pitch];
  const i32 krs = (eg2 >> 10) & 0xF;
  const i32 k = krs == 0xF ? 0 : octave(pitch) + 2 * krs + ((pitch >> 9) & 1);
  const auto& ar = m_tables.attack;
  const auto& dr = m_tables.decay;
  s.env.ar = ar[size_t(clamp_rate(k + 2 * (eg & 0x1F)))];
  s.env.d1r = dr[size_t(clamp_rate(k + 2 * ((eg >> 6) & 0x1F)))];
  s.env.d2r = dr[size_t(clamp_rate(k + 2 * (eg >> 11)))];
  s.env.rr = dr[size_t(clamp_rate(k + 2 * (eg2 & 0x1F)))];
  s.env.dl = 31 - ((eg2 >> 5) & 0x1F);
  s.env.eghold = (eg >> 5) & 1;
}

void Scsp::setup_lfo(Slot& s) {
  const u16 r = s.regs[r_lfo];
  const u32 plfos = (r >> 5) & 7, alfos = r & 7;
  const i32 phase_step = i32(lfo_hz[(r >> 10) & 0x1F] * 256.0f / 44100.0f * 256.0f);
  if (plfos != 0) {
    s.plfo.phase_step = phase_step;
    s.plfo.curve = m_tables.pitch_curve[(r >> 8) & 3][plfos].data();
  }
  if (alfos != 0) {
    s.alfo.phase_step = phase_step;
    s.alfo.curve = m_tables.amp_curve[(r >> 3) & 3][alfos].data();
  }
}

void Scsp::stop_slot(Slot& s) {
  if (s.active) --m_active_slots;
  s.regs[r_ctl] &= u16(~kyonb);
  s.active = false;
}

// One step of the envelope, and the gain it gives this frame (4096 = full
// level): during the attack the level itself, after it the attenuation
// table's entry for the level. The level is a 10-bit value kept with 16
// fraction bits, never outside 0 to 0x3FF0000.
inline i32 Scsp::envelope_step(Slot& s) {
  Envelope& e = s.env;
  const auto& attenuation = m_tables.envelope;
  switch (e.state) {
    case attack: {
      e.volume += e.ar;
      if (e.volume >= volume_max) {
        if (!s.f.lpslnk) e.state = e.d1r >= 0x4000000 ? decay2 : decay1;
        e.volume = volume_max;
      }
      const i32 g = e.eghold ? 0xFFC : (e.volume >> 14) & ~3;
      return e.state == attack ? g : attenuation[size_t(g >> 2)];
    }
    case decay1:
      e.volume -= e.d1r;
      if (e.volume < 0) e.volume = 0;
      if ((e.volume >> 21) <= e.dl) e.state = decay2;
      break;
    case decay2:
      if (s.f.d2r) {
        e.volume -= e.d2r;
        if (e.volume <= 0) {
          e.volume = 0;
          return attenuation[0];
        }
      }
      break;
    default:
      e.volume -= e.rr;
      if (e.volume <= 0) {
        e.volume = 0;
        stop_slot(s);
      }
      break;
  }
  return attenuation[size_t(e.volume >> 16)];
}

[[gnu::always_inline]] inline i32 Scsp::update_slot(Slot& s, u32 sp, DirectRam ram) {
  const Fields& f = s.f;
  if (!f.plain_pcm16 && f.ssctl == 3) [[unlikely]] {
    if (first_warning(m_warned.ssctl)) log::write(log::warn, "scsp: invalid SSCTL setting at slot %02x", s.number);
    return 0;
  }

  u32 step = s.step;
  if (f.plfos != 0) {
    s.plfo.phase = u16(u32(s.plfo.phase) + u32(s.plfo.phase_step));
    step = u32((u64(step) * u32(s.plfo.curve[s.plfo.phase >> 8])) >> 12);
  }

  u32 cur = s.cur_addr, nxt = s.nxt_addr;
  // Words are big-endian.
  auto word_at = [](const u8* p) {
    u16 word;
    std::memcpy(&word, p, 2);
    return u16(std::endian::native == std::endian::little ? __builtin_bswap16(word) : word);
  };
  auto read16 = [&](u32 address) {
    address &= 0xFFFFE;
    if (address + 1 < ram.size) [[likely]] return word_at(ram.bytes + address);
    const u32 offset = address - ram.size;
    if (offset + 1 < ram.rom_size) return word_at(ram.rom + offset);
    return m_memory.scsp_read16(address);
  };
  auto interpolate = [](i32 a, i32 b, i32 frac) { return (a * (4096 - frac) + b * frac) >> 12; };
  i32 v = 0;
  if (f.plain_pcm16) [[likely]] {
    v = interpolate(i16(read16(f.sa + 2 * (cur >> 12))), i16(read16(f.sa + 2 * (nxt >> 12))), i32(cur & 0xFFF));
  } else {
    u32 pos = cur >> 12, npos = nxt >> 12;
    i32 frac = i32(cur & 0xFFF);
    if (f.mdl >= 5) {
      const i32 a = m_stack[(sp + f.off1) & 63];
      const i32 b = m_stack[(sp + f.off2) & 63];
      i32 m = frac + i32(u32(a + b) << (f.mdl - 4));
      m = i32(u32(m) << 9) >> 9;  // 23 bits
      pos += u32(m >> 12);
      npos += u32(m >> 12);
      const i32 d = i32(u32(m - frac) << 20) >> 20;  // signed 12 bits
      frac = (frac + (d >> 4)) & 0xFFF;
    }
    if (f.ssctl == 0) {
      if (f.pcm8) {
        auto read8 = [&](u32 address) {
          address &= 0xFFFFF;
          if (address < ram.size) return ram.bytes[address];
          const u32 offset = address - ram.size;
          return offset < ram.rom_size ? ram.rom[offset] : m_memory.scsp_read8(address);
        };
        v = interpolate(i32(i8(read8(f.sa + pos))) * 256, i32(i8(read8(f.sa + npos))) * 256, frac);
      } else {
        v = interpolate(i16(read16(f.sa + 2 * pos)), i16(read16(f.sa + 2 * npos)), frac);
      }
    } else if (f.ssctl == 1) {
      v = i16(u16(noise_next()));
    }
  }

  // Every source above gives a 16-bit value.
  v = i16(u16(v) ^ f.sign_flip);

  bool backwards = s.backwards;
  cur = backwards ? cur - step : cur + step;
  nxt = cur + 0x1000;
  const u32 pos = cur >> 12, npos = nxt >> 12;

  const u32 lsa = f.lsa, lea = f.lea;
  if (f.lpslnk && pos >= lsa && !backwards && s.env.state == attack) s.env.state = decay1;

  auto loop = [&](u32 mode, u32& addr, u32 p) __attribute__((always_inline)) {
    switch (mode) {
      case 0:
        if (p >= lsa && p >= lea) stop_slot(s);
        break;
      case 1:
        if (p >= lea) addr -= (lea - lsa) << 12;
        break;
      case 2:
        if (p >= lsa && !backwards) {
          addr = (lea << 12) + (lsa << 12) - addr;
          backwards = true;
        } else if (backwards && (p < lsa || i32(addr) < 0)) {
          addr += (lea - lsa) << 12;
        }
        break;
      default:
        if (p >= lea) {
          addr = (lea << 13) - addr;
          backwards = true;
        } else if (backwards && (p < lsa || i32(addr) < 0)) {
          addr = (lsa << 13) - addr;
          backwards = false;
        }
        break;
    }
  };
  // Both addresses, the current one first.
  switch (f.lpctl) {
    case 0: loop(0, cur, pos), loop(0, nxt, npos); break;
    case 1: loop(1, cur, pos), loop(1, nxt, npos); break;
    case 2: loop(2, cur, pos), loop(2, nxt, npos); break;
    default: loop(3, cur, pos), loop(3, nxt, npos); break;
  }
  s.cur_addr = cur;
  s.nxt_addr = nxt;
  s.backwards = backwards;

  if (!f.sdir) {
    if (f.alfos != 0) {
      s.alfo.phase = u16(u32(s.alfo.phase) + u32(s.alfo.phase_step));
      v = (v * s.alfo.curve[s.alfo.phase >> 8]) >> 12;
    }
    v = (v * envelope_step(s)) >> 12;
  }

  if (!f.stwinh) m_stack[sp] = i16(u16(u32((i64(v) * f.stack_gain) >> 13)));
  return v;
}

void Scsp::mix_slots(i64& left, i64& right) {
  DirectRam ram;
  if (const std::vector<u8>* direct = m_memory.direct_ram()) {
    ram.bytes = direct->data();
    ram.size = u32(std::min<size_t>(direct->size(), 0x100000));
    if (const std::span<const u8>* rom = m_memory.direct_rom()) {
      ram.rom = rom->data();
      ram.rom_size = u32(std::min<size_t>(rom->size(), 0x100000 - ram.size));
    }
  }
  i32* const mixs = m_dsp.m_mixs.data();
  const bool gains = m_gains_active;
  i64 l = 0, r = 0;
  // Each slot owns one entry of the sound stack, one further each slot.
  const u32 sp = m_sp;
  for (u32 i = 0; i < slot_count; ++i) {
    Slot& s = m_slots[i];
    if (!s.active) continue;
    i64 v = update_slot(s, (sp + i) & 63, ram);
    // A gain of 256 gives v back exactly.
    if (gains) v = (v * m_slot_gains[size_t(s.number)]) >> 8;
    // The send saturates, as ScspDsp::add_mixs does. A slot's sample is at
    // most 2^15 (2^23 after a gain) and a level at most 2^14, so the send
    // itself always fits in 32 bits.
    const i32 send = i32((v * s.f.send_gain) >> 10);
    i32& sum = mixs[s.f.isel & 15];
    if (__builtin_add_overflow(sum, send, &sum)) sum = send < 0 ? INT32_MIN : INT32_MAX;
    // A level of 0 (DISDL 0) adds nothing.
    l += (v * s.f.direct_left) >> 12;
    r += (v * s.f.direct_right) >> 12;
  }
  m_sp = u8((sp + slot_count) & 63);
  left += l;
  right += r;
}

}  // namespace vrn::hw
