// mb86235_asm: assembles TGPx4 microcode text into a flat binary of
// little-endian 32-bit words, two per 64-bit program word, its low half
// first (the order the main CPU uploads them in), through the encoder
// functions of mb86235_asm.h.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "asm_front_end.h"
#include "asm_text.h"
#include "mb86235_asm.h"

namespace {

using namespace mb86235_asm;
namespace text = vrn::tools::asm_text;

// Help text that main hands to parse_command_line. Nothing ties it to the name tables below or to
// encode(), so a statement, register, mode or operation added there has to be added here by hand.
const char usage[] =
    "usage: mb86235_asm [--symbols] -o OUTPUT INPUT\n"
    "  Assembles INPUT into OUTPUT, two little-endian 32-bit words per 64-bit\n"
    "  program word, low half first, from program address 0.\n"
    "  One statement per line; '#' or ';' starts a comment; 'name:' is a label,\n"
    "  worth its program address. Statements are the encoder functions of\n"
    "  mb86235_asm.h, operands split by commas:\n"
    "    load_imm VALUE, REG                 store_imm VALUE, a|b, MODE, A, B, DISP\n"
    "    transfer1 SRC, DST, MODE, B, DISP   transfer1_imm IMM12, DST\n"
    "    transfer1_external READ, REG, STEP  transfer2 SRC, DST, MODE, B, DISP\n"
    "    transfer2_imm IMM24, DST\n"
    "    control OPERATION, CONDITION, V     nop   .org ADDRESS   .word64 VALUE\n"
    "    pair ALU, AX, AY, AD, MULFLOAT, MX, MY, MD   (group 2, no control)\n"
    "    one_alu ALU, X, Y, D                one_mul MULFLOAT, X, Y, D   (group 6)\n"
    "  A transfer may end with 'with pair(...)', 'with one_alu(...)' or\n"
    "  'with one_mul(...)'; without, groups 0 and 1 get a harmless pair and\n"
    "  groups 4 and 5 a harmless single operation.\n"
    "  REG/SRC/DST: ma0-ma7 aa0-aa7 mb0-mb7 ab0-ab7 ar0-ar7 eb eb_high eb_low eo sp\n"
    "       st mod lpc pr in_fifo out_fifo prp pwp imm, mem(a|b, N), or a number.\n"
    "  Arithmetic operands: aaN abN (ALU), maN mbN (multiplier), pr(N),\n"
    "       constant(N); destinations maN mbN aaN abN; or numbers.\n"
    "  MODE: ar post_inc post_dec post_add ar_plus_ar ar_plus_ar_inc ar_disp\n"
    "       ar_ar_disp masked_inc, or a number. OPERATION: nop repeat loop\n"
    "       fifo_clear push pop mod_all branch_if branch_unless branch loop_end\n"
    "       branch_bit_clear branch_bit_set call_if call_unless call ret.\n"
    "  V: a number, to(LABEL), relative(LABEL) (from the next word, bit 12 set)\n"
    "       or offset(LABEL) (from the next word, as loop_end takes it).\n"
    "  VALUE: a number, or a float with a point (its single-precision bits).\n"
    "  --symbols prints every label and its address.\n";

using text::Error;
using text::named;
using text::number;
// Only load_imm and store_imm read their immediate through this; every other numeric operand goes
// through number(), so a float with a point belongs in those two statements.
u32 value(const std::string& t) { return text::number_or_float(t); }

// Matches the 12-bit addresses that to() and relative() can hold: 0 to 0xFFF. read() checks both
// .org and every placed word against it.
constexpr u32 program_words = 4096;

const std::map<std::string, u32> alu_ops = {
    {"fadd", alu::fadd}, {"fadd_clamp", alu::fadd_clamp}, {"fsub", alu::fsub},
    {"fsub_clamp", alu::fsub_clamp}, {"fcmp", alu::fcmp}, {"fabs", alu::fabs},
    {"fcmp_abs", alu::fcmp_abs}, {"nop", alu::nop}, {"exp_up", alu::exp_up},
    {"exp_down", alu::exp_down}, {"recip", alu::recip}, {"rsqrt", alu::rsqrt}, {"log", alu::log},
    {"itof", alu::itof}, {"ftoi", alu::ftoi}, {"ftob", alu::ftob}, {"add", alu::add},
    {"add_clamp", alu::add_clamp}, {"sub", alu::sub}, {"sub_clamp", alu::sub_clamp},
    {"cmp", alu::cmp}, {"clear_sign", alu::clear_sign}, {"mov", alu::mov}, {"clamp", alu::clamp},
    {"and", alu::and_}, {"or", alu::or_}, {"xor", alu::xor_}, {"not", alu::not_},
    {"shr", alu::shr}, {"shl", alu::shl}, {"sar", alu::sar},
};
const std::map<std::string, u32> modes = {
    {"ar", mode::ar}, {"post_inc", mode::post_inc}, {"post_dec", mode::post_dec},
    {"post_add", mode::post_add}, {"ar_plus_ar", mode::ar_plus_ar},
    {"ar_plus_ar_inc", mode::ar_plus_ar_inc}, {"ar_disp", mode::ar_disp},
    {"ar_ar_disp", mode::ar_ar_disp}, {"masked_inc", mode::masked_inc},
};
const std::map<std::string, u32> operations = {
    {"nop", ctl::nop}, {"repeat", ctl::repeat}, {"loop", ctl::loop},
    {"fifo_clear", ctl::fifo_clear}, {"push", ctl::push}, {"pop", ctl::pop},
    {"mod_all", ctl::mod_all}, {"branch_if", ctl::branch_if}, {"branch_unless", ctl::branch_unless},
    {"branch", ctl::branch}, {"loop_end", ctl::loop_end}, {"branch_bit_clear", ctl::branch_bit_clear},
    {"branch_bit_set", ctl::branch_bit_set}, {"call_if", ctl::call_if},
    {"call_unless", ctl::call_unless}, {"call", ctl::call}, {"ret", ctl::ret},
};
// Registers without a 0-7 index. The indexed files are handled by file_register(), which
// transfer_register() tries first.
const std::map<std::string, u32> named_regs = {
    {"eb", treg::eb}, {"eb_high", treg::eb_high}, {"eb_low", treg::eb_low}, {"eo", treg::eo},
    {"sp", treg::sp}, {"st", treg::st}, {"mod", treg::mod}, {"lpc", treg::lpc}, {"pr", treg::pr},
    {"in_fifo", treg::in_fifo}, {"out_fifo", treg::out_fifo}, {"prp", treg::prp},
    {"pwp", treg::pwp}, {"imm", treg::imm},
};

// "aa3" and the like: a two-letter file and its register 0-7.
bool file_register(const std::string& s, const char* file, u32& n) {
  // The exact length check comes first so that s[2] exists, and it also keeps "aa10" from passing
  // as aa1. On false, n is left unset, so callers may read it only after true.
  if (s.size() != 3 || s.compare(0, 2, file) != 0 || s[2] < '0' || s[2] > '7') return false;
  n = u32(s[2] - '0');
  return true;
}

// "form(args)": the form's name and its operands, or false.
bool call_form(const std::string& s, std::string& form, std::vector<std::string>& args) {
  // Takes the first '(' and requires ')' as the last character, so "mem(b, 3)" gives form "mem"
  // and the operand text "b, 3". The search result is tested first, which means back() never sees
  // an empty string. The form is lowercased but the operands are not, because they may be label
  // names and those are case-sensitive.
  const size_t open = s.find('(');
  if (open == std::string::npos || s.back() != ')') return false;
  form = text::lower(text::trim(s.substr(0, open)));
  args = text::split_operands(s.substr(open + 1, s.size() - open - 2));
  return true;
}

// Turns a SRC, DST or REG operand into its transfer code: indexed files first, then mem(), then
// the named registers, and last a raw number. For example "ab3" gives 0x28 + 3 = 0x2B, and "mem(b,
// 3)" gives 0x40 | 0x20 | 3 = 0x63. mem() keeps only the low three bits of its index.
u32 transfer_register(const std::string& word) {
  const std::string s = text::lower(text::trim(word));
  u32 n;
  if (file_register(s, "ma", n)) return treg::ma0 + n;
  if (file_register(s, "aa", n)) return treg::aa0 + n;
  if (file_register(s, "mb", n)) return treg::mb0 + n;
  if (file_register(s, "ab", n)) return treg::ab0 + n;
  if (file_register(s, "ar", n)) return treg::ar0 + n;
  std::string form;
  std::vector<std::string> args;
  if (call_form(s, form, args)) {
    if (form != "mem" || args.size() != 2) throw Error("bad operand '" + word + "'");
    const std::string side = text::lower(text::trim(args[0]));
    if (side != "a" && side != "b") throw Error("mem() takes a or b first");
    return mem(side == "b", u32(number(args[1])));
  }
  const auto it = named_regs.find(s);
  if (it != named_regs.end()) return it->second;
  return u32(number(s));
}

// Which numbering an operand uses. The same register has different codes by position: ab3 is 11 as
// an ALU source but 27 as a destination, so the caller must pass the right unit.
enum class Unit { alu, mul, dest };

// An arithmetic operand or destination code.
u32 arith_operand(const std::string& word, Unit unit) {
  const std::string s = text::lower(text::trim(word));
  u32 n;
  if (unit == Unit::alu) {
    if (file_register(s, "aa", n)) return n;
    if (file_register(s, "ab", n)) return 8 + n;
  } else if (unit == Unit::mul) {
    if (file_register(s, "ma", n)) return n;
    if (file_register(s, "mb", n)) return 8 + n;
  } else {
    if (file_register(s, "ma", n)) return n;
    if (file_register(s, "mb", n)) return 8 + n;
    if (file_register(s, "aa", n)) return 16 + n;
    if (file_register(s, "ab", n)) return 24 + n;
  }
  std::string form;
  std::vector<std::string> args;
  // The codes from pr() and constant() start at 16, so they need the five-bit second source field;
  // the first source field of the encoders has four bits. Destinations skip this step because
  // codes 16 to 31 mean AA and AB registers there.
  if (unit != Unit::dest && call_form(s, form, args) && args.size() == 1) {
    if (form == "constant") return constant(u32(number(args[0])));
    if (form == "pr") return pr(u32(number(args[0])));
  }
  return u32(number(s));
}

// For operands that become a bool in an encoder. Anything but 0 or 1 is an error, since a plain
// conversion would quietly turn a 2 into true.
bool flag(const std::string& word) {
  const long long v = number(word);
  if (v != 0 && v != 1) throw Error("expected 0 or 1, not '" + word + "'");
  return v != 0;
}

// The arithmetic part named by `form` with `args`.
u64 arithmetic(const std::string& form, const std::vector<std::string>& a) {
  auto need = [&](size_t n) {
    if (a.size() != n) throw Error("'" + form + "' takes " + std::to_string(n) + " operands");
  };
  if (form == "pair") {
    need(8);
    return alu_mul(named(alu_ops, a[0], "ALU operation"), arith_operand(a[1], Unit::alu),
                   arith_operand(a[2], Unit::alu), arith_operand(a[3], Unit::dest), flag(a[4]),
                   arith_operand(a[5], Unit::mul), arith_operand(a[6], Unit::mul),
                   arith_operand(a[7], Unit::dest));
  }
  if (form == "one_alu") {
    need(4);
    return one_alu(named(alu_ops, a[0], "ALU operation"), arith_operand(a[1], Unit::alu),
                   arith_operand(a[2], Unit::alu), arith_operand(a[3], Unit::dest));
  }
  if (form == "one_mul") {
    need(4);
    return one_mul(flag(a[0]), arith_operand(a[1], Unit::mul), arith_operand(a[2], Unit::mul),
                   arith_operand(a[3], Unit::dest));
  }
  throw Error("unknown arithmetic '" + form + "'");
}

// One source statement between the two passes. The operands stay as text because a label they name
// may be defined further down.
struct Statement {
  int line;
  u32 address;
  std::string op;
  std::vector<std::string> args;
  std::string with;  // "pair(...)" and the like, or empty
};

// Two-pass assembler. read() splits the source into statements, gives each a program address and
// collects the labels; assemble() then encodes each statement with all labels known, so forward
// references work. The members are not cleared between calls, so use one object per source.
class Assembler {
 public:
  std::vector<u64> assemble(const std::string& source) {
    read(source);
    std::vector<u64> words;
    for (const Statement& s : m_statements) {
      try {
        // Addresses rise strictly from statement to statement, because .org cannot go back, so no
        // word is written twice. Gaps left by .org become zero words: one statement, then ".org 4"
        // and another, gives five words with 1 to 3 zero. An .org with no statement after it adds
        // nothing to the image.
        if (words.size() <= s.address) words.resize(s.address + 1, 0);
        words[s.address] = encode(s);
      } catch (const std::runtime_error& e) {
        // Adds the source line to errors from encode(). read() runs before this try block and adds
        // its own line number, so no message gets two.
        throw Error("line " + std::to_string(s.line) + ": " + e.what());
      }
    }
    return words;
  }
  // The reference points into the assembler, so it must not outlive it. The map is filled by
  // assemble().
  const std::map<std::string, u32>& labels() const { return m_labels; }

