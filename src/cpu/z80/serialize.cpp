// Saved state: registers, the flag sources, latches, costs and counters in a
// fixed order. The cycles left in a run and the trace hook are not saved.
#include "cpu/z80/core.h"
#include "state/archive.h"

namespace vrn::cpu::z80 {

void Core::serialize(Archive& ar) { load_or_keep(ar, *this, &Core::serialize_fields); }

void Core::serialize_fields(Archive& ar) {
  u16* words[] = {&m_instruction_address, &m_pc, &m_sp, &m_af, &m_bc, &m_de, &m_hl,
                  &m_ix, &m_iy, &m_wz, &m_af2, &m_bc2, &m_de2, &m_hl2};
  for (u16* w : words) ar.io_u16(*w);
  u8* flags[] = {&m_fs, &m_fz, &m_fxy, &m_fh, &m_fp, &m_fn, &m_fc, &m_q_prev, &m_q};
  for (u8* f : flags) ar.io_u8(*f);
  u8* bytes[] = {&m_r, &m_r7, &m_i, &m_iff1, &m_iff2, &m_halted, &m_im, &m_reserved,
                 &m_irq_line, &m_hold};
  for (u8* b : bytes) ar.io_u8(*b);
  ar.io_u16(m_index_address);
  ar.io_u8(m_pending);
  ar.io_u32(m_ack_value);
  ar.io_u16(m_data_latch);
  ar.io_u16(m_port_scratch);
  ar.io_i32(m_overrun);
  ar.io_u8(m_m1_cost);
  ar.io_u8(m_mem_cost);
  ar.io_u8(m_io_cost);
  ar.io_u64(m_total_cycles);
  ar.io_u64(m_instruction_count);

  if (!ar.loading()) return;
  // Values the chip cannot hold fail the load rather than steer the core.
  ar.check_below(m_r7, 0x81);
  if (m_r7 & 0x7F) ar.fail();
  ar.check_below(m_iff1, 2);
  ar.check_below(m_iff2, 2);
  ar.check_below(m_halted, 2);
  ar.check_below(m_im, 3);
  ar.check_below(m_reserved, 1);
  ar.check_below(m_irq_line, 2);
  ar.check_below(m_hold, 2);
  ar.check_below(m_pending, 0x40);
  if (m_pending & 0x01) ar.fail();
  // A run can overshoot by one instruction or interrupt at most.
  ar.check_below(m_overrun, 0x10000);
  // A free opcode fetch would let a run spin forever.
  if (m_m1_cost == 0) ar.fail();
  // The mirror bits follow the fields they mirror.
  m_pending = u8((m_pending & ~(pending_halt | pending_irq)) | (m_halted ? pending_halt : 0) |
                 (m_irq_line ? pending_irq : 0));
}

}  // namespace vrn::cpu::z80
