// The decode table: one handler per 16-bit opcode, built once from the
// instruction patterns below. Later patterns override earlier ones, so the
// special encodings inside a family (ADDA in ADD's size field 3, CMPM in
// EOR's address-register mode) follow their family.
#include "cpu/m68000/ops.h"

namespace vrn::cpu::m68000 {

namespace {

// Which addressing modes the opcode's low six bits may name.
enum : u32 {
  any = 0xFFFFFFFF,  // bits 0-5 are not an effective address
  // One bit per addressing-mode kind, twelve in all from `ea_dn` to `ea_imm`; the sets below are
  // carved from it by clearing or picking bits.
  all = 0xFFF,
  data = all & ~(1u << ea_an),
  memory = data & ~(1u << ea_dn),
  // The modes that name a memory address without stepping a register, which is what LEA, PEA, JMP
  // and JSR need. Registers, postincrement, predecrement and immediates are left out.
  control = (1u << ea_ind) | (1u << ea_d16) | (1u << ea_index) | (1u << ea_abs_w) |
            (1u << ea_abs_l) | (1u << ea_pc_d16) | (1u << ea_pc_index),
  // The modes that can be written: PC-relative and immediate operands are absent. An is still
  // included, because ADDQ and SUBQ accept it for word and long sizes.
  alterable = (1u << ea_dn) | (1u << ea_an) | (1u << ea_ind) | (1u << ea_postinc) |
              (1u << ea_predec) | (1u << ea_d16) | (1u << ea_index) | (1u << ea_abs_w) |
              (1u << ea_abs_l),
  data_alterable = alterable & ~(1u << ea_an),
  memory_alterable = data_alterable & ~(1u << ea_dn),
  word_alterable = alterable,  // An allowed for word and long sizes
  // Intersecting with `alterable` drops the two PC-relative modes from `control`.
  control_alterable = control & alterable,
  // MOVEM from memory can pop a stack, and since it only reads, the PC-relative modes stay
  // allowed.
  control_or_postinc = control | (1u << ea_postinc),
  // MOVEM to memory can push, and it writes, so it starts from the alterable control modes rather
  // than from `control`.
  control_or_predec = control_alterable | (1u << ea_predec),
};

// One row of the decode table's source. An opcode belongs to it when `(op & mask) == match` and,
// unless `modes` is `any`, the kind of its low six bits has its bit set in `modes`. A `match` bit
// outside `mask` would keep the row from ever matching.
struct Pattern {
  u16 mask;
  u16 match;
  u32 modes;  // allowed modes of bits 0-5
  // Shared by each opcode the row covers, so the handler extracts registers and other fields from
  // the opcode it is passed.
  Core::Handler handler;
};

}  // namespace

// Handles the opcodes that no pattern claims, or that the MOVE pass in build_table() rejects,
// through vector 4.
void Core::Ops::illegal(Core& c, u32) {
  // Tells execute_one() not to raise a trace after this refused instruction. It copies the trace
  // bit instead of storing true, because execute_one() clears the flag only while tracing; a flag
  // set with tracing off would linger and swallow the trace of a later instruction. It is read
  // before exception(), as exception entry on the 68000 clears the trace bit.
  c.m_untraced = c.m_t;
  // Passes the address of the refused opcode itself, unlike the divide and CHK traps, which pass
  // `m_pc`.
  exception(c, 4, c.m_start_pc, 30);
}
void Core::Ops::line_a(Core& c, u32) {
  c.m_untraced = c.m_t;
  exception(c, 10, c.m_start_pc, 30);
}
void Core::Ops::line_f(Core& c, u32) {
  c.m_untraced = c.m_t;
  exception(c, 11, c.m_start_pc, 30);
}

// Fills all 65536 entries of `table` in three passes: a default for each opcode, then the patterns
// in order, then a check that withdraws bad MOVE encodings. The passes cannot be swapped, since
// each one overwrites results of the one before.
void Core::Ops::build_table(Handler* table) {
  using O = Ops;
  // Size field 00/01/10 of bits 6-7 as three patterns.
#define SIZES(mask, match, modes_b, modes_wl, fn)                        \
  {u16(mask), u16(match), modes_b, &fn<size_byte>},                      \
      {u16(mask), u16((match) | 0x0040), modes_wl, &fn<size_word>},     \
      {u16(mask), u16((match) | 0x0080), modes_wl, &fn<size_long>}
// As SIZES, with a second template argument. Base 0xD000 yields 0xD000, 0xD040 and 0xD080; size
// field 3 is left for other rows. Byte has its own mode set because An is no byte operand: 0xD008
// stays illegal while 0xD048 (ADD.W A0,D0) is accepted.
#define SIZES2(mask, match, modes_b, modes_wl, fn, arg)                   \
  {u16(mask), u16(match), modes_b, &fn<size_byte, arg>},                  \
      {u16(mask), u16((match) | 0x0040), modes_wl, &fn<size_word, arg>}, \
      {u16(mask), u16((match) | 0x0080), modes_wl, &fn<size_long, arg>}
  // Template arguments for the `logic_*` handlers, so these values must agree with the numbering
  // those handlers use.
  enum { OR = 0, AND = 1, EOR = 2 };
  // Row order matters where rows overlap: BSR (0x61xx) lies inside the 0x6xxx branch row and MOVEA
  // inside the MOVE rows, so each must stay below the broader one.
  static const Pattern patterns[] = {
      // 0000: immediates, bit operations, MOVEP
      SIZES2(0xFFC0, 0x0000, data_alterable, data_alterable, O::logic_imm, OR),
      SIZES2(0xFFC0, 0x0200, data_alterable, data_alterable, O::logic_imm, AND),
      SIZES2(0xFFC0, 0x0400, data_alterable, data_alterable, O::addi, true),
      SIZES2(0xFFC0, 0x0600, data_alterable, data_alterable, O::addi, false),
      SIZES2(0xFFC0, 0x0A00, data_alterable, data_alterable, O::logic_imm, EOR),
      SIZES(0xFFC0, 0x0C00, data_alterable, data_alterable, O::cmpi),
      {0xFFFF, 0x003C, any, &O::logic_ccr<OR>},
      {0xFFFF, 0x007C, any, &O::logic_sr<OR>},
      {0xFFFF, 0x023C, any, &O::logic_ccr<AND>},
      {0xFFFF, 0x027C, any, &O::logic_sr<AND>},
      {0xFFFF, 0x0A3C, any, &O::logic_ccr<EOR>},
      {0xFFFF, 0x0A7C, any, &O::logic_sr<EOR>},
      {0xF1C0, 0x0100, data, &O::bit_dn},           // BTST Dn,<ea>
      {0xF1C0, 0x0140, data_alterable, &O::bit_dn},  // BCHG
      {0xF1C0, 0x0180, data_alterable, &O::bit_dn},  // BCLR
      {0xF1C0, 0x01C0, data_alterable, &O::bit_dn},  // BSET
      {0xFFC0, 0x0800, data & ~(1u << ea_imm), &O::bit_imm},
      {0xFFC0, 0x0840, data_alterable, &O::bit_imm},
      {0xFFC0, 0x0880, data_alterable, &O::bit_imm},
      {0xFFC0, 0x08C0, data_alterable, &O::bit_imm},
      {0xF138, 0x0108, any, &O::movep},

      // 0001, 0010, 0011: MOVE and MOVEA; the destination field is checked
      // by the handler's table entry below.
      {0xF000, 0x1000, any, &O::move<size_byte>},
      {0xF000, 0x3000, any, &O::move<size_word>},
      {0xF000, 0x2000, any, &O::move<size_long>},
      {0xF1C0, 0x3040, all, &O::movea<size_word>},
      {0xF1C0, 0x2040, all, &O::movea<size_long>},

      // 0100: miscellaneous
      SIZES(0xFFC0, 0x4000, data_alterable, data_alterable, O::negx),
      {0xFFC0, 0x40C0, data_alterable, &O::move_from_sr},
      SIZES(0xFFC0, 0x4200, data_alterable, data_alterable, O::clr),
      SIZES(0xFFC0, 0x4400, data_alterable, data_alterable, O::neg),
      {0xFFC0, 0x44C0, data, &O::move_to_ccr},
      SIZES(0xFFC0, 0x4600, data_alterable, data_alterable, O::not_),
      {0xFFC0, 0x46C0, data, &O::move_to_sr},
      {0xFFC0, 0x4800, data_alterable, &O::nbcd},
      {0xFFC0, 0x4840, control, &O::pea},
      {0xFFF8, 0x4840, any, &O::swap},
      {0xFFC0, 0x4880, control_or_predec, &O::movem_to_mem<size_word>},
      {0xFFC0, 0x48C0, control_or_predec, &O::movem_to_mem<size_long>},
      {0xFFF8, 0x4880, any, &O::ext_w},
      {0xFFF8, 0x48C0, any, &O::ext_l},
      SIZES(0xFFC0, 0x4A00, data_alterable, data_alterable, O::tst),
      {0xFFC0, 0x4AC0, data_alterable, &O::tas},
      {0xFFFF, 0x4AFC, any, &O::illegal},
      {0xFFC0, 0x4C80, control_or_postinc, &O::movem_to_reg<size_word>},
      {0xFFC0, 0x4CC0, control_or_postinc, &O::movem_to_reg<size_long>},
      {0xFFF0, 0x4E40, any, &O::trap},
      {0xFFF8, 0x4E50, any, &O::link},
      {0xFFF8, 0x4E58, any, &O::unlk},
      {0xFFF0, 0x4E60, any, &O::move_usp},
      {0xFFFF, 0x4E70, any, &O::reset_},
      {0xFFFF, 0x4E71, any, &O::nop},
      {0xFFFF, 0x4E72, any, &O::stop},
      {0xFFFF, 0x4E73, any, &O::rte},
      {0xFFFF, 0x4E75, any, &O::rts},
      {0xFFFF, 0x4E76, any, &O::trapv},
      {0xFFFF, 0x4E77, any, &O::rtr},
      {0xFFC0, 0x4E80, control, &O::jsr},
      {0xFFC0, 0x4EC0, control, &O::jmp},
      {0xF1C0, 0x4180, data, &O::chk},
      {0xF1C0, 0x41C0, control, &O::lea},

      // 0101: ADDQ, SUBQ, Scc, DBcc
      {0xF1C0, 0x5000, data_alterable, &O::addq<size_byte, false>},
      {0xF1C0, 0x5040, alterable, &O::addq<size_word, false>},
      {0xF1C0, 0x5080, alterable, &O::addq<size_long, false>},
      {0xF1C0, 0x5100, data_alterable, &O::addq<size_byte, true>},
      {0xF1C0, 0x5140, alterable, &O::addq<size_word, true>},
      {0xF1C0, 0x5180, alterable, &O::addq<size_long, true>},
      {0xF0C0, 0x50C0, data_alterable, &O::scc},
      {0xF0F8, 0x50C8, any, &O::dbcc},

      // 0110: branches; 0111: MOVEQ
      {0xF000, 0x6000, any, &O::bcc},
      {0xFF00, 0x6100, any, &O::bsr},
      {0xF100, 0x7000, any, &O::moveq},

      // 1000: OR, DIVU, DIVS, SBCD
      SIZES2(0xF1C0, 0x8000, data, data, O::logic_ea_dn, OR),
      SIZES2(0xF1C0, 0x8100, memory_alterable, memory_alterable, O::logic_dn_ea, OR),
      {0xF1C0, 0x80C0, data, &O::divu},
      {0xF1C0, 0x81C0, data, &O::divs},
      {0xF1F8, 0x8100, any, &O::sbcd_reg},
      {0xF1F8, 0x8108, any, &O::sbcd_mem},

      // 1001: SUB, SUBA, SUBX
      SIZES2(0xF1C0, 0x9000, data, all, O::add_ea_dn, true),
      SIZES2(0xF1C0, 0x9100, memory_alterable, memory_alterable, O::add_dn_ea, true),
      {0xF1C0, 0x90C0, all, &O::adda<size_word, true>},
      {0xF1C0, 0x91C0, all, &O::adda<size_long, true>},
      SIZES2(0xF1F8, 0x9100, any, any, O::addx_reg, true),
      SIZES2(0xF1F8, 0x9108, any, any, O::addx_mem, true),

      // 1011: CMP, CMPA, EOR, CMPM
      SIZES(0xF1C0, 0xB000, data, all, O::cmp),
      {0xF1C0, 0xB0C0, all, &O::cmpa<size_word>},
      {0xF1C0, 0xB1C0, all, &O::cmpa<size_long>},
      SIZES2(0xF1C0, 0xB100, data_alterable, data_alterable, O::logic_dn_ea, EOR),
      SIZES(0xF1F8, 0xB108, any, any, O::cmpm),

      // 1100: AND, MULU, MULS, ABCD, EXG
      SIZES2(0xF1C0, 0xC000, data, data, O::logic_ea_dn, AND),
      SIZES2(0xF1C0, 0xC100, memory_alterable, memory_alterable, O::logic_dn_ea, AND),
      {0xF1C0, 0xC0C0, data, &O::mulu},
      {0xF1C0, 0xC1C0, data, &O::muls},
      {0xF1F8, 0xC100, any, &O::abcd_reg},
      {0xF1F8, 0xC108, any, &O::abcd_mem},
      {0xF1F8, 0xC140, any, &O::exg},
      {0xF1F8, 0xC148, any, &O::exg},
      {0xF1F8, 0xC188, any, &O::exg},

      // 1101: ADD, ADDA, ADDX
      SIZES2(0xF1C0, 0xD000, data, all, O::add_ea_dn, false),
      SIZES2(0xF1C0, 0xD100, memory_alterable, memory_alterable, O::add_dn_ea, false),
      {0xF1C0, 0xD0C0, all, &O::adda<size_word, false>},
      {0xF1C0, 0xD1C0, all, &O::adda<size_long, false>},
      SIZES2(0xF1F8, 0xD100, any, any, O::addx_reg, false),
      SIZES2(0xF1F8, 0xD108, any, any, O::addx_mem, false),

      // 1110: shifts and rotates
      SIZES(0xF0C0, 0xE000, any, any, O::shift_reg),
      {0xF8C0, 0xE0C0, memory_alterable, &O::shift_mem},
  };
#undef SIZES
#undef SIZES2

  for (u32 op = 0; op < 65536; ++op) {
    u32 top = op >> 12;
    // Each slot gets a handler first, because execute_one() calls through the table without a null
    // check. No pattern matches a top digit of A or F, so those two defaults survive.
    table[op] = top == 0xA ? &line_a : top == 0xF ? &line_f : &illegal;
  }
  for (const Pattern& p : patterns) {
    for (u32 op = 0; op < 65536; ++op) {
      if ((op & p.mask) != p.match) continue;
      // `any` skips the mode test because the low bits may be plain data: in MOVEQ 0x70FF they
      // read as mode 7, register 7, which is no addressing mode. A failed test leaves whatever an
      // earlier row or the default put there.
      if (p.modes != any && !(p.modes & (1u << ea_kind((op >> 3) & 7, op & 7)))) continue;
      table[op] = p.handler;
    }
  }
  // MOVE's destination lies in bits 6-11 with register and mode swapped;
  // MOVEA (mode 1) was placed above, a byte MOVEA does not exist.
  for (u32 op = 0x1000; op < 0x4000; ++op) {
    u32 src = ea_kind((op >> 3) & 7, op & 7);
    // For 0x2200 (MOVE.L D0,D1) bits 6-8 give mode 0 and bits 9-11 register 1.
    u32 dst = ea_kind((op >> 6) & 7, (op >> 9) & 7);
    bool byte = (op >> 12) == 1;
    // A byte cannot be read from an address register, so 0x1008 is refused while the word form
    // 0x3008 is kept.
    bool src_ok = src != ea_invalid && !(byte && src == ea_an);
    // Needs its own branch, as An is not in `data_alterable` and the final test would turn valid
    // MOVEA opcodes illegal.
    if (dst == ea_an) {
      // A MOVEA with an invalid source fails its own row's mode test and still holds the broad
      // MOVE handler, so it has to be reset here.
      if (byte || !src_ok) table[op] = &illegal;
      continue;
    }
    // Also refuses PC-relative and immediate destinations: 0x29C0 names mode 7, register 4 as its
    // destination and becomes illegal.
    if (!src_ok || !((data_alterable >> dst) & 1)) table[op] = &illegal;
  }
}

}  // namespace vrn::cpu::m68000
