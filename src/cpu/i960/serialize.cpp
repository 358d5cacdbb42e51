// Saved state: one body for saving and loading, fields in a fixed order.
#include "state/archive.h"
#include "cpu/i960/core.h"

namespace vrn::cpu::i960 {

void Core::serialize(Archive& ar) {
  // The tracked loop is re-learned after a load; the analysis cache only
  // depends on the program and stays.
  m_loop = LoopAnalysis{};

  ar.io_u32(m_resume.address);
  ar.io_u32(m_resume.first_register);
  ar.io_u32(m_resume.next_word);
  ar.io_u32(m_resume.word_count);
  ar.io_u8(m_resume.in_progress);
  ar.io_u8(m_resume.is_store);
  u8 padding[2] = {0, 0};
  ar.io_bytes(padding, 2);

  ar.io_u8(m_retry);
  ar.io_u8(m_waiting);
  ar.io_u8(m_faulted);

  for (u32 i = 0; i < 32; ++i) ar.io_u32(m_r[i]);
  for (auto& set : m_local_cache) ar.io_array(set);
  ar.io_array(m_cache_frame);
  ar.io_i32(m_depth);
  for (auto& f : m_fp) ar.io_f64(f);

  ar.io_u32(m_sat);
  ar.io_u32(m_prcb);
  ar.io_u32(m_pc);
  ar.io_u32(m_ac);
  ar.io_u32(m_ip);
  ar.io_u32(m_pip);
  ar.io_u32(m_interrupt_map);
  ar.io_u32(m_latch_flag);
  ar.io_u32(m_latched_vector);
  ar.io_u32(m_latched_level);
  ar.io_array(m_line_states);
  ar.io_u64(m_instruction_count);

  if (ar.loading()) {
    // A resumed transfer indexes the register file from these, so a state
    // that could reach past it is refused.
    const ResumeState& r = m_resume;
    const bool idle_ok = r.word_count <= 4 && r.next_word <= r.word_count &&
                         r.first_register < 32 && r.first_register + r.word_count <= 32;
    const bool busy_ok = r.word_count >= 2 && r.next_word < r.word_count;
    if (!idle_ok || (r.in_progress && !busy_ok) || r.in_progress > 1 || r.is_store > 1 ||
        m_depth < 0 || m_retry > 1 || m_waiting > 1 || m_faulted > 1) {
      ar.fail();
    }
    for (auto& s : m_line_states) ar.check_below(s, 2);
    if (ar.failed()) {
      m_resume = ResumeState{};
      if (m_depth < 0) m_depth = 0;
    }
    m_fault_text.clear();
    select_table();
  }
}

}  // namespace vrn::cpu::i960
