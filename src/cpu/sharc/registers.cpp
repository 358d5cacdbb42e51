// Universal registers, condition codes and the deferred MODE1 write.
#include <utility>

#include "cpu/sharc/sharc.h"

namespace vrn::cpu::sharc {

// Moves values between universal-register codes and the core's fields, turns ASTAT into condition
// results, and exchanges register banks when MODE1 changes. The upper digits of a code select a
// sixteen-register bank first; other codes are matched one by one, and an unmatched code reads as
// 0 or drops the write. A MODE1 write stores its value but leaves the banks alone until
// commit_mode1_write exchanges them, so register accesses in between still reach the old bank.
u32 Core::read_ureg_other(u32 code) {
  switch (code >> 4) {
    case 0x0:
      return m_r[code & 15];
    case 0x1:
      return ireg(code & 15);
    case 0x2: {
      const u32 m = mreg(code & 15);
      // DAG2 modifiers are 24-bit registers: they read back sign-extended.
      if (code & 8) return u32(i32(m << 8) >> 8);
      return m;
    }
    case 0x3:
      return lreg(code & 15);
    case 0x4:
      return breg(code & 15);
    default:
      break;
  }
  switch (code) {
    case ureg_pcstk: return m_pcstk;
    case ureg_pcstkp: return m_pcstkp;
    case ureg_curlcntr: return m_curlcntr;
    case ureg_lcntr: return m_lcntr;
    case ureg_ustat1: return m_ustat1;
    case ureg_ustat2: return m_ustat2;
    case ureg_irptl: return m_irptl;
    case ureg_mode2: return m_mode2;
    case ureg_mode1: return m_mode1;
    case ureg_astat: return m_astat;
    case ureg_imask: return m_imask;
    case ureg_stky: return m_stky;
    // With m_px at 0x123456789ABC, PX reads 0x56789ABC, PX1 reads 0x9ABC and PX2 reads 0x12345678.
    case ureg_px: return u32(m_px);
    case ureg_px1: return u32(m_px & 0xFFFF);
    case ureg_px2: return u32(m_px >> 16);
    default: return 0;
  }
}

void Core::write_ureg_other(u32 code, u32 value) {
  switch (code >> 4) {
    case 0x0:
      m_r[code & 15] = value;
      return;
    case 0x1:
      ireg(code & 15) = value;
      return;
    case 0x2:
      mreg(code & 15) = value;
      return;
    case 0x3:
      lreg(code & 15) = value;
      return;
    case 0x4:
      // Loading a base register also points the buffer's index at its start.
      breg(code & 15) = value;
      ireg(code & 15) = value;
      return;
    default:
      break;
  }
  switch (code) {
    case ureg_pcstk:
      // A write is dropped when the stack pointer is 0 or 31, and only 24 bits are kept.
      if (m_pcstkp >= 1 && m_pcstkp <= 30) m_pcstk = value & 0xFFFFFF;
      return;
    case ureg_pcstkp:
      m_pcstkp = value & 0x1F;
      return;
    case ureg_curlcntr:
      if (m_loop_depth >= 1 && m_loop_depth <= 6) m_curlcntr = value;
      return;
    case ureg_lcntr:
      if (m_loop_depth < 6) m_lcntr = value;
      return;
    case ureg_ustat1:
      m_ustat1 = value;
      return;
    case ureg_ustat2:
      m_ustat2 = value;
      return;
    case ureg_irptl:
      m_irptl = value;
      return;
    case ureg_mode2:
      m_mode2 = value;
      return;
    case ureg_mode1:
      // The register takes the value at once; the bank swaps and the
      // short-word sign follow one instruction later.
      if (m_mode1_code == deferred_mode1) commit_mode1_write();
      m_mode1_old = m_mode1;
      m_mode1 = value;
      m_mode1_new = value;
      m_mode1_code = deferred_mode1;
      m_mode1_countdown = 2;
      m_step_work = 1;
      return;
    case ureg_astat:
      m_astat = value;
      return;
    case ureg_imask:
      // Runs while the old mask is still in force, so the order of these two lines matters.
      check_interrupts();
      m_imask = value;
      return;
    case ureg_stky: {
      // Bits 21-26 report the stacks, so a write keeps their current state: writing 0 over
      // 0x05400000 changes nothing.
      constexpr u32 stack_bits = 0x07E00000;
      m_stky = (value & ~stack_bits) | (m_stky & stack_bits);
      return;
    }
    case ureg_px1:
      m_px = (m_px & ~u64(0xFFFF)) | (value & 0xFFFF);
      return;
    case ureg_px2:
      m_px = (m_px & 0xFFFF) | (u64(value) << 16);
      return;
    default:
      return;
  }
}

// Only bits that differ between the old and new values cause a swap, so rewriting the same MODE1
// leaves the banks untouched. Does nothing when no write is waiting.
void Core::commit_mode1_write() {
  if (m_mode1_code != deferred_mode1) return;
  m_mode1 = m_mode1_new;
  const u32 diff = m_mode1_old ^ m_mode1_new;
  auto swap_dag = [&](u32 dag, u32 first) {
    // Swaps four registers of each group: dag 1 with first 4 covers registers 12-15.
    for (u32 n = dag * 8 + first; n < dag * 8 + first + 4; ++n) {
      std::swap(m_dags.i[n], m_dags_alt.i[n]);
      std::swap(m_dags.m[n], m_dags_alt.m[n]);
      std::swap(m_dags.b[n], m_dags_alt.b[n]);
      std::swap(m_dags.l[n], m_dags_alt.l[n]);
    }
  };
  if (diff & (1u << 3)) swap_dag(0, 4);
  if (diff & (1u << 4)) swap_dag(0, 0);
  if (diff & (1u << 5)) swap_dag(1, 4);
  if (diff & (1u << 6)) swap_dag(1, 0);
  if (diff & (1u << 7)) {
    for (u32 n = 8; n < 16; ++n) std::swap(m_r[n], m_r_alt[n]);
  }
  if (diff & (1u << 10)) {
    for (u32 n = 0; n < 8; ++n) std::swap(m_r[n], m_r_alt[n]);
  }
  if (diff & (1u << 14)) m_short_signed = (m_mode1_new >> 14) & 1;
  m_mode1_code = -1;
  m_mode1_countdown = 0;
}

bool Core::condition(u32 code) const {
  const u32 a = m_astat;
  const bool saturate = (m_mode1 & (1u << 13)) != 0;
  const bool az = a & astat_az, av = a & astat_av, an = a & astat_an;
  const bool af = a & astat_af;
  switch (code & 31) {
    case 0: return az;
    case 1:
      if (af) return an && !az;
      // Without saturation an overflow inverts the sign, so AN and AV both set mean the true
      // result was not negative.
      return (av && !saturate) ? !an : an;
    case 2:
      if (az) return true;
      if (af) return an;
      return an != (av && !saturate);
    case 3: return a & astat_ac;
    case 4: return av;
    case 5: return a & astat_mv;
    case 6: return a & astat_mn;
    case 7: return a & astat_sv;
    case 8: return a & astat_sz;
    case 9: case 10: case 11: case 12: return m_flag[code - 9] != 0;
    case 13: return a & astat_btf;
    case 14: return false;
    case 15: return m_curlcntr != 1;
    case 16: return !az;
    case 30: case 31: return true;
    case 25: case 26: case 27: case 28: return m_flag[code - 25] == 0;
    // Codes 17-24 and 29 negate the code sixteen below: 17 is the opposite of 1.
    default: return !condition(code - 16);
  }
}

}  // namespace vrn::cpu::sharc
