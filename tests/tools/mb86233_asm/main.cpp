// mb86233_asm: assembles TGP microcode text into a flat binary of
// little-endian 32-bit words, one statement per word, through the encoder
// functions of mb86233_asm.h.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "asm_front_end.h"
#include "asm_text.h"
#include "mb86233_asm.h"

namespace {

using namespace mb86233_asm;
namespace text = vrn::tools::asm_text;

const char usage[] =
    "usage: mb86233_asm [--symbols] -o OUTPUT INPUT\n"
    "  Assembles INPUT into OUTPUT, one little-endian 32-bit word per statement.\n"
    "  One statement per line; '#' or ';' starts a comment; 'name:' is a label.\n"
    "  Statements are the encoder functions of mb86233_asm.h, operands split by\n"
    "  commas:\n"
    "    lab ALU, SUB, F1, F2            ldmov ALU, SUB, F1, F2\n"
    "    ldmov_reg ALU, SEL, REG, F1|SRC mode VALUE\n"
    "    ldi a|b|d|p_low, VALUE          alu ALU, clear|commit|repeat[, EXTRA]\n"
    "    repeat COUNT                    repeat_reg REG\n"
    "    ldr REG, VALUE                  .word VALUE\n"
    "    branch COND, KIND, TARGET[, invert]\n"
    "  ALU: none and or xor not fcmp fadd_ad fsub_da fmul_p fmac fmsub fabs\n"
    "       fadd_pd fmov_pd itof ftoi fdiv fneg fadd_ab fsub_ba shr shl sar add sub\n"
    "  COND: zero not_negative zero_or_negative input0-input3 loop0_running\n"
    "        loop1_running always\n"
    "  KIND: jump jump_indirect call call_indirect ret load\n"
    "  REG: base0 base1 x0 x1 i0 i1 sp mask loop0 loop1 a a_exp a_man b d p shift\n"
    "       port0-port15, or a number\n"
    "  Address fields: direct(N) indexed(N) indexed_inc(N) xrel(MODE)\n"
    "       xrel_step(MODE, STEP), or a number; TARGET is a label or a number.\n"
    "  --symbols prints every label and its word address.\n";

using text::Error;
using text::named;
using text::number;

// The text names are plain words, while and_, or_, xor_ and not_ carry an underscore because the
// bare words are operator tokens in C++.
const std::map<std::string, Alu> alus = {
    {"none", Alu::none}, {"and", Alu::and_}, {"or", Alu::or_}, {"xor", Alu::xor_},
    {"not", Alu::not_}, {"fcmp", Alu::fcmp}, {"fadd_ad", Alu::fadd_ad},
    {"fsub_da", Alu::fsub_da}, {"fmul_p", Alu::fmul_p}, {"fmac", Alu::fmac},
    {"fmsub", Alu::fmsub}, {"fabs", Alu::fabs}, {"fadd_pd", Alu::fadd_pd},
    {"fmov_pd", Alu::fmov_pd}, {"itof", Alu::itof}, {"ftoi", Alu::ftoi}, {"fdiv", Alu::fdiv},
    {"fneg", Alu::fneg}, {"fadd_ab", Alu::fadd_ab}, {"fsub_ba", Alu::fsub_ba},
    {"shr", Alu::shr}, {"shl", Alu::shl}, {"sar", Alu::sar}, {"add", Alu::add},
    {"sub", Alu::sub},
};
const std::map<std::string, Cond> conds = {
    {"zero", Cond::zero}, {"not_negative", Cond::not_negative},
    {"zero_or_negative", Cond::zero_or_negative}, {"input0", Cond::input0},
    {"input1", Cond::input1}, {"input2", Cond::input2}, {"input3", Cond::input3},
    {"loop0_running", Cond::loop0_running}, {"loop1_running", Cond::loop1_running},
    {"always", Cond::always},
};
const std::map<std::string, Branch> kinds = {
    {"jump", Branch::jump}, {"jump_indirect", Branch::jump_indirect}, {"call", Branch::call},
    {"call_indirect", Branch::call_indirect}, {"ret", Branch::ret}, {"load", Branch::load},
};
const std::map<std::string, Target> targets = {
    {"p_low", Target::p_low}, {"a", Target::a}, {"b", Target::b}, {"d", Target::d}};
const std::map<std::string, AluSub> alu_subs = {
    {"clear", AluSub::clear}, {"commit", AluSub::commit}, {"repeat", AluSub::repeat}};
// Built by a lambda run once, so that the map can be const and still get its sixteen port entries
// from a loop: `port5` becomes reg::port0 + 5.
const std::map<std::string, u32> registers = [] {
  std::map<std::string, u32> r = {
      {"base0", reg::base0}, {"base1", reg::base1}, {"x0", reg::x0},     {"x1", reg::x1},
      {"i0", reg::i0},       {"i1", reg::i1},       {"sp", reg::sp},     {"mask", reg::mask},
      {"loop0", reg::loop0}, {"loop1", reg::loop1}, {"a", reg::a},       {"a_exp", reg::a_exp},
      {"a_man", reg::a_man}, {"b", reg::b},         {"d", reg::d},       {"p", reg::p},
      {"shift", reg::shift},
  };
  for (u32 n = 0; n < 16; ++n) r["port" + std::to_string(n)] = reg::port0 + n;
  return r;
}();

// Names are matched without regard to case or outer blanks. A word not in the table is parsed as a
// number, so a register without a name can be given by its code.
u32 register_code(const std::string& word) {
  const auto it = registers.find(text::lower(text::trim(word)));
  return it != registers.end() ? it->second : u32(number(word));
}

// "direct(5)" and friends, or a plain number.
u32 field(const std::string& word) {
  const std::string s = text::lower(text::trim(word));
  const size_t open = s.find('(');
  if (open == std::string::npos) return u32(number(s));
  if (s.back() != ')') throw Error("bad address field '" + word + "'");
  const std::string form = s.substr(0, open);
  // Takes the text between the parentheses: for `direct(5)`, `open` is 6 and the size 9, so one
  // character, `5`, is left. The check above makes sure the last character is the closing one.
  const auto args = text::split_operands(s.substr(open + 1, s.size() - open - 2));
  // The count is checked as each argument is read, so a form asks for just as many as it uses:
  // `xrel_step(1)` fails on its second argument.
  auto arg = [&](size_t i) {
    if (i >= args.size()) throw Error("too few arguments in '" + word + "'");
    return number(args[i]);
  };
  if (form == "direct") return direct(u32(arg(0)));
  if (form == "indexed") return indexed(u32(arg(0)));
  if (form == "indexed_inc") return indexed_inc(u32(arg(0)));
  if (form == "xrel") return xrel(u32(arg(0)));
  if (form == "xrel_step") return xrel_step(u32(arg(0)), int(arg(1)));
  throw Error("unknown address form '" + form + "'");
}

// Encodes one statement into `p`. `op` must already be in lower case, as assemble() passes it,
// because the comparisons are exact. A statement that cannot be encoded throws, and the caller
// adds the line number.
void statement(Program& p, const std::string& op, const std::vector<std::string>& a) {
  // Must run before a[] is indexed in each branch, as the operands come straight from the source
  // line. For a branch with two operands the message reads "'branch' takes 3 to 4 operand(s)".
  auto need = [&](size_t lo, size_t hi) {
    if (a.size() < lo || a.size() > hi)
      throw Error("'" + op + "' takes " + std::to_string(lo) +
                  (lo == hi ? "" : " to " + std::to_string(hi)) + " operand(s)");
  };
  if (op == "lab" || op == "ldmov") {
    need(4, 4);
    const Alu alu = named(alus, a[0], "ALU operation");
    const u32 sub = u32(number(a[1]));
    p.emit(op == "lab" ? lab(alu, sub, field(a[2]), field(a[3]))
                       : ldmov(alu, sub, field(a[2]), field(a[3])));
  } else if (op == "ldmov_reg") {
    need(4, 4);
    // The selector is parsed before the last operand because it decides how that operand is read:
    // `b` is a register under selector 6, while under another it goes to field(), which knows no
    // register names.
    const u32 sel = u32(number(a[1]));
    // Selector 6 moves register to register; the others name a memory field.
    const u32 last = sel == 6 ? register_code(a[3]) : field(a[3]);
    p.emit(ldmov_reg(named(alus, a[0], "ALU operation"), sel, register_code(a[2]), last));
  } else if (op == "mode") {
    need(1, 1);
    p.emit(mode(u32(number(a[0]))));
  } else if (op == "ldi") {
    need(2, 2);
    p.emit(ldi(named(targets, a[0], "ldi target"), int(number(a[1]))));
  } else if (op == "alu") {
    // The third operand is optional and counts as 0 when left out.
    need(2, 3);
    p.emit(alu(named(alus, a[0], "ALU operation"), named(alu_subs, a[1], "ALU form"),
               a.size() > 2 ? u32(number(a[2])) : 0));
  } else if (op == "repeat") {
    need(1, 1);
    p.emit(repeat(u32(number(a[0]))));
  } else if (op == "repeat_reg") {
    need(1, 1);
    p.emit(repeat_reg(register_code(a[0])));
  } else if (op == "ldr") {
    need(2, 2);
    p.emit(ldr(register_code(a[0]), int(number(a[1]))));
  } else if (op == ".word") {
    need(1, 1);
    // The number goes out as it stands, without an encoder function, so a word the other
    // statements cannot express can still be placed.
    p.emit(u32(number(a[0])));
  } else if (op == "branch") {
    need(3, 4);
    bool invert = false;
    if (a.size() == 4) {
      // Any other fourth word is refused, so a misspelled `invert` cannot silently give the
      // opposite branch.
      if (text::lower(a[3]) != "invert") throw Error("the fourth branch operand is 'invert'");
      invert = true;
    }
    const Cond c = named(conds, a[0], "condition");
    const Branch k = named(kinds, a[1], "branch kind");
    const std::string target = text::trim(a[2]);
    // The first character decides: a digit or a minus sign means a number that is encoded at once,
    // anything else a label handed to Program, which may be defined further down. The cast is
    // needed because isdigit is undefined for negative char values.
    if (!target.empty() && (std::isdigit(static_cast<unsigned char>(target[0])) || target[0] == '-'))
      p.emit(branch(c, k, u32(number(target)), invert));
    else
      p.branch(c, k, target, invert);
  } else {
    throw Error("unknown statement '" + op + "'");
  }
}

// Makes a single pass over the source. Each label is recorded twice: in `symbols` for the caller's
// listing, and in the Program, which resolves the branches that name it.
std::vector<u32> assemble(const std::string& source, std::map<std::string, u32>& symbols) {
  Program p;
  std::istringstream in(source);
  std::string line;
  // Declared outside the try block so that the handler can still read it.
  int number_of_line = 0;
  try {
    while (std::getline(in, line)) {
      ++number_of_line;
      // Comments are cut before the search for a colon, so a colon inside a comment does not make
      // a label.
      const size_t comment = line.find_first_of("#;");
      if (comment != std::string::npos) line.resize(comment);
      line = text::trim(line);
      const size_t colon = line.find(':');
      // A label may share its line with a statement or stand alone. `loop: repeat 4` records
      // `loop` and goes on with `repeat 4`; `loop:` by itself leaves an empty line and so names
      // the statement that follows.
      if (colon != std::string::npos) {
        const std::string name = text::trim(line.substr(0, colon));
        // Blanks, commas and parentheses would make a name unusable as an operand. This also
        // catches a stray colon later in a statement: `mode 1: x` is reported as the bad label
        // 'mode 1'.
        if (name.empty() || name.find_first_of(" \t,()") != std::string::npos)
          throw Error("bad label '" + name + "'");
        symbols[name] = p.here();
        p.label(name);
        line = text::trim(line.substr(colon + 1));
      }
      if (line.empty()) continue;
      const size_t space = line.find_first_of(" \t");
      const std::string op = text::lower(line.substr(0, space));
      // A statement without operands has no blank: `op` is then the whole line and `rest` is
      // empty. Otherwise `ldi a, 5` splits into `ldi` and `a, 5`.
      const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
      statement(p, op, text::split_operands(rest));
    }
    // Called inside the try block because the labels are resolved here and one may be missing.
    // Such an error carries the number of the last line, not that of the branch.
    return p.words();
  } catch (const std::runtime_error& e) {
    throw Error("line " + std::to_string(number_of_line) + ": " + e.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  namespace fe = vrn::tools::asm_text;
  fe::FrontEnd args;
  // A negative code means carry on; zero or above ends the program with that exit code, so 0 stops
  // here too, as a success.
  if (int code = fe::parse_command_line(argc, argv, usage, false, args); code >= 0) return code;
  std::string source;
  if (!fe::read_source("mb86233_asm", args.input, source)) return 1;
  std::map<std::string, u32> labels;
  std::vector<u32> words;
  try {
    words = assemble(source, labels);
  } catch (const std::runtime_error& e) {
    // "no label x" comes from the final resolution, after the last line.
    std::fprintf(stderr, "%s: %s\n", args.input.c_str(), e.what());
    return 1;
  }
  // Reached only when the whole source has assembled, so a source with an error never gets as far
  // as writing the output. The labels are printed only after the image is written.
  if (!fe::write_image("mb86233_asm", args.output, fe::little_endian(words))) return 1;
  if (args.symbols) fe::print_symbols(labels, 4);
  return 0;
}
