// Two-pass assembler: the first pass sizes every statement and places the
// labels, the second encodes. A statement's size never depends on a label's
// value (see the header), so the passes always agree.
#include "i960_asm.h"

#include <cctype>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "asm_text.h"

namespace vrn::tools::i960_asm {
namespace {

// Turns i960 source text into a byte image and a symbol map. Each line goes through statement,
// which takes off labels, stores assignments and hands the remainder to directive or instruction.
// For an instruction, the mnemonic table gives an operand shape, and that shape decides how the
// operands are parsed and packed. Both passes run the same code over shared state: m_address
// tracks the place of the next byte, and m_symbols is filled in the first pass and read in the
// second. Errors are thrown from any depth and become a message in run.
enum class Kind {
  reg3,      // src1, src2, dst
  reg2,      // src1, dst
  reg_cmp,   // src1, src2
  reg1,      // src1
  reg0,      // no operands
  cobr,      // src1, src2, target
  test,      // dst
  ctrl,      // target
  ctrl0,     // no operands
  mem_load,  // mem, dst
  mem_store, // src, mem
  mem_only,  // mem
};

// opcode is the top byte of the word. sub is used just by the register shapes, which pass it to
// reg_word; in the other rows it is 0 and unread.
struct Mnemonic {
  const char* name;
  Kind kind;
  uint32_t opcode;
  uint32_t sub;
};

// Names must be lower case, as statement lowers the mnemonic before the lookup. The kind follows
// the operand shape rather than the meaning: balx sits with the loads because it also takes an
// address and then a register, and synmov with the compares because both its operands go in source
// fields.
const Mnemonic mnemonics[] = {
    {"b", Kind::ctrl, 0x08, 0}, {"call", Kind::ctrl, 0x09, 0}, {"ret", Kind::ctrl0, 0x0A, 0},
    {"bal", Kind::ctrl, 0x0B, 0}, {"bno", Kind::ctrl, 0x10, 0}, {"bg", Kind::ctrl, 0x11, 0},
    {"be", Kind::ctrl, 0x12, 0}, {"bge", Kind::ctrl, 0x13, 0}, {"bl", Kind::ctrl, 0x14, 0},
    {"bne", Kind::ctrl, 0x15, 0}, {"ble", Kind::ctrl, 0x16, 0}, {"bo", Kind::ctrl, 0x17, 0},
    {"faultno", Kind::ctrl0, 0x18, 0}, {"faultg", Kind::ctrl0, 0x19, 0},
    {"faulte", Kind::ctrl0, 0x1A, 0}, {"faultge", Kind::ctrl0, 0x1B, 0},
    {"faultl", Kind::ctrl0, 0x1C, 0}, {"faultne", Kind::ctrl0, 0x1D, 0},
    {"faultle", Kind::ctrl0, 0x1E, 0}, {"faulto", Kind::ctrl0, 0x1F, 0},
    {"testno", Kind::test, 0x20, 0}, {"testg", Kind::test, 0x21, 0},
    {"teste", Kind::test, 0x22, 0}, {"testge", Kind::test, 0x23, 0},
    {"testl", Kind::test, 0x24, 0}, {"testne", Kind::test, 0x25, 0},
    {"testle", Kind::test, 0x26, 0}, {"testo", Kind::test, 0x27, 0},
    {"bbc", Kind::cobr, 0x30, 0}, {"cmpobg", Kind::cobr, 0x31, 0},
    {"cmpobe", Kind::cobr, 0x32, 0}, {"cmpobge", Kind::cobr, 0x33, 0},
    {"cmpobl", Kind::cobr, 0x34, 0}, {"cmpobne", Kind::cobr, 0x35, 0},
    {"cmpoble", Kind::cobr, 0x36, 0}, {"bbs", Kind::cobr, 0x37, 0},
    {"cmpibno", Kind::cobr, 0x38, 0}, {"cmpibg", Kind::cobr, 0x39, 0},
    {"cmpibe", Kind::cobr, 0x3A, 0}, {"cmpibge", Kind::cobr, 0x3B, 0},
    {"cmpibl", Kind::cobr, 0x3C, 0}, {"cmpibne", Kind::cobr, 0x3D, 0},
    {"cmpible", Kind::cobr, 0x3E, 0}, {"cmpibo", Kind::cobr, 0x3F, 0},
    {"notbit", Kind::reg3, 0x58, 0}, {"and", Kind::reg3, 0x58, 1},
    {"andnot", Kind::reg3, 0x58, 2}, {"setbit", Kind::reg3, 0x58, 3},
    {"notand", Kind::reg3, 0x58, 4}, {"xor", Kind::reg3, 0x58, 6}, {"or", Kind::reg3, 0x58, 7},
    {"nor", Kind::reg3, 0x58, 8}, {"xnor", Kind::reg3, 0x58, 9}, {"not", Kind::reg2, 0x58, 10},
    {"ornot", Kind::reg3, 0x58, 11}, {"clrbit", Kind::reg3, 0x58, 12},
    {"notor", Kind::reg3, 0x58, 13}, {"nand", Kind::reg3, 0x58, 14},
    {"alterbit", Kind::reg3, 0x58, 15}, {"addo", Kind::reg3, 0x59, 0},
    {"addi", Kind::reg3, 0x59, 1}, {"subo", Kind::reg3, 0x59, 2}, {"subi", Kind::reg3, 0x59, 3},
    {"shro", Kind::reg3, 0x59, 8}, {"shrdi", Kind::reg3, 0x59, 10},
    {"shri", Kind::reg3, 0x59, 11}, {"shlo", Kind::reg3, 0x59, 12},
    {"rotate", Kind::reg3, 0x59, 13}, {"shli", Kind::reg3, 0x59, 14},
    {"cmpo", Kind::reg_cmp, 0x5A, 0}, {"cmpi", Kind::reg_cmp, 0x5A, 1},
    {"concmpo", Kind::reg_cmp, 0x5A, 2}, {"concmpi", Kind::reg_cmp, 0x5A, 3},
    {"cmpinco", Kind::reg3, 0x5A, 4}, {"cmpinci", Kind::reg3, 0x5A, 5},
    {"cmpdeco", Kind::reg3, 0x5A, 6}, {"cmpdeci", Kind::reg3, 0x5A, 7},
    {"scanbyte", Kind::reg_cmp, 0x5A, 12}, {"chkbit", Kind::reg_cmp, 0x5A, 14},
    {"addc", Kind::reg3, 0x5B, 0}, {"subc", Kind::reg3, 0x5B, 2},
    {"mov", Kind::reg2, 0x5C, 12}, {"movl", Kind::reg2, 0x5D, 12},
    {"movt", Kind::reg2, 0x5E, 12}, {"movq", Kind::reg2, 0x5F, 12},
    {"synmov", Kind::reg_cmp, 0x60, 0}, {"synmovq", Kind::reg_cmp, 0x60, 2},
    {"spanbit", Kind::reg2, 0x64, 0}, {"scanbit", Kind::reg2, 0x64, 1},
    {"dmovt", Kind::reg2, 0x64, 4}, {"modac", Kind::reg3, 0x64, 5},
    {"modpc", Kind::reg3, 0x65, 5}, {"calls", Kind::reg1, 0x66, 0},
    {"flushreg", Kind::reg0, 0x66, 13}, {"emul", Kind::reg3, 0x67, 0},
    {"ediv", Kind::reg3, 0x67, 1}, {"cvtir", Kind::reg2, 0x67, 4},
    {"cvtilr", Kind::reg2, 0x67, 5}, {"scalerl", Kind::reg3, 0x67, 6},
    {"scaler", Kind::reg3, 0x67, 7}, {"atanr", Kind::reg3, 0x68, 0},
    {"logepr", Kind::reg3, 0x68, 1}, {"logr", Kind::reg3, 0x68, 2},
    {"remr", Kind::reg3, 0x68, 3}, {"cmpr", Kind::reg_cmp, 0x68, 5},
    {"sqrtr", Kind::reg2, 0x68, 8}, {"expr", Kind::reg2, 0x68, 9},
    {"logbnr", Kind::reg2, 0x68, 10}, {"roundr", Kind::reg2, 0x68, 11},
    {"sinr", Kind::reg2, 0x68, 12}, {"cosr", Kind::reg2, 0x68, 13},
    {"tanr", Kind::reg2, 0x68, 14}, {"atanrl", Kind::reg3, 0x69, 0},
    {"logrl", Kind::reg3, 0x69, 2}, {"cmprl", Kind::reg_cmp, 0x69, 5},
    {"sqrtrl", Kind::reg2, 0x69, 8}, {"exprl", Kind::reg2, 0x69, 9},
    {"logbnrl", Kind::reg2, 0x69, 10}, {"roundrl", Kind::reg2, 0x69, 11},
    {"sinrl", Kind::reg2, 0x69, 12}, {"cosrl", Kind::reg2, 0x69, 13},
    {"tanrl", Kind::reg2, 0x69, 14}, {"cvtri", Kind::reg2, 0x6C, 0},
    {"cvtril", Kind::reg2, 0x6C, 1}, {"cvtzri", Kind::reg2, 0x6C, 2},
    {"cvtzril", Kind::reg2, 0x6C, 3}, {"movr", Kind::reg2, 0x6C, 9},
    {"movrl", Kind::reg2, 0x6D, 9}, {"movre", Kind::reg2, 0x6E, 1},
    {"cpysre", Kind::reg3, 0x6E, 2}, {"mulo", Kind::reg3, 0x70, 1},
    {"remo", Kind::reg3, 0x70, 8}, {"divo", Kind::reg3, 0x70, 11},
    {"muli", Kind::reg3, 0x74, 1}, {"remi", Kind::reg3, 0x74, 8},
    {"modi", Kind::reg3, 0x74, 9}, {"divi", Kind::reg3, 0x74, 11},
    {"divr", Kind::reg3, 0x78, 11}, {"mulr", Kind::reg3, 0x78, 12},
    {"subr", Kind::reg3, 0x78, 13}, {"addr", Kind::reg3, 0x78, 15},
    {"divrl", Kind::reg3, 0x79, 11}, {"mulrl", Kind::reg3, 0x79, 12},
    {"subrl", Kind::reg3, 0x79, 13}, {"addrl", Kind::reg3, 0x79, 15},
    {"ldob", Kind::mem_load, 0x80, 0}, {"stob", Kind::mem_store, 0x82, 0},
    {"bx", Kind::mem_only, 0x84, 0}, {"balx", Kind::mem_load, 0x85, 0},
    {"callx", Kind::mem_only, 0x86, 0}, {"ldos", Kind::mem_load, 0x88, 0},
    {"stos", Kind::mem_store, 0x8A, 0}, {"lda", Kind::mem_load, 0x8C, 0},
    {"ld", Kind::mem_load, 0x90, 0}, {"st", Kind::mem_store, 0x92, 0},
    {"ldl", Kind::mem_load, 0x98, 0}, {"stl", Kind::mem_store, 0x9A, 0},
    {"ldt", Kind::mem_load, 0xA0, 0}, {"stt", Kind::mem_store, 0xA2, 0},
    {"ldq", Kind::mem_load, 0xB0, 0}, {"stq", Kind::mem_store, 0xB2, 0},
    {"ldib", Kind::mem_load, 0xC0, 0}, {"stib", Kind::mem_store, 0xC2, 0},
    {"ldis", Kind::mem_load, 0xC8, 0}, {"stis", Kind::mem_store, 0xCA, 0},
};

// run catches this type alone and adds the line number, so a message thrown here need not name the
// line.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using asm_text::lower;
using asm_text::split_operands;
using asm_text::trim;

// The dot is left out, so callers that accept names such as ".loop" test for it themselves. The
// cast matters because isalpha is undefined for negative char values.
bool is_ident_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_ident_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

// Gives the 5-bit field value: r0-r15 are 0-15 and g0-g15 are 16-31, so "g3" is 19 and fp is the
// same register as g15. Anything else gives nullopt rather than an error, which lets reg_source
// try other readings; "r16" ends up there as a symbol name.
std::optional<uint32_t> register_number(const std::string& text) {
  const std::string t = lower(trim(text));
  if (t == "pfp") return 0;
  if (t == "sp") return 1;
  if (t == "rip") return 2;
  if (t == "fp") return 31;
  if (t.size() >= 2 && (t[0] == 'r' || t[0] == 'g')) {
    const std::string digits = t.substr(1);
    // At most two digits, which also keeps stoul from overflowing.
    if (digits.empty() || digits.size() > 2) return std::nullopt;
    for (char c : digits)
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    const uint32_t n = uint32_t(std::stoul(digits));
    if (n > 15) return std::nullopt;
    return t[0] == 'r' ? n : 16 + n;
  }
  return std::nullopt;
}

// The numbers 0-3 overlap those of r0-r3, so callers must also set the mode bit beside the field
// to tell them apart. Plain "fp" is too short to match and stays a general register.
std::optional<uint32_t> fp_register(const std::string& text) {
  const std::string t = lower(trim(text));
  if (t.size() == 3 && t[0] == 'f' && t[1] == 'p' && t[2] >= '0' && t[2] <= '3')
    return uint32_t(t[2] - '0');
  return std::nullopt;
}

// Good for one run: m_symbols is not cleared between passes, so a second call to run would report
// the first symbol it meets as defined twice.
class Assembler {
 public:
  // The lines are split once, so both passes walk the same text and the index doubles as the line
  // number for errors.
  Assembler(const std::string& source, uint32_t origin) : m_origin(origin) {
    std::istringstream in(source);
    std::string line;
    while (std::getline(in, line)) m_lines.push_back(line);
  }

