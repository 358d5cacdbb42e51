#pragma once
// A 1 MB sound RAM and a chip over it, with helpers that program a slot.
#include <vector>

#include "hw/sound/scsp/scsp.h"
#include "tests/tools/sound_ram/sound_ram.h"

namespace vrn::hw::test {

using TestRam = FlatSoundRam;

// Slot register offsets.
enum SlotReg : u16 {
  sr_ctl = 0x00, sr_sa = 0x02, sr_lsa = 0x04, sr_lea = 0x06, sr_eg = 0x08, sr_eg2 = 0x0A,
  sr_level = 0x0C, sr_mod = 0x0E, sr_pitch = 0x10, sr_lfo = 0x12, sr_mix = 0x14, sr_pan = 0x16
};

struct Voice {
  u32 sa = 0;
  u16 lsa = 0, lea = 0xFFFF;
  u16 lpctl = 1;
  u16 pitch = 0;      // OCT and FNS as in the register
  u16 eg = 0x1F;      // AR 31: full level at once
  u16 eg2 = 0x3C1F;   // no key scaling, DL 0, RR 31
  u16 level = 0;      // TL 0
  u16 mod = 0;
  u16 lfo = 0;
  u16 mix = 0;
  u16 pan = 0xE000;   // DISDL 7, centre
  bool pcm8 = false;
  u16 ssctl = 0;

  u16 ctl() const {
    return u16((ssctl << 7) | (lpctl << 5) | (pcm8 ? 0x10 : 0) | ((sa >> 16) & 0xF));
  }
};

inline void program(Scsp& chip, int slot, const Voice& v) {
  const u16 base = u16(slot * 0x20);
  chip.write_register(base + sr_sa, u16(v.sa));
  chip.write_register(base + sr_lsa, v.lsa);
  chip.write_register(base + sr_lea, v.lea);
  chip.write_register(base + sr_eg, v.eg);
  chip.write_register(base + sr_eg2, v.eg2);
  chip.write_register(base + sr_level, v.level);
  chip.write_register(base + sr_mod, v.mod);
  chip.write_register(base + sr_pitch, v.pitch);
  chip.write_register(base + sr_lfo, v.lfo);
  chip.write_register(base + sr_mix, v.mix);
  chip.write_register(base + sr_pan, v.pan);
  chip.write_register(base + sr_ctl, v.ctl());
}

// KYONEX through `slot`, with KYONB as given.
inline void key(Scsp& chip, int slot, const Voice& v, bool on) {
  chip.write_register(u16(slot * 0x20), u16(v.ctl() | 0x1000 | (on ? 0x800 : 0)));
}

inline std::vector<i16> render(Scsp& chip, size_t frames) {
  std::vector<i16> out(frames * 2);
  for (size_t i = 0; i < frames; ++i) chip.render_sample(&out[2 * i]);
  return out;
}

}  // namespace vrn::hw::test
