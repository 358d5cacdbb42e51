#include "hw/sound/model2_sound.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "app/log.h"
#include "hw/sound/dsb_common.h"
#include "state/archive.h"

namespace vrn::hw {

namespace {

constexpr u32 scsp_base = 0x100000;
constexpr u32 bank_register = 0x400000;
constexpr u32 program_base = 0x600000, program_window = 0x80000;
constexpr u32 samples_base = 0x800000;
constexpr u64 banked_unit = 15625;  // 7056/15625 of a master unit is a 68000 cycle
// The most a slice can run past its budget: the longest instruction (a
// MOVEM of sixteen long words, or an exception) with a wait on each access.
constexpr i64 max_overshoot = 1024;

}  // namespace

Model2Sound::Model2Sound() : m_cpu(this), m_scsp(*this) {
  // The chip reads the sound RAM and the sample ROM behind it in place.
  set_direct_ram(&m_ram);
  set_direct_rom(&m_samples_rom);
  m_output.reserve(output_capacity);
  // The SCSP's sound-CPU interrupt: a level asserts or releases that 68000
  // level; level 0 releases them all.
  m_scsp.set_irq_callback([this](i32 level, bool asserted) {
    if (level > 0) m_cpu.set_irq_line(level, asserted);
    else m_cpu.clear_irq_lines();
  });
  m_scsp.set_midi_out_callback([this](u8 b) {
    if (m_midi_out) m_midi_out(b);
  });
}

void Model2Sound::set_midi_out(std::function<void(u8)> out) { m_midi_out = std::move(out); }

void Model2Sound::reset() {
  std::fill(m_ram.begin(), m_ram.end(), u8(0));
  m_bank1 = 0x200000;
  m_bank2 = 0x600000;
  m_cycle_remainder = 0;
  m_banked_cycles = 0;
  m_slice_position = cycles_per_sample;  // the first frame renders at once
  m_counters = Counters{};
  m_output.clear();
  m_scsp.reset();
  m_dsb1.reset();
  m_dsb2.reset();
  // The 68000 finds its reset vectors in RAM, copied there from the program.
  std::copy_n(m_program.begin(), std::min<size_t>(16, m_program.size()), m_ram.begin());
  m_cpu.reset();
}

void Model2Sound::run(u32 units) {
  if (m_program.empty()) {
    if (!m_warned) {
      m_warned = true;
      if (log::level() <= log::warn)
        log::write(log::warn, "sound: no 'audiocpu' region, the sound board will stay silent");
    }
    return;
  }
  const u64 x = u64(units) * 7056 + m_cycle_remainder;
  m_banked_cycles += i64(x / banked_unit);
  m_cycle_remainder = x % banked_unit;

  const size_t start = m_output.size();
  while (m_banked_cycles > 0) {
    if (m_slice_position >= cycles_per_sample) {
      m_output.resize(m_output.size() + 2, 0);
      m_scsp.render_sample(m_output.data() + m_output.size() - 2);
      m_slice_position -= cycles_per_sample;
    } else {
      const i64 budget = std::min<i64>(i64(cycles_per_sample - m_slice_position), m_banked_cycles);
      const i32 ran = m_cpu.run(i32(budget));
      m_slice_position += u64(ran);
      m_banked_cycles -= ran;
    }
  }
  const u32 frames = u32((m_output.size() - start) / 2);
  if (m_dsb1.has_program()) {
    m_dsb1.run(units);
    m_dsb1.mix(m_output.data() + start, frames, sample_rate());
  }
  if (m_dsb2.has_program()) {
    m_dsb2.run(units);
    m_dsb2.mix(m_output.data() + start, frames, sample_rate());
  }
  m_counters.dropped_frames += cap_sound_output(m_output) / 2;
}

void Model2Sound::write_midi(u8 value) {
  // A full FIFO would wrap to look empty and lose every byte in it: the new
  // byte is the one lost, and counted.
  if (m_scsp.midi_in_unread() >= midi_in_room) ++m_counters.midi_in_dropped;
  else m_scsp.push_midi_in(value);
  m_dsb1.receive_byte(value);
  m_dsb2.receive_byte(value);
}

// ---- the SCSP's memory ----------------------------------------------------------

u8 Model2Sound::scsp_read8(u32 a) {
  a &= 0xFFFFF;
  if (a < ram_size) return m_ram[a];
  const u64 offset = a - ram_size;
  return offset < m_samples_rom.size() ? m_samples_rom[offset] : 0;
}

u16 Model2Sound::scsp_read16(u32 a) {
  a &= 0xFFFFE;
  if (a < ram_size) return u16(m_ram[a] << 8 | m_ram[a + 1]);
  const u64 offset = a - ram_size;
  if (offset + 1 < m_samples_rom.size()) return u16(m_samples_rom[offset] << 8 | m_samples_rom[offset + 1]);
  return 0;
}

void Model2Sound::scsp_write16(u32 a, u16 value) {
  a &= 0xFFFFE;
  if (a >= ram_size) return;
  m_ram[a] = u8(value >> 8);
  m_ram[a + 1] = u8(value);
}

// ---- the 68000's memory map ----------------------------------------------------------

// Busy voices hold the sound RAM and the chip's registers longer, so every
// access to them while the 68000 runs costs it cycles.
void Model2Sound::charge() {
  if (m_cpu.in_run()) m_cpu.charge_cycles(i32(((12 * m_scsp.m_active_slots + 16) >> 5) + 2));
}

u16 Model2Sound::rom_word(std::span<const u8> rom, u64 offset) {
  if (offset >= rom.size()) return 0;
  return u16(rom[offset] << 8 | (offset + 1 < rom.size() ? rom[offset + 1] : 0));
}

u16 Model2Sound::read_word(u32 address) {
  const u32 a = address & 0xFFFFFE;
  if (a < ram_size) {
    charge();
    return u16(m_ram[a] << 8 | m_ram[a + 1]);
  }
  if (a - scsp_base < 0x1000) {
    charge();
    ++m_counters.scsp_reads;
    return m_scsp.read_register(u16(a - scsp_base));
  }
  if (a == bank_register) return 0;
  u64 offset = 0;
  std::span<const u8> rom;
  const bool samples = a >= samples_base;
  if (a - program_base < program_window) {
    rom = m_program;
    offset = a - program_base;
  } else if (samples) {
    rom = m_samples_rom;
    if (a < 0xA00000) offset = a - samples_base;
    else if (a < 0xE00000) offset = u64(m_bank1) + (a - 0xA00000);
    else offset = u64(m_bank2) + (a - 0xE00000);
  }
  if (offset < rom.size()) {
    if (samples) ++m_counters.sample_rom_reads;
    return rom_word(rom, offset);
  }
  ++m_counters.unmapped_reads;
  if (log::level() <= log::trace) log::write(log::trace, "sound: unmapped read16 at %06x", a);
  return 0;
}

void Model2Sound::write_bank(u16 value) {
  ++m_counters.bank_writes;
  if (m_samples_rom.size() <= 0x800000) return;
  const bool linear = value & 0x20;
  m_bank1 = linear ? 0x200000 : 0x800000;
  m_bank2 = linear ? 0x600000 : 0xA00000;
}

// `mask` says which bytes of the word the access writes (0xFFFF a word,
// 0xFF00 the even byte, 0x00FF the odd one); `value` holds them in place.
void Model2Sound::write_word(u32 address, u16 value, u16 mask) {
  const u32 a = address & 0xFFFFFE;
  if (a < ram_size) {
    charge();
    if (mask & 0xFF00) m_ram[a] = u8(value >> 8);
    if (mask & 0x00FF) m_ram[a + 1] = u8(value);
    return;
  }
  if (a - scsp_base < 0x1000) {
    charge();
    ++m_counters.scsp_writes;
    m_scsp.write_register_masked(u16((a - scsp_base) >> 1), value, mask);
    return;
  }
  if (a == bank_register) {
    write_bank(mask == 0xFF00 ? u16(value >> 8) : u16(value & mask));
    return;
  }
  if (a - program_base < program_window || a >= samples_base) return;  // ROM
  ++m_counters.unmapped_writes;
  if (log::level() <= log::trace) {
    if (mask == 0xFFFF) log::write(log::trace, "sound: unmapped write16 at %06x = %04x", a, value);
    else log::write(log::trace, "sound: unmapped write8 at %06x = %02x", address & 0xFFFFFF,
                    mask == 0xFF00 ? value >> 8 : value & 0xFF);
  }
}

u8 Model2Sound::read8(u32 a) {
  const u16 w = read_word(a);
  return (a & 1) ? u8(w) : u8(w >> 8);
}
u16 Model2Sound::read16(u32 a) { return read_word(a); }
u32 Model2Sound::read32(u32 a) {
  const u32 high = read_word(a);
  return high << 16 | read_word(a + 2);
}
void Model2Sound::write8(u32 a, u8 v) {
  if (a & 1) write_word(a, v, 0x00FF);
  else write_word(a, u16(v << 8), 0xFF00);
}
void Model2Sound::write16(u32 a, u16 v) { write_word(a, v, 0xFFFF); }
void Model2Sound::write32(u32 a, u32 v) {
  write_word(a, u16(v >> 16), 0xFFFF);
  write_word(a + 2, u16(v), 0xFFFF);
}

// ---- per-game tables ------------------------------------------------------------------

void Model2Sound::apply_game_levels(const std::string& set_name) {
  static const std::unordered_map<std::string, u16> slot_gains = [] {
    const struct {
      u16 gain;
      std::initializer_list<const char*> sets;
    } table[] = {
        {232, {"topskatr", "topskatrj", "topskatru", "topskatruo"}},
        {254, {"desert"}},
        {321, {"vcop", "vcopa"}},
        {384, {"stcc", "stcca", "stccb", "stcco"}},
        {403, {"fvipers", "fvipersa", "fvipersb", "schamp", "sfight"}},
        {500, {"doa", "doaa", "doaab", "doaae", "doab"}},
        {641, {"vcop2"}},
        {705, {"dynamcop", "dynamcopb", "dynamcopc", "dyndeka2", "dyndeka2b"}},
        {739, {"srallyc", "srallycb", "srallycc", "srallycdx", "srallycdxa"}},
        {745, {"rchase2", "rchase2a"}},
        {793, {"airwlkrs"}},
        {799, {"manxtt", "manxttc", "manxttdx"}},
        {840, {"vf2", "vf2a", "vf2b", "vf2o"}},
        {899, {"vstriker", "vstrikero"}},
        {902, {"bel"}},
        {925, {"hpyagu98"}},
        {927, {"skytargt"}},
        {953, {"skisuprg"}},
        {1000, {"gunblade"}},
        {1029, {"dynabb97"}},
        {1042, {"von", "vonj", "vonr", "vonu"}},
        {1095, {"segawski"}},
        {1100, {"hotdp"}},
        {1181, {"waverunr"}},
        {1239, {"motoraid", "motoraiddx"}},
        {1400, {"hotd", "hotdo"}},
        {1751, {"dynabb"}},
        {1912, {"zerogun", "zerogunj"}},
        {2095, {"lastbrnx", "lastbrnxj", "lastbrnxu"}},
        {2110, {"indy500", "indy500d", "indy500to"}},
        {2319, {"sgt24h"}},
        {2673, {"pltkids", "pltkidsa"}},
        {2824, {"zeroguna", "zerogunaj"}},
        {3852, {"overrevba"}},
        {3892, {"overrev"}},
        {4022, {"overrevb"}},
    };
    std::unordered_map<std::string, u16> map;
    for (const auto& row : table)
      for (const char* set : row.sets) map.emplace(set, row.gain);
    return map;
  }();
  // These sets' digital board plays at a quarter of its level.
  static const std::unordered_set<std::string> quiet_music = {"topskatr", "topskatrj", "topskatru",
                                                              "topskatruo"};
  if (auto it = slot_gains.find(set_name); it != slot_gains.end()) {
    m_scsp.m_slot_gains.fill(it->second);
    m_scsp.m_gains_active = it->second != 256;
  }
  if (quiet_music.count(set_name)) m_dsb2.set_game_level(64);
}

void Model2Sound::apply_game_dsp_quirk(const std::string& set_name) {
  // These programs leave garbage at the mirrored ring-buffer addresses.
  static const std::unordered_set<std::string> no_mirror = {"doa",  "doaa", "doaab", "doaae", "doab",
                                                            "vf2",  "vf2a", "vf2b",  "vf2o"};
  m_scsp.m_dsp_mirror = no_mirror.count(set_name) == 0;
}

// ---- state ----------------------------------------------------------------------------------

void Model2Sound::serialize(Archive& ar) { load_or_keep(ar, *this, &Model2Sound::serialize_body); }

void Model2Sound::serialize_body(Archive& ar) {
  ar.io_bytes(m_ram.data(), m_ram.size());
  m_cpu.serialize(ar);
  m_scsp.serialize(ar);
  m_dsb1.serialize(ar);
  m_dsb2.serialize(ar);
  // A block the layout keeps: a zero byte and four words of 256 on save,
  // read past on load.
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
  if (ar.loading()) {
    // What run loops on: a remainder below its divisor, and owed cycles and
    // a slice position within one slice and the longest overshoot, so a
    // state can neither hang the loop nor grow the output without end.
    const i64 slice_limit = i64(cycles_per_sample) + max_overshoot;
    if (m_cycle_remainder >= banked_unit || m_banked_cycles > slice_limit ||
        m_banked_cycles < -max_overshoot || m_slice_position > u64(slice_limit))
      ar.fail();
  }
}

}  // namespace vrn::hw