  // On failure ok stays false and the image and symbols stay empty, because they are copied only
  // after both passes are through.
  Result run() {
    Result result;
    try {
      for (m_pass = 1; m_pass <= 2; ++m_pass) {
        // Bytes, address and the fixed flag start afresh for each pass, but m_symbols must survive
        // or the second pass could not resolve forward references. m_origin also carries over, so
        // the second pass starts where a leading .org put the first.
        m_bytes.clear();
        m_address = m_origin;
        m_origin_fixed = false;
        for (m_line = 0; m_line < m_lines.size(); ++m_line) statement(m_lines[m_line]);
      }
      result.ok = true;
      result.origin = m_origin;
      result.bytes = m_bytes;
      result.symbols = m_symbols;
    } catch (const Error& e) {
      // m_line counts from 0. The command-line tool cuts off the five characters of "line ", so
      // that prefix must keep its length.
      result.error = "line " + std::to_string(m_line + 1) + ": " + e.what();
    }
    return result;
  }

 private:
  struct Value {
    int64_t value = 0;
    bool symbolic = false;  // names a label or symbol
  };

  // expr := term (("+" | "-") term)*; term := ["-"] (number | name | ".")
  Value expression(const std::string& text) {
    const std::string s = trim(text);
    if (s.empty()) throw Error("missing expression");
    Value total;
    size_t i = 0;
    // expect_term switches between wanting a term and wanting an operator. Signs before a term
    // multiply up: in "4 - -2" the first minus sets sign to -1, the second flips it back to 1, and
    // the total is 6.
    int sign = 1;
    bool expect_term = true;
    while (i < s.size()) {
      const char c = s[i];
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++i;
        continue;
      }
      if (expect_term) {
        if (c == '-') {
          sign = -sign;
          ++i;
          continue;
        }
        if (c == '+') {
          ++i;
          continue;
        }
        int64_t term = 0;
        if (std::isdigit(static_cast<unsigned char>(c))) {
          // The whole alphanumeric run is one token, so "0x1F" stays together and "12ab" is
          // refused by parse_number instead of being split.
          size_t j = i;
          while (j < s.size() && std::isalnum(static_cast<unsigned char>(s[j]))) ++j;
          term = parse_number(s.substr(i, j - i));
          i = j;
        } else if (c == '.' && (i + 1 >= s.size() || !is_ident_char(s[i + 1]))) {
          // A lone dot is the address of the next byte to be emitted. Instructions evaluate it
          // before emitting, so there it is their own address; in a list it moves along, and
          // ".word ., ." at 0x100 stores 0x100 and 0x104.
          term = m_address;
          ++i;
        } else if (is_ident_start(c) || c == '.') {
          size_t j = i;
          while (j < s.size() && is_ident_char(s[j])) ++j;
          const std::string name = s.substr(i, j - i);
          i = j;
          // Set before the lookup, so a name gives the same answer in both passes whether or not
          // it is known yet. In the first pass an unknown name counts as 0; in the second it is an
          // error.
          total.symbolic = true;
          auto it = m_symbols.find(name);
          if (it != m_symbols.end()) {
            term = it->second;
          } else if (m_pass == 2) {
            throw Error("undefined symbol '" + name + "'");
          }
        } else {
          throw Error("bad expression '" + s + "'");
        }
        total.value += sign * term;
        sign = 1;
        expect_term = false;
      } else {
        if (c == '+') sign = 1;
        else if (c == '-') sign = -1;
        else throw Error("bad expression '" + s + "'");
        ++i;
        expect_term = true;
      }
    }
    // Catches an operator or sign with nothing after it, such as "4 +".
    if (expect_term) throw Error("bad expression '" + s + "'");
    return total;
  }

