// The compiler's register cache: guest registers in host registers from
// their first use until the block's exits, least recently used ones evicted
// when the pool runs out, modified ones written back at exits and before
// calls, and the volatile ones saved around calls out of compiled code.
#include <bit>
#include <cstring>

#include "cpu/ppc/jit_compiler.h"

namespace vrn::cpu::ppc {

using namespace jit::x64;

namespace {

// Callee-saved registers first, so that calls seldom need saves.
constexpr u8 gpr_pool[] = {12, 13, 5, 6, 7, 1, 2, 8, 9};
constexpr u32 xmm_pool_size = 13;  // xmm0-xmm12
// Lies just outside the pool, so alloc_fpr never hands it out; save_volatile has to treat it
// separately.
constexpr Xmm fprf_xmm = 13;

constexpr u32 fpr_offset(u32 f) { return u32(offsetof(CoreState, fpr)) + 8 * f; }

}  // namespace

// Filling the maps with -1 bytes makes each entry -1, meaning unmapped. Nothing is stored, so
// modified values must be written back beforehand if they matter.
void RegCache::clear() {
  std::memset(guest_host, -1, sizeof guest_host);
  std::memset(host_guest, -1, sizeof host_guest);
  std::memset(fpr_xmm, -1, sizeof fpr_xmm);
  std::memset(xmm_fpr, -1, sizeof xmm_fpr);
  std::memset(gpr_stamp, 0, sizeof gpr_stamp);
  std::memset(xmm_stamp, 0, sizeof xmm_stamp);
  dirty = dirty_op = 0;
  fpr_dirty = fpr_dirty_op = 0;
  locked = xmm_locked = 0;
  stamp = 0;
  fprf_pending = 0;
}

// The slot's place in the state record: the integer words, then the CR
// fields and XER bits as bytes.
static u32 slot_offset(u32 slot) {
  return slot < slot_cr ? 4 * slot : u32(offsetof(CoreState, cr)) + (slot - slot_cr);
}
static_assert(offsetof(CoreState, xer_so) == offsetof(CoreState, cr) + 8 &&
                  offsetof(CoreState, xer_ca) == offsetof(CoreState, cr) + 10,
              "CR fields and XER bits are consecutive bytes");

// CR and XER slots are single bytes in the state record; a 32-bit store would overwrite the
// neighbouring fields.
void Compiler::store_slot(u32 slot, u8 host) {
  if (slot < slot_cr) m_e.mov(state(slot_offset(slot)), d(host));
  else m_e.mov(state(slot_offset(slot)), b(host));
}

// Returns the host register for a slot, taking a free pool register or evicting the least recently
// used unlocked one on a miss. The register stays locked for the rest of the operation. load
// matters only on a miss, since a cached value is already current.
Compiler::Reg Compiler::alloc_gpr(u32 slot, bool load, bool dirty) {
  RegCache& c = m_cache;
  i32 host = c.guest_host[slot];
  if (host < 0) {
    for (u8 r : gpr_pool) {
      if (c.host_guest[r] < 0 && !(c.locked & (1u << r))) {
        host = r;
        break;
      }
    }
    if (host < 0) {
      u32 best = 0;
      for (u8 r : gpr_pool) {
        if (c.locked & (1u << r)) continue;
        // The first unlocked register is taken whatever its stamp, then replaced by one with a
        // smaller stamp, that is, an older use.
        if (host < 0 || c.gpr_stamp[r] < best) {
          host = r;
          best = c.gpr_stamp[r];
        }
      }
      if (host < 0) {
        // Every pool register is in use by this one operation.
        m_e.set_error();
        return d(12);
      }
      evict_gpr(u8(host));
    }
    c.guest_host[slot] = i8(host);
    c.host_guest[host] = i8(slot);
    if (load) {
      if (slot < slot_cr) m_e.mov(d(u32(host)), state(slot_offset(slot)));
      else m_e.movzx(d(u32(host)), state(slot_offset(slot), 1));
    }
  }
  c.locked |= 1u << host;
  c.gpr_stamp[host] = ++c.stamp;
  // The mark goes to dirty_op, not dirty, until end_op. write_back looks only at dirty, so a slow
  // path in mid-instruction does not store a destination that has no result yet.
  if (dirty) c.dirty_op |= u64(1) << slot;
  return d(u32(host));
}

// The same scheme as alloc_gpr for floating-point registers, with stamps from the same counter.
// When every pool register is locked it flags an error and returns register 0 merely as a valid
// number.
Compiler::Xmm Compiler::alloc_fpr(u32 fpr, bool load, bool dirty) {
  RegCache& c = m_cache;
  i32 xmm = c.fpr_xmm[fpr];
  if (xmm < 0) {
    for (u32 x = 0; x < xmm_pool_size; ++x) {
      if (c.xmm_fpr[x] < 0 && !(c.xmm_locked & (1u << x))) {
        xmm = i32(x);
        break;
      }
    }
    if (xmm < 0) {
      u32 best = 0;
      for (u32 x = 0; x < xmm_pool_size; ++x) {
        if (c.xmm_locked & (1u << x)) continue;
        if (xmm < 0 || c.xmm_stamp[x] < best) {
          xmm = i32(x);
          best = c.xmm_stamp[x];
        }
      }
      if (xmm < 0) {
        m_e.set_error();
        return 0;
      }
      evict_fpr(Xmm(xmm));
    }
    c.fpr_xmm[fpr] = i8(xmm);
    c.xmm_fpr[xmm] = i8(fpr);
    if (load) m_e.sse(Sse::pf2, 0x10, Xmm(xmm), state(fpr_offset(fpr)));  // movsd
  }
  c.xmm_locked |= 1u << xmm;
  c.xmm_stamp[xmm] = ++c.stamp;
  if (dirty) c.fpr_dirty_op |= 1u << fpr;
  return Xmm(xmm);
}

// A scratch word evicted in the middle of its instruction keeps its value
// in the state record, to be loaded again at its next use.
void Compiler::evict_gpr(u8 host) {
  // Both dirty sets count, as the current operation may already have written the register. Locks
  // are neither checked nor changed here; callers see to that.
  RegCache& c = m_cache;
  const i32 slot = c.host_guest[host];
  if (slot < 0) return;
  const u64 bit = u64(1) << slot;
  if ((c.dirty | c.dirty_op) & bit) store_slot(u32(slot), host);
  c.dirty &= ~bit;
  c.dirty_op &= ~bit;
  c.guest_host[slot] = -1;
  c.host_guest[host] = -1;
}

void Compiler::evict_fpr(Xmm xmm) {
  RegCache& c = m_cache;
  const i32 f = c.xmm_fpr[xmm];
  if (f < 0) return;
  const u32 bit = 1u << f;
  if ((c.fpr_dirty | c.fpr_dirty_op) & bit)
    m_e.sse(Sse::pf2, 0x11, xmm, state(fpr_offset(u32(f))));  // movsd
  c.fpr_dirty &= ~bit;
  c.fpr_dirty_op &= ~bit;
  c.fpr_xmm[f] = -1;
  c.xmm_fpr[xmm] = -1;
}

// Frees a particular host register and locks it until the operation ends. It evicts even a locked
// register, so it must run before operands are allocated, or one of them could lose its register
// while still in use.
void Compiler::reserve_gpr(u8 host) {
  evict_gpr(host);
  m_cache.locked |= 1u << host;
}

// A slot's cached copy is stale (a helper wrote the state record): forget
// it without writing it back.
void Compiler::drop_gpr(u32 slot) {
  RegCache& c = m_cache;
  const i32 host = c.guest_host[slot];
  if (host < 0) return;
  const u64 bit = u64(1) << slot;
  c.dirty &= ~bit;
  c.dirty_op &= ~bit;
  c.guest_host[slot] = -1;
  c.host_guest[host] = -1;
}

// Emits the stores but leaves the dirty marks alone. An out-of-line path can thus store from its
// snapshot while the main path, which did not run these stores, still counts the values as
// modified.
void Compiler::write_back(const RegCache& cache, bool temporaries) {
  for (u32 slot = 0; slot < slot_count; ++slot) {
    if ((cache.dirty >> slot & 1) && cache.guest_host[slot] >= 0 &&
        (temporaries || !is_temporary(slot)))
      store_slot(slot, u8(cache.guest_host[slot]));
  }
  for (u32 f = 0; f < 32; ++f) {
    if ((cache.fpr_dirty >> f & 1) && cache.fpr_xmm[f] >= 0)
      m_e.sse(Sse::pf2, 0x11, Xmm(cache.fpr_xmm[f]), state(fpr_offset(f)));
  }
}

// Writes back on the main path, so the marks can be cleared and the registers stay cached as clean
// copies. Slots 35 to 39 keep their marks, so a later eviction can still store them.
void Compiler::flush_for_call() {
  write_back(m_cache);
  u64 temporaries = 0;
  for (u32 slot = 35; slot < 40; ++slot) temporaries |= u64(1) << slot;
  m_cache.dirty &= temporaries;
  m_cache.fpr_dirty = 0;
}

// Saves the registers that hold live values and that the ABI lets a callee change. Excluded ones
// are typically the destination of a load, which the caller fills after the call; restoring it
// would be wasted.
Compiler::Saved Compiler::save_volatile(u32 excluded_gprs, u32 excluded_xmms) {
  const RegCache& c = m_cache;
  const HostAbi& abi = m_jit.abi();
  Saved saved{0, 0, 0, 0};
  for (u8 r : gpr_pool) {
    if (c.host_guest[r] >= 0 && !(abi.callee_saved >> r & 1) && !(excluded_gprs >> r & 1))
      saved.gpr_mask |= 1u << r;
  }
  for (u32 x = 0; x < xmm_pool_size; ++x) {
    if (c.xmm_fpr[x] >= 0 && !(abi.callee_saved_xmm >> x & 1) && !(excluded_xmms >> x & 1))
      saved.xmm_mask |= 1u << x;
  }
  // The pending FPRF value is not tracked in xmm_fpr, so it needs its own test.
  if (c.fprf_pending && !(abi.callee_saved_xmm >> fprf_xmm & 1) &&
      !(excluded_xmms >> fprf_xmm & 1))
    saved.xmm_mask |= 1u << fprf_xmm;
  const u32 pushes = u32(std::popcount(saved.gpr_mask));
  const u32 xmms = u32(std::popcount(saved.xmm_mask));
  // An odd number of pushes gets 8 bytes of padding to keep the stack's 16-byte alignment. With 3
  // pushes, one xmm and a shadow of 32, adjust is 56 and depth is 80.
  saved.adjust = 16 * xmms + abi.shadow + (pushes % 2 ? 8 : 0);
  saved.depth = 8 * pushes + saved.adjust;
  for (u32 r = 0; r < 16; ++r) {
    if (saved.gpr_mask >> r & 1) m_e.push(q(r));
  }
  if (saved.adjust) m_e.alu(Alu::sub, rsp, i32(saved.adjust));
  u32 i = 0;
  // Runs past the pool because fprf_xmm may be in the mask. i advances only for saved registers,
  // so they are packed above the shadow space.
  for (u32 x = 0; x < 16; ++x) {
    if (saved.xmm_mask >> x & 1)
      m_e.sse(Sse::pf3, 0x7F, Xmm(x), mem(rsp, i32(abi.shadow + 16 * i++)));  // movdqu
  }
  return saved;
}

// Mirrors save_volatile: the same xmm order, then the stack adjustment, then pops in descending
// order against the ascending pushes. The add changes the host flags, so conditions must be tested
// afterwards.
void Compiler::restore_volatile(const Saved& saved) {
  const HostAbi& abi = m_jit.abi();
  u32 i = 0;
  for (u32 x = 0; x < 16; ++x) {
    if (saved.xmm_mask >> x & 1)
      m_e.sse(Sse::pf3, 0x6F, Xmm(x), mem(rsp, i32(abi.shadow + 16 * i++)));  // movdqu
  }
  if (saved.adjust) m_e.alu(Alu::add, rsp, i32(saved.adjust));
  for (u32 r = 16; r-- > 0;) {
    if (saved.gpr_mask >> r & 1) m_e.pop(q(r));
  }
}

void Compiler::finish_fprf() {
  if (!m_cache.fprf_pending) return;
  m_e.call_abs(m_jit.fprf_stub(), r11);
  m_cache.fprf_pending = 0;
}

// Starts an operation with no locks and no pending marks. A break label of -1 means that none has
// been set.
void Compiler::begin_op() {
  m_cache.locked = m_cache.xmm_locked = 0;
  m_cache.dirty_op = 0;
  m_cache.fpr_dirty_op = 0;
  m_break_label = -1;
}

// The operation's results now exist, so its marks join the lasting dirty sets and later
// write-backs include them.
void Compiler::end_op() {
  m_cache.dirty |= m_cache.dirty_op;
  m_cache.fpr_dirty |= m_cache.fpr_dirty_op;
  m_cache.dirty_op = 0;
  m_cache.fpr_dirty_op = 0;
  m_cache.locked = m_cache.xmm_locked = 0;
}

void Compiler::emit_mov(Reg dst, Reg src) {
  if (number(dst) != number(src) || width(dst) != width(src)) m_e.mov(dst, src);
}

// Emits dst = a op b for a two-operand host instruction without losing a source that shares dst's
// register. Only moves surround the operation, so callers can feed a carry in and read the flags
// afterwards.
void Compiler::emit_alu3(u8 op, Reg dst, Reg a, Reg b, bool commutative) {
  if (number(dst) == number(a)) {
    m_e.alu(op, dst, b);
  } else if (number(dst) == number(b)) {
    if (commutative) {
      m_e.alu(op, dst, a);
    } else {
      // dst is b here, so copying a into it would destroy b. The result is formed in r10d, which
      // callers must therefore not pass as an operand.
      m_e.mov(r10d, a);
      m_e.alu(op, r10d, b);
      m_e.mov(dst, r10d);
    }
  } else {
    m_e.mov(dst, a);
    m_e.alu(op, dst, b);
  }
}

void Compiler::emit_setcc(u8 cc, Reg dst) {
  // setcc writes only the low byte; the movzx clears the rest so the slot holds exactly 0 or 1.
  m_e.setcc(cc, as8(dst));
  m_e.movzx(as32(dst), as8(dst));
}

}  // namespace vrn::cpu::ppc
