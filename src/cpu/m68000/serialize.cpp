// Saved state: the context record (registers and run state, little-endian,
// a fixed 84 bytes), then the asserted interrupt levels and the cycle total.
#include <vector>

#include "cpu/m68000/ops.h"
#include "state/archive.h"

namespace vrn::cpu::m68000 {

namespace {

void put32(u8* p, u32 v) {
  p[0] = u8(v);
  p[1] = u8(v >> 8);
  p[2] = u8(v >> 16);
  p[3] = u8(v >> 24);
}
u32 get32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }

// Bits of SR that the chip always reads as zero.
constexpr u16 sr_unused_bits = 0x58E0;

}  // namespace

// Layout: D0-D7 at 0, A0-A7 at 32, the other stack pointer at 64, PC at 68,
// IR at 72, SR at 76, then stopped, halted, trace pending, presented level,
// level-7 edge pending and one zero byte.
void Core::write_context(u8* out) const {
  for (int i = 0; i < 8; ++i) put32(out + 4 * i, m_d[i]);
  for (int i = 0; i < 8; ++i) put32(out + 32 + 4 * i, m_a[i]);
  put32(out + 64, m_other_sp);
  put32(out + 68, m_pc);
  put32(out + 72, m_ir);
  u16 s = sr();
  out[76] = u8(s);
  out[77] = u8(s >> 8);
  out[78] = m_stopped;
  out[79] = m_halted;
  out[80] = m_trace_pending;
  out[81] = m_level;
  out[82] = m_nmi_pending;
  out[83] = 0;
}

bool Core::read_context(const u8* in) {
  u16 s = u16(in[76] | in[77] << 8);
  if (s & sr_unused_bits) return false;
  for (int i = 78; i <= 80; ++i)
    if (in[i] > 1) return false;
  if (in[81] > 7 || in[82] > 1 || in[83] != 0) return false;
  // The PC is even, except in a chip halted by a fault on an odd one.
  if ((get32(in + 68) & 1) && !in[79]) return false;
  for (int i = 0; i < 8; ++i) m_d[i] = get32(in + 4 * i);
  for (int i = 0; i < 8; ++i) m_a[i] = get32(in + 32 + 4 * i);
  m_other_sp = get32(in + 64);
  m_pc = get32(in + 68);
  m_ir = get32(in + 72) & 0xFFFF;
  // The stack pointers are already in place for the saved S bit.
  m_s = (s & 0x2000) != 0;
  set_sr(s);
  m_stopped = in[78] != 0;
  m_halted = in[79] != 0;
  m_trace_pending = in[80] != 0;
  m_level = in[81];
  m_nmi_pending = in[82] != 0;
  return true;
}

void Core::serialize(Archive& ar) {
  std::vector<u8> context(context_bytes);
  if (ar.saving()) write_context(context.data());
  ar.io_byte_vector(context);
  u8 asserted = m_asserted;
  u64 total = m_total_cycles;
  ar.io_u8(asserted);
  ar.io_u64(total);
  if (!ar.loading()) return;
  // A record of another length or with impossible values is refused and
  // leaves the processor as it was.
  if (ar.failed() || context.size() != context_bytes || (asserted & 1)) {
    ar.fail();
    return;
  }
  // read_context checks every field before it changes anything.
  if (!read_context(context.data())) {
    ar.fail();
    return;
  }
  m_asserted = asserted;
  m_total_cycles = total;
}

}  // namespace vrn::cpu::m68000