 private:
  void read(const std::string& source) {
    std::istringstream in(source);
    std::string line;
    int n = 0;
    u32 here = 0;
    while (std::getline(in, line)) {
      ++n;
      try {
        const size_t comment = line.find_first_of("#;");
        if (comment != std::string::npos) line.resize(comment);
        line = text::trim(line);
        // A line holds at most one label, and what follows the colon is handled as a statement.
        // The label takes the address before that statement acts, so "x: .org 16" at address 3
        // sets x to 3, not 16.
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
          const std::string name = text::trim(line.substr(0, colon));
          // These characters would break a label apart as an operand, since forms such as
          // to(LABEL) are split at parentheses and commas.
          if (name.empty() || name.find_first_of(" \t,()") != std::string::npos)
            throw Error("bad label '" + name + "'");
          if (!m_labels.emplace(name, here).second) throw Error("label '" + name + "' twice");
          line = text::trim(line.substr(colon + 1));
        }
        if (line.empty()) continue;
        const size_t space = line.find_first_of(" \t");
        const std::string op = text::lower(line.substr(0, space));
        std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        std::string with;
        // Searches a lowercased copy so the keyword matches in any case, while the operands are
        // cut from the original text. It needs a space on both sides; the 6 below is the length of
        // " with ".
        const size_t w = text::lower(rest).find(" with ");
        if (w != std::string::npos) {
          with = text::trim(rest.substr(w + 6));
          rest = rest.substr(0, w);
        }
        const std::vector<std::string> args = text::split_operands(rest);
        // Handled in this pass because it moves the address of every later label and statement;
        // encode() never sees it. The comparison is made in long long before narrowing, so a
        // negative address is refused instead of wrapping to a large one.
        if (op == ".org") {
          if (args.size() != 1) throw Error("'.org' takes an address");
          const long long to = number(args[0]);
          if (to < here || to >= program_words) throw Error("'.org' must go forward inside the program");
          here = u32(to);
          continue;
        }
        if (here >= program_words) throw Error("past the 4096 program words");
        m_statements.push_back({n, here, op, args, with});
        ++here;
      } catch (const std::runtime_error& e) {
        throw Error("line " + std::to_string(n) + ": " + e.what());
      }
    }
  }

