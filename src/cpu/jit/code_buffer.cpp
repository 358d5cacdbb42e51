// Executable memory on Linux: a memory file (memfd) mapped read-execute
// near the program and read-write elsewhere, else an anonymous mapping
// whose protection is toggled with mprotect.
#include "cpu/jit/code_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "app/log.h"
#include "cpu/jit/cpu_features.h"

namespace vrn::cpu::jit {

namespace {

constexpr u64 step = u64(16) << 20;

u64 distance(u64 a, u64 b) { return a > b ? a - b : b - a; }

bool near_to(u64 address, u64 size, u64 anchor) {
  return distance(address, anchor) < CodeBuffer::reach &&
         distance(address + size, anchor) < CodeBuffer::reach;
}

// Maps at the placement candidates around the anchor: 16 MiB steps above
// the anchor's 16 MiB boundary, and below it with room for the region.
// `map` returns MAP_FAILED, or the mapping (which may lie elsewhere when the
// kernel does not know MAP_FIXED_NOREPLACE).
void* map_near(u64 size, const std::function<void*(void*)>& map) {
  const u64 anchor_function = CodeBuffer::anchor_address();
  const u64 anchor = anchor_function & ~(step - 1);
  auto attempt = [&](u64 at) -> void* {
    void* p = map(reinterpret_cast<void*>(at));
    if (p == MAP_FAILED) return nullptr;
    if (reinterpret_cast<u64>(p) == at && near_to(at, size, anchor_function)) return p;
    munmap(p, size);
    return nullptr;
  };
  for (u64 i = 1; i <= 5; ++i) {
    if (void* p = attempt(anchor + i * step)) return p;
    if (anchor > size + i * step) {
      if (void* p = attempt(anchor - size - i * step)) return p;
    }
  }
  return nullptr;
}

}  // namespace

u64 CodeBuffer::anchor_address() { return reinterpret_cast<u64>(&CodeBuffer::anchor_address); }

const char* CodeBuffer::mode_name(Mode mode) {
  switch (mode) {
    case none: return "none";
    case map_jit: return "MAP_JIT";
    case dual_mapped: return "dual-mapped";
    case toggled: return "toggled";
    case rwx: return "RWX";
  }
  return "none";
}

bool CodeBuffer::reserve() {
  release();
  const Switches s = switches();
  const u64 page = u64(sysconf(_SC_PAGESIZE));
  u64 size = s.buffer_bytes ? std::max(s.buffer_bytes, minimum_size) : default_size;
  size = (size + page - 1) / page * page;

  if (!s.force_toggled) {
    const int fd = memfd_create("vrn-jit", MFD_CLOEXEC);
    if (fd >= 0 && ftruncate(fd, off_t(size)) == 0) {
      auto exec_map = [&](void* at) {
        return mmap(at, size, PROT_READ | PROT_EXEC,
                    MAP_SHARED | (at ? MAP_FIXED_NOREPLACE : 0), fd, 0);
      };
      void* exec = map_near(size, exec_map);
      if (!exec) {
        exec = exec_map(nullptr);
        if (exec == MAP_FAILED) exec = nullptr;
      }
      if (exec) {
        void* write = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (write != MAP_FAILED) {
          m_exec_base = static_cast<u8*>(exec);
          m_write_base = static_cast<u8*>(write);
          m_mode = dual_mapped;
        } else {
          munmap(exec, size);
        }
      }
    }
    if (fd >= 0) close(fd);
  }
  if (m_mode == none) {
    auto anonymous = [&](void* at) {
      return mmap(at, size, PROT_READ | PROT_WRITE,
                  MAP_PRIVATE | MAP_ANONYMOUS | (at ? MAP_FIXED_NOREPLACE : 0), -1, 0);
    };
    void* p = map_near(size, anonymous);
    if (!p) {
      p = anonymous(nullptr);
      if (p == MAP_FAILED) p = nullptr;
    }
    if (p) {
      m_exec_base = m_write_base = static_cast<u8*>(p);
      m_mode = toggled;
      m_size = size;
      protect(PROT_READ | PROT_EXEC);
    }
  }
  if (m_mode == none) {
    log::write(log::error, "jit: could not reserve %zu bytes of executable memory", size_t(size));
    return false;
  }
  m_size = size;
  m_write_delta = m_write_base - m_exec_base;
  m_used = 0;
  m_reset_point = 0;
  m_unlock_depth = 0;
  if (log::level() <= log::debug) {
    const u64 at = reinterpret_cast<u64>(m_exec_base);
    log::write(log::debug, "jit: %zu MiB code buffer at %p (%s, %s the program's code)",
               size_t(size >> 20), static_cast<void*>(m_exec_base), mode_name(mode()),
               near_to(at, size, anchor_address()) ? "near" : "far from");
  }
  return true;
}

void CodeBuffer::release() {
  if (m_exec_base) {
    munmap(m_exec_base, m_size);
    if (m_write_base != m_exec_base) munmap(m_write_base, m_size);
  }
  m_exec_base = m_write_base = nullptr;
  m_write_delta = 0;
  m_size = m_used = m_reset_point = 0;
  m_mode = none;
  m_unlock_depth = 0;
}

u8* CodeBuffer::commit(u64 n) {
  const u64 start = free_position();
  if (!m_exec_base || start > m_size || n > m_size - start) return nullptr;
  m_used = start + n;
  u8* p = m_exec_base + start;
  flush(p, n);
  return p;
}

void CodeBuffer::flush(const void* exec_address, u64 n) {
  if (n == 0) return;
  char* p = static_cast<char*>(const_cast<void*>(exec_address));
  __builtin___clear_cache(p, p + n);
}

bool CodeBuffer::protect(int protection) {
  if (mprotect(m_exec_base, m_size, protection) == 0) return true;
  log::write(log::error, "jit: mprotect failed (%s)", std::strerror(errno));
  return false;
}

void CodeBuffer::unlock() {
  if (m_mode != toggled) return;
  if (m_unlock_depth++ == 0) protect(PROT_READ | PROT_WRITE);
}

void CodeBuffer::relock() {
  if (m_mode != toggled || m_unlock_depth == 0) return;
  if (--m_unlock_depth == 0) protect(PROT_READ | PROT_EXEC);
}

}  // namespace vrn::cpu::jit
