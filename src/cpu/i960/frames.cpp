// Call frames and the on-chip local-register cache. The processor keeps the
// locals of the last four callers on chip; deeper callers are spilled to
// their frames in memory, so calls and returns within four levels cost no
// memory traffic.
#include "cpu/i960/core.h"

namespace vrn::cpu::i960 {

void Core::push_frame(u32 target, u32 return_type, u32 stack_pointer) {
  if (m_call_hook.fn && target == m_call_hook.target)
    m_call_hook.fn(m_call_hook.user, target, return_type, stack_pointer);
  m_remaining -= 9;
  m_r[reg_rip] = m_ip;
  const u32 frame = m_r[reg_fp] & ~63u;
  if (m_depth >= 4) {
    for (u32 i = 0; i < 16; ++i) m_bus->write32(frame + 4 * i, m_r[i]);
  } else {
    for (u32 i = 0; i < 16; ++i) m_local_cache[m_depth][i] = m_r[i];
    m_cache_frame[m_depth] = frame;
  }
  if (m_depth < 0x7FFFFFFF) ++m_depth;
  m_r[reg_pfp] = (m_r[reg_fp] & ~7u) | (return_type & 7);
  m_ip = target;
  if (return_type == 7) m_r[reg_sp] = stack_pointer;
  m_r[reg_fp] = (m_r[reg_sp] + 63) & ~63u;
  m_r[reg_sp] = m_r[reg_fp] + 64;
}

void Core::pop_frame() {
  m_r[reg_fp] = m_r[reg_pfp] & ~63u;
  --m_depth;
  if (m_depth >= 0 && m_depth <= 3) {
    for (u32 i = 0; i < 16; ++i) m_r[i] = m_local_cache[m_depth][i];
  } else {
    const u32 frame = m_r[reg_fp];
    for (u32 i = 0; i < 16; ++i) m_r[i] = m_bus->read32(frame + 4 * i);
    if (m_depth < 0) m_depth = 0;
  }
  m_ip = m_r[reg_rip];
}

void Core::flush_local_cache() {
  const i32 sets = m_depth < 4 ? m_depth : 4;
  for (i32 s = 0; s < sets; ++s) {
    for (u32 i = 0; i < 16; ++i) m_bus->write32(m_cache_frame[s] + 4 * i, m_local_cache[s][i]);
  }
  m_depth = 0;
}

}  // namespace vrn::cpu::i960