  // A leading zero does not mean octal: "010" is 10, while "0b101" is 5. A bare "0x" is too short
  // for the prefix test, is read as decimal, stops at the x and is refused.
  static int64_t parse_number(const std::string& t) {
    int base = 10;
    std::string digits = t;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
      base = 16;
      digits = t.substr(2);
    } else if (t.size() > 2 && t[0] == '0' && (t[1] == 'b' || t[1] == 'B')) {
      base = 2;
      digits = t.substr(2);
    }
    char* end = nullptr;
    const unsigned long long v = std::strtoull(digits.c_str(), &end, base);
    if (digits.empty() || *end != 0) throw Error("bad number '" + t + "'");
    return int64_t(v);
  }

  // Labels and assigned names share one map, so they clash with each other too. Duplicates are
  // looked for in the first pass only, since the second defines every name again. That rewrite is
  // needed: "size = end - start" above both labels stores 0 at first and the real difference in
  // the second pass.
  void define(const std::string& name, uint32_t value) {
    auto it = m_symbols.find(name);
    if (m_pass == 1 && it != m_symbols.end()) throw Error("symbol '" + name + "' defined twice");
    m_symbols[name] = value;
  }

  // Every byte of the image passes through here, which keeps m_address equal to m_origin plus the
  // number of bytes. The first byte also fixes the origin, so a later .org pads instead of moving
  // it.
  void emit8(uint32_t v) {
    m_origin_fixed = true;
    m_bytes.push_back(uint8_t(v));
    ++m_address;
  }
  void emit32(uint32_t v) {
    // Low byte first: 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i) emit8(v >> (8 * i));
  }

