// The opcode table and the per-instruction dispatch. The table holds one
// entry per opcode and one per sub-op of each REG opcode (0x58-0x7F); each
// family file installs its own entries, and anything left over faults.
#include "cpu/i960/core.h"

namespace vrn::cpu::i960 {

const Core::OpEntry* Core::op_table() {
  static const struct Table {
    OpEntry entries[op_table_size];
    Table() {
      for (u32 i = 0; i < 256; ++i) entries[i] = {&Core::op_unhandled, 0};
      for (u32 i = 256; i < op_table_size; ++i) entries[i] = {&Core::op_unhandled_sub, 0};
      install_control(entries);
      install_integer(entries);
      install_floating(entries);
      install_memory(entries);
      // A REG opcode with no sub-op at all is an unknown opcode, not an
      // unknown sub-op of a known one.
      for (u32 opcode = 0x58; opcode < 0x80; ++opcode) {
        bool any = false;
        for (u32 sub = 0; sub < 16; ++sub)
          any |= entries[reg_index(opcode, sub)].fn != &Core::op_unhandled_sub;
        if (!any)
          for (u32 sub = 0; sub < 16; ++sub) entries[reg_index(opcode, sub)].fn = &Core::op_unhandled;
      }
    }
  } table;
  return table.entries;
}

void Core::execute(u32 word) {
  const u32 opcode = word >> 24;
  u32 index = opcode;
  if (opcode - 0x58 < 0x28) index = reg_index(opcode, (word >> 7) & 15);
  const OpEntry& op = m_ops[index];
  m_remaining -= op.cycles;
  (this->*op.fn)(word);
}

void Core::op_unhandled(u32 word) { fail("I960: %x: Unhandled %02x\n", m_pip, word >> 24); }

void Core::op_unhandled_sub(u32 word) {
  fail("I960: %x: Unhandled %02x.%x\n", m_pip, word >> 24, (word >> 7) & 15);
}

}  // namespace vrn::cpu::i960
