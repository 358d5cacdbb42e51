// The core's save state. A state is outside input: values that do not fit
// their fields, and time-base values whose cycle sums would overflow 64
// bits, refuse the load; a loaded MSR asking for little-endian mode loads
// halted.
#include "cpu/ppc/core.h"
#include "state/archive.h"

namespace vrn::cpu::ppc {

namespace {

constexpr u32 state_version = 1;
// Cycle counts up to here leave every budget and decrementer sum inside 64
// bits; a machine reaches them only after centuries of emulated time.
constexpr u64 max_cycles = u64(1) << 62;

}  // namespace

void Core::serialize(Archive& ar) {
  CoreState& s = m_state;
  u32 version = state_version;
  ar.io_u32(version);
  if (ar.loading() && version != state_version) {
    ar.fail();
    return;
  }
  for (u32 n = 0; n <= reg_ctr; ++n) ar.io_u32(s.gpr[n]);
  for (u8& field : s.cr) {
    ar.io_u8(field);
    ar.check_below(field, 16);
  }
  ar.io_u8(s.xer_so);
  ar.check_below(s.xer_so, 2);
  ar.io_u8(s.xer_ov);
  ar.check_below(s.xer_ov, 2);
  ar.io_u8(s.xer_ca);
  ar.check_below(s.xer_ca, 2);
  ar.io_u8(s.xer_count);
  ar.check_below(s.xer_count, 128);
  ar.io_u32(s.fpscr);
  for (double& v : s.fpr) ar.io_f64(v);
  ar.io_u32(s.pc);
  ar.io_u32(s.msr);
  ar.io_u32(s.srr0);
  ar.io_u32(s.srr1);
  ar.io_array(s.sprg);
  for (u32* v : {&s.dsisr, &s.dar, &s.sdr1, &s.ear, &s.hid0, &s.hid1, &s.spr1011, &s.iabr,
                 &s.dabr, &s.pvr})
    ar.io_u32(*v);
  ar.io_array(s.sr);
  ar.io_array(s.ibat);
  ar.io_array(s.dbat);
  for (u32* v : {&s.dmiss, &s.dcmp, &s.hash1, &s.hash2, &s.imiss, &s.icmp, &s.rpa,
                 &s.reserve_valid, &s.reserve_addr})
    ar.io_u32(*v);
  ar.io_u64(m_cycles);
  ar.io_u64(s.tb_offset);
  ar.io_u64(m_dec_zero_tick);
  ar.io_u32(m_pending);
  ar.check_below(m_pending, 4);
  u8 line = m_irq_line;
  ar.io_u8(line);
  ar.check_below(line, 2);
  ar.io_u64(m_instructions);
  u8 halted = m_halted;
  ar.io_u8(halted);
  ar.check_below(halted, 2);
  if (!ar.loading()) return;

  m_irq_line = line;
  m_halted = halted;
  // Between runs the next decrementer event always lies ahead of the cycle
  // count, at most one full period of the decrementer away.
  const u64 tb_div = s.tb_div;
  u64 event = 0;
  const bool time_ok = m_cycles <= max_cycles && m_dec_zero_tick < max_cycles &&
                       !__builtin_mul_overflow(m_dec_zero_tick + 1, tb_div, &event) &&
                       event > m_cycles && event - m_cycles <= (tb_div << 32) + tb_div;
  if (!time_ok) {
    ar.fail();
    m_cycles = 0;
    s.tb_offset = 0;
    m_dec_zero_tick = 0xFFFFFFFF;
    event = tb_div << 32;
  }
  s.block_start_cycle = m_cycles;
  m_dec_event_cycle = event;
  s.gpr[reg_zero] = 0;
  s.stop_flags = 0;
  m_fault = m_halted ? "faulted before the state was saved" : "";
  flush_blocks();
  release_retired();
  if (!m_halted && (s.msr & 0x10001)) halt("little-endian mode is not supported");
}

}  // namespace vrn::cpu::ppc
