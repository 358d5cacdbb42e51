#include "test_machine.h"

#if __has_include("rom/rom_set.h")
#include "rom/rom_set.h"
#else
// The ROM set is not part of this build yet; the test board never uses it.
namespace vrn::rom {
class RomSet {};
}  // namespace vrn::rom
#endif

#include "state/save_state.h"

namespace vrn::test {

TestMachine::TestMachine(std::string set, rom::BoardKind board, size_t ram_size)
    : m_ram(ram_size), m_set(std::move(set)), m_board(board) {
  for (size_t i = 0; i < m_ram.size(); ++i) m_ram[i] = u8(i * 7);
}

void TestMachine::serialize(Archive& ar) {
  ar.io_u32(m_frame);
  ar.io_u8(m_bank);
  ar.check_below(m_bank, bank_count);
  ar.io_u16(m_status);
  ar.io_byte_vector(m_ram);
  ar.io_u32_deque(m_fifo);
  if (ar.version() > 2) ar.io_u32(m_extra);
}

void TestMachine::run_frame() {
  ++m_frame;
  ++m_frames;
  m_status = u16(m_status * 31 + 7);
  m_bank = u8(m_frame % bank_count);
  if (!m_ram.empty()) {
    for (size_t i = 0; i < m_touched_per_frame; ++i) {
      // A moving window, as a game's stack and object tables would change.
      const size_t at = (size_t(m_frame) * 97 + i * 13) % m_ram.size();
      m_ram[at] = u8(m_ram[at] + m_frame + i);
    }
  }
  m_fifo.push_back(m_frame);
  if (m_fifo.size() > 4) m_fifo.pop_front();
  m_extra += 3;
}

bool TestMachine::init(const rom::GameSpec&, rom::RomSet) { return false; }

void TestMachine::reset() {
  m_frame = 0;
  m_bank = 0;
  m_status = 0;
  m_fifo.clear();
}

bool TestMachine::save_state_data(std::vector<u8>& out) {
  if (m_refuse_save) return false;
  return save_state(out, m_set, m_board, m_mid_frame, [this](Archive& ar) { serialize(ar); });
}

bool TestMachine::load_state_data(std::span<const u8> image) {
  return load_state(image, m_set, m_board, m_mid_frame, [this](Archive& ar) { serialize(ar); });
}

}  // namespace vrn::test
