// Save state and the one-line state text.
#include <bit>
#include <cstdio>

#include "cpu/sharc/sharc.h"
#include "state/archive.h"

namespace vrn::cpu::sharc {

// Passes the core's state through an archive in one fixed sequence that serves both saving and
// loading, and formats a few registers as text. The order and width of the calls are the state
// format, so moving or resizing one changes how existing states are read. Values with a limited
// range are checked right after they are transferred, and the decode cache is reset rather than
// stored.
static_assert(std::endian::native == std::endian::little,
              "internal memory is saved as raw little-endian words");

void Core::serialize(Archive& ar) {
  // 0x20000 bytes are the 0x8000 words of one block.
  ar.io_bytes(m_block[0].data(), 0x20000);
  ar.io_bytes(m_block[1].data(), 0x20000);
  if (ar.loading()) {
    // Loading replaces memory beneath the cache, so every entry must decode its word again;
    // otherwise instructions from before the load would still run.
    for (auto& d : m_decoded) {
      for (auto& e : d) e.handler = &decode_and_run;
    }
  }
  ar.io_u8(m_short_signed);
  ar.io_array(m_r);
  ar.io_array(m_r_alt);
  ar.io_u32(m_pc);
  ar.io_u32(m_daddr);
  ar.io_u32(m_faddr);
  ar.io_u32(m_nfaddr);
  ar.io_u64(m_mrf);
  ar.io_u64(m_mrb);
  ar.io_array(m_pc_stack);
  ar.io_array(m_loop_counters);
  ar.io_array(m_loop_addresses);
  ar.io_u32(m_loop_depth);
  ar.check_below(m_loop_depth, 8);
  ar.io_u32(m_pcstk);
  ar.io_u32(m_pcstkp);
  ar.check_below(m_pcstkp, 32);
  ar.io_u32(m_laddr.address);
  ar.io_u32(m_laddr.code);
  ar.check_below(m_laddr.code, 32);
  ar.io_u32(m_laddr.type);
  ar.check_below(m_laddr.type, 4);
  ar.io_u32(m_curlcntr);
  ar.io_u32(m_lcntr);
  // DAG1, DAG2, then their alternates; each as its I, M, B and L groups.
  for (Dags* dags : {&m_dags, &m_dags_alt}) {
    // Dags holds sixteen registers per group, so a straight copy would give another order; this
    // yields I0-I7, M0-M7, B0-B7, L0-L7, then the same for 8-15.
    for (u32 first : {0u, 8u}) {
      for (u32* group : {dags->i, dags->m, dags->b, dags->l}) {
        for (u32 n = first; n < first + 8; ++n) ar.io_u32(group[n]);
      }
    }
  }
  for (auto& d : m_dma) ar.io_array(d.reg);
  for (auto& run : m_dma_run) {
    ar.io_u32(run.source);
    ar.io_u32(run.destination);
    ar.io_u32(run.chain);
    ar.io_u32(run.source_modifier);
    ar.io_u32(run.destination_modifier);
    ar.io_i32(run.count);
    ar.io_i32(run.count2);
    ar.io_u32(run.mode);
    ar.io_u32(run.direction);
    ar.io_u8(run.active);
    ar.io_u8(run.chained);
    // Fills the record out to 40 bytes: nine 32-bit fields, two flag bytes and these two.
    u16 padding = 0;
    ar.io_u16(padding);
  }
  ar.io_u32(m_dma_mask);
  ar.io_u32(m_mode1);
  ar.io_u32(m_mode2);
  ar.io_u32(m_astat);
  ar.io_u32(m_stky);
  ar.io_u32(m_irptl);
  ar.io_u32(m_imask);
  ar.io_u32(m_imaskp);
  ar.io_u32(m_ustat1);
  ar.io_u32(m_ustat2);
  ar.io_array(m_flag);
  ar.io_u32(m_syscon);
  u32 reserved = 0;
  ar.io_u32(reserved);
  for (auto& e : m_status_stack) {
    ar.io_u32(e.mode1);
    ar.io_u32(e.astat);
  }
  ar.io_u32(m_status_depth);
  // Five entries allow depths 0 to 5.
  ar.check_below(m_status_depth, 6);
  ar.io_u64(m_px);
  ar.io_u64(m_opcode);
  ar.io_u32(m_idle);
  ar.io_u32(m_pending);
  ar.io_u32(m_irq_number);
  ar.check_below(m_irq_number, 32);
  ar.io_u32(m_in_service);
  ar.io_u32(m_delay_addr[0]);
  ar.io_u32(m_delay_addr[1]);
  // These fields carry a MODE1 write whose bank swaps are still due, so a state taken between the
  // write and its commit can finish it after loading.
  ar.io_u32(m_mode1_countdown);
  ar.check_below(m_mode1_countdown, 3);
  ar.io_i32(m_mode1_code);
  if (ar.loading() && m_mode1_code != -1 && m_mode1_code != deferred_mode1) {
    ar.fail();
    // With -1, commit_mode1_write returns without swapping anything.
    m_mode1_code = -1;
  }
  ar.io_u32(m_mode1_new);
  ar.io_u32(m_mode1_old);
  ar.io_array(m_astat_history);
  ar.io_u8(m_epb_phase);
  ar.check_below(m_epb_phase, 3);
  ar.io_u32(m_host_phase);
  ar.io_u32(m_host_latch);
  ar.io_u8(m_halted);
  ar.io_u8(m_hold);
  ar.io_u64(m_total);
}

std::string Core::state_text() const {
  char text[256];
  std::snprintf(text, sizeof text, "PC=%06X ASTAT=%08X MODE1=%08X LCNTR=%08X", m_pc, m_astat,
                m_mode1, m_lcntr);
  return text;
}

}  // namespace vrn::cpu::sharc