  u32 label(const std::string& word) const {
    const auto it = m_labels.find(text::trim(word));
    if (it == m_labels.end()) throw Error("no label '" + text::trim(word) + "'");
    return it->second;
  }

  // A control operation's low 16 bits.
  u32 control_value(const std::string& word, u32 here) const {
    const std::string s = text::trim(word);
    std::string form;
    std::vector<std::string> args;
    if (!call_form(s, form, args)) return u32(number(s));
    if (args.size() != 1) throw Error("bad target '" + s + "'");
    // A leading digit or '-' marks a number, so a label meant as a target must not begin with one.
    // The number is an absolute address here too: relative(12) at address 10 encodes a distance of
    // 1.
    auto target = [&] {
      const std::string t = text::trim(args[0]);
      if (!t.empty() && (std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '-'))
        return u32(number(t));
      return label(t);
    };
    if (form == "to") return to(target());
    // Distances count from the next word and wrap in 12 bits. At address 10 a target of 7 gives 7
    // - 11 = -4, which becomes 0xFFC, and relative() sets bit 12 to make 0x1FFC. The offset form
    // below does the same sum but leaves bit 12 clear.
    if (form == "relative") return relative(target() - (here + 1));
    if (form == "offset") return (target() - (here + 1)) & 0xFFF;
    throw Error("unknown target form '" + form + "'");
  }

