// The opcode table and the per-instruction dispatch. The table holds one
// entry per opcode and one per sub-op of each REG opcode (0x58-0x7F); each
// family file installs its own entries, and anything left over faults.
#include "cpu/i960/core.h"

namespace vrn::cpu::i960 {

const Core::OpEntry* Core::op_table() {
  static const struct Table {
    OpEntry entries[op_table_size];
    OpEntry expanded[256 * 16];
    Table() {
      for (u32 i = 0; i < 256; ++i) entries[i] = {&Core::thunk<&Core::op_unhandled>, 0};
      for (u32 i = 256; i < op_table_size; ++i) entries[i] = {&Core::thunk<&Core::op_unhandled_sub>, 0};
      install_control(entries);
      install_integer(entries);
      install_floating(entries);
      install_memory(entries);
      // A REG opcode with no sub-op at all is an unknown opcode, not an
      // unknown sub-op of a known one.
      for (u32 opcode = 0x58; opcode < 0x80; ++opcode) {
        bool any = false;
        for (u32 sub = 0; sub < 16; ++sub)
          any |= entries[reg_index(opcode, sub)].fn != &Core::thunk<&Core::op_unhandled_sub>;
        if (!any)
          for (u32 sub = 0; sub < 16; ++sub) entries[reg_index(opcode, sub)].fn = &Core::thunk<&Core::op_unhandled>;
      }
      // One entry per opcode and sub-op field: formats without a sub-op
      // repeat their entry 16 times.
      for (u32 opcode = 0; opcode < 256; ++opcode) {
        const bool reg_format = opcode >= 0x58 && opcode < 0x80;
        for (u32 sub = 0; sub < 16; ++sub)
          expanded[opcode << 4 | sub] = entries[reg_format ? reg_index(opcode, sub) : opcode];
      }
    }
  } table;
  return table.expanded;
}

const Core::OpEntry* Core::resume_table() {
  static const struct Table {
    OpEntry entries[256 * 16];
    Table() {
      for (auto& e : entries) e = {&Core::thunk<&Core::op_resume>, 0, false};
    }
  } table;
  return table.entries;
}

void Core::op_unhandled(u32 word) { fail("I960: %x: Unhandled %02x\n", m_pip, word >> 24); }

void Core::op_unhandled_sub(u32 word) {
  fail("I960: %x: Unhandled %02x.%x\n", m_pip, word >> 24, (word >> 7) & 15);
}

}  // namespace vrn::cpu::i960
