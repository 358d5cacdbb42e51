// Configuration, reset, the run loop, interrupts and exceptions, the time
// base and decrementer, and the state text.
#include "cpu/ppc/core.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/log.h"
#include "cpu/ppc/jit_x64.h"
#include "hw/machine.h"

namespace vrn::cpu::ppc {

namespace {

constexpr u32 msr_le = 0x1;
constexpr u32 msr_ip = 0x40;
constexpr u32 msr_ee = 0x8000;
constexpr u32 msr_ile = 0x10000;

// The code generator this build provides; without executable memory the
// core stays on the interpreter.
std::unique_ptr<BlockBackend> make_code_generator() {
  auto jit = std::make_unique<JitX64>();
  if (!jit->init()) {
    log::write(log::warn, "ppc jit: no executable memory; using the interpreter");
    return nullptr;
  }
  return jit;
}

}  // namespace

Core::Core() : m_direct(std::make_unique<Block*[]>(0x10000)) {
  m_state.core = this;
  m_blocks.max_load_factor(1.0f);
  m_page_blocks.max_load_factor(1.0f);
  m_fixed_page_blocks.max_load_factor(1.0f);
}

Core::~Core() {
  // The board may already have destroyed its page map: leave it alone.
  m_page_map = nullptr;
  m_in_run = false;
  flush_blocks();
  release_retired();
}

void Core::attach(const CoreConfig& config, PageMap& pages, PpcBus& bus) {
  flush_blocks();
  release_retired();
  m_config = config;
  m_page_map = &pages;
  m_bus = &bus;
  // The time base ticks once every four bus cycles. Kept below 2^16 core
  // cycles per tick so that the decrementer's cycle sums stay far inside 64
  // bits whatever the configuration.
  u64 div = 4;
  if (config.bus_hz) div = u64(config.core_hz) * 4 / config.bus_hz;
  m_state.tb_div = u32(std::clamp<u64>(div, 1, 0xFFFF));
  reset();
  set_jit_enabled(true);
}

void Core::reset() {
  flush_blocks();
  release_retired();
  const u32 tb_div = m_state.tb_div;
  m_state = CoreState{};
  m_state.tb_div = tb_div;
  if (m_page_map) {
    m_state.read_pages = m_page_map->read.get();
    m_state.write_pages = m_page_map->fast_write.get();
  }
  m_state.core = this;
  m_state.pvr = m_config.pvr ? m_config.pvr : m_config.is_603ev ? 0x00071202 : 0x00060103;
  m_state.hid0 = 1;
  // HID1 reports the PLL configuration of the core-to-bus clock ratio
  // (in halves, rounded).
  const u64 ratio =
      m_config.bus_hz ? (2 * u64(m_config.core_hz) + m_config.bus_hz / 2) / m_config.bus_hz : 2;
  u32 pll = 15;
  if (m_config.is_603ev) {
    if (ratio == 4) pll = 5;
    else if (ratio == 5) pll = 6;
    else if (ratio == 6) pll = 8;
  } else {
    if (ratio == 2) pll = 1;
    else if (ratio == 3) pll = 12;
    else if (ratio == 4) pll = 4;
  }
  m_state.hid1 = pll << 28;
  m_dec_zero_tick = 0xFFFFFFFF;
  m_dec_event_cycle = u64(tb_div) << 32;
  m_pending = m_irq_line ? 1 : 0;
  m_state.msr = msr_ip;
  m_state.pc = 0xFFF00100;
  m_cycles = 0;
  m_halted = false;
  m_fault.clear();
  m_instructions = 0;
}

i64 Core::run(i64 budget) {
  if (m_halted || budget <= 0 || !m_page_map) return 0;
  const u64 start = m_cycles;
  m_run_end = u64(budget) > ~u64(0) - start ? ~u64(0) : start + u64(budget);
  m_in_run = true;
  CoreState& s = m_state;
  s.stop_flags = 0;
  while (m_cycles < m_run_end) {
    if (m_cycles >= m_dec_event_cycle) fire_decrementer();
    if (m_pending) {
      check_interrupts();
      if (m_halted) break;
    }
    Block* block = find_block(s.pc, s.fpscr & 3);
    if (!block) break;
    // Every allowance ends at the next decrementer event, so the exception
    // is taken at the exact instruction where it falls.
    u64 allowance = std::min(m_dec_event_cycle, m_run_end) - m_cycles;
    allowance = std::clamp<u64>(allowance, 1, 0x7FFFFFFF);
    s.block_start_cycle = m_cycles;
    s.block_pc = block->pc;
    m_in_block = true;
    u32 used;
    if (block->native && m_jit_enabled && allowance >= block->count) {
      s.native_budget = u32(allowance);
      used = block->native(&s);
    } else {
      used = interpret(*block, u32(allowance));
    }
    m_instructions += used;
    m_in_block = false;
    m_cycles += used;
    if (s.stop_flags) {
      const u32 flags = s.stop_flags;
      s.stop_flags = 0;
      if (flags & stop_end_run) break;
    }
  }
  if (!m_halted && m_cycles >= m_dec_event_cycle) {
    fire_decrementer();
    check_interrupts();
  }
  m_in_run = false;
  release_retired();
  return i64(m_cycles - start);
}

void Core::stop() { m_state.stop_flags |= stop_leave_block | stop_end_run; }

void Core::set_irq(bool level) {
  m_irq_line = level;
  if (!level) {
    m_pending &= ~1u;
    return;
  }
  m_pending |= 1;
  if (m_in_run) m_state.stop_flags |= stop_leave_block;
  else check_interrupts();
}

void Core::set_jit_enabled(bool on) {
  m_jit_enabled = on;
  if (!on || m_backend) return;
  if (!m_jit) {
    m_jit = make_code_generator();
    if (!m_jit) return;
  }
  flush_blocks();
  release_retired();
  m_backend = m_jit.get();
}

void Core::set_code_generator(std::unique_ptr<BlockBackend> generator) {
  flush_blocks();
  release_retired();
  m_backend = nullptr;
  m_jit = std::move(generator);
  if (m_jit_enabled) set_jit_enabled(true);
}

void Core::take_exception(u32 vector, u32 srr0, u32 srr1_bits) {
  CoreState& s = m_state;
  s.srr0 = srr0;
  s.srr1 = srr1_bits | (s.msr & 0xFF73);
  // POW, EE, PR, FP, FE0, SE, BE, FE1, IR, DR, RI and LE clear; ME, IP and
  // ILE stay, and ILE is copied into LE.
  set_msr((s.msr & ~0x4EF33u) | ((s.msr >> 16) & 1));
  s.pc = s.msr & msr_ip ? vector | 0xFFF00000 : vector;
}

bool Core::set_msr(u32 value) {
  m_state.msr = value;
  if (value & (msr_ile | msr_le)) {
    halt("little-endian mode is not supported");
    return false;
  }
  return true;
}

void Core::halt(const std::string& text) {
  if (m_halted) return;
  log::write(log::error, "PowerPC: %s (pc %08x). Halted until reset.", text.c_str(), m_state.pc);
  m_halted = true;
  m_fault = text;
  m_state.stop_flags |= stop_leave_block | stop_end_run;
}

void Core::check_interrupts() {
  if (!(m_state.msr & msr_ee) || m_halted) return;
  if (m_pending & 1) {
    // Level-triggered: the request stays while the line is asserted.
    take_exception(0x500, m_state.pc, 0);
  } else if (m_pending & 2) {
    m_pending &= ~2u;
    take_exception(0x900, m_state.pc, 0);
  }
}

void Core::fire_decrementer() {
  m_pending |= 2;
  m_dec_zero_tick += u64(1) << 32;
  m_dec_event_cycle = (m_dec_zero_tick + 1) * m_state.tb_div;
}

void Core::write_dec(u32 value, u32 index) {
  const u64 t = tick(index);
  // Bit 0 of DEC going from 0 to 1 signals the exception at once.
  if ((value & 0x80000000) && i32(read_dec(index)) >= 0) m_pending |= 2;
  m_dec_zero_tick = t + value;
  m_dec_event_cycle = (t + value + 1) * m_state.tb_div;
  // The running block was given an allowance up to the old event: it ends
  // here, so that the next allowance stops at the new one and the
  // exception is taken at its exact instruction.
  if (m_in_run) m_state.stop_flags |= stop_leave_block;
}

void Core::write_tbl(u32 value, u32 index) {
  const u64 now = time_base(index);
  m_state.tb_offset = ((now & 0xFFFFFFFF00000000) | value) - tick(index);
}

void Core::write_tbu(u32 value, u32 index) {
  const u64 now = time_base(index);
  m_state.tb_offset = (u64(value) << 32 | (now & 0xFFFFFFFF)) - tick(index);
}

void Core::state_text(hw::CpuState& out) const {
  const CoreState& s = m_state;
  u32 cr = 0;
  for (u32 k = 0; k < 8; ++k) cr = cr << 4 | s.cr[k];
  const u32 xer =
      u32(s.xer_so) << 31 | u32(s.xer_ov) << 30 | u32(s.xer_ca) << 29 | s.xer_count;
  char text[512];
  int length = std::snprintf(text, sizeof text, "pc=%08x msr=%08x lr=%08x ctr=%08x cr=%08x xer=%08x",
                             s.pc, s.msr, s.gpr[reg_lr], s.gpr[reg_ctr], cr, xer);
  for (u32 n = 0; n < 32; ++n) {
    char item[24];
    const int m = std::snprintf(item, sizeof item, " r%u=%08x", n, s.gpr[n]);
    if (length + m >= int(sizeof text)) break;
    std::memcpy(text + length, item, size_t(m) + 1);
    length += m;
  }
  out.registers.assign(text, size_t(length));
  out.fault = m_fault;
  out.instructions = m_instructions;
  out.halted = false;
  out.faulted = m_halted;
}

}  // namespace vrn::cpu::ppc
