// The code generator as the core sees it: code memory, shared stubs,
// compiling blocks, and linking them to each other both ways.
#include "cpu/ppc/jit_x64.h"

#include <algorithm>

#include "app/log.h"
#include "cpu/ppc/jit_compiler.h"

namespace vrn::cpu::ppc {

using namespace jit::x64;
using jit::Label;

namespace {

// Compiled code keeps the address of CoreState in rbx, so these offsets serve as displacements
// from rbx.
constexpr u32 off_native_budget = offsetof(CoreState, native_budget);
constexpr u32 off_block_start = offsetof(CoreState, block_start_cycle);
constexpr u32 off_fpscr = offsetof(CoreState, fpscr);

bool has_fallback(const Block& block) {
  return std::any_of(block.ir.begin(), block.ir.end(),
                     [](const IrInst& i) { return i.op == IrOp::fallback; });
}

// The entry stub's frame: the ABI's callee-saved registers less rbp (the
// prologue pushes it itself), room for the fixed slots at rsp + 32..63,
// and rsp 16-byte aligned in the body.
FrameLayout entry_frame(const HostAbi& abi) {
  FrameLayout f;
  f.gpr_mask = u16(abi.callee_saved & ~(1u << 5));
  f.xmm_mask = abi.callee_saved_xmm;
  const u32 gprs = u32(__builtin_popcount(f.gpr_mask));
  const u32 xmms = u32(__builtin_popcount(f.xmm_mask));
  // The return address, the pushed rbp and the saved registers must add up with the reserve to a
  // multiple of 16. For System V the mask is 0xF008, five registers: 8 + 8 + 40 + 72 = 128, where
  // 72 is 64 plus the 8 added for an odd count.
  f.reserve = 16 * xmms + 64 + (gprs % 2 ? 8 : 0);
  f.xmm_offset = 64;
  return f;
}

}  // namespace

JitX64::JitX64() {
  m_blocks.max_load_factor(1.0f);
  m_incoming.max_load_factor(1.0f);
  m_blocks.reserve(8);
  m_incoming.reserve(8);
}

JitX64::~JitX64() = default;

// Emits the pool and the stubs in one run and commits them together. The members holding their
// addresses are set only after the commit succeeds, so on failure they stay 0. It has to succeed
// before compile(), which writes to the direct table.
bool JitX64::init() {
  if (!m_code.reserve()) return false;
  m_direct = std::make_unique<DirectEntry[]>(direct_entries);
  std::fill_n(m_direct.get(), direct_entries, DirectEntry{empty_key, 0});
  m_abi = system_v_abi;
  m_features = jit::usable_features();

  const jit::WritableScope writable(m_code);
  const u64 start = m_code.free_position();
  // The emitter writes through one base and computes addresses from the other, because the code
  // memory may be written at a different address from the one it runs at.
  Emitter e(m_code.write_base() + start, u64(m_code.exec_base() + start), m_code.size() - start);
  e.align(16, 0xCC);
  // The constant pool, each constant twice in a 16-byte slot.
  const u64 pool_offset = e.size();
  // The order has to match pool_sign, pool_abs, pool_one, pool_int_max and pool_two52, whose
  // offsets step by 16. Filling both halves of a slot lets packed SSE instructions use it as an
  // aligned 16-byte operand.
  for (u64 v : {u64(0x8000000000000000), u64(0x7FFFFFFFFFFFFFFF), u64(0x3FF0000000000000),
                u64(0x41DFFFFFFFC00000), u64(0x4330000000000000)}) {
    e.put64(v);
    e.put64(v);
  }

  // Entry: native entries jump here with the block body's address in rax.
  const FrameLayout frame = entry_frame(m_abi);
  const u64 entry_offset = e.size();
  e.prologue(frame);
  // From here to the final jump only registers other than rax may be changed, since rax carries
  // the address of the block body.
  e.mov(rbx, as64(m_abi.args[0]));
  e.mov(r14d, mem(rbx, i32(off_native_budget)));
  e.mov(r15, mem(rbx, i32(off_block_start)));
  e.mov(mem(rsp, frame_entry_cycles), r15);
  // The table's address is built into the stub. That holds because reset() refills the table in
  // place and does not allocate another.
  e.mov_imm64(r10, reinterpret_cast<u64>(m_direct.get()));
  e.mov(mem(rsp, frame_direct_table), r10);
  e.stmxcsr(mem(rsp, frame_host_mxcsr));
  // This slot records whether MXCSR was changed. It starts at 0 and becomes 1 only after the guest
  // rounding mode is loaded, so the exit stub can skip the reload when RN is 0.
  e.mov(mem(rsp, frame_guest_rounding, 4), 0);
  e.mov(r10d, mem(rbx, i32(off_fpscr)));
  e.alu(Alu::and_, r10d, 3);
  const Label nearest = e.new_label();
  e.jcc(Cc::e, nearest);
  // RN 1 toward zero, 2 toward +infinity, 3 toward -infinity are MXCSR
  // rounding controls 3, 2 and 1.
  e.mov(r11d, u64(4));
  // For RN 3, 4 - 3 = 1, and shifted left by 13 that is 0x2000, rounding down. The mask below
  // clears bits 13 and 14 first and keeps the host's other MXCSR bits.
  e.alu(Alu::sub, r11d, r10d);
  e.shift(Shift::shl, r11d, 13);
  e.mov(r10d, mem(rsp, frame_host_mxcsr));
  e.alu(Alu::and_, r10d, i32(0xFFFF9FFF));
  e.alu(Alu::or_, r10d, r11d);
  e.mov(mem(rsp, frame_guest_mxcsr), r10d);
  e.ldmxcsr(mem(rsp, frame_guest_mxcsr));
  e.mov(mem(rsp, frame_guest_rounding, 4), 1);
  e.bind(nearest);
  e.jmp(rax);

  // Exit: every way out of compiled code, with the cycles used in rax.
  const u64 exit_offset = e.size();
  // r15 starts as the block start cycle saved at entry, so its growth since then is the cycle
  // count returned. Both r15 and the frame slots must be read before the epilogue gives them up.
  e.mov(rax, r15);
  e.alu(Alu::sub, rax, mem(rsp, frame_entry_cycles));
  const Label unchanged = e.new_label();
  e.alu(Alu::cmp, mem(rsp, frame_guest_rounding, 4), 0);
  e.jcc_short(Cc::e, unchanged);
  e.ldmxcsr(mem(rsp, frame_host_mxcsr));
  e.bind(unchanged);
  e.epilogue(frame);

  // FPRF of the value in xmm13; clobbers r10, r11 and the flags.
  const u64 fprf_offset = e.size();
  {
    const Label zero = e.new_label(), denormal = e.new_label(), special = e.new_label(),
                store = e.new_label(), nan = e.new_label();
    e.sse_gpr(Sse::p66, 0x7E, 13, r10, true);  // movq r10, xmm13
    e.mov(r11, r10);
    // Shifting out the sign makes +0 and -0 both zero. The shift by 53 below then leaves only the
    // exponent: 0 now means denormal, as true zeros have already left, and 2047 means infinity or
    // NaN.
    e.shift(Shift::shl, r11, 1);
    e.jcc_short(Cc::e, zero);
    e.shift(Shift::shr, r11, 53);
    e.jcc_short(Cc::e, denormal);
    e.alu(Alu::cmp, r11, 2047);
    e.jcc_short(Cc::e, special);
    e.mov(r11d, u64(4));
    // Bit 63, the sign, goes into the carry flag, so the jump on carry clear keeps the positive
    // class. For -1.0 the exponent is 1023 and the carry is set, which gives class 8.
    e.bit_test(Bit::bt, r10, 63);
    e.jcc_short(Cc::ae, store);
    e.mov(r11d, u64(8));
    e.jmp(store, true);
    auto signed_class = [&](Label at, u32 positive, u32 negative) {
      e.bind(at);
      e.mov(r11d, u64(positive));
      e.bit_test(Bit::bt, r10, 63);
      e.jcc_short(Cc::ae, store);
      e.mov(r11d, u64(negative));
      e.jmp(store, true);
    };
    signed_class(zero, 2, 18);
    signed_class(denormal, 20, 24);
    e.bind(special);
    e.mov(r11, r10);
    // Drops the sign and the 11 exponent bits. A fraction that is not zero means NaN, which gets
    // class 17 whatever its sign.
    e.shift(Shift::shl, r11, 12);
    e.jcc_short(Cc::ne, nan);
    e.mov(r11d, u64(5));
    e.bit_test(Bit::bt, r10, 63);
    e.jcc_short(Cc::ae, store);
    e.mov(r11d, u64(9));
    e.jmp(store, true);
    e.bind(nan);
    e.mov(r11d, u64(17));
    e.bind(store);
    e.mov(r10d, mem(rbx, i32(off_fpscr)));
    // Clears the five FPRF bits, 12 to 16, and keeps the rest of FPSCR. Class 8 goes in as 0x8000.
    e.alu(Alu::and_, r10d, i32(0xFFFE0FFF));
    e.shift(Shift::shl, r11d, 12);
    e.alu(Alu::or_, r10d, r11d);
    e.mov(mem(rbx, i32(off_fpscr)), r10d);
    e.ret();
  }

  if (!e.good()) return false;
  u8* code = m_code.commit(e.size());
  if (!code) return false;
  const u64 base = reinterpret_cast<u64>(code);
  m_pool = base + pool_offset;
  m_entry_stub = base + entry_offset;
  m_exit_stub = base + exit_offset;
  m_fprf_stub = base + fprf_offset;
  // reset() rewinds the code memory but keeps the stub addresses, so the stubs have to lie before
  // this point.
  m_code.set_reset_point();
  return true;
}

// Rewrites the five bytes at site as a jump to target; the caller must hold a WritableScope. The
// displacement counts from the end of the instruction: from 0x1000 to 0x1200 it is 0x1FB, stored
// low byte first. A target further back wraps to a negative displacement.
void JitX64::patch_jump(u64 site, u64 target) {
  u8* p = m_code.writable(reinterpret_cast<void*>(site));
  const u32 rel = u32(target - (site + 5));
  p[0] = 0xE9;
  p[1] = u8(rel);
  p[2] = u8(rel >> 8);
  p[3] = u8(rel >> 16);
  p[4] = u8(rel >> 24);
  m_code.flush(reinterpret_cast<void*>(site), 5);
}

// Once the memory is full, each call fails at once until reset(). A failed attempt commits nothing
// and leaves the block's native pointer and record untouched.
bool JitX64::compile(Block& block) {
  if (m_full) return false;
  const jit::WritableScope writable(m_code);
  const u64 start = m_code.free_position();
  if (start >= m_code.size()) {
    m_full = true;
    return false;
  }
  Emitter e(m_code.write_base() + start, u64(m_code.exec_base() + start), m_code.size() - start);
  Compiler compiler(*this, block, e, !has_fallback(block));
  if (!compiler.compile_block()) {
    if (e.overflow()) m_full = true;
    else log::write(log::warn, "ppc jit: could not compile the block at %08x", block.pc);
    return false;
  }
  u8* code = m_code.commit(e.size());
  if (!code) {
    m_full = true;
    return false;
  }
  const u64 base = reinterpret_cast<u64>(code);
  // The Block owns this record through backend_data, and release() deletes it. m_blocks and
  // m_incoming hold plain pointers, which unlink() removes first.
  auto* record =
      new NativeBlock{block.key(), base + e.label_offset(compiler.link_entry()), {}, true};
  for (const Compiler::LinkSite& site : compiler.link_sites()) {
    record->exits.push_back({base + e.label_offset(site.jump), base + e.label_offset(site.behind),
                             site.target, block.context});
  }
  block.native = reinterpret_cast<NativeEntry>(code);
  block.backend_data = record;
  // Entered before the exits are linked, so that a block branching to its own start finds itself
  // in the loop below.
  m_blocks[record->key] = record;
  // Exits to blocks already compiled (this one included) link at once...
  for (u32 i = 0; i < record->exits.size(); ++i) {
    const ExitLink& exit = record->exits[i];
    const u64 target_key = u64(exit.target_context) << 32 | exit.target_pc;
    // Listed even when the target exists and the jump is patched at once, because unlink() of the
    // target finds the jumps to undo through this list.
    m_incoming[target_key].push_back({record, i});
    if (auto it = m_blocks.find(target_key); it != m_blocks.end())
      patch_jump(exit.jump, it->second->link_entry);
  }
  // ...and exits already waiting for this block link to it.
  if (auto it = m_incoming.find(record->key); it != m_incoming.end()) {
    for (const Incoming& in : it->second) {
      if (in.block != record) patch_jump(in.block->exits[in.exit].jump, record->link_entry);
    }
  }
  // The index is bits 2 to 17 of the pc, so blocks 0x40000 bytes apart share an entry and the
  // latest one compiled takes it: 0x1000 and 0x41000 both use entry 0x400. The stored key tells
  // them apart.
  m_direct[(block.pc >> 2) & 0xFFFF] = {record->key, record->link_entry};
  return true;
}

// Takes the block out of all lookups but leaves its code and record in place until release(). A
// second call does nothing.
void JitX64::unlink(Block& block) {
  auto* record = static_cast<NativeBlock*>(block.backend_data);
  if (!record || !record->linked) return;
  record->linked = false;
  const jit::WritableScope writable(m_code);
  // The key may by now belong to a newer record, which must stay.
  if (auto it = m_blocks.find(record->key); it != m_blocks.end() && it->second == record)
    m_blocks.erase(it);
  // Its own exits are forgotten: nothing will patch its code again.
  for (const ExitLink& exit : record->exits) {
    const u64 target_key = u64(exit.target_context) << 32 | exit.target_pc;
    auto it = m_incoming.find(target_key);
    if (it == m_incoming.end()) continue;
    auto& list = it->second;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const Incoming& in) { return in.block == record; }),
               list.end());
    if (list.empty()) m_incoming.erase(it);
  }
  // Jumps into it go back through the run loop; they stay listed, so that
  // the block compiled again for the key links them once more.
  if (auto it = m_incoming.find(record->key); it != m_incoming.end()) {
    for (const Incoming& in : it->second) {
      const ExitLink& exit = in.block->exits[in.exit];
      // Only jumps that still enter this block are turned back; one already patched to another
      // block compiled for the key is left alone.
      if (exit_target(exit) == record->link_entry) patch_jump(exit.jump, exit.behind);
    }
  }
  DirectEntry& entry = m_direct[(block.pc >> 2) & 0xFFFF];
  // Another block sharing the index may have taken the entry, so it is cleared only if it still
  // leads here.
  if (entry.link_entry == record->link_entry) entry = {empty_key, 0};
}

