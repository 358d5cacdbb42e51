#pragma once
// A machine-code emitter's output, labels and fixups, independent of the
// instruction set. Bytes past the capacity are counted but not written, so
// an emitter that ran out of room says how much it needed; every failure is
// recorded in a flag and the caller checks the flags before using the code.
#include <vector>

#include "base/types.h"

namespace vrn::cpu::jit {

using Label = u32;
inline constexpr Label no_label = 0xFFFFFFFF;

class EmitterBase {
 public:
  // Output at `out`, which executes at `base_address`.
  EmitterBase(u8* out, u64 base_address, u64 capacity)
      : m_out(out), m_base(base_address), m_capacity(capacity) {}
  virtual ~EmitterBase() = default;
  EmitterBase(const EmitterBase&) = delete;
  EmitterBase& operator=(const EmitterBase&) = delete;

  // Writes the field of a fixup of `kind` at `offset` for a label at
  // `target` (offsets in the output); false for an unknown kind or a value
  // out of range.
  virtual bool apply_fixup(u64 offset, u32 kind, u64 target) = 0;

  Label new_label();
  // Binds the label here and resolves its pending fixups.
  void bind(Label label);
  void add_fixup(u64 offset, Label label, u32 kind);

  bool bound(Label label) const { return label < m_labels.size() && m_labels[label] != unbound; }
  // The label's offset in the output, all ones while unbound.
  u64 label_offset(Label label) const {
    return label < m_labels.size() ? m_labels[label] : unbound;
  }
  u64 size() const { return m_length; }
  u64 base_address() const { return m_base; }
  u64 capacity() const { return m_capacity; }
  const u8* data() const { return m_out; }
  bool overflow() const { return m_overflow; }
  bool error() const { return m_error; }
  bool unresolved() const { return !m_fixups.empty(); }
  void set_error() { m_error = true; }
  // Fit to execute: no overflow, no error, every fixup resolved.
  bool good() const { return !m_overflow && !m_error && m_fixups.empty(); }

  void put8(u8 v);
  void put16(u16 v);
  void put32(u32 v);
  void put64(u64 v);
  // Writes into bytes already emitted, where they lie inside the capacity.
  void patch32(u64 offset, u32 v);
  void patch8(u64 offset, u8 v);

 protected:
  static constexpr u64 unbound = ~u64(0);

  struct Fixup {
    u64 offset;
    u32 label;
    u32 kind;
  };

  u8* m_out;
  u64 m_base;
  u64 m_capacity;
  u64 m_length = 0;
  bool m_overflow = false;
  bool m_error = false;
  std::vector<u64> m_labels;
  std::vector<Fixup> m_fixups;
};

}  // namespace vrn::cpu::jit
