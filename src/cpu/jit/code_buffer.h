#pragma once
// Executable memory for generated code: one region placed within reach of
// the program's own code, so that generated code calls the program's
// functions with 5-byte relative calls, and handed out by bump allocation.
//
// No page is ever writable and executable at once. The region is one
// memory file mapped twice, read-execute where the code runs and
// read-write where it is written (write_delta apart); where that is
// impossible, one mapping is switched between read-write and read-execute
// around each writable scope.
#include "base/types.h"

namespace vrn::cpu::jit {

class CodeBuffer {
 public:
  enum Mode : u8 { none = 0, map_jit = 1, dual_mapped = 2, toggled = 3, rwx = 4 };
  static constexpr u64 default_size = u64(64) << 20;
  // Room for the stubs and the largest block, so that a full buffer
  // always empties into a usable one.
  static constexpr u64 minimum_size = u64(64) << 10;
  // Both ends of the region lie less than this from the program's code.
  static constexpr u64 reach = 0x7000000;

  CodeBuffer() = default;
  ~CodeBuffer() { release(); }
  CodeBuffer(const CodeBuffer&) = delete;
  CodeBuffer& operator=(const CodeBuffer&) = delete;

  // Obtains the region (the size and the protection scheme from the
  // switches); false, and logged, when there is none.
  bool reserve();
  void release();
  // Takes n bytes at `used` rounded up to 16 and returns their execution
  // address, the instruction cache flushed over them; null when they do
  // not fit.
  u8* commit(u64 n);
  void flush(const void* exec_address, u64 n);
  // A writable scope; nests. Only the toggled mode changes protections.
  void unlock();
  void relock();

  u8* exec_base() const { return m_exec_base; }
  u8* write_base() const { return m_write_base; }
  i64 write_delta() const { return m_write_delta; }
  u64 size() const { return m_size; }
  u64 used() const { return m_used; }
  u64 reset_point() const { return m_reset_point; }
  Mode mode() const { return Mode(m_mode); }
  i32 unlock_depth() const { return m_unlock_depth; }
  // The next free position, where the next commit starts.
  u64 free_position() const { return (m_used + 15) & ~u64(15); }
  // Where code at an execution address is written.
  u8* writable(const void* exec_address) const {
    return const_cast<u8*>(static_cast<const u8*>(exec_address)) + m_write_delta;
  }
  bool contains(const void* exec_address) const {
    const u8* p = static_cast<const u8*>(exec_address);
    return p >= m_exec_base && p < m_exec_base + m_size;
  }
  void set_reset_point() { m_reset_point = m_used; }
  // Back to the reset point; the region stays.
  void rewind() { m_used = m_reset_point; }

  static const char* mode_name(Mode mode);
  // The function whose address anchors the placement.
  static u64 anchor_address();

 private:
  bool protect(int protection);

  u8* m_exec_base = nullptr;
  u8* m_write_base = nullptr;
  i64 m_write_delta = 0;
  u64 m_size = 0;
  u64 m_used = 0;
  u64 m_reset_point = 0;
  u8 m_mode = none;
  i32 m_unlock_depth = 0;
};

// unlock() for the lifetime of the object.
class WritableScope {
 public:
  explicit WritableScope(CodeBuffer& buffer) : m_buffer(buffer) { m_buffer.unlock(); }
  ~WritableScope() { m_buffer.relock(); }
  WritableScope(const WritableScope&) = delete;
  WritableScope& operator=(const WritableScope&) = delete;

 private:
  CodeBuffer& m_buffer;
};

}  // namespace vrn::cpu::jit
