#pragma once
// Encoder for MB86233 instruction words, for test programs and the boards'
// test ROMs. Each function returns one 32-bit word; `Program` collects words
// with labels, so branches can name their targets before they are placed.
//
//   mb86233_asm::Program p;
//   p.emit(ldi(Target::a, 1));
//   p.label("loop");
//   p.emit(alu(Alu::add_int, AluSub::commit));
//   p.branch(Cond::loop0_running, Branch::jump, "loop");
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace mb86233_asm {

using u32 = std::uint32_t;

// ALU operation codes.
enum class Alu : u32 {
  none = 0, and_ = 1, or_ = 2, xor_ = 3, not_ = 4, fcmp = 5, fadd_ad = 6, fsub_da = 7,
  fmul_p = 8, fmac = 9, fmsub = 10, fabs = 11, fadd_pd = 12, fmov_pd = 13, itof = 14, ftoi = 15,
  fdiv = 16, fneg = 17, fadd_ab = 19, fsub_ba = 20, shr = 22, shl = 23, sar = 24, add = 26,
  sub = 27,
};

// Address fields (9 bits), resolved on side 0 or 1 of the instruction.
inline u32 direct(u32 a) { return a & 0x7F; }                      // a
inline u32 indexed(u32 off) { return 0x080 | (off & 0x7F); }       // off + X + base
inline u32 indexed_inc(u32 off) { return 0x100 | (off & 0x7F); }   // off + X + base, X += I
// X-relative forms: mode 0 X+base, 1 X, 2 (X & mask)+base, 3 X & mask; with
// `step` (-16..15) X += step afterwards.
inline u32 xrel(u32 mode) { return 0x180 | ((mode & 3) << 5); }
inline u32 xrel_step(u32 mode, int step) { return 0x180 | ((mode & 3) << 5) | (u32(step) & 0x1F); }

inline u32 type(u32 t) { return t << 26; }

// "lab": A <- first word, B <- second word, with an ALU operation.
inline u32 lab(Alu op, u32 sub, u32 f1, u32 f2) {
  return type(0x00) | (u32(op) << 21) | ((sub & 7) << 18) | ((f2 & 0x1FF) << 9) | (f1 & 0x1FF);
}
// "ld/mov" sub-ops 0-6: one memory-to-memory transfer, with an ALU operation.
inline u32 ldmov(Alu op, u32 sub, u32 f1, u32 f2) {
  return type(0x07) | (u32(op) << 21) | ((sub & 7) << 18) | ((f2 & 0x1FF) << 9) | (f1 & 0x1FF);
}
// "ld/mov" sub-op 7: selector 0-5 moves between register `reg` and memory
// field `f1`; selector 6 moves register `src` to register `reg`.
inline u32 ldmov_reg(Alu op, u32 sel, u32 reg, u32 f1_or_src) {
  return type(0x07) | (u32(op) << 21) | (7u << 18) | ((sel & 7) << 15) | ((reg & 0x3F) << 9) |
         (f1_or_src & 0x1FF);
}
inline u32 mode(u32 value) { return type(0x0D) | (5u << 17) | (value & 0xFFFF); }

enum class Target : u32 { p_low = 0, a = 1, b = 2, d = 3 };
inline u32 ldi(Target t, int value) { return type(0x0E) | (u32(t) << 24) | (u32(value) & 0xFFFFFF); }

enum class AluSub : u32 { clear = 0, commit = 1, repeat = 2 };
// ALU with clear (bits: 4 A, 8 B, 16 D) or commit only.
inline u32 alu(Alu op, AluSub sub = AluSub::commit, u32 extra = 0) {
  return type(0x0F) | (u32(op) << 20) | (u32(sub) << 17) | (extra & 0x1FFFF);
}
inline u32 repeat(u32 count) { return alu(Alu::none, AluSub::repeat, count & 0xFF); }
inline u32 repeat_reg(u32 code) { return alu(Alu::none, AluSub::repeat, 0x8000 | (code & 0x3F)); }

// Register codes.
namespace reg {
constexpr u32 base0 = 0x00, base1 = 0x01, x0 = 0x02, x1 = 0x03, i0 = 0x05, i1 = 0x06, sp = 0x08,
              mask = 0x0A, loop0 = 0x0C, loop1 = 0x0D, a = 0x10, a_exp = 0x11, a_man = 0x12,
              b = 0x13, d = 0x19, p = 0x1C, shift = 0x1F, port0 = 0x20;
}
// write_reg(code, 24-bit value sign-extended).
inline u32 ldr(u32 code, int value) {
  return (0x10u << 26) | ((code & 0x3F) << 24) | (u32(value) & 0xFFFFFF);
}

enum class Cond : u32 {
  zero = 0, not_negative = 1, zero_or_negative = 2, input0 = 10, input1 = 11, input2 = 12,
  loop0_running = 16, loop1_running = 17, input3 = 18, always = 22,
};
enum class Branch : u32 { jump = 0, jump_indirect = 1, call = 2, call_indirect = 3, ret = 5, load = 6 };
inline u32 branch(Cond c, Branch s, u32 low, bool invert = false) {
  return type(invert ? 0x3F : 0x2F) | (u32(c) << 20) | (u32(s) << 17) | (low & 0x1FFFF);
}

class Program {
 public:
  u32 here() const { return u32(m_words.size()); }
  void emit(u32 word) { m_words.push_back(word); }
  void label(const std::string& name) {
    if (!m_labels.emplace(name, here()).second) throw std::runtime_error("label twice: " + name);
  }
  void branch(Cond c, Branch s, const std::string& target, bool invert = false) {
    m_fixups.push_back({here(), target});
    emit(mb86233_asm::branch(c, s, 0, invert));
  }
  // The words with every label resolved.
  std::vector<u32> words() const {
    std::vector<u32> out = m_words;
    for (const auto& f : m_fixups) {
      auto it = m_labels.find(f.label);
      if (it == m_labels.end()) throw std::runtime_error("no label " + f.label);
      out[f.at] |= it->second & 0xFFFF;
    }
    return out;
  }

 private:
  struct Fixup {
    u32 at;
    std::string label;
  };
  std::vector<u32> m_words;
  std::map<std::string, u32> m_labels;
  std::vector<Fixup> m_fixups;
};

}  // namespace mb86233_asm
