/*
 * Turns V60 assembly text into a flat byte image in two passes over the same lines. Each line goes
 * through statement, which handles labels, assignments and directives itself and hands the rest to
 * instruction; operands are split into text parts first and evaluated while they are encoded. Pass
 * 1 only advances the location counter and records symbols, pass 2 evaluates again and stores
 * bytes. Both passes must give every statement the same length, so a choice of size may not depend
 * on a symbol's value. Errors are thrown and become a message with a line number in run.
 */
#include "v60_asm.h"

#include <cctype>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "asm_text.h"

namespace vrn::tools::v60asm {

namespace {

using u8 = uint8_t;
using u32 = uint32_t;
using i64 = int64_t;

// Derives from runtime_error, not logic_error, so the handler for failed number conversions in
// parse_atom lets it through, while run still catches it as std::exception.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using asm_text::lower;
using asm_text::split_operands;
using asm_text::trim;

// Returns 0-31, or nothing when the text is no register. Names such as "r32" or "r1x" are not
// errors here: the caller goes on and may read them as labels. "pc" is left to parse_base.
std::optional<int> parse_register(const std::string& text) {
  std::string s = lower(trim(text));
  if (s == "ap") return 29;
  if (s == "fp") return 30;
  if (s == "sp") return 31;
  if (s.size() >= 2 && s[0] == 'r' && std::isdigit(u8(s[1]))) {
    int n = 0;
    for (size_t i = 1; i < s.size(); ++i) {
      if (!std::isdigit(u8(s[i]))) return std::nullopt;
      n = n * 10 + (s[i] - '0');
    }
    if (n <= 31) return n;
  }
  return std::nullopt;
}

struct Value {
  i64 v = 0;
  bool symbolic = false;  // names a symbol: its width is not known in pass 1
};

// Declared early because the two classes need each other: the parser asks the assembler for
// symbols and the location, and Assembler::eval builds a parser.
class Assembler;

// Expressions: + - * << >> & | over numbers, 'c', symbols, '.', parentheses
// and unary minus, with the usual precedence of * over + and -.
class ExprParser {
 public:
  // Holds references only, so the text and the assembler must outlive the parser; eval uses it as
  // a temporary.
  ExprParser(const std::string& s, const Assembler& as) : m_s(s), m_as(as) {}
  Value parse() {
    Value v = parse_or();
    skip();
    // Text left over after a full expression is an error, so "1 2" does not pass as 1.
    if (m_i != m_s.size()) throw Error("bad expression '" + m_s + "'");
    return v;
  }

 private:
  void skip() {
    while (m_i < m_s.size() && std::isspace(u8(m_s[m_i]))) ++m_i;
  }
  // Consumes the token if it comes next. Leading blanks are skipped even when the token does not
  // match, which is harmless since no caller depends on them.
  bool eat(const char* t) {
    skip();
    size_t n = std::strlen(t);
    if (m_s.compare(m_i, n, t) == 0) {
      m_i += n;
      return true;
    }
    return false;
  }
  // Lowest level of the descent; each level calls the next tighter one for its operands and loops,
  // which makes operators group from the left. "1+2*3<<1" is read as (1+6)<<1 = 14.
  Value parse_or() {
    Value a = parse_and();
    while (eat("|")) a = combine(a, parse_and(), [](i64 x, i64 y) { return x | y; });
    return a;
  }
  Value parse_and() {
    Value a = parse_shift();
    while (eat("&")) a = combine(a, parse_shift(), [](i64 x, i64 y) { return x & y; });
    return a;
  }
  Value parse_shift() {
    Value a = parse_sum();
    for (;;) {
      // The count is masked to 0-63 and the left shift done unsigned, since larger counts and
      // shifts of negative values are not defined for all language versions.
      if (eat("<<")) a = combine(a, parse_sum(), [](i64 x, i64 y) { return i64(uint64_t(x) << (y & 63)); });
      else if (eat(">>")) a = combine(a, parse_sum(), [](i64 x, i64 y) { return x >> (y & 63); });
      else return a;
    }
  }
  Value parse_sum() {
    Value a = parse_product();
    for (;;) {
      if (eat("+")) a = combine(a, parse_product(), [](i64 x, i64 y) { return x + y; });
      else if (eat("-")) a = combine(a, parse_product(), [](i64 x, i64 y) { return x - y; });
      else return a;
    }
  }
  Value parse_product() {
    Value a = parse_unary();
    while (eat("*")) a = combine(a, parse_unary(), [](i64 x, i64 y) { return x * y; });
    return a;
  }
  // Recursion lets prefixes stack, as in "-~1", which gives 2. The value is changed in place, so
  // its symbolic flag survives.
  Value parse_unary() {
    if (eat("-")) {
      Value v = parse_unary();
      v.v = -v.v;
      return v;
    }
    if (eat("~")) {
      Value v = parse_unary();
      v.v = ~v.v;
      return v;
    }
    return parse_atom();
  }
  template <typename F>
  static Value combine(Value a, Value b, F f) {
    // One symbolic side makes the result symbolic. Even the difference of two labels stays
    // symbolic, because in pass 1 either of them may still read as 0.
    return {f(a.v, b.v), a.symbolic || b.symbolic};
  }
  // Defined below Assembler, whose members it calls.
  Value parse_atom();

  const std::string& m_s;
  const Assembler& m_as;
  size_t m_i = 0;
};

// One operand, parsed.
struct Operand {
  enum Kind {
    reg,
    imm,
    reg_ind,
    autoinc,
    autodec,
    disp,
    disp_ind,
    dbl_disp,
    abs,
    abs_ind,
    pc_rel,  // bare label: displacement = label - PC
    length,  // a length byte: #n or a register
  } kind = reg;
  int r = 0;  // register (32 stands for pc)
  // Expression texts, evaluated only during encoding: d1 is the value, address or inner
  // displacement, d2 the outer displacement of dbl_disp.
  std::string d1, d2;
  int w1 = 0, w2 = 0;  // forced widths in bytes, 0 for automatic
  // Set by "##": keeps a small constant out of the one-byte short form.
  bool full_imm = false;
  // Index register, or -1 when the operand is not indexed.
  int index = -1;
};

// One past r31, so it shares an int with real registers without a clash. It does not fit the
// five-bit register field, so specifier must test for it before merging a register into a code
// byte.
constexpr int k_pc = 32;

struct Insn;

// State of one assembly. Symbols carry over from pass 1 to pass 2, and run moves the image out at
// the end, so an instance serves a single run.
class Assembler {
 public:
  explicit Assembler(u32 origin) : m_origin(origin) {}
  Result run(const std::string& source);
  Value eval(const std::string& text) const;
  // An unknown name is normal in pass 1, where it may be a forward reference, and yields nothing.
  // By pass 2 all labels are recorded, so it is an error.
  std::optional<i64> symbol(const std::string& name) const {
    auto it = m_symbols.find(name);
    if (it == m_symbols.end()) {
      if (m_pass == 2) throw Error("undefined symbol '" + name + "'");
      return std::nullopt;
    }
    return it->second;
  }
  // Address at which the statement starts, not the byte being emitted: in ".word ., ." both words
  // get the same value.
  u32 here() const { return m_statement_pc; }

