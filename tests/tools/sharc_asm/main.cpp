// sharc_asm: assembles SHARC program text into the 16-bit words a host
// sends through the chip's external port to boot it (three per 48-bit
// instruction, lowest part first), as a flat binary of little-endian 16-bit
// words, through the encoder functions of sharc_asm.h.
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
#include "sharc_asm.h"

namespace {

namespace sa = sharc_asm;
namespace text = vrn::tools::asm_text;
using vrn::u16;
using vrn::u32;
using vrn::u64;

const char usage[] =
    "usage: sharc_asm [--symbols] -o OUTPUT INPUT\n"
    "  Assembles INPUT into OUTPUT, the program's boot words: three little-endian\n"
    "  16-bit words per instruction, from internal address 0x20000 on (the reset\n"
    "  start is 0x20005).\n"
    "  One statement per line; '#' or ';' starts a comment; 'name:' is a label,\n"
    "  worth its program address. Statements are the encoder functions of\n"
    "  sharc_asm.h, operands split by commas:\n"
    "    nop  idle  .org ADDRESS  .word48 VALUE\n"
    "    compute FIELD[, COND]          ldi UREG, VALUE\n"
    "    load_dm UREG, ADDRESS          store_dm UREG, ADDRESS   (and _pm)\n"
    "    load_dm_indexed UREG, I, OFFSET   store_dm_indexed UREG, I, OFFSET\n"
    "    dreg_modify PM, WRITE, POST, DREG, I, OFFSET[, FIELD[, COND]]\n"
    "    ureg_transfer POST, PM, WRITE, UREG, I, M[, FIELD[, COND]]\n"
    "    move DST, SRC[, FIELD[, COND]]  modify I, M[, FIELD[, COND]]\n"
    "    jump TARGET[, COND[, FLAGS]]   call TARGET[, COND[, FLAGS]]\n"
    "    rts [COND]  rti [COND]\n"
    "    loop_count COUNT, END   loop_ureg UREG, END   loop_until COND, END\n"
    "  FIELD: alu(OP, RN, RX, RY), mul(OP, RN, RX, RY), shift(OP, RN, RX, RY),\n"
    "         multi(OP, RM, RA, XM, YM, XA, YA), or a number.\n"
    "  UREG: r0-r15 i0-i15 m0-m15 l0-l15 b0-b15 pcstk pcstkp curlcntr lcntr\n"
    "        ustat1 ustat2 irptl mode2 mode1 astat imask stky px px1 px2, or a number.\n"
    "  VALUE: a number, or a float with a point (its single-precision bits).\n"
    "  FLAGS: db, ci, la, else joined by '|'. END is the label of the loop's last\n"
    "  instruction; TARGET a label or an address.\n"
    "  --symbols prints every label and its address.\n";

using text::Error;
using text::named;
using text::number;
// Used by ldi alone, so 1.0 there loads 0x3F800000. Addresses, offsets and counts go through
// number() instead.
u32 value(const std::string& t) { return text::number_or_float(t); }

// Labels and statement addresses are full program addresses from here on. assemble() subtracts
// this base to get a place in the image, so 0x20005 is instruction 5.
constexpr u32 program_base = 0x20000;

// Shared by the optional condition of ordinary statements and by loop_until, which requires one.
const std::map<std::string, u32> conds = {
    {"eq", sa::eq}, {"lt", sa::lt}, {"le", sa::le}, {"ac", sa::ac}, {"av", sa::av}, {"mv", sa::mv},
    {"ms", sa::ms}, {"sv", sa::sv}, {"sz", sa::sz}, {"flag0_in", sa::flag0_in},
    {"flag1_in", sa::flag1_in}, {"flag2_in", sa::flag2_in}, {"flag3_in", sa::flag3_in},
    {"tf", sa::tf}, {"never", sa::never}, {"lce", sa::lce}, {"ne", sa::ne}, {"ge", sa::ge},
    {"gt", sa::gt}, {"not_ac", sa::not_ac}, {"not_av", sa::not_av}, {"not_mv", sa::not_mv},
    {"not_ms", sa::not_ms}, {"not_sv", sa::not_sv}, {"not_sz", sa::not_sz},
    {"not_flag0_in", sa::not_flag0_in}, {"not_flag1_in", sa::not_flag1_in},
    {"not_flag2_in", sa::not_flag2_in}, {"not_flag3_in", sa::not_flag3_in},
    {"not_tf", sa::not_tf}, {"always", sa::always}, {"forever", sa::forever},
};
// The words and, or, xor, not and float are reserved in C++, so their constants end in an
// underscore while the source text uses the plain word.
const std::map<std::string, u32> alu_ops = {
    {"add", sa::add}, {"sub", sa::sub}, {"add_carry", sa::add_carry},
    {"sub_borrow", sa::sub_borrow}, {"comp", sa::comp}, {"pass", sa::pass}, {"neg", sa::neg},
    {"plus_carry", sa::plus_carry}, {"plus_borrow", sa::plus_borrow}, {"inc", sa::inc},
    {"dec", sa::dec}, {"abs", sa::abs}, {"and", sa::and_}, {"or", sa::or_}, {"xor", sa::xor_},
    {"not", sa::not_}, {"min", sa::min}, {"max", sa::max}, {"clip", sa::clip},
    {"add_sub", sa::add_sub}, {"fadd", sa::fadd}, {"fsub", sa::fsub}, {"favg", sa::favg},
    {"fcomp", sa::fcomp}, {"fabs_add", sa::fabs_add}, {"fabs_sub", sa::fabs_sub},
    {"fpass", sa::fpass}, {"fneg", sa::fneg}, {"fabs", sa::fabs}, {"scalb", sa::scalb},
    {"logb", sa::logb}, {"recips", sa::recips}, {"rsqrts", sa::rsqrts}, {"trunc", sa::trunc},
    {"float", sa::float_}, {"fix_by", sa::fix_by}, {"float_by", sa::float_by},
    {"copysign", sa::copysign}, {"fmin", sa::fmin}, {"fmax", sa::fmax}, {"fclip", sa::fclip},
    {"fadd_sub", sa::fadd_sub},
};
// Covers the OP of mul(...) only; the OP of multi(...) is written as a number.
const std::map<std::string, u32> mul_ops = {
    {"mrf_clear", sa::mrf_clear}, {"mrb_clear", sa::mrb_clear}, {"fmul", sa::fmul},
    {"mul_uu", sa::mul_uu},       {"mul_ss", sa::mul_ss},       {"mac_mrf", sa::mac_mrf},
    {"mac_mrb", sa::mac_mrb},
};
const std::map<std::string, u32> shift_ops = {
    {"lshift", sa::lshift}, {"ashift", sa::ashift}, {"rot", sa::rot},
    {"lshift_or", sa::lshift_or}, {"fext", sa::fext}, {"fdep", sa::fdep},
    {"fext_sign", sa::fext_sign}, {"fdep_sign", sa::fdep_sign}, {"fdep_or", sa::fdep_or},
    {"bset", sa::bset}, {"bclr", sa::bclr}, {"btgl", sa::btgl}, {"btst", sa::btst},
};
// ureg() looks here after the numbered groups, so a name added to this table must not be a group
// letter followed by digits alone.
const std::map<std::string, u32> named_uregs = {
    {"pcstk", sa::pcstk}, {"pcstkp", sa::pcstkp}, {"curlcntr", sa::curlcntr},
    {"lcntr", sa::lcntr}, {"ustat1", sa::ustat1}, {"ustat2", sa::ustat2}, {"irptl", sa::irptl},
    {"mode2", sa::mode2}, {"mode1", sa::mode1}, {"astat", sa::astat}, {"imask", sa::imask},
    {"stky", sa::stky}, {"px", sa::px}, {"px1", sa::px1}, {"px2", sa::px2},
};

// "r5", "i12" and the like: the register group's letter and a number 0-15.
bool grouped(const std::string& s, char group, u32& n) {
  // Every character after the letter must be a digit. That keeps names such as lcntr, imask and
  // mode1 out of the l, i and m groups, so that ureg() can go on to its table. A false return
  // leaves n unset.
  if (s.size() < 2 || s[0] != group) return false;
  for (size_t i = 1; i < s.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  n = u32(std::stoul(s.substr(1)));
  // Text of the right shape with too large a number is an error at once, so r16 is not tried as
  // another kind of name.
  if (n > 15) throw Error("register '" + s + "' past 15");
  return true;
}

// Gives the universal register code, in which r3 and i3 differ because each group has its own
// encoder function. Compare reg(), which gives the bare number 3 for both.
u32 ureg(const std::string& word) {
  const std::string s = text::lower(text::trim(word));
  u32 n;
  if (grouped(s, 'r', n)) return sa::R(n);
  if (grouped(s, 'i', n)) return sa::I(n);
  if (grouped(s, 'm', n)) return sa::M(n);
  if (grouped(s, 'l', n)) return sa::L(n);
  if (grouped(s, 'b', n)) return sa::B(n);
  const auto it = named_uregs.find(s);
  if (it != named_uregs.end()) return it->second;
  return u32(number(s));
}

// A register number 0-15 of the group `group` ('r', 'i' or 'm'), or a number.
u32 reg(const std::string& word, char group) {
  // For operands whose place in the instruction already fixes the group. Only the letter of that
  // group is recognised; other text is left to number().
  const std::string s = text::lower(text::trim(word));
  u32 n;
  if (grouped(s, group, n)) return n;
  return u32(number(s));
}

bool flag(const std::string& word) {
  const long long v = number(word);
  // Rejects other numbers rather than letting the conversion to bool turn a 2 into 1.
  if (v != 0 && v != 1) throw Error("expected 0 or 1, not '" + word + "'");
  return v != 0;
}

// Turns one operand into the compute bits of an instruction. The parenthesised form has to arrive
// whole, with its inner commas, and is split here. Lower-casing comes first, so ALU(ADD, R1, R2,
// R3) works as well.
u32 field(const std::string& word) {
  const std::string s = text::lower(text::trim(word));
  const size_t open = s.find('(');
  if (open == std::string::npos) return u32(number(s));
  if (s.back() != ')') throw Error("bad compute field '" + word + "'");
  const std::string form = text::trim(s.substr(0, open));
  // The length leaves out the text up to the opening bracket and the closing one. In "alu(add, r1,
  // r2, r3)", 20 characters with open = 3, it is 15: "add, r1, r2, r3".
  const auto args = text::split_operands(s.substr(open + 1, s.size() - open - 2));
  // Has to run before args is indexed, since neither r() nor the calls below check the operand
  // count.
  auto need = [&](size_t n) {
    if (args.size() != n) throw Error("'" + form + "' takes " + std::to_string(n) + " operands");
  };
  auto r = [&](size_t i) { return reg(args[i], 'r'); };
  if (form == "alu" || form == "mul" || form == "shift") {
    need(4);
    if (form == "alu") return sa::alu(named(alu_ops, args[0], "ALU operation"), r(1), r(2), r(3));
    if (form == "mul") return sa::mul(named(mul_ops, args[0], "multiplier operation"), r(1), r(2), r(3));
    return sa::shift(named(shift_ops, args[0], "shifter operation"), r(1), r(2), r(3));
  }
  if (form == "multi") {
    need(7);
    return sa::multi(u32(number(args[0])), r(1), r(2), r(3), r(4), r(5), r(6));
  }
  throw Error("unknown compute field '" + form + "'");
}

// Takes one flag off the front per round: "db|la" gives "db" and leaves "la", then gives "la" and
// leaves nothing. Order does not matter, and empty text gives a Flow with its defaults.
sa::Flow flow(const std::string& word) {
  sa::Flow f;
  std::string rest = text::lower(text::trim(word));
  while (!rest.empty()) {
    const size_t bar = rest.find('|');
    const std::string item = text::trim(rest.substr(0, bar));
    rest = bar == std::string::npos ? "" : rest.substr(bar + 1);
    if (item == "db") f.delayed = true;
    else if (item == "ci") f.clear_irq = true;
    else if (item == "la") f.abort_loop = true;
    else if (item == "else") f.else_compute = true;
    else throw Error("unknown branch flag '" + item + "'");
  }
  return f;
}

// One instruction as the first pass leaves it: the address is settled, but the operands are still
// text, because they may name labels that come later. The line number is kept for errors found in
// the second pass.
struct Statement {
  int line;
  u32 address;
  std::string op;
  std::vector<std::string> args;
};

// Assembles in two passes. read() gives every statement and label its address, which works without
// encoding because each statement takes exactly one address; encode() then resolves the operands,
// so a jump may name a label further down. Both passes work on the same members, which are not
// cleared, so use one Assembler per source.
class Assembler {
 public:
  std::vector<u64> assemble(const std::string& source) {
    read(source);
    std::vector<u64> words;
    for (const Statement& s : m_statements) {
      // Covers encode() alone. read() puts the line number on its own errors, and catching those
      // here would add a second one.
      try {
        const u32 index = s.address - program_base;
        // Fills the gap an .org leaves with nops. If the first statement sits at 0x20005, the
        // vector grows to six entries, 0 to 4 are nops and the statement goes into 5. An .org with
        // no statement after it adds nothing.
        if (words.size() <= index) words.resize(index + 1, sa::nop());
        words[index] = encode(s);
      } catch (const std::runtime_error& e) {
        throw Error("line " + std::to_string(s.line) + ": " + e.what());
      }
    }
    return words;
  }
  // Filled by assemble(); the reference is good for as long as the Assembler lives.
  const std::map<std::string, u32>& labels() const { return m_labels; }

 private:
  void read(const std::string& source) {
    std::istringstream in(source);
    std::string line;
    int n = 0;
    u32 here = program_base;
    while (std::getline(in, line)) {
      ++n;
      try {
        // Cut off before the search for a colon, so a colon inside a comment does not make a
        // label.
        const size_t comment = line.find_first_of("#;");
        if (comment != std::string::npos) line.resize(comment);
        line = text::trim(line);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
          const std::string name = text::trim(line.substr(0, colon));
          if (name.empty() || name.find_first_of(" \t,()|") != std::string::npos)
            throw Error("bad label '" + name + "'");
          // The label gets the address of the next statement, whether that is on this line or a
          // later one, since a label does not move `here`. On a line that also has an .org, it
          // keeps the address from before the move. Names keep their case, unlike statement names.
          if (!m_labels.emplace(name, here).second) throw Error("label '" + name + "' twice");
          line = text::trim(line.substr(colon + 1));
        }
        if (line.empty()) continue;
        const size_t space = line.find_first_of(" \t");
        const std::string op = text::lower(line.substr(0, space));
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        const std::vector<std::string> args = text::split_operands(rest);
        if (op == ".org") {
          if (args.size() != 1) throw Error("'.org' takes an address");
          const long long to = number(args[0]);
          // Moving backwards would give two statements the same address, and the later would
          // overwrite the earlier in the image. Staying at the current address is allowed. The
          // last address accepted is 0x24FFF.
          if (to < here || to >= program_base + 0x5000)
            throw Error("'.org' must go forward inside block 0's program words");
          here = u32(to);
          continue;
        }
        // Checked again per statement, because plain instructions can also run up to the limit.
        // After one at 0x24FFF, `here` is 0x25000: a label may still stand there, but no further
        // instruction.
        if (here >= program_base + 0x5000) throw Error("past block 0's program words");
        m_statements.push_back({n, here, op, args});
        ++here;
      } catch (const std::runtime_error& e) {
        throw Error("line " + std::to_string(n) + ": " + e.what());
      }
    }
  }

  u32 target(const std::string& word) const {
    const std::string s = text::trim(word);
    // A leading digit or minus sign makes the word an address before the labels are searched;
    // anything else has to be a known label.
    if (!s.empty() && (std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '-'))
      return u32(number(s));
    const auto it = m_labels.find(s);
    if (it == m_labels.end()) throw Error("no label '" + s + "'");
    return it->second;
  }

  // Runs after read() has seen the whole source, as target() needs the complete label table. Each
  // branch calls need() before it touches an operand, because the a[...] accesses are unchecked.
  u64 encode(const Statement& s) const {
    const std::vector<std::string>& a = s.args;
    auto need = [&](size_t lo, size_t hi) {
      if (a.size() < lo || a.size() > hi)
        throw Error("'" + s.op + "' takes " + std::to_string(lo) +
                    (lo == hi ? "" : " to " + std::to_string(hi)) + " operand(s)");
    };
    // Optional operands go by position, so a condition can be given only after a compute field. To
    // make a move conditional without computing, write the field as 0, the value used when it is
    // left out: "move r0, r1, 0, eq".
    auto opt_field = [&](size_t i) { return a.size() > i ? field(a[i]) : 0u; };
    auto opt_cond = [&](size_t i) {
      return a.size() > i ? named(conds, a[i], "condition") : u32(sa::forever);
    };
    // Measures from the loop statement to the last instruction of the body: a loop at 0x20010 with
    // END at 0x20013 gives 3. The check keeps the unsigned subtraction from wrapping and refuses a
    // loop that ends on itself.
    auto end_offset = [&](const std::string& w) {
      const u32 end = target(w);
      if (end <= s.address) throw Error("a loop must end after its start");
      return int(end - s.address);
    };
    const std::string& op = s.op;
    if (op == "nop") { need(0, 0); return sa::nop(); }
    if (op == "idle") { need(0, 0); return sa::idle(); }
    // Puts a raw instruction into the image, for encodings that have no statement here. Bits above
    // the 48th are cut off, so -1 gives 0xFFFFFFFFFFFF.
    if (op == ".word48") { need(1, 1); return u64(number(a[0])) & ((u64(1) << 48) - 1); }
    if (op == "compute") { need(1, 2); return sa::compute(field(a[0]), opt_cond(1)); }
    if (op == "ldi") { need(2, 2); return sa::load_immediate(ureg(a[0]), value(a[1])); }
    if (op == "load_dm" || op == "store_dm" || op == "load_pm" || op == "store_pm") {
      need(2, 2);
      const u32 r = ureg(a[0]), address = u32(number(a[1]));
      if (op == "load_dm") return sa::load_dm(r, address);
      if (op == "store_dm") return sa::store_dm(r, address);
      if (op == "load_pm") return sa::load_pm(r, address);
      return sa::store_pm(r, address);
    }
    if (op == "load_dm_indexed" || op == "store_dm_indexed") {
      need(3, 3);
      const u32 r = ureg(a[0]), i = reg(a[1], 'i'), offset = u32(number(a[2]));
      return op == "load_dm_indexed" ? sa::load_dm_indexed(r, i, offset)
                                     : sa::store_dm_indexed(r, i, offset);
    }
    if (op == "dreg_modify") {
      need(6, 8);
      return sa::dreg_modify(flag(a[0]), flag(a[1]), flag(a[2]), reg(a[3], 'r'), reg(a[4], 'i'),
                             int(number(a[5])), opt_field(6), opt_cond(7));
    }
    if (op == "ureg_transfer") {
      need(6, 8);
      return sa::ureg_transfer(flag(a[0]), flag(a[1]), flag(a[2]), ureg(a[3]), reg(a[4], 'i'),
                               reg(a[5], 'm'), opt_field(6), opt_cond(7));
    }
    if (op == "move") { need(2, 4); return sa::move(ureg(a[0]), ureg(a[1]), opt_field(2), opt_cond(3)); }
    if (op == "modify") {
      need(2, 4);
      return sa::modify(reg(a[0], 'i'), reg(a[1], 'm'), opt_field(2), opt_cond(3));
    }
    if (op == "jump" || op == "call") {
      need(1, 3);
      // Flags come third, so a branch with flags has to spell out its condition too, as in "jump
      // start, always, db".
      const sa::Flow f = a.size() > 2 ? flow(a[2]) : sa::Flow{};
      return op == "jump" ? sa::jump(target(a[0]), opt_cond(1), f)
                          : sa::call(target(a[0]), opt_cond(1), f);
    }
    if (op == "rts" || op == "rti") {
      need(0, 1);
      return op == "rts" ? sa::rts(opt_cond(0)) : sa::rti(opt_cond(0));
    }
    if (op == "loop_count") { need(2, 2); return sa::loop_count(u32(number(a[0])), end_offset(a[1])); }
    if (op == "loop_ureg") { need(2, 2); return sa::loop_ureg(ureg(a[0]), end_offset(a[1])); }
    if (op == "loop_until") {
      need(2, 2);
      // The condition is required here, unlike the optional ones that fall back to forever.
      return sa::loop_until(named(conds, a[0], "condition"), end_offset(a[1]));
    }
    throw Error("unknown statement '" + op + "'");
  }

  // In source order and with rising addresses, which lets assemble() grow its vector as it goes.
  std::vector<Statement> m_statements;
  std::map<std::string, u32> m_labels;
};

}  // namespace

int main(int argc, char** argv) {
  namespace fe = vrn::tools::asm_text;
  fe::FrontEnd args;
  // A code of zero or more ends the program with that status; a negative one means the arguments
  // are ready for use.
  if (int code = fe::parse_command_line(argc, argv, usage, false, args); code >= 0) return code;
  std::string source;
  if (!fe::read_source("sharc_asm", args.input, source)) return 1;
  Assembler assembler;
  std::vector<u64> program;
  try {
    // The whole program is assembled before anything is written, so a source with an error does
    // not reach write_image(). An empty source gives an image with no words.
    program = assembler.assemble(source);
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "%s: %s\n", args.input.c_str(), e.what());
    return 1;
  }
  // Each instruction becomes three 16-bit words, or 6 bytes, so a program whose only instruction
  // is at 0x20005 gives 6 * 6 = 36 bytes, nops included.
  if (!fe::write_image("sharc_asm", args.output, fe::little_endian(sa::boot_words(program)))) return 1;
  // Comes after the write, so symbols are printed only for an image that was written.
  if (args.symbols) fe::print_symbols(assembler.labels(), 5);
  return 0;
}