void JitX64::release(Block& block) {
  auto* record = static_cast<NativeBlock*>(block.backend_data);
  if (record) {
    if (record->linked) unlink(block);
    delete record;
  }
  block.backend_data = nullptr;
  block.native = nullptr;
}

// Records are not freed here; each stays with its Block until release().
void JitX64::reset() {
  m_blocks.clear();
  m_incoming.clear();
  if (m_direct) std::fill_n(m_direct.get(), direct_entries, DirectEntry{empty_key, 0});
  m_code.rewind();
  m_full = false;
}

// Null also for a block that was unlinked but not yet released.
const JitX64::NativeBlock* JitX64::compiled(u64 key) const {
  auto it = m_blocks.find(key);
  return it == m_blocks.end() ? nullptr : it->second;
}

size_t JitX64::incoming_count(u64 key) const {
  auto it = m_incoming.find(key);
  return it == m_incoming.end() ? 0 : it->second.size();
}

// Reads back what patch_jump() stored. The displacement is sign-extended: at 0x1000 the bytes FB
// FE FF FF mean -261, which leads to 0xF00.
u64 JitX64::exit_target(const ExitLink& exit) const {
  const u8* p = reinterpret_cast<const u8*>(exit.jump);
  const u32 rel = u32(p[1]) | u32(p[2]) << 8 | u32(p[3]) << 16 | u32(p[4]) << 24;
  return exit.jump + 5 + u64(i64(i32(rel)));
}

}  // namespace vrn::cpu::ppc
