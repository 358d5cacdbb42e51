#include "hw/sound/model2_sound.h"

#include "app/log.h"
#include "state/archive.h"

namespace vrn::hw {

Model2Sound::Model2Sound() { m_output.reserve(output_capacity); }

void Model2Sound::reset() {
  m_bank1 = 0x200000;
  m_bank2 = 0x600000;
  m_cycle_remainder = 0;
  m_banked_cycles = 0;
  m_slice_position = 256;
  m_output.clear();
}

void Model2Sound::run(u32) {
  if (m_warned) return;
  m_warned = true;
  if (log::level() > log::warn) return;
  if (m_program.empty()) {
    log::write(log::warn, "sound: no 'audiocpu' region, the sound board will stay silent");
  } else {
    log::write(log::warn, "sound: this build runs no sound program; the sound board will stay silent");
  }
}

void Model2Sound::write_midi(u8) {}

void Model2Sound::apply_game_levels(const std::string&) {}

void Model2Sound::apply_game_dsp_quirk(const std::string&) {}

void Model2Sound::serialize(Archive& ar) {
  // The fixed block the full board writes after its chips: a zero byte and
  // four words of 256.
  u8 zero = 0;
  ar.io_u8(zero);
  for (int i = 0; i < 4; ++i) {
    u16 unity = 256;
    ar.io_u16(unity);
  }
  ar.io_u32(m_bank1);
  ar.io_u32(m_bank2);
  ar.io_u64(m_cycle_remainder);
  ar.io_i64(m_banked_cycles);
  ar.io_u64(m_slice_position);
}

}  // namespace vrn::hw
