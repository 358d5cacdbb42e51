// Guest loads and stores: an inline fast path through the page tables the
// state record exposes (aligned accesses to plain memory; unaligned ones
// inside a page out of line), and an out-of-line slow path through the
// core's memory helpers for everything else: page-crossing accesses, the
// bus, and stores into pages that hold code (which have no fast-write
// entry, so that they are seen and invalidate the code). A helper that
// wants the block left sets the stop flags; the stop check after it
// completes the instruction in a break stub.
#include "cpu/ppc/jit_compiler.h"

namespace vrn::cpu::ppc {

using namespace jit::x64;

namespace {

constexpr u32 off_read_pages = offsetof(CoreState, read_pages);
constexpr u32 off_write_pages = offsetof(CoreState, write_pages);
constexpr u32 off_stop = offsetof(CoreState, stop_flags);

constexpr u32 kind_size[10] = {1, 2, 2, 4, 2, 4, 4, 8, 4, 4};

bool is_float(Compiler::MemKind kind) {
  return kind == Compiler::MemKind::single || kind == Compiler::MemKind::double_ ||
         kind == Compiler::MemKind::double_to_single || kind == Compiler::MemKind::fpr_low_word;
}

const void* read_helper(u32 size) {
  switch (size) {
    case 1: return reinterpret_cast<const void*>(&ppc_read8);
    case 2: return reinterpret_cast<const void*>(&ppc_read16);
    case 4: return reinterpret_cast<const void*>(&ppc_read32);
  }
  return reinterpret_cast<const void*>(&ppc_read64);
}

const void* write_helper(u32 size) {
  switch (size) {
    case 1: return reinterpret_cast<const void*>(&ppc_write8);
    case 2: return reinterpret_cast<const void*>(&ppc_write16);
    case 4: return reinterpret_cast<const void*>(&ppc_write32);
  }
  return reinterpret_cast<const void*>(&ppc_write64);
}

}  // namespace

void Compiler::emit_ea(const IrInst& op) {
  const i32 imm = i32(op.imm);
  const bool has_b = op.b != reg_zero, has_c = op.c != reg_zero;
  const Reg b = has_b ? alloc_gpr(op.b, true, false) : Reg(0);
  const Reg c = has_c ? alloc_gpr(op.c, true, false) : Reg(0);
  if (!has_b && !has_c) {
    m_e.mov(eax, u64(op.imm));
  } else if (!has_c || !has_b) {
    const Reg base = has_b ? b : c;
    if (imm == 0) m_e.mov(eax, base);
    else m_e.lea(eax, mem(as64(base), imm));
  } else {
    m_e.lea(eax, mem(as64(b), as64(c), 1, imm));
  }
}

// The fast-path test: the host page of the access into r11, the slow path
// for a page without an entry. A naturally aligned access (the common case)
// goes on inline with its offset in eax. Any other goes to an out-of-line
// test: inside the page it is done there, with its offset in r10, as the
// interpreter's fast path does it (the host reads and writes unaligned
// values as they stand); across into the next page it takes the slow path.
// eax keeps the address on every way to the slow path.
Compiler::Label Compiler::emit_page_check(u32 size, u32 table, Label cont,
                                          const std::function<void(Reg)>& access) {
  Emitter& e = m_e;
  const Label slow = e.new_label();
  e.mov(r10d, eax);
  e.shift(Shift::shr, r10d, 12);
  e.mov(r11, state(table));
  e.mov(r11, mem(r11, r10, 8));
  e.test(r11, r11);
  e.jcc(Cc::e, slow);
  if (size > 1) {
    const Label misaligned = e.new_label();
    e.test(al, size - 1);
    e.jcc(Cc::ne, misaligned);
    const RegCache snapshot = m_cache;
    defer([this, snapshot, misaligned, slow, cont, size, access] {
      Emitter& e = m_e;
      m_cache = snapshot;
      e.bind(misaligned);
      e.mov(r10d, eax);
      e.alu(Alu::and_, r10d, 4095);
      e.alu(Alu::cmp, r10d, i32(4096 - size));
      e.jcc(Cc::a, slow);
      access(r10);
      e.jmp(cont);
    });
  }
  e.alu(Alu::and_, eax, 4095);
  access(rax);
  return slow;
}

void Compiler::emit_load(unsigned index, const IrInst& op, MemKind kind, bool in_stub) {
  Emitter& e = m_e;
  const u32 size = kind_size[u32(kind)];
  const bool fp = is_float(kind);
  emit_ea(op);
  const Reg a = fp ? Reg(0) : alloc_gpr(op.a, false, true);
  const Xmm x = fp ? alloc_fpr(op.a, false, true) : Xmm(0);
  const RegCache snapshot = m_cache;
  const Label cont = e.new_label();
  const bool movbe = m_jit.features().movbe;
  // The load from r11 + offset.
  auto access = [this, kind, size, a, x, movbe](Reg offset) {
    Emitter& e = m_e;
    const Mem at = mem(r11, offset, 1, 0, u8(size));
    switch (kind) {
      case MemKind::byte: e.movzx(a, at); break;
      case MemKind::halfword:
      case MemKind::halfword_signed:
        e.movzx(a, at);
        e.shift(Shift::rol, as16(a), 8);
        if (kind == MemKind::halfword_signed) e.movsx(a, as16(a));
        break;
      case MemKind::word:
        if (movbe) {
          e.movbe(a, at);
        } else {
          e.mov(a, at);
          e.bswap(a);
        }
        break;
      case MemKind::halfword_reversed: e.movzx(a, at); break;
      case MemKind::word_reversed: e.mov(a, at); break;
      case MemKind::single:
        if (movbe) {
          e.movbe(r10d, at);
        } else {
          e.mov(r10d, at);
          e.bswap(r10d);
        }
        lfs_convert(x);
        break;
      default:  // double
        if (movbe) {
          e.movbe(r10, at);
        } else {
          e.mov(r10, at);
          e.bswap(r10);
        }
        e.sse_gpr(Sse::p66, 0x6E, x, r10, true);  // movq
        break;
    }
  };
  const Label slow = emit_page_check(size, off_read_pages, cont, access);
  e.bind(cont);
  // The stop check is the slow path's: the fast path never asks to stop.
  const i64 stop = in_stub ? -1 : i64(e.new_label());
  if (!in_stub) m_break_label = stop;
  const u32 k = m_block.inst_of_op[index];
  defer([this, snapshot, slow, cont, stop, kind, size, a, x, fp, k, in_stub] {
    Emitter& e = m_e;
    m_cache = snapshot;
    e.bind(slow);
    // The state record is current should the access end the block.
    write_back(m_cache);
    finish_fprf();
    const Saved saved = fp ? save_volatile(0, 1u << x) : save_volatile(1u << number(a), 0);
    set_block_cycles(k);
    e.mov(arg32(1), eax);
    e.mov(arg64(0), rbx);
    call_device_helper(read_helper(size), saved);
    restore_volatile(saved);
    switch (kind) {
      case MemKind::byte: e.movzx(a, al); break;
      case MemKind::halfword: e.movzx(a, ax); break;
      case MemKind::halfword_signed: e.movsx(a, ax); break;
      case MemKind::word: e.mov(a, eax); break;
      case MemKind::halfword_reversed:
        e.shift(Shift::rol, ax, 8);
        e.movzx(a, ax);
        break;
      case MemKind::word_reversed:
        e.bswap(eax);
        e.mov(a, eax);
        break;
      case MemKind::single:
        e.mov(r10d, eax);
        lfs_convert(x);
        break;
      default:
        e.sse_gpr(Sse::p66, 0x6E, x, rax, true);  // movq
        break;
    }
    if (!in_stub) {
      e.alu(Alu::cmp, state(off_stop, 4), 0);
      e.jcc(Cc::ne, Label(stop));
    }
    e.jmp(cont);
  });
}

void Compiler::emit_store(unsigned index, const IrInst& op, MemKind kind, bool in_stub) {
  Emitter& e = m_e;
  const u32 size = kind_size[u32(kind)];
  const bool fp = is_float(kind);
  const bool has_b = op.b != reg_zero, has_c = op.c != reg_zero;
  if (has_b) alloc_gpr(op.b, true, false);
  if (has_c) alloc_gpr(op.c, true, false);
  const Reg a = fp ? Reg(0) : alloc_gpr(op.a, true, false);
  const Xmm x = fp ? alloc_fpr(op.a, true, false) : Xmm(0);
  emit_ea(op);
  const RegCache snapshot = m_cache;
  const Label cont = e.new_label();
  const bool movbe = m_jit.features().movbe;
  // The store to r11 + offset.
  auto access = [this, kind, size, a, x, movbe](Reg offset) {
    Emitter& e = m_e;
    e.alu(Alu::add, r11, offset);
    const Mem at = mem(r11, 0, u8(size));
    switch (kind) {
      case MemKind::byte: e.mov(at, as8(a)); break;
      case MemKind::halfword:
        if (movbe) {
          e.movbe(at, as16(a));
        } else {
          e.mov(r10d, a);
          e.shift(Shift::rol, r10w, 8);
          e.mov(at, r10w);
        }
        break;
      case MemKind::word:
        if (movbe) {
          e.movbe(at, a);
        } else {
          e.mov(r10d, a);
          e.bswap(r10d);
          e.mov(at, r10d);
        }
        break;
      case MemKind::halfword_reversed: e.mov(at, as16(a)); break;
      case MemKind::word_reversed: e.mov(at, a); break;
      case MemKind::double_:
        e.sse_gpr(Sse::p66, 0x7E, x, r10, true);  // movq r10, xmm
        e.bswap(r10);
        e.mov(at, r10);
        break;
      case MemKind::double_to_single:
        stfs_convert(x);
        e.bswap(eax);
        e.mov(at, eax);
        break;
      default:  // the low word of an FPR
        e.sse_gpr(Sse::p66, 0x7E, x, r10d, true);  // movd r10d, xmm
        e.bswap(r10d);
        e.mov(at, r10d);
        break;
    }
  };
  const Label slow = emit_page_check(size, off_write_pages, cont, access);
  e.bind(cont);
  const i64 stop = in_stub ? -1 : i64(e.new_label());
  if (!in_stub) m_break_label = stop;
  const u32 k = m_block.inst_of_op[index];
  defer([this, snapshot, slow, cont, stop, kind, size, a, x, k, in_stub] {
    Emitter& e = m_e;
    m_cache = snapshot;
    e.bind(slow);
    write_back(m_cache);
    finish_fprf();
    const Saved saved = save_volatile(0, 0);
    set_block_cycles(k);
    // The value as the guest stores it, in its numeric order.
    switch (kind) {
      case MemKind::byte: e.movzx(r11d, as8(a)); break;
      case MemKind::halfword: e.movzx(r11d, as16(a)); break;
      case MemKind::halfword_reversed:
        e.mov(r11d, a);
        e.shift(Shift::rol, r11w, 8);
        e.movzx(r11d, r11w);
        break;
      case MemKind::word_reversed:
        e.mov(r11d, a);
        e.bswap(r11d);
        break;
      case MemKind::double_: e.sse_gpr(Sse::p66, 0x7E, x, r11, true); break;
      case MemKind::fpr_low_word: e.sse_gpr(Sse::p66, 0x7E, x, r11d, true); break;
      case MemKind::double_to_single: break;
      default: e.mov(r11d, a); break;
    }
    e.mov(arg32(1), eax);
    if (kind == MemKind::double_to_single) {
      stfs_convert(x);
      e.mov(arg32(2), eax);
    } else {
      e.mov(arg64(2), r11);
    }
    e.mov(arg64(0), rbx);
    call_device_helper(write_helper(size), saved);
    restore_volatile(saved);
    if (!in_stub) {
      e.alu(Alu::cmp, state(off_stop, 4), 0);
      e.jcc(Cc::ne, Label(stop));
    }
    e.jmp(cont);
  });
}

void Compiler::emit_multiple(unsigned index, const IrInst& op, bool load, bool in_stub) {
  Emitter& e = m_e;
  finish_fprf();
  emit_ea(op);
  flush_for_call();
  const Saved saved = save_volatile(0, 0);
  e.mov(arg32(1), eax);
  e.mov(arg32(2), u64(op.a));
  e.mov(arg32(3), u64(m_block.inst_of_op[index]));
  e.mov(arg64(0), rbx);
  call_device_helper(load ? reinterpret_cast<const void*>(&ppc_load_multiple)
                          : reinterpret_cast<const void*>(&ppc_store_multiple),
                     saved);
  restore_volatile(saved);
  // The helper wrote the state record.
  if (load) {
    for (u32 r = op.a; r < 32; ++r) drop_gpr(r);
  }
  request_break(in_stub);
}

void ppc_load_multiple(CoreState* state, u32 ea, u32 first, u32 index) noexcept {
  for (u32 r = first; r < 32; ++r) {
    const u32 address = ea + 4 * (r - first);
    const u8* page = state->read_pages[address >> PageMap::page_shift];
    const u32 offset = address & (PageMap::page_size - 1);
    if (page && offset <= PageMap::page_size - 4) {
      state->gpr[r] = load_guest<u32>(page + offset);
    } else {
      state->block_cycles = index;
      state->gpr[r] = state->core->read32(address);
    }
  }
}

void ppc_store_multiple(CoreState* state, u32 ea, u32 first, u32 index) noexcept {
  for (u32 r = first; r < 32; ++r) {
    const u32 address = ea + 4 * (r - first);
    u8* page = state->write_pages[address >> PageMap::page_shift];
    const u32 offset = address & (PageMap::page_size - 1);
    if (page && offset <= PageMap::page_size - 4) {
      store_guest<u32>(page + offset, state->gpr[r]);
    } else {
      state->block_cycles = index;
      state->core->write32(address, state->gpr[r]);
    }
  }
}

}  // namespace vrn::cpu::ppc
