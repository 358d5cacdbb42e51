#include "cpu/jit/emitter.h"

namespace vrn::cpu::jit {

Label EmitterBase::new_label() {
  m_labels.push_back(unbound);
  return Label(m_labels.size() - 1);
}

void EmitterBase::bind(Label label) {
  if (label >= m_labels.size() || m_labels[label] != unbound) {
    m_error = true;
    return;
  }
  m_labels[label] = m_length;
  size_t kept = 0;
  for (size_t i = 0; i < m_fixups.size(); ++i) {
    const Fixup f = m_fixups[i];
    if (f.label == label) {
      if (!apply_fixup(f.offset, f.kind, m_length)) m_error = true;
    } else {
      m_fixups[kept++] = f;
    }
  }
  m_fixups.resize(kept);
}

void EmitterBase::add_fixup(u64 offset, Label label, u32 kind) {
  if (label >= m_labels.size()) {
    m_error = true;
    return;
  }
  m_fixups.push_back({offset, label, kind});
}

void EmitterBase::put8(u8 v) {
  if (m_length < m_capacity) m_out[m_length] = v;
  else m_overflow = true;
  ++m_length;
}

void EmitterBase::put16(u16 v) {
  put8(u8(v));
  put8(u8(v >> 8));
}

void EmitterBase::put32(u32 v) {
  put16(u16(v));
  put16(u16(v >> 16));
}

void EmitterBase::put64(u64 v) {
  put32(u32(v));
  put32(u32(v >> 32));
}

void EmitterBase::patch8(u64 offset, u8 v) {
  if (offset < m_capacity) m_out[offset] = v;
}

void EmitterBase::patch32(u64 offset, u32 v) {
  for (u32 i = 0; i < 4; ++i) patch8(offset + i, u8(v >> (8 * i)));
}

}  // namespace vrn::cpu::jit
