#pragma once
// Motorola MC68000: 24-bit address bus, 16-bit data bus, user and supervisor
// stacks, seven autovectored interrupt levels with level 7 edge-triggered.
// Each instance is a complete processor; any number may run side by side.
// Every bus cycle, instruction fetches included, goes through the owner's
// `vrn::cpu::Bus`; instruction timing follows the chip's published counts,
// built up access by access (4 clocks a bus cycle plus the internal cycles).
#include <array>
#include <string>

#include "base/types.h"
#include "cpu/bus.h"

namespace vrn {
class Archive;
}

namespace vrn::cpu::m68000 {

// The programmer-visible registers, as a test fixture or a debugger sets and
// reads them. `pc` is the address of the next instruction to execute.
struct Registers {
  std::array<u32, 8> d{};
  std::array<u32, 7> a{};  // A0-A6; A7 is `usp` or `ssp` by the S bit
  u32 usp = 0;
  u32 ssp = 0;
  u16 sr = 0x2700;
  u32 pc = 0;
};

class Core {
 public:
  // core.cpp: the owner's interface
  explicit Core(Bus* bus);
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;
  ~Core();

  // Supervisor mode, mask 7, SSP from the long word at 0 and PC from the long
  // word at 4; no interrupt level asserted.
  void reset();
  // Runs whole instructions until the budget is spent; returns the clocks
  // used, which may pass the budget by the last instruction and include the
  // clocks charged by bus handlers. A budget of 0 or less returns 0.
  i32 run(i32 cycles);
  // Level 1-7 asserted or released; the processor sees the highest asserted.
  void set_irq_line(i32 level, bool asserted);
  void clear_irq_lines();
  // True only while `run` executes instructions.
  bool in_run() const { return m_in_run; }
  // From a bus handler during `run`: a wait of `count` clocks, taken from the
  // clocks left in the run and counted in its result.
  void charge_cycles(i32 count);
  std::string state_text() const;
  u64 total_cycles() const { return m_total_cycles; }
  // Instructions executed since construction (for reports and benchmarks).
  u64 instructions() const { return m_instructions; }

  // Executes exactly one instruction (or takes one pending exception) and
  // returns its clocks; for single-step checks and debuggers.
  i32 step();
  Registers registers() const;
  void set_registers(const Registers& r);
  u16 sr() const;
  bool stopped() const { return m_stopped; }
  // A double bus fault halts the processor until reset.
  bool halted() const { return m_halted; }

  using TraceHook = void (*)(void* user, u32 pc, u16 opcode);
  void set_trace_hook(TraceHook hook, void* user) {
    m_trace_hook = hook;
    m_trace_user = user;
  }

  // serialize.cpp
  void serialize(Archive& ar);

  // Size of the context record in a saved state.
  static constexpr u32 context_bytes = 84;

  // The core's inside (ops.h): bus cycles, effective addresses and the
  // instruction families, seen only by the core's own files.
  struct Ops;
  using Handler = void (*)(Core&, u32 opcode);

 private:
  friend struct Ops;

  // core.cpp
  void execute_one();
  void apply_levels();

  // exceptions.cpp
  void take_interrupt(int level);
  void set_sr(u16 value);
  void set_ccr(u8 value);

  // serialize.cpp: the saved context record
  void write_context(u8* out) const;
  bool read_context(const u8* in);

  Bus* m_bus;

  // Registers. A7 of the active mode lives in m_a[7]; the other mode's
  // stack pointer waits in m_other_sp.
  u32 m_d[8] = {};
  u32 m_a[8] = {};
  u32 m_other_sp = 0;
  u32 m_pc = 0;
  // Condition codes kept apart while running, composed into SR when read.
  u32 m_x = 0, m_n = 0, m_z = 0, m_v = 0, m_c = 0;  // each 0 or 1
  bool m_s = true;
  bool m_t = false;
  u32 m_mask = 7;

  // Execution state.
  u32 m_ir = 0;             // opcode of the instruction in progress
  u32 m_start_pc = 0;       // its address
  u32 m_fault_pc = 0;       // the PC an address error would stack
  u32 m_undo_reg = 8;       // an address register to restore on a fault (8: none)
  u32 m_undo_value = 0;
  u32 m_fault_address = 0;  // the faulting access, for the error frame
  u32 m_fault_status = 0;
  bool m_stopped = false;
  bool m_halted = false;
  bool m_trace_pending = false;
  bool m_untraced = false;  // the instruction ended in an exception that is not traced
  i32 m_remaining = 0;      // clocks left in the current run or step

  // Interrupt input.
  u8 m_asserted = 0;        // bit n: level n asserted
  u8 m_level = 0;           // level presented to the processor
  bool m_nmi_pending = false;

  bool m_in_run = false;
  u64 m_total_cycles = 0;
  u64 m_instructions = 0;

  TraceHook m_trace_hook = nullptr;
  void* m_trace_user = nullptr;

  const Handler* m_table;  // the shared 65,536-entry decode table (decode.cpp)
};

}  // namespace vrn::cpu::m68000
