#pragma once
// The MB86233 geometry DSP (TGP) of the Model 1 board and of the base and
// 2A-CRX Model 2 boards. The core owns only its registers: program memory,
// both internal data RAMs, external memory and the ports behind which the
// coprocessor FIFOs sit belong to the owner and are reached through its bus.
// Every instruction costs one cycle; there is no fault state: encodings the
// core does not know are logged and skipped.
#include <string>

#include "cpu/bus.h"

namespace vrn {
class Archive;
}

namespace vrn::cpu::mb86233 {

class Core {
 public:
  using TraceHook = void (*)(void* user, u16 pc);

  // core.cpp: construction, run loop, register codes, addressing, state
  explicit Core(Bus& bus);
  // Writes the start values of every register (not the halted flag and not
  // the cycle total, which belong to the owner).
  void reset();
  // Runs while m_remaining > 0 and the core is not halted; the owner stores
  // the budget in m_remaining and reads back what is left (it can end at -1
  // when a two-cycle operation commits last).
  void run();
  std::string state_text() const;
  void serialize(Archive& ar);
  u32 read_reg(u32 code);
  void write_reg(u32 code, u32 value);

  // Fields the owner writes or reads directly.
  i32 m_remaining = 0;
  u8 m_cond[4] = {};   // external condition inputs of branch conditions 10-12, 18
  bool m_stall = false;  // set by a bus read that cannot complete
  bool m_halted = false; // set and cleared by the owner only
  u64 m_total_cycles = 0;
  TraceHook m_trace = nullptr;
  void* m_trace_user = nullptr;

  // Registers, public for the owner's start-up values and for tests.
  u32 m_st = 0, m_a = 0, m_b = 0, m_d = 0, m_p = 0;
  u32 m_alu_mask = 0, m_alu_set = 0, m_alu_r1 = 0, m_alu_r2 = 0;
  u16 m_ppc = 0, m_pc = 0, m_sp = 0;
  u16 m_base[2] = {};
  u16 m_x[2] = {};
  u16 m_i[2] = {};
  u16 m_modulo_mask = 7;
  u16 m_pc_stack[4] = {};
  u16 m_reg3c = 0;
  u16 m_mode = 1;
  u8 m_r = 1;
  u8 m_reg34 = 1;
  u8 m_loop[2] = {1, 1};
  u8 m_shift = 0;
  u8 m_mask_size = 0;

 private:
  // One decoded address field of an instruction.
  u16 address(u32 field, int side) const;
  void post_modify(u32 field, int side);
  // False when a read stalled and the instruction must be abandoned.
  bool stalled() {
    if (!m_stall) return false;
    m_stall = false;
    m_pc = m_ppc;
    return true;
  }

  // instructions.cpp: the run loop and one instruction by type; false when it was abandoned
  // or must skip the repeat step
  bool execute(u32 op, bool& skip_repeat);
  bool exec_lab(u32 op);
  bool exec_ldmov(u32 op);
  bool exec_alu_clear_repeat(u32 op, bool& skip_repeat);
  bool exec_branch(u32 op);
  bool condition(u32 code) const;
  void push_pc();

  // alu.h: the pre-step computes into the temporaries; the two commits
  // store them
  enum class Commit : u8 { none, single, multi, multi_status_only, multi_p_only, multi_d_and_p };
  void alu_pre(u32 op);
  void commit_single();
  void commit_multi();

  Bus& m_bus;
  Commit m_commit = Commit::none;
};

}  // namespace vrn::cpu::mb86233