 private:
  void statement(const std::string& line);
  void instruction(const std::string& mnemonic, const std::string& rest, bool force_long);
  void emit8(u32 v);
  // Low byte first, as in all multi-byte output here.
  void emit16(u32 v) { emit8(v), emit8(v >> 8); }
  void emit32(u32 v) { emit16(v), emit16(v >> 16); }
  void emit_n(i64 v, int bytes);
  Operand parse_operand(const std::string& text);
  // Encodes one specifier at the current location; returns its m flag.
  int specifier(const Operand& op, int size, u32 insn_pc);
  int width_for(const std::string& expr, int forced, bool pc_relative, u32 insn_pc);
  u8 length_byte(const Operand& op);

  u32 m_origin;
  // Address of the next byte; it advances in both passes.
  u32 m_pc = 0;
  u32 m_statement_pc = 0;
  int m_pass = 1;
  std::map<std::string, i64> m_symbols;
  // Element 0 belongs to m_origin. Stays empty until pass 2.
  std::vector<u8> m_image;
};

// Reads a parenthesised expression, character, number, location or symbol, in that order. The last
// two are marked symbolic, which makes width_for choose four bytes.
Value ExprParser::parse_atom() {
  skip();
  if (m_i >= m_s.size()) throw Error("missing value in '" + m_s + "'");
  if (eat("(")) {
    Value v = parse_or();
    if (!eat(")")) throw Error("missing ')' in '" + m_s + "'");
    return v;
  }
  char c = m_s[m_i];
  // The closing quote is looked for exactly two characters on, so any single character can stand
  // between, including a quote or a semicolon.
  if (c == '\'' && m_i + 2 < m_s.size() && m_s[m_i + 2] == '\'') {
    i64 v = u8(m_s[m_i + 1]);
    m_i += 3;
    return {v, false};
  }
  if (std::isdigit(u8(c))) {
    // Takes the whole run of letters and digits, so "12ab" is seen as one bad number rather than
    // 12 followed by a name.
    size_t start = m_i;
    while (m_i < m_s.size() && std::isalnum(u8(m_s[m_i]))) ++m_i;
    std::string t = lower(m_s.substr(start, m_i - start));
    try {
      size_t used = 0;
      i64 v;
      // stoull with base 0 knows hex and octal but not the 0b prefix, so binary is converted
      // apart. For "0b101" it uses 3 characters, and adding 2 for the prefix matches the length of
      // 5.
      if (t.rfind("0b", 0) == 0) v = i64(std::stoull(t.substr(2), &used, 2)), used += 2;
      else v = i64(std::stoull(t, &used, 0));
      if (used != t.size()) throw Error("bad number '" + t + "'");
      return {v, false};
    } catch (const std::logic_error&) {
      // Covers stoull's own exceptions, for text without digits and for values beyond 64 bits.
      throw Error("bad number '" + t + "'");
    }
  }
  // A dot is the location only when no letter, digit or underscore follows; otherwise it begins a
  // name such as ".loop".
  if (c == '.' && (m_i + 1 >= m_s.size() || !(std::isalnum(u8(m_s[m_i + 1])) || m_s[m_i + 1] == '_'))) {
    ++m_i;
    return {i64(m_as.here()), true};
  }
  if (std::isalpha(u8(c)) || c == '_' || c == '.') {
    size_t start = m_i;
    while (m_i < m_s.size() && (std::isalnum(u8(m_s[m_i])) || m_s[m_i] == '_' || m_s[m_i] == '.')) ++m_i;
    std::string name = m_s.substr(start, m_i - start);
    auto v = m_as.symbol(name);
    // A name not yet defined counts as 0 in pass 1; the flag keeps that 0 from picking a short
    // encoding.
    return {v ? *v : 0, true};
  }
  throw Error("bad expression '" + m_s + "'");
}

Value Assembler::eval(const std::string& text) const { return ExprParser(text, *this).parse(); }

// Counting goes on in both passes so that labels agree, but only pass 2 stores. Growing the image
// fills any gap left by .org with zeros.
void Assembler::emit8(u32 v) {
  if (m_pass == 2) {
    size_t off = m_pc - m_origin;
    if (m_image.size() <= off) m_image.resize(off + 1, 0);
    m_image[off] = u8(v);
  }
  ++m_pc;
}

void Assembler::emit_n(i64 v, int bytes) {
  // Higher bits are dropped without an error: 0x1FF in one byte gives FF. Callers that need a
  // range check do it first.
  for (int i = 0; i < bytes; ++i) emit8(u32(uint64_t(v) >> (8 * i)));
}

// Splits a trailing ":8", ":16" or ":32" width off an expression.
std::string take_width(std::string s, int& width) {
  width = 0;
  // The last colon counts: "8:16" gives "8" and a width of 2 bytes. Without a colon the width
  // stays 0, meaning automatic.
  size_t colon = s.rfind(':');
  if (colon == std::string::npos) return s;
  std::string w = trim(s.substr(colon + 1));
  if (w == "8") width = 1;
  else if (w == "16") width = 2;
  else if (w == "32") width = 4;
  else throw Error("bad width ':" + w + "'");
  return trim(s.substr(0, colon));
}

// Parses "base" of "d[base]" forms: a register or pc.
int parse_base(const std::string& s) {
  // Tested first, since parse_register does not know pc and would reject it.
  if (lower(trim(s)) == "pc") return k_pc;
  auto r = parse_register(s);
  if (!r) throw Error("bad base register '" + s + "'");
  return *r;
}

// Tells the forms apart by their first and last characters and only cuts the text up; nothing is
// evaluated. The order of the tests matters, as text that fits no earlier form is taken for a
// label at the end.
Operand Assembler::parse_operand(const std::string& text) {
  std::string s = trim(text);
  Operand op;
  if (s.empty()) throw Error("missing operand");
  // A trailing (rx) indexes a memory form.
  if (s.back() == ')') {
    size_t open = s.rfind('(');
    // A parenthesis at the very start has no base to index. If the content is no register, as in
    // "/(base+4)", the text is treated as an ordinary expression further down.
    if (open != std::string::npos && open > 0) {
      auto rx = parse_register(s.substr(open + 1, s.size() - open - 2));
      if (rx) {
        // The part before the index is parsed as an operand of its own: "4[r1](r2)" becomes the
        // displacement form "4[r1]" with index 2.
        op = parse_operand(s.substr(0, open));
        if (op.kind == Operand::reg || op.kind == Operand::imm || op.kind == Operand::autoinc ||
            op.kind == Operand::autodec || op.kind == Operand::dbl_disp || op.kind == Operand::pc_rel)
          throw Error("this form cannot be indexed: '" + s + "'");
        op.index = *rx;
        return op;
      }
    }
  }
  // Comes before the label case, so a label named like a register, such as "r5", cannot be used as
  // a bare operand.
  if (auto r = parse_register(s)) {
    op.kind = Operand::reg;
    op.r = *r;
    return op;
  }
  if (s[0] == '#') {
    op.kind = Operand::imm;
    s = s.substr(1);
    if (!s.empty() && s[0] == '#') {
      op.full_imm = true;
      s = s.substr(1);
    }
    op.d1 = trim(s);
    return op;
  }
  if (s[0] == '/') {
    op.kind = Operand::abs;
    op.d1 = trim(s.substr(1));
    return op;
  }
  if (s[0] == '[') {
    if (s.back() != ']') throw Error("bad operand '" + s + "'");
    std::string in = trim(s.substr(1, s.size() - 2));
    if (!in.empty() && in[0] == '/') {
      op.kind = Operand::abs_ind;
      op.d1 = trim(in.substr(1));
      return op;
    }
    if (!in.empty() && in[0] == '-') {
      // Only a register after the minus means autodecrement. "[-4[r1]]" fails this test and falls
      // through to the indirect displacement form with d1 "-4".
      if (auto r = parse_register(in.substr(1))) {
        op.kind = Operand::autodec;
        op.r = *r;
        return op;
      }
    }
    if (!in.empty() && in.back() == '+') {
      if (auto r = parse_register(in.substr(0, in.size() - 1))) {
        op.kind = Operand::autoinc;
        op.r = *r;
        return op;
      }
    }
    if (auto r = parse_register(in)) {
      op.kind = Operand::reg_ind;
      op.r = *r;
      return op;
    }
    // [d[base]]
    if (in.back() == ']') {
      // The first inner bracket ends the displacement: "[8:16[fp]]" gives d1 "8", w1 2 and
      // register 30.
      size_t open = in.find('[');
      if (open == std::string::npos) throw Error("bad operand '" + s + "'");
      op.kind = Operand::disp_ind;
      op.d1 = take_width(trim(in.substr(0, open)), op.w1);
      op.r = parse_base(in.substr(open + 1, in.size() - open - 2));
      return op;
    }
    throw Error("bad operand '" + s + "'");
  }
  // d[base] or d2[d1[base]]
  if (s.back() == ']') {
    size_t open = s.find('[');
    // The width goes to w1 for now, because it is not yet known whether a second level of brackets
    // follows.
    std::string outer = take_width(trim(s.substr(0, open)), op.w1);
    std::string in = trim(s.substr(open + 1, s.size() - open - 2));
    if (!in.empty() && in.back() == ']') {
      size_t open2 = in.find('[');
      op.kind = Operand::dbl_disp;
      op.d2 = outer;
      // The width read above belongs to the outer displacement, so it must move to w2 before the
      // inner one overwrites w1. "4[8[r2]]" ends with d1 "8" and d2 "4".
      op.w2 = op.w1;
      op.d1 = take_width(trim(in.substr(0, open2)), op.w1);
      op.r = parse_base(in.substr(open2 + 1, in.size() - open2 - 2));
      return op;
    }
    op.kind = Operand::disp;
    op.d1 = outer;
    op.r = parse_base(in);
    return op;
  }
  // Everything else is a label expression, optionally with a width. Mistyped operands also land
  // here and fail when they are evaluated.
  op.kind = Operand::pc_rel;
  op.d1 = take_width(s, op.w1);
  return op;
}

// Picks the displacement size in bytes: a forced width wins, a symbolic value gets 4, a plain
// number the smallest signed size that holds it. 127 takes 1 byte, 128 takes 2 and 40000 takes 4.
int Assembler::width_for(const std::string& expr, int forced, bool pc_relative, u32 insn_pc) {
  if (forced) return forced;
  Value v = eval(expr);
  // The value may differ between the passes, and a size that followed it would move every later
  // label. Four bytes hold any 32-bit result.
  if (v.symbolic) return 4;
  i64 d = pc_relative ? v.v - insn_pc : v.v;
  if (d >= -128 && d <= 127) return 1;
  if (d >= -32768 && d <= 32767) return 2;
  return 4;
}

constexpr u8 width_code(int w) { return w == 1 ? 0 : w == 2 ? 1 : 2; }

// Writes the code byte and its data, and returns the m flag that the caller must place in the
// format, sub-operation or opcode byte. The flag is part of the encoding: 0x61 is register r1 with
// m 1 but memory at [r1] with m 0. PC-relative distances count from insn_pc, the start of the
// instruction, not from the specifier.
int Assembler::specifier(const Operand& op, int size, u32 insn_pc) {
  auto emit_disp = [&](const std::string& e, int w, bool pc_rel) {
    i64 v = eval(e).v;
    if (pc_rel) v -= insn_pc;
    if (m_pass == 2) {
      // Signed and unsigned readings are both accepted, so a forced 8-bit width takes -128 to 255.
      // The check waits for pass 2, as a forward reference is still 0 in pass 1.
      const bool fits = w == 4 || (w == 1 ? v >= -128 && v <= 255 : v >= -32768 && v <= 65535);
      if (!fits) throw Error("displacement " + std::to_string(v) + " does not fit");
    }
    emit_n(v, w);
  };
  if (op.index >= 0) {
    // The index byte precedes the code byte of the base form: "4[r1](r2)" becomes C2 01 04.
    emit8(0xC0 | u32(op.index));
    const bool pc = op.r == k_pc;
    switch (op.kind) {
      case Operand::disp: {
        int w = width_for(op.d1, op.w1, false, insn_pc);
        // With a register, the width code sits in bits 5-6 above the register number; pc has code
        // bytes of its own, F0 to F2.
        emit8(pc ? 0xF0 | width_code(w) : (u32(width_code(w)) << 5) | u32(op.r));
        emit_disp(op.d1, w, false);
        break;
      }
      case Operand::reg_ind:
        emit8(0x60 | u32(op.r));
        break;
      case Operand::disp_ind: {
        int w = width_for(op.d1, op.w1, false, insn_pc);
        // Adding 4 to the width code sets bit 7, which separates the indirect form from the direct
        // one: 80, A0 and C0 for 1, 2 and 4 bytes.
        emit8(pc ? 0xF8 | width_code(w) : ((4u + width_code(w)) << 5) | u32(op.r));
        emit_disp(op.d1, w, false);
        break;
      }
      case Operand::abs:
        emit8(0xF3);
        emit32(u32(eval(op.d1).v));
        break;
      case Operand::abs_ind:
        emit8(0xFB);
        emit32(u32(eval(op.d1).v));
        break;
      default: throw Error("this form cannot be indexed");
    }
    return 1;
  }
  switch (op.kind) {
    case Operand::reg:
      emit8(0x60 | u32(op.r));
      return 1;
    case Operand::imm: {
      Value v = eval(op.d1);
      // The short form packs 0-15 into the code byte. Symbolic values must not use it, since the
      // instruction could then change length between the passes.
      if (!op.full_imm && !v.symbolic && v.v >= 0 && v.v <= 15) {
        emit8(0xE0 | u32(v.v));
        return 0;
      }
      emit8(0xF4);
      // The size is the base-2 logarithm of the operand's bytes: 0, 1 and 2 give 1, 2 and 4 bytes
      // of data.
      if (size <= 2) emit_n(v.v, 1 << size);
      return 0;
    }
    case Operand::reg_ind:
      if (op.r == k_pc) throw Error("[pc] is not an addressing mode; use 0[pc]");
      emit8(0x60 | u32(op.r));
      return 0;
    case Operand::autoinc:
      emit8(0x80 | u32(op.r));
      return 1;
    case Operand::autodec:
      emit8(0xA0 | u32(op.r));
      return 1;
    case Operand::disp: {
      int w = width_for(op.d1, op.w1, false, insn_pc);
      emit8(op.r == k_pc ? 0xF0 | width_code(w) : (u32(width_code(w)) << 5) | u32(op.r));
      emit_disp(op.d1, w, false);
      return 0;
    }
    case Operand::disp_ind: {
      int w = width_for(op.d1, op.w1, false, insn_pc);
      emit8(op.r == k_pc ? 0xF8 | width_code(w) : ((4u + width_code(w)) << 5) | u32(op.r));
      emit_disp(op.d1, w, false);
      return 0;
    }
    case Operand::dbl_disp: {
      // The code byte has room for one width only, so both displacements use the larger:
      // "4[300[r1]]" stores both in 2 bytes.
      int w = std::max(width_for(op.d1, op.w1, false, insn_pc), width_for(op.d2, op.w2, false, insn_pc));
      emit8(op.r == k_pc ? 0xFC | width_code(w) : (u32(width_code(w)) << 5) | u32(op.r));
      // The inner displacement comes first, then the outer one.
      emit_disp(op.d1, w, false);
      emit_disp(op.d2, w, false);
      // The register form shares its code bytes with the plain displacement and differs by m
      // alone; the pc form has distinct codes and needs no flag.
      return op.r == k_pc ? 0 : 1;
    }
    case Operand::abs:
      emit8(0xF3);
      emit32(u32(eval(op.d1).v));
      return 0;
    case Operand::abs_ind:
      emit8(0xFB);
      emit32(u32(eval(op.d1).v));
      return 0;
    case Operand::pc_rel: {
      // Measured from the start of the instruction: a plain target 16 bytes after it fits in 1
      // byte, while a label always takes 4 unless a width is forced.
      int w = width_for(op.d1, op.w1, true, insn_pc);
      emit8(0xF0 | width_code(w));
      emit_disp(op.d1, w, true);
      return 0;
    }
    case Operand::length: break;
  }
  throw Error("bad operand");
}

// Bit 7 marks a register: r5 gives 85, #10 gives 0A. The result is one byte in either case, so the
// range can wait until symbols are known in pass 2.
u8 Assembler::length_byte(const Operand& op) {
  if (op.kind == Operand::reg) return u8(0x80 | op.r);
  if (op.kind != Operand::imm) throw Error("a length is #n or a register");
  i64 v = eval(op.d1).v;
  if (m_pass == 2 && (v < 0 || v > 127)) throw Error("length " + std::to_string(v) + " is not 0-127");
  return u8(v & 0x7F);
}

// Instruction forms.
enum class Form {
  none,    // one byte
  two,     // format byte and two operands (also the one-operand-with-result forms)
  single,  // one specifier, m flag in the opcode's bit 0
  branch8,
  branch16,
  bsr,
  dbcc,    // counter register and condition byte, 16-bit displacement
  str,     // sub-op, src, len1, dst, len2
  lenop,   // sub-op, op1, len, op2
  dec,     // sub-op, op1, op2, pattern
  fp,      // sub-op, op1, op2
};

// One row of the table. The opcode is the first byte emitted; the sizes reach specifier, where
// they matter only for the data length of immediates.
struct Insn {
  const char* name;
  Form form;
  u8 opcode;
  u8 extra;  // sub-operation, condition or DBcc selector
  u8 size1, size2;
};

// Makes three rows from one name: "add" yields addb, addh and addw, both operands having size 0, 1
// or 2.
#define SIZES3(n, b, h, w, s)                                                   \
  {n "b", Form::two, b, 0, 0, 0}, {n "h", Form::two, h, 0, 1, 1}, {n "w", Form::two, w, 0, 2, 2}
// The first operand keeps size 0 in all three rows, so an immediate count is one byte even for the
// word form.
#define SHIFTS3(n, b, h, w)                                                     \
  {n "b", Form::two, b, 0, 0, 0}, {n "h", Form::two, h, 0, 0, 1}, {n "w", Form::two, w, 0, 0, 2}
#define SINGLE3(n, b, h, w)                                                       \
  {n "b", Form::single, b, 0, 0, 0}, {n "h", Form::single, h, 0, 1, 1}, {n "w", Form::single, w, 0, 2, 2}

// Names carry no dots, as instruction removes them before the search. Opcodes of single rows must
// be even, because m goes into bit 0, and sub-operations must stay below 32, because bits 5 and 6
// take the flags of the two operands.
const Insn k_insns[] = {
    SIZES3("add", 0x80, 0x82, 0x84, 0), SIZES3("addc", 0x90, 0x92, 0x94, 0),
    SIZES3("sub", 0xA8, 0xAA, 0xAC, 0), SIZES3("subc", 0x98, 0x9A, 0x9C, 0),
    SIZES3("cmp", 0xB8, 0xBA, 0xBC, 0), SIZES3("and", 0xA0, 0xA2, 0xA4, 0),
    SIZES3("or", 0x88, 0x8A, 0x8C, 0), SIZES3("xor", 0xB0, 0xB2, 0xB4, 0),
    SIZES3("mul", 0x81, 0x83, 0x85, 0), SIZES3("mulu", 0x91, 0x93, 0x95, 0),
    SIZES3("div", 0xA1, 0xA3, 0xA5, 0), SIZES3("divu", 0xB1, 0xB3, 0xB5, 0),
    SIZES3("rem", 0x50, 0x52, 0x54, 0), SIZES3("remu", 0x51, 0x53, 0x55, 0),
    SHIFTS3("shl", 0xA9, 0xAB, 0xAD), SHIFTS3("sha", 0xB9, 0xBB, 0xBD),
    SHIFTS3("rot", 0x89, 0x8B, 0x8D), SHIFTS3("rotc", 0x99, 0x9B, 0x9D),
    SIZES3("neg", 0x39, 0x3B, 0x3D, 0), SIZES3("not", 0x38, 0x3A, 0x3C, 0),
    SIZES3("xch", 0x41, 0x43, 0x45, 0),
    {"mulx", Form::two, 0x86, 0, 2, 3}, {"mulux", Form::two, 0x96, 0, 2, 3},
    {"divx", Form::two, 0xA6, 0, 2, 3}, {"divux", Form::two, 0xB6, 0, 2, 3},
    {"test1", Form::two, 0x87, 0, 2, 2}, {"set1", Form::two, 0x97, 0, 2, 2},
    {"clr1", Form::two, 0xA7, 0, 2, 2}, {"not1", Form::two, 0xB7, 0, 2, 2},
    {"movb", Form::two, 0x09, 0, 0, 0}, {"movh", Form::two, 0x1B, 0, 1, 1},
    {"movw", Form::two, 0x2D, 0, 2, 2}, {"movsbh", Form::two, 0x0A, 0, 0, 1},
    {"movsbw", Form::two, 0x0C, 0, 0, 2}, {"movshw", Form::two, 0x1C, 0, 1, 2},
    {"movzbh", Form::two, 0x0B, 0, 0, 1}, {"movzbw", Form::two, 0x0D, 0, 0, 2},
    {"movzhw", Form::two, 0x1D, 0, 1, 2}, {"movthb", Form::two, 0x19, 0, 1, 0},
    {"movtwb", Form::two, 0x29, 0, 2, 0}, {"movtwh", Form::two, 0x2B, 0, 2, 1},
    {"rvbit", Form::two, 0x08, 0, 0, 0}, {"rvbyt", Form::two, 0x2C, 0, 2, 2},
    {"moveab", Form::two, 0x40, 0, 0, 2}, {"moveah", Form::two, 0x42, 0, 1, 2},
    {"moveaw", Form::two, 0x44, 0, 2, 2}, {"setf", Form::two, 0x47, 0, 0, 0},
    {"movd", Form::two, 0x3F, 0, 3, 3},
    {"inb", Form::two, 0x20, 0, 0, 0}, {"inh", Form::two, 0x22, 0, 1, 1},
    {"inw", Form::two, 0x24, 0, 2, 2}, {"outb", Form::two, 0x21, 0, 0, 2},
    {"outh", Form::two, 0x23, 0, 1, 2}, {"outw", Form::two, 0x25, 0, 2, 2},
    {"ldpr", Form::two, 0x12, 0, 2, 2}, {"stpr", Form::two, 0x02, 0, 2, 2},
    {"updpsww", Form::two, 0x13, 0, 2, 2}, {"updpswh", Form::two, 0x4A, 0, 2, 2},
    {"chkar", Form::two, 0x4D, 0, 0, 0}, {"chkaw", Form::two, 0x4E, 0, 0, 0},
    {"chkae", Form::two, 0x4F, 0, 0, 0}, {"chlvl", Form::two, 0x4B, 0, 0, 0},
    {"call", Form::two, 0x49, 0, 0, 2}, {"ldtask", Form::two, 0x01, 0, 2, 2},
    SINGLE3("dec", 0xD0, 0xD2, 0xD4), SINGLE3("inc", 0xD8, 0xDA, 0xDC), SINGLE3("test", 0xF0, 0xF2, 0xF4),
    {"jmp", Form::single, 0xD6, 0, 0, 0}, {"jsr", Form::single, 0xE8, 0, 0, 0},
    {"prepare", Form::single, 0xDE, 0, 2, 2}, {"tasi", Form::single, 0xE0, 0, 0, 0},
    {"ret", Form::single, 0xE2, 0, 2, 2}, {"popm", Form::single, 0xE4, 0, 2, 2},
    {"pop", Form::single, 0xE6, 0, 2, 2}, {"retiu", Form::single, 0xEA, 0, 1, 1},
    {"pushm", Form::single, 0xEC, 0, 2, 2}, {"push", Form::single, 0xEE, 0, 2, 2},
    {"getpsw", Form::single, 0xF6, 0, 2, 2}, {"trap", Form::single, 0xF8, 0, 0, 0},
    {"retis", Form::single, 0xFA, 0, 1, 1}, {"sttask", Form::single, 0xFC, 0, 2, 2},
    {"clrtlb", Form::single, 0xFE, 0, 2, 2},
    {"halt", Form::none, 0x00, 0, 0, 0}, {"nop", Form::none, 0xCD, 0, 0, 0},
    {"dispose", Form::none, 0xCC, 0, 0, 0}, {"rsr", Form::none, 0xCA, 0, 0, 0},
    {"clrtlba", Form::none, 0x10, 0, 0, 0}, {"brk", Form::none, 0xC8, 0, 0, 0},
    {"brkv", Form::none, 0xC9, 0, 0, 0}, {"trapfl", Form::none, 0xCB, 0, 0, 0},
    {"bsr", Form::bsr, 0x48, 0, 0, 0},
    // DBcc: selector in bits 5-7 of the register byte.
    {"dbv", Form::dbcc, 0xC6, 0, 0, 0}, {"dbl", Form::dbcc, 0xC6, 1, 0, 0},
    {"dbe", Form::dbcc, 0xC6, 2, 0, 0}, {"dbnh", Form::dbcc, 0xC6, 3, 0, 0},
    {"dbn", Form::dbcc, 0xC6, 4, 0, 0}, {"dbr", Form::dbcc, 0xC6, 5, 0, 0},
    {"dblt", Form::dbcc, 0xC6, 6, 0, 0}, {"dble", Form::dbcc, 0xC6, 7, 0, 0},
    {"dbnv", Form::dbcc, 0xC7, 0, 0, 0}, {"dbnl", Form::dbcc, 0xC7, 1, 0, 0},
    {"dbne", Form::dbcc, 0xC7, 2, 0, 0}, {"dbh", Form::dbcc, 0xC7, 3, 0, 0},
    {"dbp", Form::dbcc, 0xC7, 4, 0, 0}, {"tb", Form::dbcc, 0xC7, 5, 0, 0},
    {"dbge", Form::dbcc, 0xC7, 6, 0, 0}, {"dbgt", Form::dbcc, 0xC7, 7, 0, 0},
    // Strings: sizes are those of the address decoder for each operand.
    {"cmpcb", Form::str, 0x58, 0, 0, 0}, {"cmpcfb", Form::str, 0x58, 1, 0, 0},
    {"cmpcsb", Form::str, 0x58, 2, 0, 0}, {"movcub", Form::str, 0x58, 8, 0, 0},
    {"movcdb", Form::str, 0x58, 9, 0, 0}, {"movcfub", Form::str, 0x58, 10, 0, 0},
    {"movcfdb", Form::str, 0x58, 11, 0, 0}, {"movcsb", Form::str, 0x58, 12, 0, 0},
    {"schcub", Form::lenop, 0x58, 24, 0, 0}, {"schcdb", Form::lenop, 0x58, 25, 0, 0},
    {"skpcub", Form::lenop, 0x58, 26, 0, 0}, {"skpcdb", Form::lenop, 0x58, 27, 0, 0},
    {"cmpch", Form::str, 0x5A, 0, 0, 0}, {"cmpcfh", Form::str, 0x5A, 1, 0, 0},
    {"cmpcsh", Form::str, 0x5A, 2, 0, 0}, {"movcuh", Form::str, 0x5A, 8, 1, 1},
    {"movcdh", Form::str, 0x5A, 9, 1, 1}, {"movcfuh", Form::str, 0x5A, 10, 1, 1},
    {"movcfdh", Form::str, 0x5A, 11, 1, 1}, {"movcsh", Form::str, 0x5A, 12, 1, 1},
    {"schcuh", Form::lenop, 0x5A, 24, 1, 1}, {"schcdh", Form::lenop, 0x5A, 25, 1, 1},
    {"skpcuh", Form::lenop, 0x5A, 26, 1, 1}, {"skpcdh", Form::lenop, 0x5A, 27, 1, 1},
    {"adddc", Form::dec, 0x59, 0, 0, 0}, {"subdc", Form::dec, 0x59, 1, 0, 0},
    {"subrdc", Form::dec, 0x59, 2, 0, 0}, {"cvtdpz", Form::dec, 0x59, 16, 0, 1},
    {"cvtdzp", Form::dec, 0x59, 24, 1, 0},
    {"sch0bsu", Form::lenop, 0x5B, 0, 10, 2}, {"sch1bsu", Form::lenop, 0x5B, 2, 10, 2},
    {"movbsu", Form::lenop, 0x5B, 8, 10, 10}, {"movbsd", Form::lenop, 0x5B, 9, 10, 10},
    {"cmpfs", Form::fp, 0x5C, 0, 2, 2}, {"movfs", Form::fp, 0x5C, 8, 2, 2},
    {"negfs", Form::fp, 0x5C, 9, 2, 2}, {"absfs", Form::fp, 0x5C, 10, 2, 2},
    {"sclfs", Form::fp, 0x5C, 16, 1, 2}, {"addfs", Form::fp, 0x5C, 24, 2, 2},
    {"subfs", Form::fp, 0x5C, 25, 2, 2}, {"mulfs", Form::fp, 0x5C, 26, 2, 2},
    {"divfs", Form::fp, 0x5C, 27, 2, 2},
    {"extbfs", Form::lenop, 0x5D, 8, 11, 2}, {"extbfz", Form::lenop, 0x5D, 9, 11, 2},
    {"extbfl", Form::lenop, 0x5D, 10, 11, 2}, {"insbfr", Form::dec, 0x5D, 24, 2, 11},
    {"insbfl", Form::dec, 0x5D, 25, 2, 11},
    {"cvtws", Form::fp, 0x5F, 0, 2, 2}, {"cvtsw", Form::fp, 0x5F, 1, 2, 2},
};

#undef SIZES3
#undef SHIFTS3
#undef SINGLE3

// Branch conditions by name; code 11 has no branch.
const std::pair<const char*, u8> k_conditions[] = {
    {"v", 0}, {"nv", 1}, {"l", 2}, {"c", 2}, {"nl", 3}, {"nc", 3}, {"e", 4}, {"z", 4},
    {"ne", 5}, {"nz", 5}, {"nh", 6}, {"h", 7}, {"n", 8}, {"p", 9}, {"r", 10}, {"lt", 12},
    {"ge", 13}, {"le", 14}, {"gt", 15},
};

// The table is searched before branch names are taken apart, so "bsr" and "brk" are found as they
// stand.
std::optional<Insn> find_insn(const std::string& name) {
  for (const Insn& i : k_insns) {
    if (name == i.name) return i;
  }
  if (name.size() >= 2 && name[0] == 'b') {
    std::string cond = name.substr(1);
    Form form = Form::branch8;
    // Needs a condition in front of the suffix. "bne16" leaves "ne", code 5, and so opcode 75;
    // plain "bne" gives 65.
    if (cond.size() > 2 && cond.compare(cond.size() - 2, 2, "16") == 0) {
      form = Form::branch16;
      cond.resize(cond.size() - 2);
    }
    for (const auto& [cname, code] : k_conditions) {
      if (cond == cname) return Insn{"", form, u8((form == Form::branch8 ? 0x60 : 0x70) | code), code, 0, 0};
    }
  }
  return std::nullopt;
}

// Parses all operands, then emits by form. Flag bytes go out as placeholders or without the flag
// and are patched once the specifiers have returned their m values.
void Assembler::instruction(const std::string& mnemonic, const std::string& rest, bool force_long) {
  std::string name;
  for (char c : lower(mnemonic)) {
    // Dots are only for reading: "mov.w" and "movw" are the same instruction.
    if (c != '.') name += c;
  }
  auto found = find_insn(name);
  if (!found) throw Error("unknown instruction '" + mnemonic + "'");
  const Insn insn = *found;
  std::vector<Operand> ops;
  for (const std::string& t : split_operands(rest)) ops.push_back(parse_operand(t));
  // Taken before any byte is emitted; all relative distances of this instruction count from here.
  const u32 pc = m_pc;
  auto need = [&](size_t n) {
    if (ops.size() != n)
      throw Error(std::string(mnemonic) + " takes " + std::to_string(n) + " operand(s)");
  };
  auto branch_target = [&](const Operand& op, i64 lo, i64 hi) -> i64 {
    if (op.kind != Operand::pc_rel) throw Error("a branch takes a label");
    // A branch to its own first byte has distance 0. Its field has a fixed size, so pass 1 can
    // return a meaningless distance for a forward label without upsetting the layout.
    i64 d = eval(op.d1).v - pc;
    if (m_pass == 2 && (d < lo || d > hi)) throw Error("branch target out of range");
    return d;
  };
  // Emits a specifier into a scratch position: the m flag is only known
  // after encoding, so the sub-opcode or opcode byte is patched afterwards.
  auto patch = [&](u32 at, u8 value) {
    // In pass 1 the image is empty, so there is nothing to patch. In pass 2 the byte must have
    // been emitted already.
    if (m_pass == 2) m_image[at - m_origin] = value;
  };
  switch (insn.form) {
    case Form::none:
      need(0);
      emit8(insn.opcode);
      return;
    case Form::two: {
      need(2);
      emit8(insn.opcode);
      const bool r1 = ops[0].kind == Operand::reg && ops[0].index < 0;
      const bool r2 = ops[1].kind == Operand::reg && ops[1].index < 0;
      const u32 fpos = m_pc;
      // Reserves the format byte, which precedes the specifiers but depends on their flags.
      emit8(0);
      u8 f;
      // A register operand can live in the format byte, leaving one specifier. The first operand
      // is preferred when both are registers: "movw r1, r2" becomes 2D 41 62, where 41 is register
      // 1 with m in bit 6.
      if (r1 && !force_long) {
        int m2 = specifier(ops[1], insn.size2, pc);
        f = u8(ops[0].r | m2 << 6);
      } else if (r2 && !force_long) {
        int m1 = specifier(ops[0], insn.size1, pc);
        // Bit 5 says that the register is the second operand: "movw [r3], r2" becomes 2D 22 63.
        f = u8(0x20 | ops[1].r | m1 << 6);
      } else {
        int m1 = specifier(ops[0], insn.size1, pc);
        int m2 = specifier(ops[1], insn.size2, pc);
        // Bit 7 selects two full specifiers, used when neither operand is a register or "long"
        // asks for it: "movw #5, [r3]" becomes 2D 80 E5 63.
        f = u8(0x80 | m1 << 6 | m2 << 5);
      }
      patch(fpos, f);
      return;
    }
    case Form::single: {
      need(1);
      emit8(insn.opcode);
      int m = specifier(ops[0], insn.size1, pc);
      // Here m goes into the opcode itself: "push r1" becomes EF 61.
      patch(pc, u8(insn.opcode | m));
      return;
    }
    case Form::branch8:
      need(1);
      emit8(insn.opcode);
      emit_n(branch_target(ops[0], -128, 127), 1);
      return;
    case Form::branch16:
    case Form::bsr:
      need(1);
      emit8(insn.opcode);
      emit_n(branch_target(ops[0], -32768, 32767), 2);
      return;
    case Form::dbcc:
      need(2);
      if (ops[0].kind != Operand::reg) throw Error("the counter is a register");
      emit8(insn.opcode);
      // The register takes the low five bits and the selector the top three: "dbr r3" gives A3,
      // from selector 5.
      emit8(u32(ops[0].r) | u32(insn.extra) << 5);
      emit_n(branch_target(ops[1], -32768, 32767), 2);
      return;
    case Form::str: {
      need(4);
      emit8(insn.opcode);
      emit8(0);
      int m1 = specifier(ops[0], insn.size1, pc);
      // Each length byte directly follows its operand's specifier, so the calls must stay in this
      // order.
      emit8(length_byte(ops[1]));
      int m2 = specifier(ops[2], insn.size2, pc);
      emit8(length_byte(ops[3]));
      patch(pc + 1, u8(insn.extra | m1 << 6 | m2 << 5));
      return;
    }
    case Form::lenop: {
      need(3);
      emit8(insn.opcode);
      emit8(0);
      int m1 = specifier(ops[0], insn.size1, pc);
      // The only length belongs to the first operand and therefore stands between the two
      // specifiers.
      emit8(length_byte(ops[1]));
      int m2 = specifier(ops[2], insn.size2, pc);
      patch(pc + 1, u8(insn.extra | m1 << 6 | m2 << 5));
      return;
    }
    case Form::dec: {
      need(3);
      emit8(insn.opcode);
      emit8(0);
      int m1 = specifier(ops[0], insn.size1, pc);
      int m2 = specifier(ops[1], insn.size2, pc);
      // Unlike the form above, the extra byte follows both specifiers.
      emit8(length_byte(ops[2]));
      patch(pc + 1, u8(insn.extra | m1 << 6 | m2 << 5));
      return;
    }
    case Form::fp: {
      need(2);
      emit8(insn.opcode);
      emit8(0);
      int m1 = specifier(ops[0], insn.size1, pc);
      int m2 = specifier(ops[1], insn.size2, pc);
      patch(pc + 1, u8(insn.extra | m1 << 6 | m2 << 5));
      return;
    }
  }
}

// Handles one line in a fixed order: comment, labels, assignment, then directive or instruction.
// It runs in both passes, so whatever it does must advance m_pc equally in each.
void Assembler::statement(const std::string& raw) {
  std::string line = raw;
  // Strip the comment, minding character constants.
  for (size_t i = 0; i < line.size(); ++i) {
    // Jumps to the closing quote, so the semicolon in ".byte ';'" does not start a comment.
    if (line[i] == '\'' && i + 2 < line.size() && line[i + 2] == '\'') {
      i += 2;
    } else if (line[i] == ';') {
      line.resize(i);
      break;
    }
  }
  line = trim(line);
  // Set before labels are read, so a label and "." on the same line agree.
  m_statement_pc = m_pc;
  // Labels.
  for (;;) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) break;
    std::string name = trim(line.substr(0, colon));
    bool ident = !name.empty() && (std::isalpha(u8(name[0])) || name[0] == '_' || name[0] == '.');
    for (char c : name) ident = ident && (std::isalnum(u8(c)) || c == '_' || c == '.');
    // A colon may also belong to a width. In "movw 4:16[r1], r2" the text before it contains a
    // blank, so it is no label and the line is left whole.
    if (!ident) break;
    // Labels are fixed in pass 1; pass 2 would otherwise report each of them as a duplicate.
    if (m_pass == 1) {
      if (m_symbols.count(name)) throw Error("'" + name + "' defined twice");
      m_symbols[name] = m_pc;
    }
    line = trim(line.substr(colon + 1));
  }
  if (line.empty()) return;
  size_t eq = line.find('=');
  // An equals sign counts as an assignment only if no operand character comes before it; with none
  // in the line the search returns npos, which is larger.
  if (eq != std::string::npos && line.find_first_of("[#/") > eq) {
    std::string name = trim(line.substr(0, eq));
    // Evaluated in both passes, so an assignment that names a later label gets 0 at first and its
    // real value in pass 2.
    Value v = eval(line.substr(eq + 1));
    if (m_pass == 1 && m_symbols.count(name)) throw Error("'" + name + "' defined twice");
    m_symbols[name] = v.v;
    return;
  }
  size_t sp = line.find_first_of(" \t");
  std::string word = lower(line.substr(0, sp));
  std::string rest = sp == std::string::npos ? "" : trim(line.substr(sp));
  bool force_long = false;
  // The prefix forces two full specifiers; only the two-operand form looks at it.
  if (word == "long") {
    force_long = true;
    sp = rest.find_first_of(" \t");
    word = lower(rest.substr(0, sp));
    rest = sp == std::string::npos ? "" : trim(rest.substr(sp));
  }
  if (word[0] == '.' && word != ".") {
    auto items = split_operands(rest);
    if (word == ".org") {
      i64 a = eval(rest).v;
      // The image starts at the origin, so no byte can lie before it. Moving forward stores
      // nothing by itself: the gap is filled when a later byte is emitted.
      if (a < i64(m_origin)) throw Error(".org below the origin");
      m_pc = u32(a);
    } else if (word == ".byte" || word == ".half" || word == ".word") {
      int n = word == ".byte" ? 1 : word == ".half" ? 2 : 4;
      for (const auto& it : items) emit_n(eval(it).v, n);
    } else if (word == ".float") {
      for (const auto& it : items) {
        float f = std::stof(it);
        u32 w;
        // Copies the bit pattern, so 1.5 is stored as 00 00 C0 3F.
        std::memcpy(&w, &f, 4);
        emit32(w);
      }
    } else if (word == ".space") {
      // The count sets the layout, so symbols in it must be defined further up; otherwise pass 1
      // would reserve a different amount. Zero or less emits nothing.
      i64 n = eval(rest).v;
      for (i64 i = 0; i < n; ++i) emit8(0);
    } else if (word == ".align") {
      i64 n = eval(rest).v;
      // Zero would divide by zero in the loop below. Padding follows the address, not the offset
      // in the image: at 1003 hex, ".align 4" adds one byte.
      if (n <= 0) throw Error("bad alignment");
      while (m_pc % u32(n)) emit8(0);
    } else {
      throw Error("unknown directive '" + word + "'");
    }
    return;
  }
  instruction(word, rest, force_long);
}

