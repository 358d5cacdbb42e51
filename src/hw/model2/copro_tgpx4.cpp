#include "hw/model2/copro_tgpx4.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "app/log.h"
#include "state/archive.h"

namespace vrn::hw {

CoproTgpx4::CoproTgpx4() : m_core(*this) {
  // The core fetches straight from the program memory.
  m_core.m_program = m_program.data();
  // The core waits on an empty input FIFO (the reading instruction runs
  // again once a word arrives) and on a full output FIFO.
  m_in_fifo.set_empty_read_callback([this] { m_core.m_stall = 1; });
  m_in_fifo.set_reader_stall_callback([this] { m_core.m_halted = true; });
  // A wake for an input word leaves a wait on the output standing.
  m_in_fifo.set_reader_wake_callback([this] { m_core.m_halted = m_out_fifo.m_writer_waiting != 0; });
  m_out_fifo.set_writer_stall_callback([this] { m_core.m_halted = true; });
  m_out_fifo.set_writer_wake_callback([this] { m_core.m_halted = false; });
}

void CoproTgpx4::reset() {
  m_core.reset();
  m_in_fifo.clear();
  m_out_fifo.clear();
  // After the FIFOs: clearing one whose writer waited wakes that writer, and
  // the core must stay held until the next boot all the same.
  m_core.m_halted = true;
  m_control = 0;
  m_upload_count = 0;
}

void CoproTgpx4::control_write(u32 value) {
  const i32 next = i32(value);
  if ((next < 0) != (m_control < 0)) {
    if (next < 0) {
      // Entering upload mode does not stop a running core.
      if (log::level() <= log::debug) log::write(log::debug, "copro_tgpx4: microcode upload started");
      m_upload_count = 0;
    } else {
      if (log::level() <= log::debug)
        log::write(log::debug, "copro_tgpx4: booting, %u host write(s) uploaded (%u program word(s))",
                   m_upload_count, m_upload_count / 2);
      // The core goes on from where reset left it, unless a word of it still
      // waits for room in the output FIFO.
      m_core.m_halted = m_out_fifo.m_writer_waiting != 0;
    }
  }
  m_control = next;
}

void CoproTgpx4::data_write(u32 value) {
  if (!uploading()) {
    m_in_fifo.push(value);
    return;
  }
  // Each program word comes as two writes, its low half first.
  const u32 index = m_upload_count / 2;
  if (index < program_words) {
    u64& word = m_program[index];
    word = (m_upload_count & 1) ? (word & 0xFFFFFFFFu) | (u64(value) << 32)
                                : (word & ~u64(0xFFFFFFFFu)) | value;
  }
  ++m_upload_count;
}

u32 CoproTgpx4::run(u32 budget) {
  m_core.m_remaining = i32(budget);
  m_core.run();
  const i32 left = m_core.m_remaining;
  return left >= i32(budget) ? 0 : u32(i32(budget) - std::max(left, 0));
}

u32 CoproTgpx4::read_external(u32 address) {
  if ((address >> 22) == 1) {
    // The display-list RAM, mirrored through address bits 15-21.
    const u32 index = address & 0x7FFF;
    return index < m_data_ram_words ? m_data_ram[index] : 0;
  }
  if (address - 0x800000 < 0x200000) {
    const u64 index = address - 0x800000;
    if (index >= m_data_rom_words) return 0;
    u32 v;
    std::memcpy(&v, m_data_rom + index * 4, 4);
    return v;
  }
  return 0;
}

void CoproTgpx4::write_external(u32 address, u32 value) {
  if ((address >> 22) != 1) return;
  const u32 index = address & 0x7FFF;
  if (index < m_data_ram_words) m_data_ram[index] = value;
}

void CoproTgpx4::serialize(Archive& ar) {
  m_core.serialize(ar);
  m_in_fifo.serialize(ar);
  m_out_fifo.serialize(ar);
  static_assert(sizeof m_program == 0x8000 && std::endian::native == std::endian::little,
                "the program is saved as 4096 raw little-endian 64-bit words");
  ar.io_bytes(m_program.data(), sizeof m_program);
  ar.io_i32(m_control);
  ar.io_u32(m_upload_count);
}

}  // namespace vrn::hw
