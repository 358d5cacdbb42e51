#pragma once
// Zilog Z80 interpreter, documented and undocumented behaviour: the X and Y
// flag bits, the hidden WZ register, the Q latch of SCF/CCF, SLL, the index
// register halves, the register copies of DDCB/FDCB and the block-instruction
// flags. The owner embeds one core per board, hands it its bus, and runs it in
// slices of Z80 cycles; a slice may end a few cycles past its budget, and the
// core deducts that overshoot from the next slice itself.
#include <string>

#include "base/types.h"
#include "cpu/bus.h"

namespace vrn {
class Archive;
}

namespace vrn::cpu::z80 {

// Bits of the pending byte: anything set means "look before the next fetch".
inline constexpr u8 pending_nmi = 0x02;       // NMI requested
inline constexpr u8 pending_irq = 0x04;       // mirrors the interrupt line
inline constexpr u8 pending_halt = 0x08;      // mirrors halted
inline constexpr u8 pending_ei_delay = 0x10;  // EI just ran: hold interrupts one instruction
inline constexpr u8 pending_reset = 0x20;     // cleared by reset

// Called before every instruction with the opcode address and byte.
using TraceHook = void (*)(void* user, u16 address, u8 opcode);

// The programmer-visible registers, with F composed, for tools and the
// owner's state text.
struct Registers {
  u16 pc = 0, sp = 0;
  u16 af = 0, bc = 0, de = 0, hl = 0, ix = 0, iy = 0, wz = 0;
  u16 af2 = 0, bc2 = 0, de2 = 0, hl2 = 0;
  u8 i = 0, r = 0;  // r as LD A,R reads it
  u8 iff1 = 0, iff2 = 0, im = 0;
  bool halted = false;
  bool ei_delay = false;       // the instruction just run was EI
  bool flags_changed = false;  // the instruction just run wrote the flags (Q)
};

class Core {
 public:
  explicit Core(Bus& bus);

  // core.cpp: lifecycle, interrupt inputs, the run loop
  void reset();
  void set_irq_line(bool asserted);
  void raise_nmi();
  // Runs about `cycles` cycles and returns the cycles used, never more than
  // `cycles`; the last instruction's overshoot is taken from the next run.
  i32 run(i32 cycles);
  void set_access_costs(u8 m1, u8 memory, u8 io);
  void set_trace_hook(TraceHook hook, void* user);
  Registers registers() const;
  void set_registers(const Registers& r);
  std::string state_text() const;

  u64 total_cycles() const { return m_total_cycles; }
  u64 instruction_count() const { return m_instruction_count; }
  i32 overrun() const { return m_overrun; }
  void set_overrun(i32 cycles) { m_overrun = cycles < 0 ? 0 : cycles; }
  bool halted() const { return m_halted != 0; }
  u8 pending() const { return m_pending; }
  bool irq_line() const { return m_irq_line != 0; }
  u16 pc() const { return m_pc; }

  // serialize.cpp: registers, flag components, latches, costs and counters
  // A refused load leaves the core as it was.
  void serialize(Archive& ar);
  void serialize_fields(Archive& ar);

 private:
  enum class Index { hl, ix, iy };

  // core.cpp
  void take_interrupts();

  // base_ops.cpp: unprefixed opcodes, and the DD/FD forms through `Index`
  template <Index X>
  void execute(u8 op);
  void execute_index_prefix(u8 prefix);

  // cb_ops.cpp: rotates, shifts and bit operations, plain and indexed
  void execute_cb();
  void execute_index_cb(u16 address, u8 op);

  // ed_ops.cpp: the extended group, block transfers and block I/O
  void execute_ed();

  // alu.h: memory and port access, flag composition, arithmetic
  inline u8 read(u16 address);
  inline void write(u16 address, u8 value);
  inline u16 read16(u16 address);
  inline void write16(u16 address, u16 value);
  inline u8 fetch_opcode();
  inline u8 fetch8();
  inline u16 fetch16();
  inline void push(u16 value);
  inline u16 pop();
  inline u8 in(u16 port);
  inline void out(u16 port, u8 value);
  inline u8 compose_f() const;
  inline void decompose_f(u8 f);
  inline bool condition(u8 cc) const;
  inline u8 a() const { return u8(m_af >> 8); }
  inline void set_a(u8 v) { m_af = u16((m_af & 0xFF) | (v << 8)); }
  inline void add8(u8 v, u8 carry);
  inline void sub8(u8 v, u8 carry);
  inline void cp8(u8 v);
  inline void and8(u8 v);
  inline void xor8(u8 v);
  inline void or8(u8 v);
  inline void alu8(u8 group, u8 v);
  inline u8 inc8(u8 v);
  inline u8 dec8(u8 v);
  inline u16 add16(u16 a, u16 b);
  inline u16 adc16(u16 a, u16 b);
  inline u16 sbc16(u16 a, u16 b);
  inline u8 rotate_shift(u8 group, u8 v);
  inline void bit_test(u8 bit, u8 v, u8 xy);
  inline void logic_flags(u8 result);
  inline void daa();
  inline u8 reg8(u8 index) const;
  inline void set_reg8(u8 index, u8 v);
  inline void internal(i32 cycles) { m_remaining -= cycles; }

  Bus* m_bus;
  u16 m_instruction_address = 0;
  u16 m_pc = 0, m_sp = 0;
  u16 m_af = 0, m_bc = 0, m_de = 0, m_hl = 0, m_ix = 0xFFFF, m_iy = 0xFFFF;
  u16 m_wz = 0;
  u16 m_af2 = 0, m_bc2 = 0, m_de2 = 0, m_hl2 = 0;
  // F is kept as sources and composed only when read: bit 7 of m_fs is S, a
  // zero m_fz is Z, bits 5/3 of m_fxy are Y/X, bit 4 of m_fh is H, an even
  // parity of m_fp is P/V (arithmetic stores 0 for overflow, 1 for none), a
  // non-zero m_fn is N and a non-zero m_fc is C.
  u8 m_fs = 0, m_fz = 0, m_fxy = 0, m_fh = 0, m_fp = 0, m_fn = 0, m_fc = 0;
  // Q: 0x28 at the start of every instruction, 0 once it writes the flags.
  u8 m_q_prev = 0, m_q = 0;
  u8 m_r = 0, m_r7 = 0, m_i = 0;
  u8 m_iff1 = 0, m_iff2 = 0;
  u8 m_halted = 0, m_im = 0, m_reserved = 0;
  u8 m_irq_line = 0, m_hold = 0;
  u16 m_index_address = 0;
  u8 m_pending = 0;
  u32 m_ack_value = 0;
  u16 m_data_latch = 0;
  u16 m_port_scratch = 0;
  i32 m_remaining = 0;
  i32 m_overrun = 0;
  u8 m_m1_cost = 4, m_mem_cost = 3, m_io_cost = 4;
  u64 m_instruction_count = 0;
  u64 m_total_cycles = 0;
  TraceHook m_trace = nullptr;
  void* m_trace_user = nullptr;
};

}  // namespace vrn::cpu::z80
