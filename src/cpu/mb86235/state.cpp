/*
 * Resets the core, assembles and splits its status word, records faults, and prints and serializes
 * the state. The negative and zero flags of the ALU are worked out late: the last result waits in
 * m_alu_flag_value, and m_alu_flags_from tells how to read it. Code that needs the real flags
 * settles them first, as status and serialize do. A logged fault prints the state text, which
 * reads the status and so settles them as well.
 */
#include <bit>
#include <cstdio>
#include <cstring>

#include "app/log.h"
#include "cpu/mb86235/mb86235.h"
#include "state/archive.h"

namespace vrn::cpu::mb86235 {
namespace {

// Bits of the status word that come from the last value written.
constexpr u32 k_stored_bits = 0xF0E0F0E0;

}  // namespace

Core::Core(Bus& bus) : m_bus(bus), m_decoded(std::make_unique<Decoded[]>(4096)) {
  for (int i = 0; i < 4096; ++i) decode(m_decoded[i], 0);
}

// Clears only control flow, stall, pending output and the fault; RAM, the register arrays and the
// flags keep their contents.
void Core::reset() {
  m_pc = m_branch_target = m_ppc = 0;
  m_branch_pending = 0;
  m_stall_address = 0;
  m_stall = 0;
  m_pending_out = 0;
  m_pending_value = 0;
  m_faulted = false;
  m_fault_text.clear();
}

u32 Core::status() {
  settle_alu_flags();
  u32 st = m_st & k_stored_bits;
  for (int i = 0; i < flag_count; ++i) st |= (m_flags[i] & 1) << k_flag_bits[i];
  // Bits 27 and 24 lie outside k_stored_bits, so they follow the FIFOs at the time of the read,
  // whatever was last written.
  if (m_bus.in_fifo_empty()) st |= 1u << 27;
  if (m_bus.out_fifo_full()) st |= 1u << 24;
  return st;
}

void Core::set_status(u32 value) {
  m_st = value;
  // Drops any waiting ALU result, which would otherwise overwrite the flags set here.
  m_alu_flags_from = AluFlags::stored;
  for (int i = 0; i < flag_count; ++i) m_flags[i] = (value >> k_flag_bits[i]) & 1;
}

void Core::store_alu_flags() {
  const u32 v = m_alu_flag_value;
  // The kind of result matters: 0x80000000 as a float is -0.0, giving zero 1 and negative 0, but
  // as an integer it gives negative 1 and zero 0. A NaN clears both.
  if (m_alu_flags_from == AluFlags::float_value) {
    const float r = std::bit_cast<float>(v);
    m_flags[f_alu_negative] = r < 0.0f;
    m_flags[f_alu_zero] = r == 0.0f;
  } else {
    m_flags[f_alu_negative] = v >> 31;
    m_flags[f_alu_zero] = v == 0;
  }
  m_alu_flags_from = AluFlags::stored;
}

void Core::fail(const char* text, u64 opcode) {
  // Done before the early return, so a repeated failure also clears it, though only the first
  // one's text is kept.
  m_remaining = 0;
  if (m_faulted) return;
  m_faulted = true;
  char message[512];
  if (opcode) {
    std::snprintf(message, sizeof message, "%s at pc=%03x (opcode %04x%08x)", text, m_ppc,
                  u32(opcode >> 32), u32(opcode));
  } else {
    std::snprintf(message, sizeof message, "%s at pc=%03x", text, m_ppc);
  }
  m_fault_text = message;
  if (log::level() <= log::error) {
    log::write(log::error, "mb86235: %s", message);
    log::write(log::error, "mb86235: %s", state_text().c_str());
  }
}

std::string Core::state_text() {
  char text[512];
  std::snprintf(text, sizeof text,
                "PC=%03x PPC=%03x ST=%08x MOD=%04x SP=%03x EB=%06x EO=%06x RPC=%04x LPC=%04x "
                "PRP=%02x PWP=%02x PCP=%x AR=%04x %04x %04x %04x %04x %04x %04x %04x",
                m_pc & 0xFFF, m_ppc & 0xFFF, status(), m_mod & 0xFFFF, m_sp & 0x3FF,
                m_eb & 0xFFFFFF, m_eo & 0xFFFFFF, m_rpc & 0xFFFF, m_lpc & 0xFFFF, m_prp, m_pwp,
                m_pcp, m_ar[0], m_ar[1], m_ar[2], m_ar[3], m_ar[4], m_ar[5], m_ar[6], m_ar[7]);
  return text;
}

void Core::serialize(Archive& ar) {
  // The waiting result and its kind are not archived, so the flags must be final before saving. On
  // loading, this keeps an old result from replacing the loaded flags later.
  settle_alu_flags();
  ar.io_array(m_ram_a);
  ar.io_array(m_ram_b);
  ar.io_u32(m_pc);
  ar.io_u32(m_branch_target);
  ar.io_u32(m_ppc);
  ar.io_array(m_aa);
  ar.io_array(m_ab);
  ar.io_array(m_ma);
  ar.io_array(m_mb);
  ar.io_array(m_ar);
  ar.io_u32(m_sp);
  ar.io_u32(m_eb);
  ar.io_u32(m_eo);
  ar.io_u32(m_rpc);
  ar.io_u32(m_lpc);
  ar.io_u32(m_prp);
  ar.io_u32(m_pwp);
  ar.io_array(m_pr);
  ar.io_u32(m_mod);
  ar.io_array(m_flags);
  ar.io_u32(m_st);
  ar.io_u32(m_pcp);
  ar.io_array(m_pc_stack);
  ar.io_u32(m_reg34);
  ar.io_u32(m_reg35);
  ar.io_u8(m_branch_pending);
  ar.io_u32(m_stall_address);
  ar.io_u8(m_stall);
  u8 reserved[3] = {};
  ar.io_bytes(reserved, 3);
  ar.io_u8(m_pending_out);
  ar.io_u32(m_pending_value);
  ar.io_bool(m_halted);
  ar.io_bool(m_faulted);
  ar.io_u64(m_instructions);
  if (ar.loading()) {
    // The queue pointers and the stack depth index arrays.
    ar.check_below(m_prp, 24);
    ar.check_below(m_pwp, 24);
    ar.check_below(m_pcp, 5);
    for (u32& f : m_flags) ar.check_below(f, 2);
    // The text itself is not archived, only the fact of the fault.
    m_fault_text = m_faulted ? "fault restored from a saved state" : "";
  }
}

}  // namespace vrn::cpu::mb86235
