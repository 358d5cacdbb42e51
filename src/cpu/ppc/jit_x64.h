#pragma once
// The PowerPC core's code generator for x86-64 hosts. It owns the code
// memory, the stubs every compiled block shares (entry, exit, FPRF and the
// constant pool), the records that let blocks jump straight into each
// other, and the direct entry table that compiled indirect branches look
// up. Blocks are compiled one by one by a Compiler (jit_compiler.h).
//
// Linking: a compiled block's static exits are 5-byte jumps, patched to go
// straight to the target block's link entry when that block is compiled
// (in either order), and patched back when it is invalidated. Patching
// happens only while no compiled code runs, or inside a helper that
// compiled code called, before control returns into the code.
#include <memory>
#include <unordered_map>
#include <vector>

#include "cpu/jit/code_buffer.h"
#include "cpu/jit/cpu_features.h"
#include "cpu/jit/x64_emitter.h"
#include "cpu/ppc/core.h"

namespace vrn::cpu::ppc {

// How the host calls functions: the argument registers in order, the
// result register, the registers a callee preserves and the stack space
// a caller reserves below the return address.
struct HostAbi {
  jit::x64::Reg args[4];
  jit::x64::Reg result;
  u16 callee_saved;      // general registers, bit n = register n
  u16 callee_saved_xmm;  // XMM registers
  u8 shadow;             // bytes
};

// System V AMD64: arguments in rdi, rsi, rdx, rcx; rbx, rbp and r12-r15
// preserved; no XMM register preserved; no shadow space.
inline constexpr HostAbi system_v_abi{{jit::x64::rdi, jit::x64::rsi, jit::x64::rdx, jit::x64::rcx},
                                      jit::x64::rax,
                                      0xF028,
                                      0,
                                      0};

class JitX64 final : public BlockBackend {
 public:
  // One static exit of a compiled block.
  struct ExitLink {
    u64 jump;    // the 5-byte jmp rel32
    u64 behind;  // the address behind it: the unlinked target
    u32 target_pc;
    u32 target_context;
  };
  // A compiled block's record, its Block's backend_data.
  struct NativeBlock {
    u64 key;
    u64 link_entry;  // where linked jumps and table hits enter
    std::vector<ExitLink> exits;
    bool linked;
  };
  // An entry of the direct entry table.
  struct DirectEntry {
    u64 key;
    u64 link_entry;
  };
  static constexpr u64 empty_key = ~u64(0);
  static constexpr u32 direct_entries = 0x10000;

  // Offsets from rsp of the entry stub's frame slots inside compiled code.
  static constexpr i32 frame_host_mxcsr = 32;
  static constexpr i32 frame_guest_rounding = 36;
  static constexpr i32 frame_entry_cycles = 40;
  static constexpr i32 frame_direct_table = 48;
  static constexpr i32 frame_guest_mxcsr = 56;
  // Offsets of the constants in the pool.
  static constexpr u32 pool_sign = 0, pool_abs = 16, pool_one = 32, pool_int_max = 48,
                       pool_two52 = 64;

  JitX64();
  ~JitX64() override;
  // Reserves the code memory and emits the stubs; false when there is no
  // executable memory (or no room for the stubs).
  bool init();

  bool compile(Block& block) override;
  void release(Block& block) override;
  void unlink(Block& block) override;
  bool full() override { return m_full; }
  void reset() override;

  // What the compiler uses.
  u64 entry_stub() const { return m_entry_stub; }
  u64 exit_stub() const { return m_exit_stub; }
  u64 fprf_stub() const { return m_fprf_stub; }
  u64 pool() const { return m_pool; }
  const HostAbi& abi() const { return m_abi; }
  const jit::CpuFeatures& features() const { return m_features; }

  // What the tests and the benchmark look at.
  const jit::CodeBuffer& code() const { return m_code; }
  const DirectEntry& direct_entry(u32 pc) const { return m_direct[(pc >> 2) & 0xFFFF]; }
  // The record compiled for a key, if any.
  const NativeBlock* compiled(u64 key) const;
  // How many exits wait for (are linked or linkable to) the key.
  size_t incoming_count(u64 key) const;
  // The address an exit's jump goes to now.
  u64 exit_target(const ExitLink& exit) const;

 private:
  struct Incoming {
    NativeBlock* block;
    u32 exit;
  };
  void patch_jump(u64 site, u64 target);

  jit::CodeBuffer m_code;
  u64 m_entry_stub = 0;
  u64 m_exit_stub = 0;
  u64 m_fprf_stub = 0;
  u64 m_pool = 0;
  HostAbi m_abi = system_v_abi;
  jit::CpuFeatures m_features;
  std::unique_ptr<DirectEntry[]> m_direct;
  std::unordered_map<u64, NativeBlock*> m_blocks;
  std::unordered_map<u64, std::vector<Incoming>> m_incoming;
  bool m_full = false;
};

// Helpers compiled code calls, the state record first; none throws.
void ppc_load_multiple(CoreState* state, u32 ea, u32 first, u32 index) noexcept;
void ppc_store_multiple(CoreState* state, u32 ea, u32 first, u32 index) noexcept;
double ppc_fma(double x, double y, double z) noexcept;
u32 fcmp_unordered_fpscr(u32 fpscr, u64 b, u64 c) noexcept;

}  // namespace vrn::cpu::ppc
