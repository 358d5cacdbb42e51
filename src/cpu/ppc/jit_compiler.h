#pragma once
// Compiles one decoded block into x86-64 code that runs it on the state
// record and gives exactly the interpreter's results.
//
// Inside compiled code rbx holds the state record, r15 the cycle count at
// the start of the running block, r14d the remaining budget; rax, r10 and
// r11 are scratch. Guest registers live in host registers from their first
// use in a block until its exits (jit_reg_cache.cpp): integer words, CR
// fields and XER bits in r12, r13, rbp, rsi, rdi, rcx, rdx, r8, r9, FPRs in
// xmm0-xmm12; xmm13 holds the value whose FPRF class is pending, xmm14 and
// xmm15 are scratch. Rare paths (slow memory accesses, stop requests,
// special arithmetic cases) are deferred stubs emitted after the block.
#include <functional>
#include <vector>

#include "cpu/jit/x64_emitter.h"
#include "cpu/ppc/ir.h"
#include "cpu/ppc/jit_x64.h"

namespace vrn::cpu::ppc {

// Guest slots of the register cache: 0-39 the integer words (35-39 the
// IR's scratch words, never written back), 40-47 the CR fields, 48-50 SO,
// OV and CA.
inline constexpr u32 slot_cr = 40;
inline constexpr u32 slot_so = 48;
inline constexpr u32 slot_ov = 49;
inline constexpr u32 slot_ca = 50;
inline constexpr u32 slot_count = 51;
constexpr bool is_temporary(u32 slot) { return slot >= 35 && slot < 40; }

struct RegCache {
  i8 guest_host[slot_count];
  i8 host_guest[16];
  i8 fpr_xmm[32];
  i8 xmm_fpr[16];
  u32 gpr_stamp[16];
  u32 xmm_stamp[16];
  u64 dirty;
  u64 dirty_op;  // slots written by the operation being emitted
  u32 fpr_dirty;
  u32 fpr_dirty_op;
  u32 locked;      // host registers the operation uses
  u32 xmm_locked;
  u32 stamp;
  u8 fprf_pending;  // FPSCR FPRF is still to be set from xmm13

  RegCache() { clear(); }
  void clear();
};

class Compiler {
 public:
  struct LinkSite {
    jit::Label jump;    // the patchable 5-byte jump
    jit::Label behind;  // just behind it
    u32 target;
  };
  enum class MemKind : u8 {
    byte,
    halfword,
    halfword_signed,
    word,
    halfword_reversed,
    word_reversed,
    single,            // lfs: single to double
    double_,           // lfd, stfd
    double_to_single,  // stfs
    fpr_low_word,      // stfiwx
  };

  Compiler(const JitX64& jit, const Block& block, jit::x64::Emitter& emitter, bool linking);

  // jit_compiler.cpp
  // Emits the whole block: native entry, link entry, body, budget exit and
  // the deferred stubs. False on any failure.
  bool compile_block();
  const std::vector<LinkSite>& link_sites() const { return m_links; }
  jit::Label link_entry() const { return m_link_entry; }

 private:
  using Reg = jit::x64::Reg;
  using Xmm = jit::x64::Xmm;
  using Label = jit::Label;
  using Mem = jit::x64::Mem;
  struct Saved {
    u32 gpr_mask;
    u32 xmm_mask;
    u32 adjust;  // bytes subtracted from rsp below the pushes
    u32 depth;   // rsp's total distance from the frame
  };

  // jit_compiler.cpp: layout, exits, stops, fallback, helper calls
  void emit_op(unsigned index, bool in_stub);
  void queue_break_stub(unsigned index, Label label);
  void defer(std::function<void()> stub) { m_stubs.push_back(std::move(stub)); }
  void emit_cycles(u32 n);
  void emit_static_exit(u32 target);
  void emit_indirect_exit();
  void emit_stub_exit(u32 instruction, bool store_pc);
  void emit_stop_check(Label label);
  void request_break(bool in_stub);
  void set_block_cycles(u32 instruction);
  void emit_exit_ops(const IrInst& op);
  void emit_branch_cond(const IrInst& op);
  void emit_fallback(const IrInst& op, bool in_stub);
  // A call of a core function that may reach a device: under the host's
  // rounding mode, as the interpreter's slow paths run.
  void call_device_helper(const void* function, const Saved& saved);
  void call_helper(const void* function);
  Mem state(u32 offset, u8 size = 0) const {
    return jit::x64::mem(jit::x64::rbx, i32(offset), size);
  }
  Mem frame(i32 offset, const Saved* saved = nullptr, u8 size = 0) const;
  Mem constant(u32 offset) const { return jit::x64::rip(m_jit.pool() + offset); }
  Reg arg32(u32 n) const { return jit::x64::as32(m_jit.abi().args[n]); }
  Reg arg64(u32 n) const { return jit::x64::as64(m_jit.abi().args[n]); }

  // jit_reg_cache.cpp: the register cache
  Reg alloc_gpr(u32 slot, bool load, bool dirty);
  Xmm alloc_fpr(u32 fpr, bool load, bool dirty);
  void reserve_gpr(u8 host);
  void evict_gpr(u8 host);
  void evict_fpr(Xmm xmm);
  // The dirty values of the cache into the state record; the IR's scratch
  // words only when asked (they are dead at every exit).
  void write_back(const RegCache& cache, bool temporaries = false);
  void flush_for_call();
  Saved save_volatile(u32 excluded_gprs, u32 excluded_xmms);
  void restore_volatile(const Saved& saved);
  void finish_fprf();
  void begin_op();
  void end_op();
  void drop_gpr(u32 slot);
  void emit_mov(Reg dst, Reg src);
  void emit_alu3(u8 op, Reg dst, Reg a, Reg b, bool commutative);
  void emit_setcc(u8 cc, Reg dst);
  void store_slot(u32 slot, u8 host);

  // jit_integer.cpp: operations 0-50 and set_cr1
  void emit_integer(const IrInst& op, unsigned index);
  void emit_compare(const IrInst& op);
  void emit_cr_logic(const IrInst& op);
  void emit_mfcr(const IrInst& op);
  void emit_mtcrf(const IrInst& op);
  void emit_divide(const IrInst& op, bool is_signed);
  void emit_shift(const IrInst& op);
  void emit_rotate(const IrInst& op);

  // jit_load_store.cpp: operations 51-68
  void emit_load(unsigned index, const IrInst& op, MemKind kind, bool in_stub);
  void emit_store(unsigned index, const IrInst& op, MemKind kind, bool in_stub);
  void emit_ea(const IrInst& op);
  Label emit_page_check(u32 size, u32 table, Label cont, const std::function<void(Reg)>& access);
  void emit_multiple(unsigned index, const IrInst& op, bool load, bool in_stub);

  // jit_float.cpp: operations 69-98
  void emit_fp(const IrInst& op);
  void emit_fused(const IrInst& op);
  void emit_convert(const IrInst& op);
  void emit_fcmp(const IrInst& op);
  void round_to_single(Xmm dst, Xmm src);
  void lfs_convert(Xmm dst);
  void stfs_convert(Xmm src);

  std::vector<LinkSite> m_links;
  Label m_link_entry = jit::no_label;
  const JitX64& m_jit;
  const Block& m_block;
  jit::x64::Emitter& m_e;
  RegCache m_cache;
  bool m_linking;
  u32 m_context;
  i64 m_break_label = -1;
  std::vector<std::function<void()>> m_stubs;
};

}  // namespace vrn::cpu::ppc