// Runs the passes and stops at the first error in either, returning without image or symbols.
Result Assembler::run(const std::string& source) {
  Result result;
  result.origin = m_origin;
  // The member itself is the loop variable, since emit8, symbol and the range checks all read it.
  for (m_pass = 1; m_pass <= 2; ++m_pass) {
    m_pc = m_origin;
    size_t start = 0;
    int line_no = 0;
    // Including the end position handles a last line without a newline, and gives empty source one
    // empty line.
    while (start <= source.size()) {
      size_t end = source.find('\n', start);
      if (end == std::string::npos) end = source.size();
      ++line_no;
      try {
        statement(source.substr(start, end - start));
      } catch (const std::exception& e) {
        // The command-line front end cuts off the first four characters, so the text must keep
        // starting with "line".
        result.error = "line " + std::to_string(line_no) + ": " + e.what();
        return result;
      }
      start = end + 1;
    }
  }
  result.ok = true;
  result.bytes = std::move(m_image);
  // Values are kept in 64 bits while assembling and cut to 32 here, so -1 is returned as FFFFFFFF.
  for (const auto& [name, v] : m_symbols) result.symbols[name] = u32(v);
  return result;
}

}  // namespace

// A new assembler per call, so no symbols or bytes carry over between sources.
Result assemble(const std::string& source, uint32_t origin) { return Assembler(origin).run(source); }

}  // namespace vrn::tools::v60asm
