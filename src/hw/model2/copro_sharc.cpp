#include "hw/model2/copro_sharc.h"

#include <bit>
#include <cstring>

#include "app/log.h"
#include "state/archive.h"

namespace vrn::hw {

namespace {

// An immediate load of universal register 0x0D (R13), as the top 16 bits of
// the 48-bit word; the 32-bit immediate fills the rest.
constexpr u64 load_r13 = u64(0x0F0D) << 32;
constexpr u64 sign_bit = 0x80000000u;
constexpr u32 block0 = 0x20000;
constexpr u32 block0_end = 0x28000;

}  // namespace

CoproSharc::CoproSharc() : m_core(*this) {
  // The SHARC stalls on an empty input FIFO and on a full output FIFO until
  // the main CPU serves it; words past the capacity wait in the overflow.
  m_in_fifo.set_reader_stall_callback([this] { m_core.m_halted = 1; });
  // A wake for an input word leaves a wait on the output standing.
  m_in_fifo.set_reader_wake_callback([this] { m_core.m_halted = m_out_fifo.m_writer_waiting; });
  m_out_fifo.set_writer_stall_callback([this] { m_core.m_halted = 1; });
  m_out_fifo.set_writer_wake_callback([this] { m_core.m_halted = 0; });
}

void CoproSharc::reset() {
  m_core.reset();
  m_in_fifo.clear();
  m_out_fifo.clear();
  // After the FIFOs: clearing one whose writer waited wakes that writer, and
  // the SHARC must stay held until the next boot all the same.
  m_core.m_halted = 1;
  m_control = 0;
  m_upload_count = 0;
  update_flag0();
  m_core.m_flag[1] = 0;
}

void CoproSharc::push_command(u32 word) {
  m_in_fifo.push(word);
  update_flag0();
}

void CoproSharc::data_write(u32 value) {
  if (uploading()) {
    // The chip's external-port boot packs the words into program memory.
    m_core.external_port_write(m_upload_count, value & 0xFFFF);
    ++m_upload_count;
    return;
  }
  push_command(value);
}

u32 CoproSharc::pop_result() {
  const u32 word = m_out_fifo.pop();
  update_flag1();
  return word;
}

void CoproSharc::control_write(u32 value) {
  const i32 next = i32(value);
  if ((next < 0) != (m_control < 0)) {
    if (next < 0) {
      // Entering upload mode does not stop a running SHARC.
      if (log::level() <= log::debug) log::write(log::debug, "copro_sharc: microcode upload started");
      m_upload_count = 0;
    } else {
      if (log::level() <= log::debug)
        log::write(log::debug, "copro_sharc: booting, %u 16-bit word(s) uploaded", m_upload_count);
      // A SHARC whose word still waits for room stays held until the main
      // CPU drains the output FIFO.
      m_core.m_halted = m_out_fifo.m_writer_waiting;
      find_screen_width_tests();
      patch_screen_width_tests();
    }
  }
  m_control = next;
}

void CoproSharc::iop_write(u32 reg, u32 value) {
  if ((m_core.syscon() & 0x10) && reg != iop_epb0) {
    // 16-bit host writes: the first half waits, the second completes the
    // word, high half last.
    const u32 phase = m_core.m_host_phase++;
    if ((phase & 1) == 0) {
      m_core.m_host_latch = value & 0xFFFF;
      return;
    }
    value = (value << 16) | m_core.m_host_latch;
  }
  m_core.m_host_latch = value;
  // The host sets up the boot channel without starting it.
  if (reg == iop_dmac6) {
    m_core.set_dmac6(value);
    return;
  }
  m_core.write_iop(reg, value);
}

u32 CoproSharc::data_rom_word(u64 index) const {
  if (index >= m_data_rom_words) return 0;
  u32 v;
  std::memcpy(&v, m_data_rom + index * 4, 4);
  return v;
}

u32 CoproSharc::read_dm(u32 address) {
  if (address < 0x400000) return 0;
  if (address < 0xC00000) {
    // An empty FIFO reads 0 and stalls the SHARC from the next slice on.
    const u32 word = m_in_fifo.pop();
    update_flag0();
    return word;
  }
  if (address < 0x1400000) return 0;
  if (address < 0x1C00000) {
    const u32 index = address & 0x7FFF;
    return index < m_shared_words ? m_shared[index] : 0;
  }
  if (address < 0x1E00000) return data_rom_word(address - 0x1C00000);
  return 0;
}

void CoproSharc::write_dm(u32 address, u32 value) {
  if (address >= 0xC00000 && address < 0x1400000) {
    m_out_fifo.push(value);
    update_flag1();
    return;
  }
  if (address >= 0x1400000 && address < 0x1C00000) {
    const u32 index = address & 0x7FFF;
    if (index < m_shared_words) m_shared[index] = value;
  }
}

void CoproSharc::find_screen_width_tests() {
  m_width_tests.clear();
  for (u32 a = block0; a + 4 < block0_end; ++a) {
    const u64 w1 = m_core.read_internal_pm48(0, a - block0);
    if ((w1 >> 32) != (load_r13 >> 32)) continue;
    const u64 w2 = m_core.read_internal_pm48(0, a + 4 - block0);
    if ((w1 ^ w2) != sign_bit) continue;
    const float width = std::bit_cast<float>(u32(w2));
    if (width >= 248.0f && width <= 504.0f) m_width_tests.push_back(a);
  }
  if (!m_width_tests.empty() && log::level() <= log::info)
    log::write_once(log::info, "copro_sharc: %zu screen-width test(s) in the program", m_width_tests.size());
}

void CoproSharc::patch_screen_width_tests() {
  const u64 f = std::bit_cast<u32>(float(m_half_width));
  // Through the core's program write, which drops its decoded copies.
  for (u32 a : m_width_tests) {
    m_core.write_pm48(a, load_r13 | f | sign_bit);
    m_core.write_pm48(a + 4, load_r13 | f);
  }
}

void CoproSharc::serialize(Archive& ar) {
  m_core.serialize(ar);
  m_in_fifo.serialize(ar);
  m_out_fifo.serialize(ar);
  ar.io_i32(m_control);
  ar.io_u32(m_upload_count);
  if (ar.loading()) {
    find_screen_width_tests();
    patch_screen_width_tests();
  }
}

}  // namespace vrn::hw
