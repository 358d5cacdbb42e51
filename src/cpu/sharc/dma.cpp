// The I/O processor: its register window at data addresses 0x00-0xFF, the
// external port through which the host boots the chip, and DMA channels 6
// and 7 with direct and chained transfers.
#include "cpu/sharc/sharc.h"

namespace vrn::cpu::sharc {

namespace {
constexpr u32 iop_syscon = 0x00;
constexpr u32 iop_epb0 = 0x04;
constexpr u32 iop_dmac6 = 0x1C;
constexpr u32 iop_dmac7 = 0x1D;
constexpr u32 iop_dmastat = 0x37;
constexpr u32 iop_channel6 = 0x40;
constexpr u32 iop_channel7 = 0x48;

constexpr u32 dmac_enable = 1u << 0;
constexpr u32 dmac_chain = 1u << 1;
constexpr u32 dmac_transmit = 1u << 2;
constexpr u32 dmac_byte_pack = 1u << 5;
constexpr u32 dmac_msw_first = 1u << 8;

// Keeps the low 17 bits and sets bit 17, so results stay within 0x20000-0x3FFFF: 0x45000 becomes
// 0x25000.
inline u32 internal_address(u32 index) { return (index & 0x1FFFF) | 0x20000; }
}  // namespace

// Bit n is set while channel n runs, from dma_start or dma_load_tcb until dma_finish. Other
// registers read as zero.
u32 Core::read_iop(u32 reg) const { return reg == iop_dmastat ? m_dma_mask : 0; }

void Core::write_iop(u32 reg, u32 value) {
  if (reg == iop_syscon) {
    m_syscon = value;
  } else if (reg == iop_epb0) {
    external_port_write(m_epb_phase, value);
    // The phase cycles 0, 1, 2, 0 across host writes, telling external_port_write which third of a
    // 48-bit word has arrived.
    m_epb_phase = u8(m_epb_phase >= 2 ? 0 : m_epb_phase + 1);
  } else if (reg == iop_dmac6 || reg == iop_dmac7) {
    const u32 channel = reg == iop_dmac6 ? 6 : 7;
    // Stored before the start, because dma_start takes its control bits from the register and not
    // from an argument.
    m_dma[channel].reg[dma_dmac] = value;
    if (value & dmac_enable) dma_start(channel);
  } else if (reg >= iop_channel6 && reg < iop_channel6 + 8) {
    m_dma[6].reg[dma_ii + (reg - iop_channel6)] = value;
  } else if (reg >= iop_channel7 && reg < iop_channel7 + 8) {
    m_dma[7].reg[dma_ii + (reg - iop_channel7)] = value;
  }
}

// Handles one host write under channel 6's control word, whose bits 6-7 choose the packing. The
// channel's own index and modifier give the destination and its advance.
void Core::external_port_write(u32 count, u32 value) {
  auto& ch6 = m_dma[6].reg;
  const u32 dmac = ch6[dma_dmac];
  const u32 address = internal_address(ch6[dma_ii]);
  const u32 phase = count % 3;
  switch ((dmac >> 6) & 3) {
    case 0:
      write_pm32(address, value);
      ch6[dma_ii] += ch6[dma_im];
      break;
    case 2: {
      // Three 16-bit host words make one 48-bit program word.
      const u32 slot = (dmac & dmac_msw_first) ? 2 - phase : phase;
      // Read, clear and merge, so the parts written by earlier phases survive. With the most
      // significant word first, phase 0 fills slot 2, bits 32-47; otherwise it fills bits 0-15.
      u64 word = read_pm48(address);
      word &= ~(u64(0xFFFF) << (16 * slot));
      word |= u64(value & 0xFFFF) << (16 * slot);
      write_pm48(address, word);
      // The index holds still until the third part is in, since all three merge into the same
      // program word.
      if (phase == 2) ch6[dma_ii] += ch6[dma_im];
      break;
    }
    default: break;
  }
}

void Core::dma_start(u32 channel) {
  channel %= 12;
  const auto& reg = m_dma[channel].reg;
  const u32 dmac = reg[dma_dmac];
  const u32 direction = (dmac & dmac_transmit) ? 1 : 0;
  if (dmac & dmac_chain) {
    dma_load_tcb(channel, reg[dma_cp], direction);
    return;
  }
  // A direct transfer copies its registers into the run state, so stepping leaves the programmed
  // values unchanged.
  DmaRun& run = m_dma_run[channel];
  const u32 internal = internal_address(reg[dma_ii]);
  if (direction) {
    run.source = internal;
    run.source_modifier = reg[dma_im];
    run.count = i32(reg[dma_c]);
    run.destination = reg[dma_ei];
    run.destination_modifier = reg[dma_em];
    run.count2 = i32(reg[dma_ec]);
  } else {
    run.source = reg[dma_ei];
    run.source_modifier = reg[dma_em];
    run.count = i32(reg[dma_ec]);
    run.destination = internal;
    run.destination_modifier = reg[dma_im];
    run.count2 = i32(reg[dma_c]);
  }
  // Byte packing overrides the two-bit field; 4 lies outside that field's 0-3 range, so the modes
  // cannot collide.
  run.mode = (dmac & dmac_byte_pack) ? 4 : (dmac >> 6) & 3;
  run.direction = direction;
  // A zero chain ends the transfer after one block, and chained = 0 makes dma_finish raise the
  // interrupt unconditionally.
  run.chain = 0;
  run.active = 1;
  run.chained = 0;
  m_dma_mask |= 1u << channel;
  m_step_work = 1;
}

// A transfer control block sits in internal memory just below its chain
// pointer, highest word first.
void Core::dma_load_tcb(u32 channel, u32 chain_pointer, u32 direction) {
  channel %= 12;
  const u32 a = internal_address(chain_pointer);
  const u32 ii = read_dm(a);
  const u32 im = read_dm(a - 1);
  const u32 c = read_dm(a - 2);
  const u32 cp = read_dm(a - 3);
  const u32 ei = read_dm(a - 5);
  const u32 em = read_dm(a - 6);
  const u32 ec = read_dm(a - 7);
  DmaRun& run = m_dma_run[channel];
  if (direction) {
    run.source = ii;
    run.source_modifier = im;
    run.count = i32(c);
    run.destination = ei;
    run.destination_modifier = em;
    run.count2 = i32(ec);
  } else {
    run.source = ei;
    run.source_modifier = em;
    run.count = i32(ec);
    run.destination = ii;
    run.destination_modifier = im;
    run.count2 = i32(c);
  }
  run.mode = 0;
  // This is the pointer to the next block; its bit 17 also decides whether the block loaded here
  // interrupts when it ends.
  run.chain = cp;
  run.direction = direction;
  run.active = 1;
  run.chained = 1;
  m_dma_mask |= 1u << channel;
  m_step_work = 1;
}

// Moves one unit per call and finishes the block once the count is no longer positive. The count
// is in source words, so a packed step subtracts as many as it read. It is tested after the move,
// so a block starting at zero still moves one unit.
void Core::dma_step(u32 channel) {
  channel %= 12;
  DmaRun& run = m_dma_run[channel];
  if (!run.active) return;
  switch (run.mode) {
    case 0:
      write_dm(run.destination, read_dm(run.source));
      run.count = i32(u32(run.count) - 1);
      run.source += run.source_modifier;
      run.destination += run.destination_modifier;
      break;
    case 1: {
      const u32 high = read_dm(run.source);
      const u32 low = read_dm(run.source + 1);
      // The first word read becomes the upper half: 0x1234 then 0x5678 gives 0x12345678.
      write_dm(run.destination, (high << 16) | (low & 0xFFFF));
      run.count = i32(u32(run.count) - 2);
      run.source += 2 * run.source_modifier;
      run.destination += run.destination_modifier;
      break;
    }
    case 4: {
      u64 word = 0;
      // The first byte lands lowest: 1, 2, 3, 4, 5, 6 gives 0x060504030201. A count of 12
      // therefore takes two steps.
      for (u32 k = 0; k < 6; ++k) word |= u64(read_dm(run.source + k) & 0xFF) << (8 * k);
      write_pm48(run.destination, word);
      run.count = i32(u32(run.count) - 6);
      run.source += 6 * run.source_modifier;
      run.destination += run.destination_modifier;
      break;
    }
    default:
      break;
  }
  if (run.count > 0) return;
  dma_finish(channel);
}

void Core::dma_finish(u32 channel) {
  DmaRun& run = m_dma_run[channel];
  // The channel is marked idle before any chained load, which sets the mask bit and active flag
  // again; the reverse order would stop the new block.
  m_dma_mask &= ~(1u << channel);
  run.active = 0;
  // In a chain only blocks whose pointer asks for it (bit 17) interrupt.
  if (!(run.chained && !(run.chain & (1u << 17)))) {
    // Channel 6 uses bit 16 and channel 7 bit 17. The latch is set even when masked; only an
    // enabled interrupt becomes pending.
    const u32 bit = 1u << (channel + 10);
    m_irptl |= bit;
    if (m_imask & bit) m_pending |= bit;
  }
  // Only the low 17 bits decide whether the chain goes on. 0x21000 interrupts and continues,
  // 0x01000 continues silently from the same block, and 0x20000 interrupts and stops.
  if (run.chain & 0x1FFFF) dma_load_tcb(channel, run.chain, run.direction);
}

}  // namespace vrn::cpu::sharc
