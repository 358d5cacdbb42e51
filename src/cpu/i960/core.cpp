// Construction, reset and the run loop.
#include "cpu/i960/core.h"

#include <cstdarg>
#include <cstdio>

#include "app/log.h"

namespace vrn::cpu::i960 {

Core::Core(Bus& bus) : m_bus(&bus), m_ops(op_table()) {
  for (u32 i = 0; i < 32; ++i) m_r[32 + i] = i;
}

void Core::reset() {
  // The boot record at address 0 holds the system address table, the PRCB
  // and the first instruction's address.
  m_sat = m_bus->read32(0);
  m_prcb = m_bus->read32(4);
  m_ip = m_bus->read32(12);

  // Priority 31, interrupted state, supervisor mode.
  m_pc = 0x001F2002;
  m_ac = 0;
  // Lines 0-2 in IAC mode, line 3 raises vector 0xFF.
  m_interrupt_map = 0xFF000000;
  m_latch_flag = 0;
  m_latched_vector = 0;
  m_latched_level = 0;
  for (auto& s : m_line_states) s = 0;

  for (u32 i = 0; i < 32; ++i) m_r[i] = 0;
  for (auto& set : m_local_cache)
    for (auto& r : set) r = 0;
  for (auto& a : m_cache_frame) a = 0;
  m_depth = 0;
  for (auto& f : m_fp) f = 0.0;

  // The interrupt stack doubles as the initial frame.
  m_r[reg_fp] = m_bus->read32(m_prcb + 24);
  m_r[reg_sp] = m_r[reg_fp] + 64;
  m_pip = 0;

  m_resume = ResumeState{};
  select_table();
  m_retry = 0;
  m_waiting = 0;
  m_faulted = 0;
  m_fault_text.clear();
  m_instruction_count = 0;

  if (log::level() <= log::info)
    log::write(log::info, "i960 reset: SAT=%08x PRCB=%08x IP=%08x FP=%08x SP=%08x", m_sat, m_prcb,
               m_ip, m_r[reg_fp], m_r[reg_sp]);
}

i32 Core::run(i32 cycles) {
  if (m_faulted || m_waiting) return cycles;
  m_remaining = cycles;
  m_stop = 0;
  m_run_start_count = m_instruction_count;

  try {
    if (!m_resume.in_progress) check_latched_interrupt();
    // The hook is looked at once per run, keeping its test out of the
    // per-instruction path.
    if (m_trace_hook.fn) {
      run_loop<true>();
    } else {
      run_loop<false>();
    }
  } catch (const Fault& fault) {
    m_faulted = 1;
    m_fault_text = fault.what();
    log::write(log::error, "i960: %s", m_fault_text.c_str());
    log::write(log::error, "i960: %s", state_text().c_str());
    m_remaining = 0;
  }
  return i32(i64(cycles) - m_remaining);
}

// IP, the budget and the instruction count live in host registers while
// the loop runs; memory copies would chain every instruction to the one
// before it through the store buffer. They are written back before anything
// that may look at them: a handler that reaches the bus or changes IP, the
// trace hook, the resumed transfer and the loop detector.
template <bool Traced>
void Core::run_loop() {
  u64 count = m_instruction_count;
  u32 ip = m_ip;
  i32 remaining = m_remaining;
  bool in_memory = false;  // the members hold the current values
  auto store = [&] {
    m_ip = ip;
    m_remaining = remaining;
    m_instruction_count = count;
    in_memory = true;
  };
  auto reload = [&] {
    ip = m_ip;
    remaining = m_remaining;
    count = m_instruction_count;
    in_memory = false;
  };
  try {
    while (remaining > 0 && !m_waiting && !m_stop) {
      const u32 pip = ip;
      m_pip = pip;
      const u32 word = fetch_word(ip);
      ip += 4;
      if constexpr (Traced) {
        store();
        m_trace_hook.fn(m_trace_hook.user, pip, word);
        reload();
      }
      m_retry = 0;
      // During a resumed transfer every word decodes to the resume.
      const OpEntry& op = decode(word);
      remaining -= op.cycles;
      if (op.register_only) {
        op.fn(*this, word);
        ++count;
        continue;  // IP moved on by one word: no branch to look at
      }
      store();
      op.fn(*this, word);
      reload();
      ++count;
      // A taken backward branch over a short body: maybe a polling loop.
      if (ip < pip && pip - ip <= 32 &&
          (m_loop.accepted || ip != m_loop.start || pip != m_loop.end)) {
        store();
        track_loop();
        reload();
      }
    }
  } catch (...) {
    if (!in_memory) store();
    throw;
  }
  store();
}

void Core::fail(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  throw Fault(text);
}

std::string Core::state_text() const {
  static const char* const condition_names[8] = {"no", "g", "e", "ge", "l", "ne", "le", "o"};
  char text[512];
  std::snprintf(text, sizeof text,
                "IP=%08x PIP=%08x PC=%08x AC=%08x (%s) PFP=%08x SP=%08x RIP=%08x FP=%08x "
                "g0=%08x g1=%08x g2=%08x g3=%08x",
                m_ip, m_pip, m_pc, m_ac, condition_names[m_ac & 7], m_r[reg_pfp], m_r[reg_sp],
                m_r[reg_rip], m_r[reg_fp], m_r[reg_g0], m_r[reg_g0 + 1], m_r[reg_g0 + 2],
                m_r[reg_g0 + 3]);
  return text;
}

}  // namespace vrn::cpu::i960