  // Order matters: the comment goes first, then labels, then the test for "=", and only then is
  // the line split at white space. Thus "x=4" and "x = 4" both work.
  void statement(const std::string& raw) {
    std::string line = raw;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '#' || line[i] == ';') {
        line = line.substr(0, i);
        break;
      }
    }
    line = trim(line);
    // Leading labels.
    while (true) {
      size_t j = 0;
      // The dot is allowed here so that ".loop:" is a label. A directive such as ".word" gets this
      // far too, but no colon follows it and the loop ends. Several labels in a row get the same
      // address.
      if (line.empty() || !(is_ident_start(line[0]) || line[0] == '.')) break;
      while (j < line.size() && is_ident_char(line[j])) ++j;
      if (j < line.size() && line[j] == ':') {
        define(line.substr(0, j), m_address);
        line = trim(line.substr(j + 1));
      } else {
        break;
      }
    }
    if (line.empty()) return;

    // name = expr
    const size_t equals = line.find('=');
    // An equals sign anywhere in what is left makes the line an assignment, so no operand syntax
    // can use that character.
    if (equals != std::string::npos) {
      const std::string name = trim(line.substr(0, equals));
      bool is_name = !name.empty() && is_ident_start(name[0]);
      for (char c : name) is_name = is_name && is_ident_char(c);
      if (!is_name) throw Error("bad symbol name '" + name + "'");
      define(name, uint32_t(expression(line.substr(equals + 1)).value));
      return;
    }

    size_t j = 0;
    while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
    // Only the mnemonic or directive is lowered. The operands keep their case because symbol
    // lookup is case-sensitive.
    const std::string head = lower(line.substr(0, j));
    const std::string rest = trim(line.substr(j));
    if (head[0] == '.') {
      directive(head, rest);
      return;
    }
    instruction(head, rest);
  }

  void directive(const std::string& head, const std::string& rest) {
    const auto args = split_operands(rest);
    if (head == ".org") {
      const uint32_t target = uint32_t(expression(rest).value);
      // Before any byte is out, .org moves the start of the image: ".org 0x100" gives an image
      // that begins at 0x100, not 256 zeros. Setting the flag makes a second .org pad, so ".org
      // 0x110" right after it adds 16 zeros.
      if (!m_origin_fixed) {
        m_origin = target;
        m_address = target;
        m_origin_fixed = true;
        return;
      }
      // The image is one unbroken run of bytes that only grows at its end.
      if (target < m_address) throw Error(".org moves backwards");
      while (m_address < target) emit8(0);
    } else if (head == ".word" || head == ".long") {
      for (const auto& a : args) emit32(uint32_t(expression(a).value));
    } else if (head == ".half" || head == ".short") {
      for (const auto& a : args) {
        const uint32_t v = uint32_t(expression(a).value);
        emit8(v);
        emit8(v >> 8);
      }
    } else if (head == ".byte") {
      for (const auto& a : args) emit8(uint32_t(expression(a).value));
    } else if (head == ".space") {
      const int64_t n = expression(rest).value;
      // The upper limit, 64 MiB, keeps a mistyped size from filling memory byte by byte.
      if (n < 0 || n > (1 << 26)) throw Error("bad .space size");
      for (int64_t i = 0; i < n; ++i) emit8(0);
    } else if (head == ".align") {
      const int64_t n = expression(rest).value;
      // n & (n - 1) clears the lowest set bit, which leaves 0 only for a power of two: 8 & 7 is 0,
      // but 12 & 11 is 8. The padding aligns the address, not the offset in the image, so at 0x105
      // ".align 8" adds 3 bytes.
      if (n <= 0 || (n & (n - 1)) || n > 4096) throw Error(".align needs a power of two");
      while (m_address % uint32_t(n)) emit8(0);
    } else if (head == ".equ" || head == ".set") {
      if (args.size() != 2) throw Error(".equ needs a name and a value");
      define(args[0], uint32_t(expression(args[1]).value));
    } else {
      throw Error("unknown directive " + head);
    }
  }

  // The reference points into the constant table, so it stays valid after the call.
  const Mnemonic& find(const std::string& name) {
    for (const auto& m : mnemonics)
      if (name == m.name) return m;
    throw Error("unknown instruction '" + name + "'");
  }

  // The count must match exactly. Callers run this before they index ops.
  void expect(const std::vector<std::string>& ops, size_t n, const std::string& name) {
    if (ops.size() != n)
      throw Error(name + " takes " + std::to_string(n) + " operand" + (n == 1 ? "" : "s"));
  }

  // A REG source: a register, a literal 0-31, fp0-fp3 or a real constant.
  struct Source {
    // field is the 5-bit operand value and literal the mode bit that goes with it. For a source
    // the bit means a literal or floating-point register; for a destination it means a
    // floating-point register.
    uint32_t field;
    bool literal;
  };
  Source reg_source(const std::string& text) {
    // Registers are tried first, because expression would take "r4" for a symbol name.
    if (auto r = register_number(text)) return {*r, false};
    if (auto f = fp_register(text)) return {*f, true};
    const std::string t = trim(text);
    // The real constants are matched as exact text, since expression refuses a dot after a number.
    // Their fields are those of integer literals 22 and 16; the instruction decides how the bits
    // are read.
    if (t == "1.0") return {0x16, true};
    if (t == "0.0") return {0x10, true};
    const Value v = expression(t);
    // An unknown name is 0 in the first pass and passes this test; its real value is checked in
    // the second.
    if (v.value < 0 || v.value > 31) throw Error("literal " + t + " is not 0-31");
    return {uint32_t(v.value), true};
  }
  // A REG destination: a register, or fp0-fp3 (sets the real-result bit).
  Source reg_dest(const std::string& text) {
    if (auto r = register_number(text)) return {*r, false};
    if (auto f = fp_register(text)) return {*f, true};
    throw Error("bad destination '" + text + "'");
  }
  // For fields that have no mode bit here, such as src2 of a compare-and-branch or the registers
  // of a memory operand.
  uint32_t reg_only(const std::string& text) {
    if (auto r = register_number(text)) return *r;
    throw Error("'" + text + "' is not a register");
  }

  // The distance is counted from the start of the instruction, so this must be called before the
  // word is emitted. With 13 bits it may run from -4096 to 4095. The range is tested only in the
  // second pass, as a forward target still reads as 0 in the first. Callers mask the result: from
  // 0x100 to 0xF0 is -16, which becomes 0x1FF0 in 13 bits.
  int32_t relative(const std::string& text, int bits) {
    const int64_t d = expression(text).value - int64_t(m_address);
    const int64_t limit = int64_t(1) << (bits - 1);
    if (m_pass == 2 && (d < -limit || d >= limit)) throw Error("branch target out of range");
    return int32_t(d);
  }

  // Operands are parsed in full before anything is emitted, so "." and relative see the address of
  // the instruction itself. All shapes except the memory ones take exactly one word.
  void instruction(const std::string& name, const std::string& rest) {
    const Mnemonic& m = find(name);
    const auto ops = split_operands(rest);
    const uint32_t op = m.opcode << 24;
    switch (m.kind) {
      case Kind::ctrl:
        expect(ops, 1, name);
        emit32(op | (uint32_t(relative(ops[0], 24)) & 0xFFFFFF));
        return;
      case Kind::ctrl0:
        expect(ops, 0, name);
        emit32(op);
        return;
      case Kind::test:
        expect(ops, 1, name);
        emit32(op | reg_only(ops[0]) << 19);
        return;
      case Kind::cobr: {
        expect(ops, 3, name);
        const Source s1 = reg_source(ops[0]);
        const uint32_t s2 = reg_only(ops[1]);
        // Bit 13 marks src1 as a literal. "cmpobne 0, r4, loop" with loop 16 bytes back packs to
        // 0x35013FF0.
        emit32(op | s1.field << 19 | s2 << 14 | (s1.literal ? 0x2000u : 0u) |
               (uint32_t(relative(ops[2], 13)) & 0x1FFF));
        return;
      }
      case Kind::reg3: {
        expect(ops, 3, name);
        const Source a = reg_source(ops[0]), b = reg_source(ops[1]), d = reg_dest(ops[2]);
        // "addo r4, 1, r5" gives 0x59285004: 5 at bit 19, 1 at bit 14 with its literal flag
        // 0x1000, and 4 at the bottom.
        emit32(reg_word(m.opcode, m.sub, a.field, b.field, d.field, a.literal, b.literal, d.literal));
        return;
      }
      case Kind::reg2: {
        expect(ops, 2, name);
        const Source a = reg_source(ops[0]), d = reg_dest(ops[1]);
        // The single source goes in src1 and src2 stays 0: "mov g0, r6" is 0x5C300610.
        emit32(reg_word(m.opcode, m.sub, a.field, 0, d.field, a.literal, false, d.literal));
        return;
      }
      case Kind::reg_cmp: {
        expect(ops, 2, name);
        const Source a = reg_source(ops[0]), b = reg_source(ops[1]);
        emit32(reg_word(m.opcode, m.sub, a.field, b.field, 0, a.literal, b.literal, false));
        return;
      }
      case Kind::reg1: {
        expect(ops, 1, name);
        const Source a = reg_source(ops[0]);
        emit32(reg_word(m.opcode, m.sub, a.field, 0, 0, a.literal, false, false));
        return;
      }
      case Kind::reg0:
        expect(ops, 0, name);
        emit32(reg_word(m.opcode, m.sub, 0, 0, 0, false, false, false));
        return;
      case Kind::mem_load:
        expect(ops, 2, name);
        // Loads name the register last and stores name it first, but it goes in the same field.
        memory(op, reg_only(ops[1]), ops[0]);
        return;
      case Kind::mem_store:
        expect(ops, 2, name);
        memory(op, reg_only(ops[0]), ops[1]);
        return;
      case Kind::mem_only:
        expect(ops, 1, name);
        memory(op, 0, ops[0]);
        return;
    }
  }

  // disp | (reg) | disp(reg) | disp(ip) | (reg)[idx*s] | disp(reg)[idx*s] | disp[idx*s]
  void memory(uint32_t op, uint32_t reg, const std::string& text) {
    // The operand is peeled from the right: the index in brackets, then the base in parentheses,
    // and what remains is the displacement. "12(r5)[r6*2]" splits into "r6*2", "r5" and "12".
    std::string t = trim(text);
    std::string index_part, base_part, disp_part;
    if (!t.empty() && t.back() == ']') {
      const size_t open = t.rfind('[');
      if (open == std::string::npos) throw Error("bad memory operand '" + text + "'");
      index_part = t.substr(open + 1, t.size() - open - 2);
      t = trim(t.substr(0, open));
    }
    if (!t.empty() && t.back() == ')') {
      const size_t open = t.rfind('(');
      if (open == std::string::npos) throw Error("bad memory operand '" + text + "'");
      base_part = trim(t.substr(open + 1, t.size() - open - 2));
      t = trim(t.substr(0, open));
    }
    disp_part = t;
    const uint32_t head = op | reg << 19;
    uint32_t index = 0, scale = 0;
    if (!index_part.empty()) {
      const size_t star = index_part.find('*');
      // Without a star, substr takes the whole text and the scale stays 0, which means a factor of
      // 1.
      index = reg_only(index_part.substr(0, star));
      if (star != std::string::npos) {
        const int64_t s = expression(index_part.substr(star + 1)).value;
        // The field holds the power of two, so a factor of 8 is stored as 3. A name used as the
        // factor must be defined further up, because an unknown one is 0 in the first pass and is
        // refused here.
        switch (s) {
          case 1: scale = 0; break;
          case 2: scale = 1; break;
          case 4: scale = 2; break;
          case 8: scale = 3; break;
          case 16: scale = 4; break;
          default: throw Error("scale must be 1, 2, 4, 8 or 16");
        }
      }
    }
    const bool has_index = !index_part.empty();
    const bool has_disp = !disp_part.empty();
    // The four mode bits land in bits 10-13. The bit worth 4 is written as the constant 0x1000, so
    // this works only for modes that contain it, as 4, 5, 7 and 12-15 do.
    auto memb = [&](uint32_t mode, uint32_t abase) {
      return head | abase << 14 | 0x1000 | (mode & 3) << 10 | (mode & 8) << 10 | scale << 7 | index;
    };
    if (lower(base_part) == "ip") {
      if (has_index) throw Error("(ip) takes no index");
      const int64_t target = has_disp ? expression(disp_part).value : 0;
      emit32(memb(5, 0));
      // The first word has already moved m_address on by 4, hence the step back. The displacement
      // counts from the end of the two-word instruction: at 0x100 a target of 0x120 gives 0x18.
      emit32(uint32_t(target - int64_t(m_address - 4) - 8));
      return;
    }
    const bool has_base = !base_part.empty();
    const uint32_t abase = has_base ? reg_only(base_part) : 0;
    if (!has_disp) {
      if (!has_base && !has_index) throw Error("empty memory operand");
      // The index form without a base needs a displacement word, so this takes two words where a
      // plain "(reg)" takes one.
      if (!has_base) {  // [idx*s] alone: a zero displacement
        emit32(memb(14, 0));
        emit32(0);
      } else {
        emit32(memb(has_index ? 7 : 4, abase));
      }
      return;
    }
    const Value d = expression(disp_part);
    // A symbolic value must go long even if it is small: a label further down reads as 0 in the
    // first pass, and choosing by value could then change the size in the second. An index also
    // forces the long form, as the short one has no field for it.
    if (!has_index && !d.symbolic && d.value >= 0 && d.value < 4096) {
      // Bit 13 says that a base register is added: "ld 8(r5), r4" packs to 0x90216008.
      emit32(head | abase << 14 | (has_base ? 0x2000u : 0u) | uint32_t(d.value));
      return;
    }
    // The mode is 12, plus 1 for a base and 2 for an index. "ld 12(r5)[r6*2], r4" uses mode 15 and
    // gives 0x90217C86 followed by the word 12.
    const uint32_t mode = has_base ? (has_index ? 15 : 13) : (has_index ? 14 : 12);
    emit32(memb(mode, abase));
    emit32(uint32_t(d.value));
  }

  std::vector<std::string> m_lines;
  std::vector<uint8_t> m_bytes;
  // Kept from the first pass to the second; the second overwrites each value.
  std::map<std::string, uint32_t> m_symbols;
  uint32_t m_origin;
  uint32_t m_address = 0;
  // True once a byte is out or an .org has been seen; from then on .org pads.
  bool m_origin_fixed = false;
  int m_pass = 1;
  size_t m_line = 0;
};

}  // namespace

// The operand and sub fields are masked to their width, so a value that is too large cannot spill
// into its neighbours. From the top: opcode at bit 24, dst at 19, src2 at 14, the three mode flags
// at 13, 12 and 11, sub at 7, src1 at 0.
uint32_t reg_word(uint32_t opcode, uint32_t sub, uint32_t src1, uint32_t src2, uint32_t dst,
                  bool lit1, bool lit2, bool m3) {
  return opcode << 24 | (dst & 31) << 19 | (src2 & 31) << 14 | (m3 ? 0x2000u : 0u) |
         (lit2 ? 0x1000u : 0u) | (lit1 ? 0x800u : 0u) | (sub & 15) << 7 | (src1 & 31);
}

Result assemble(const std::string& source, uint32_t origin) {
  return Assembler(source, origin).run();
}

}  // namespace vrn::tools::i960_asm
