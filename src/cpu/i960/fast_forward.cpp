// Polling-loop fast-forward. Nothing else runs while the i960 has its slice,
// so a short loop that only polls side-effect-free memory does the same work
// on every pass until the slice ends. Once such a loop is recognised and one
// pass has been timed, the passes the budget still allows are accounted in
// one step: counters advance, cycles and the instruction count are charged,
// exactly as if the passes had run.
#include <cstdint>

#include "cpu/i960/core.h"

namespace vrn::cpu::i960 {

void Core::track_loop() {
  LoopAnalysis& loop = m_loop;
  if (m_ip != loop.start || m_pip != loop.end) {
    const u32 start = m_ip, end = m_pip;
    auto analyse = [&] {
      loop = LoopAnalysis{};
      loop.start = start;
      loop.end = end;
      loop.accepted = analyse_loop(start, end) ? 1 : 0;
    };
    // Loops in the program ROM keep their analysis: a rejected loop there
    // is looked at only once.
    if (m_windows[0].holds(start) && m_windows[0].holds(end)) {
      LoopAnalysis& entry = m_loop_cache[((start ^ end) >> 2) & 63];
      if (entry.start == start && entry.end == end) {
        loop = entry;
      } else {
        analyse();
        entry = loop;
      }
    } else {
      analyse();
    }
    if (m_trace_hook.fn || !m_fast_forward) loop.accepted = 0;
    loop.cost = 0;
    loop.last_remaining = m_remaining;
    loop.last_count = m_instruction_count;
    for (u32 i = 0; i < loop.tracked_count; ++i)
      loop.last_values[i] = i32(m_r[loop.tracked_registers[i]]);
    return;
  }
  skip_or_learn();
}

void Core::forget_loop_analyses() {
  for (LoopAnalysis& entry : m_loop_cache) entry = LoopAnalysis{};
  m_loop = LoopAnalysis{};
}

void Core::skip_or_learn() {
  LoopAnalysis& loop = m_loop;
  bool matches = m_instruction_count - loop.last_count == loop.instructions_per_pass;
  for (u32 i = 0; i < loop.tracked_count && matches; ++i)
    matches = m_r[loop.tracked_registers[i]] == u32(loop.last_values[i]) + u32(loop.deltas[i]);

  bool may_skip = matches;
  if (matches && loop.last_count >= m_run_start_count) {
    // The previous pass ran in this slice, so the pass just finished is
    // a fair measure of its cost, wait cycles included.
    const i64 d = i64(loop.last_remaining) - m_remaining;
    if (d <= 0 || d > INT32_MAX || (loop.cost != 0 && loop.cost != d)) {
      loop.cost = d > 0 && d <= INT32_MAX ? i32(d) : 0;
      may_skip = false;
    } else {
      loop.cost = i32(d);
    }
  }
  if (may_skip && loop.cost > 0 &&
      m_instruction_count - m_run_start_count >= loop.instructions_per_pass) {
    // Leave at least one cycle so the loop runs on normally to the end of
    // the budget or out of the loop.
    const i32 passes = (m_remaining - 1) / loop.cost;
    if (passes > 0) {
      for (u32 i = 0; i < loop.tracked_count; ++i)
        m_r[loop.tracked_registers[i]] += u32(passes) * u32(loop.deltas[i]);
      m_remaining -= passes * loop.cost;
      m_instruction_count += u64(passes) * loop.instructions_per_pass;
    }
  }
  loop.last_remaining = m_remaining;
  loop.last_count = m_instruction_count;
  for (u32 i = 0; i < loop.tracked_count; ++i)
    loop.last_values[i] = i32(m_r[loop.tracked_registers[i]]);
}

namespace {

struct Step {
  u32 address;
  u32 read;   // bit n: reads register n
  u32 write;  // bit n: writes register n
  bool increment;
  i32 delta;
  u32 dst;
};

inline u32 bit(u32 reg) { return 1u << (reg & 31); }

// Registers PFP, SP, RIP and FP: a loop that writes them changes the frame.
constexpr u32 frame_registers = (1u << 0) | (1u << 1) | (1u << 2) | (1u << 31);

}  // namespace

bool Core::analyse_loop(u32 start, u32 end) {
  if (start > end) return false;
  Step steps[9];
  u32 count = 0;
  u32 address = start;
  while (address <= end) {
    if (count == 9) return false;
    const u32 word = fetch_word(address);
    const u32 opcode = word >> 24;
    const u32 sub = (word >> 7) & 15;
    const u32 s1 = word & 31, s2 = (word >> 14) & 31, dst = (word >> 19) & 31;
    const bool lit1 = word & 0x800, lit2 = word & 0x1000, m3 = word & 0x2000;
    const bool at_end = address == end;
    Step step{address, 0, 0, false, 0, dst};
    u32 next = address + 4;

    // A branch inside the body may only leave the loop; the closing one
    // must go back to its start.
    auto branch_ok = [&](u32 target) {
      return at_end ? target == start : (target < start || target > end);
    };

    switch (opcode) {
      case 0x80: case 0x88: case 0x90: case 0xC0: case 0xC8: {
        // Loads only from an absolute address of side-effect-free memory.
        if (((word >> 10) & 15) != 12) return false;
        if (!m_bus->is_plain_memory(fetch_word(address + 4))) return false;
        step.write = bit(dst);
        next = address + 8;
        break;
      }
      case 0x58:
        if (sub == 5 || m3) return false;
        step.read = (lit1 ? 0 : bit(s1)) | (lit2 ? 0 : bit(s2));
        step.write = bit(dst);
        break;
      case 0x59:
        if ((sub != 0 && sub != 2 && sub != 8 && sub != 12) || m3) return false;
        step.read = (lit1 ? 0 : bit(s1)) | (lit2 ? 0 : bit(s2));
        step.write = bit(dst);
        if (sub == 0 && lit1 != lit2) {
          // addo with one literal onto its own register.
          if (lit1 && s2 == dst) step = {address, step.read, step.write, true, i32(s1), dst};
          if (lit2 && s1 == dst) step = {address, step.read, step.write, true, i32(s2), dst};
        } else if (sub == 2 && lit1 && !lit2 && s2 == dst) {
          step = {address, step.read, step.write, true, -i32(s1), dst};
        }
        break;
      case 0x5A:
        if (sub > 1) return false;
        step.read = (lit1 ? 0 : bit(s1)) | (lit2 ? 0 : bit(s2));
        break;
      case 0x5C:
        if (sub != 12 || m3) return false;
        step.read = lit1 ? 0 : bit(s1);
        step.write = bit(dst);
        break;
      case 0x08:
        if (!at_end || address + u32(i32(word << 8) >> 8) != start) return false;
        break;
      default:
        if (opcode >= 0x20 && opcode <= 0x27) {
          step.write = bit(dst);
        } else if (opcode >= 0x30 && opcode <= 0x3F) {
          if (!branch_ok((address + u32(i32(word << 19) >> 19)) & ~3u)) return false;
          step.read = ((word & 0x2000) ? 0 : bit(dst)) | bit(s2);
        } else if (opcode >= 0x10 && opcode <= 0x17) {
          if (!branch_ok((address + u32(i32(word << 8) >> 8)) & ~3u)) return false;
        } else {
          return false;
        }
    }
    steps[count++] = step;
    if (next < address) break;  // the walk wrapped around the address space
    address = next;
  }
  if (count == 0 || steps[count - 1].address != end) return false;

  u32 incremented = 0, other = 0;
  for (u32 i = 0; i < count; ++i) (steps[i].increment ? incremented : other) |= steps[i].write;
  if (incremented & other) return false;

  LoopAnalysis& loop = m_loop;
  loop.tracked_count = 0;
  u32 written_before = 0;
  for (u32 i = 0; i < count; ++i) {
    const Step& s = steps[i];
    if (!s.increment && (s.read & incremented)) return false;
    // A value carried from one pass into the next through a register that
    // is not a tracked counter (say, a running sum) would come out wrong
    // after a skip: such a register must be written before it is read.
    if (!s.increment && (s.read & other & ~written_before)) return false;
    if (s.write & frame_registers) return false;
    if (s.increment) {
      if (loop.tracked_count == 4) return false;
      loop.tracked_registers[loop.tracked_count] = u8(s.dst);
      loop.deltas[loop.tracked_count] = s.delta;
      ++loop.tracked_count;
    }
    written_before |= s.write;
  }
  loop.instructions_per_pass = count;
  return true;
}

}  // namespace vrn::cpu::i960