  // Second pass for one statement: checks the operand count, converts the operands and calls the
  // matching encoder. The encoders mask each value to its field width, so an operand that is too
  // large loses its high bits without an error.
  u64 encode(const Statement& s) const {
    const std::vector<std::string>& a = s.args;
    auto need = [&](size_t n) {
      if (a.size() != n)
        throw Error("'" + s.op + "' takes " + std::to_string(n) + " operand(s)");
    };
    // A transfer's arithmetic: the one named after 'with', or a harmless one.
    auto with = [&](u64 harmless) {
      if (s.with.empty()) return harmless;
      std::string form;
      std::vector<std::string> args;
      if (!call_form(s.with, form, args)) throw Error("bad arithmetic '" + s.with + "'");
      return arithmetic(form, args);
    };
    // Refused before the dispatch below, since the branches for the other statements never look at
    // `with` and would drop the arithmetic silently.
    if (!s.with.empty() && s.op.rfind("transfer", 0) != 0 && s.op.rfind("double", 0) != 0)
      throw Error("only transfers take 'with'");
    const std::string& op = s.op;
    // strtoull with base 0 takes decimal, 0x hex and leading-zero octal, and covers all 64 bits,
    // including words with the top bit set.
    if (op == ".word64") { need(1); return u64(std::strtoull(text::trim(a[0]).c_str(), nullptr, 0)); }
    if (op == "nop") { need(0); return control(ctl::nop, 0, 0); }
    // The register field of load_imm has six bits, so mem() codes, which start at 0x40, do not
    // fit; store_imm is the form that writes an immediate to memory.
    if (op == "load_imm") { need(2); return load_imm(value(a[0]), transfer_register(a[1])); }
    if (op == "store_imm") {
      need(6);
      const std::string side = text::lower(text::trim(a[1]));
      if (side != "a" && side != "b") throw Error("store_imm takes a or b second");
      return store_imm(value(a[0]), side == "b", named(modes, a[2], "mode"), u32(number(a[3])),
                       u32(number(a[4])), u32(number(a[5])));
    }
    if (op == "transfer1" || op == "transfer2") {
      need(5);
      const u32 src = transfer_register(a[0]), dst = transfer_register(a[1]);
      u32 mode_code;
      {
        const std::string m = text::lower(text::trim(a[2]));
        const auto it = modes.find(m);
        mode_code = it != modes.end() ? it->second : u32(number(m));
      }
      const u32 b = u32(number(a[3])), disp = u32(number(a[4]));
      // '|' binds tighter than '?:', so each encoder is joined with the default of its own group.
      // The displacement has 5 bits in transfer1 and 14 in transfer2: 40 stays 40 in the second
      // but becomes 8 in the first.
      return op == "transfer1" ? transfer1(src, dst, mode_code, b, disp) | with(no_arith_pair)
                               : transfer2(src, dst, mode_code, b, disp) | with(no_arith_one);
    }
    if (op == "transfer1_imm") {
      need(2);
      return transfer1_imm(u32(number(a[0])), transfer_register(a[1])) | with(no_arith_pair);
    }
    if (op == "transfer2_imm") {
      need(2);
      return transfer2_imm(u32(number(a[0])), transfer_register(a[1])) | with(no_arith_one);
    }
    if (op == "transfer1_external") {
      need(3);
      // The step is signed and kept as its low six bits, so -1 is stored as 0x3F.
      return transfer1_external(flag(a[0]), transfer_register(a[1]), int(number(a[2]))) |
             with(no_arith_pair);
    }
    if (op == "control") {
      need(3);
      const u32 operation = named(operations, a[0], "control operation");
      // control() already includes the arithmetic that does nothing, which is why this statement
      // takes no 'with'. The address is passed on for the targets counted from the next word.
      return control(operation, u32(number(a[1])), control_value(a[2], s.address));
    }
    // The low 27 bits stay zero here and in the single operations below, and a zero operation
    // field is ctl::nop, so the word does arithmetic only.
    if (op == "pair") return group(2) | arithmetic("pair", a);
    if (op == "one_alu" || op == "one_mul") return group(6) | arithmetic(op, a);
    throw Error("unknown statement '" + op + "'");
  }

  // Filled by read() in rising address order, which assemble() relies on when it grows the image.
  std::vector<Statement> m_statements;
  std::map<std::string, u32> m_labels;
};

}  // namespace

int main(int argc, char** argv) {
  namespace fe = vrn::tools::asm_text;
  fe::FrontEnd args;
  // A result of zero or more is the exit code to stop with; a negative one means the arguments
  // were accepted and work goes on.
  if (int code = fe::parse_command_line(argc, argv, usage, false, args); code >= 0) return code;
  std::string source;
  if (!fe::read_source("mb86235_asm", args.input, source)) return 1;
  Assembler assembler;
  std::vector<u64> program;
  try {
    program = assembler.assemble(source);
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "%s: %s\n", args.input.c_str(), e.what());
    return 1;
  }
  // Reached only once the whole source has assembled, so a source error leaves the output file
  // untouched. Symbols are printed only after the image has been written.
  if (!fe::write_image("mb86235_asm", args.output, fe::little_endian(program))) return 1;
  if (args.symbols) fe::print_symbols(assembler.labels(), 3);
  return 0;
}
