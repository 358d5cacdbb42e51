// Construction, reset, the memory map, the run loop with its pipeline and
// hardware loops, the stacks and the interrupt check.
#include <bit>
#include <cstdint>

#include "cpu/sharc/sharc.h"

namespace vrn::cpu::sharc {

namespace {
constexpr u64 word48_mask = (u64(1) << 48) - 1;
constexpr u32 pm_words_per_block = 0x5000;
// What 32-bit program reads past the program words of a block see.
constexpr std::array<u32, 0x1000> no_words = {};

// Internal addresses 0x20000-0x27FFF are block 0, 0x28000-0x3FFFF block 1.
inline u32 block_of(u32 address) { return address >= 0x28000 ? 1 : 0; }
}  // namespace

Core::Core(Bus& bus) : m_bus(bus) {
  for (auto& b : m_block) b.fill(0);
  for (auto& d : m_decoded) {
    for (auto& e : d) e.handler = &decode_and_run;
  }
  build_dispatch();
  for (auto& d : m_blank_page) decode(0, d);
  for (u32 page = 0; page < 32; ++page) {
    const u32 address = 0x20000 + (page << 12);
    const u32 offset = address & 0x7FFF;
    m_fetch_page[page] =
        offset < pm_words_per_block ? &m_decoded[block_of(address)][offset] : m_blank_page.data();
    m_dm_page[page] = &m_block[block_of(address)][offset];
    m_pm32_page[page] = offset < pm_words_per_block
                            ? &m_block[block_of(address)][pm32_index(offset)]
                            : no_words.data();
  }
}

void Core::reset() {
  for (auto& b : m_block) b.fill(0);
  for (auto& d : m_decoded) {
    for (auto& e : d) e.handler = &decode_and_run;
  }
  m_short_signed = 0;
  for (u32 n = 0; n < 16; ++n) m_r[n] = m_r_alt[n] = 0;
  m_mrf = m_mrb = 0;
  for (auto& e : m_pc_stack) e = 0;
  m_pcstkp = 0;
  for (u32 n = 0; n < 6; ++n) m_loop_counters[n] = m_loop_addresses[n] = 0;
  m_loop_depth = 0;
  m_lcntr = 0;
  m_dags = m_dags_alt = Dags{};
  for (auto& d : m_dma) d = DmaRegisters{};
  for (auto& d : m_dma_run) d = DmaRun{};
  m_dma_mask = 0;
  m_mode1 = m_mode2 = m_astat = m_irptl = m_imaskp = m_ustat1 = m_ustat2 = 0;
  for (auto& f : m_flag) f = 0;
  for (auto& e : m_status_stack) e = StatusEntry{0, 0};
  m_status_depth = 0;
  m_px = 0;
  m_opcode = 0;
  m_idle = 0;
  m_pending = 0;
  m_irq_number = 0;
  m_in_service = 0;
  m_delay_addr[0] = m_delay_addr[1] = 0;
  for (auto& h : m_astat_history) h = 0;
  m_epb_phase = 0;
  m_host_phase = m_host_latch = 0;
  m_hold = 0;
  m_total = 0;

  // The first instruction executed is the one at 0x20005: each step first
  // moves the decode address into PC.
  m_pc = 0x20004;
  m_daddr = 0x20005;
  m_faddr = 0x20006;
  m_nfaddr = 0x20007;
  m_stky = stky_pc_empty | stky_status_empty | stky_loop_empty;
  m_imask = 3;
  m_pcstk = 0xFFFFFF;
  m_curlcntr = 0xFFFFFFFF;
  m_laddr = LoopTop{0xFFFFFF, 31, 3};
  m_syscon = 0x10;
  m_mode1_countdown = 0;
  m_mode1_code = -1;
  m_mode1_new = m_mode1_old = 0;

  // Host boot: 16-bit words on the external port packed into 48-bit words
  // from the start of block 0, first word lowest.
  auto& ch6 = m_dma[6].reg;
  ch6[dma_dmac] = 0xA1;
  ch6[dma_ii] = 0x20000;
  ch6[dma_im] = 1;
  ch6[dma_c] = 0x100;
  ch6[dma_ei] = 0x400000;
  ch6[dma_em] = 1;
  ch6[dma_ec] = 0x600;
}

// ---- memory -------------------------------------------------------------

u64 Core::read_internal_pm48(u32 block, u32 offset) const {
  if (offset >= pm_words_per_block) return 0;
  const auto& w = m_block[block & 1];
  const u32 g = offset >> 13;
  const u32 h = (offset >> 12) & 1;
  const u32 base = g * 0x3000 + (offset & 0xFFF);
  if (h == 0) return (u64(w[base]) << 16) | (w[base + 0x1000] >> 16);
  return (u64(w[base + 0x2000]) << 16) | (w[base + 0x1000] & 0xFFFF);
}

void Core::write_internal_pm48(u32 block, u32 offset, u64 word) {
  if (offset >= pm_words_per_block) return;
  auto& w = m_block[block & 1];
  const u32 g = offset >> 13;
  const u32 h = (offset >> 12) & 1;
  const u32 base = g * 0x3000 + (offset & 0xFFF);
  if (h == 0) {
    w[base] = u32(word >> 16);
    w[base + 0x1000] = (w[base + 0x1000] & 0xFFFF) | (u32(word & 0xFFFF) << 16);
  } else {
    w[base + 0x2000] = u32(word >> 16);
    w[base + 0x1000] = (w[base + 0x1000] & 0xFFFF0000) | u32(word & 0xFFFF);
  }
  m_decoded[block & 1][offset].handler = &decode_and_run;
}

u32 Core::read_dm_mapped(u32 address) {
  if (address < 0x100) return read_iop(address);
  if (address < 0x20000) return m_bus.read_dm(address);
  if (address < 0x40000) return m_block[block_of(address)][address & 0x7FFF];
  if (address < 0x80000) {
    const u32 block = address >= 0x50000 ? 1 : 0;
    const u32 word = m_block[block][(address >> 1) & 0x7FFF];
    const u32 half = (address & 1) ? word >> 16 : word & 0xFFFF;
    if (m_short_signed) return u32(i32(i16(u16(half))));
    return half;
  }
  return m_bus.read_dm(address);
}

void Core::write_dm_mapped(u32 address, u32 value) {
  if (address < 0x100) {
    write_iop(address, value);
    return;
  }
  if (address < 0x20000) {
    m_bus.write_dm(address, value);
    return;
  }
  if (address < 0x40000) {
    const u32 block = block_of(address);
    const u32 index = address & 0x7FFF;
    m_block[block][index] = value;
    invalidate_decoded(block, index);
    return;
  }
  if (address < 0x80000) {
    const u32 block = address >= 0x50000 ? 1 : 0;
    const u32 index = (address >> 1) & 0x7FFF;
    u32& word = m_block[block][index];
    if (address & 1) {
      word = (word & 0x0000FFFF) | (value << 16);
    } else {
      word = (word & 0xFFFF0000) | (value & 0xFFFF);
    }
    invalidate_decoded(block, index);
    return;
  }
  m_bus.write_dm(address, value);
}

u64 Core::read_pm48(u32 address) {
  if (address >= 0x20000 && address < 0x40000) {
    return read_internal_pm48(block_of(address), address & 0x7FFF);
  }
  return m_bus.read_pm48(address) & word48_mask;
}

void Core::write_pm48(u32 address, u64 word) {
  word &= word48_mask;
  if (address >= 0x20000 && address < 0x40000) {
    write_internal_pm48(block_of(address), address & 0x7FFF, word);
    return;
  }
  m_bus.write_pm48(address, word);
}

void Core::decode_internal(Decoded& d) const {
  // The entry's place in the cache says which word it holds.
  const uintptr_t at = reinterpret_cast<uintptr_t>(&d);
  for (u32 block = 0; block < 2; ++block) {
    const uintptr_t first = reinterpret_cast<uintptr_t>(m_decoded[block].data());
    if (at >= first && at < first + sizeof m_decoded[block]) {
      decode(read_internal_pm48(block, u32((at - first) / sizeof(Decoded))), d);
      return;
    }
  }
}

void Core::decode_and_run(Core& c, const Decoded& d) {
  // Only the core's own cache entries carry this handler.
  Decoded& entry = const_cast<Decoded&>(d);
  c.decode_internal(entry);
  if (entry.handler != &decode_and_run) entry.handler(c, entry);
}

// An internal word not decoded since it was written decodes itself when it
// runs: nothing between the fetch and the handler writes memory, and the
// traced loop decodes it first so the hook sees the word.
inline const Core::Decoded& Core::fetch(u32 address) {
  const u32 internal = address - 0x20000;
  if (internal < 0x20000) return m_fetch_page[internal >> 12][address & 0xFFF];
  // Outside the chip nothing tells the core of writes: the word is read
  // every time, and decoded again only when it differs from the last one.
  const u64 op = m_bus.read_pm48(address) & word48_mask;
  if (op != m_external.op || !m_external.handler) decode(op, m_external);
  return m_external;
}

// ---- stacks -------------------------------------------------------------

void Core::pc_stack_push() {
  // PCSTKP is five bits wide: past 31 entries the stack just reports full
  // and the address that no longer fits is dropped.
  if (m_pcstkp > 0 && m_pcstkp - 1 < 30) m_pc_stack[m_pcstkp - 1] = m_pcstk;
  if (m_pcstkp < 31) ++m_pcstkp;
  m_stky &= ~stky_pc_empty;
  if (m_pcstkp > 29) m_stky |= stky_pc_full;
}

u32 Core::pc_stack_pop() {
  const u32 top = m_pcstk;
  if (m_pcstkp >= 2) {
    --m_pcstkp;
    m_pcstk = m_pcstkp - 1 < 30 ? m_pc_stack[m_pcstkp - 1] : 0xFFFFFF;
    m_stky &= ~stky_pc_full;
  } else {
    m_pcstkp = 0;
    m_pcstk = 0xFFFFFF;
    m_stky |= stky_pc_empty;
    m_stky &= ~stky_pc_full;
  }
  return top;
}

namespace {
inline u32 pack_loop(u32 type, u32 code, u32 address) {
  return (type << 30) | ((code & 0x1F) << 24) | (address & 0xFFFFFF);
}
}  // namespace

void Core::loop_stack_push() {
  // Six entries below the top registers: seven loops in all. A deeper push
  // keeps the depth at 7 and loses the loop it cannot save.
  u32 d = m_loop_depth;
  if (d > 0 && d - 1 < 6) {
    m_loop_counters[d - 1] = m_curlcntr;
    m_loop_addresses[d - 1] = pack_loop(m_laddr.type, m_laddr.code, m_laddr.address);
  }
  m_curlcntr = m_lcntr;
  if (d < 6) {
    const u32 p = m_loop_addresses[d];
    m_laddr = LoopTop{p & 0xFFFFFF, (p >> 24) & 0x1F, p >> 30};
  }
  if (d < 7) ++d;
  m_loop_depth = d;
  m_lcntr = d < 6 ? m_loop_counters[d] : 0xFFFFFFFF;
  m_stky &= ~stky_loop_empty;
}

void Core::loop_stack_pop() {
  u32 d = m_loop_depth;
  if (d > 0) --d;
  m_loop_depth = d;
  m_lcntr = m_curlcntr;
  if (d < 6) m_loop_addresses[d] = pack_loop(m_laddr.type, m_laddr.code, m_laddr.address);
  if (d > 0) {
    const u32 p = m_loop_addresses[d - 1 < 6 ? d - 1 : 5];
    m_curlcntr = m_loop_counters[d - 1 < 6 ? d - 1 : 5];
    m_laddr = LoopTop{p & 0xFFFFFF, (p >> 24) & 0x1F, p >> 30};
  } else {
    m_stky |= stky_loop_empty;
    m_laddr = LoopTop{0xFFFFFF, 31, 3};
    m_curlcntr = 0xFFFFFFFF;
  }
}

void Core::status_stack_push() {
  if (m_status_depth < 5) ++m_status_depth;
  m_status_stack[m_status_depth - 1] = StatusEntry{m_mode1, m_astat};
  m_stky &= ~stky_status_empty;
}

void Core::status_stack_pop() {
  if (m_status_depth == 0) return;
  const StatusEntry e = m_status_stack[m_status_depth - 1];
  --m_status_depth;
  write_ureg(ureg_mode1, e.mode1);
  // The FLAG bits follow the pins, not the saved status.
  constexpr u32 flag_bits = 0x00780000;
  m_astat = (e.astat & ~flag_bits) | (m_astat & flag_bits);
  if (m_status_depth == 0) m_stky |= stky_status_empty;
}

// ---- interrupts ---------------------------------------------------------

void Core::check_interrupts() {
  const u32 ready = m_pending & m_imask;
  if (!ready || !(m_mode1 & (1u << 12)) || m_in_service) return;
  if (m_pc == m_delay_addr[0] || m_pc == m_delay_addr[1]) return;
  const u32 n = u32(std::countr_zero(ready));
  pc_stack_push();
  m_pcstk = m_idle ? m_pc + 1 : m_daddr;
  m_irptl |= 1u << n;
  if (n >= 6 && n <= 8) status_stack_push();
  m_irq_number = n;
  m_in_service = 1;
  m_pc = m_daddr = 0x20000 + 4 * n;
  m_faddr = m_pc + 1;
  m_nfaddr = m_pc + 2;
  m_pending &= ~(1u << n);
}

// ---- run loop -----------------------------------------------------------


void Core::loop_end() {
  bool ends;
  if (m_laddr.type == 0) {
    // A condition loop longer than two instructions tests the flags as they
    // stood two instructions back: the chip evaluates the termination early
    // in its pipeline.
    if (m_pc - m_pcstk > 2) m_astat = m_astat_history[2];
    if (m_laddr.code == 15) {
      ends = m_curlcntr == 1;
    } else if (m_laddr.code == 31) {
      ends = false;
    } else {
      ends = condition(m_laddr.code);
    }
  } else {
    --m_curlcntr;
    ends = m_curlcntr == 0;
  }
  if (ends) {
    loop_stack_pop();
    pc_stack_pop();
  } else {
    m_pc = m_daddr = m_pcstk;
    m_faddr = m_pcstk + 1;
    m_nfaddr = m_pcstk + 2;
  }
  m_astat = m_astat_history[0];
}

bool Core::idle_loop_skippable() const {
  if (m_pc != m_laddr.address || m_pc != m_pcstk || m_laddr.type != 0) return false;
  if (m_stky & stky_loop_empty) return false;
  if (m_daddr != m_pc || m_faddr != m_pc + 1 || m_nfaddr != m_pc + 2) return false;
  if (m_mode1_countdown != 0 || m_pending != 0 || (m_dma_mask & 0xC0) || m_hold) return false;
  if (m_astat_history[0] != m_astat || m_astat_history[1] != m_astat ||
      m_astat_history[2] != m_astat) {
    return false;
  }
  const u32 code = m_laddr.code;
  bool stays;
  if (code == 31 || code == 14) {
    stays = true;
  } else if (code == 15) {
    stays = m_curlcntr != 1;
  } else if (code == 30) {
    stays = false;
  } else {
    stays = !condition(code);
  }
  return stays;
}

i32 Core::run(i32 budget) {
  m_remaining = budget;
  run();
  const i32 used = budget - m_remaining;
  return used > 0 ? used : 0;
}

void Core::run() {
  if (m_hold) {
    m_remaining = 0;
    return;
  }
  if (m_idle) {
    if (!m_pending) {
      while (m_remaining > 0 && (m_dma_mask & 0xC0)) {
        dma_step(6);
        dma_step(7);
        --m_remaining;
      }
      m_remaining = 0;
      return;
    }
    check_interrupts();
    m_idle = 0;
  } else if (m_pending) {
    check_interrupts();
  }

  // The budget and the ASTAT history live in locals for the loop; the
  // history goes back to its members before anything that reads it. Every
  // cycle of the budget counts as an instruction, including those the
  // idle-loop skip burns.
  const i32 budget = m_remaining;
  Steps s{budget, nullptr, m_astat_history[0], m_astat_history[1], m_astat_history[2]};
  // Not idle here: the entry either returned or woke the chip.
  m_step_work = derive_step_work();
  // A trace hook set while the loop runs without one makes it return, and
  // the rest of the budget runs with the hook.
  while (s.remaining > 0 && !m_idle) {
    if (m_trace) {
      steps<true>(s);
    } else {
      steps<false>(s);
    }
  }
  s.store_history(*this);
  if (s.last) m_opcode = s.last->op;
  m_remaining = s.remaining;
  if (budget > s.remaining) m_total += u64(budget - s.remaining);
}

template <bool traced>
void Core::steps(Steps& s) {
  i32 remaining = s.remaining;
  const Decoded* last = s.last;
  u32 history0 = s.history0;
  u32 history1 = s.history1;
  u32 history2 = s.history2;
  auto store_history = [&] {
    m_astat_history[0] = history0;
    m_astat_history[1] = history1;
    m_astat_history[2] = history2;
  };
  while (remaining > 0) {
    const u32 pc = m_daddr;
    const u32 next = m_nfaddr;
    m_pc = pc;
    m_daddr = m_faddr;
    m_faddr = next;
    m_nfaddr = next + 1;
    history2 = history1;
    history1 = history0;
    history0 = m_astat;

    const Decoded& d = fetch(pc);
    if (traced && d.handler == &decode_and_run) decode_internal(const_cast<Decoded&>(d));
    if (traced && m_trace) {
      store_history();
      m_trace(m_trace_user, pc, d.op);
    }

    if (pc == m_laddr.address && !(m_stky & stky_loop_empty)) {
      // A counter loop going round again is by far the most common end:
      // it only counts down and points the pipeline back at the top.
      if (m_laddr.type != 0 && m_curlcntr != 1) {
        --m_curlcntr;
        const u32 top = m_pcstk;
        m_pc = m_daddr = top;
        m_faddr = top + 1;
        m_nfaddr = top + 2;
        // Only a trace hook can have changed ASTAT since the step began.
        if (traced) m_astat = history0;
      } else {
        store_history();
        loop_end();
      }
    }

    d.handler(*this, d);
    --remaining;
    last = &d;

    if (m_step_work) {
      if (m_mode1_countdown > 0 && --m_mode1_countdown == 0) commit_mode1_write();
      if ((m_dma_mask & 0xC0) && !m_hold) {
        dma_step(6);
        dma_step(7);
      }
      m_step_work = derive_step_work();
      if (m_idle) break;
      // The all-zero word asks for this check: it may be a wait loop.
      if (d.op == 0 && remaining > 0) {
        store_history();
        if (idle_loop_skippable()) remaining = 0;
      }
      if (!traced && m_trace) break;
    }
  }
  s.remaining = remaining;
  s.last = last;
  s.history0 = history0;
  s.history1 = history1;
  s.history2 = history2;
}

}  // namespace vrn::cpu::sharc
