// The x86-64 emitter: the encodings that must be exact byte for byte (the
// shortest forms, the special ModRM cases, labels and fixups), and every
// encoder form as the system's disassembler reads it back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cpu/jit/x64_emitter.h"

namespace {

using namespace vrn;
using namespace vrn::cpu::jit;
using namespace vrn::cpu::jit::x64;

// A 4096-byte buffer with an emitter that believes its code runs at 0x10000, so expected
// displacements can be worked out by hand. `bytes` must stay declared before `e`: members are
// initialized in that order, and `e` takes the vector's data pointer.
struct Output {
  std::vector<u8> bytes = std::vector<u8>(4096, 0xEE);
  Emitter e{bytes.data(), 0x10000, 4096};
  std::vector<u8> emitted() const { return {bytes.begin(), bytes.begin() + i64(e.size())}; }
};

// Formats bytes as the expected strings are written: two lower-case digits each, one blank between
// them, none at the end. No bytes give an empty string.
std::string hex(const std::vector<u8>& v) {
  std::string out;
  // Two digits, a blank and the terminator fill these four characters exactly.
  char t[4];
  for (u8 b : v) {
    std::snprintf(t, sizeof t, "%02x ", b);
    out += t;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

// One instruction with its exact encoding. `emit` receives a fresh emitter, so the instruction
// starts at offset 0.
struct ByteCase {
  const char* what;
  std::function<void(Emitter&)> emit;
  const char* bytes;  // hexadecimal, blank-separated; "error" for the error flag
};

TEST(X64Emitter, ShortestAndSpecialEncodings) {
  // Several rows sit on the edge of a rule. A 32-bit move clears the upper half of the register,
  // so 0xFFFFFFFF needs no 64-bit form, while -2^31 fits an immediate that is sign-extended. The
  // displacement 160 exceeds 127 and takes four bytes. Byte registers 4 to 7 need a REX prefix,
  // even an empty 0x40, because without one the same numbers mean ah, ch, dh and bh.
  const ByteCase cases[] = {
      {"mov rax, 0xFFFFFFFF is the 32-bit move", [](Emitter& e) { e.mov(rax, u64(0xFFFFFFFF)); },
       "b8 ff ff ff ff"},
      {"mov rax, -2^31 sign-extends an imm32",
       [](Emitter& e) { e.mov(rax, u64(0xFFFFFFFF80000000)); }, "48 c7 c0 00 00 00 80"},
      {"mov rax, 0x123456789 needs all ten bytes", [](Emitter& e) { e.mov(rax, u64(0x123456789)); },
       "48 b8 89 67 45 23 01 00 00 00"},
      {"mov_imm64 always ten bytes", [](Emitter& e) { e.mov_imm64(r9, 1); },
       "49 b9 01 00 00 00 00 00 00 00"},
      {"add eax, 1000: the accumulator's short form",
       [](Emitter& e) { e.alu(Alu::add, eax, 1000); }, "05 e8 03 00 00"},
      {"add ecx, 100: an 8-bit immediate", [](Emitter& e) { e.alu(Alu::add, ecx, 100); },
       "83 c1 64"},
      {"cmp al, 5", [](Emitter& e) { e.alu(Alu::cmp, al, 5); }, "3c 05"},
      {"and rax, -4: 8-bit immediate, REX.W", [](Emitter& e) { e.alu(Alu::and_, rax, -4); },
       "48 83 e0 fc"},
      {"[rbp] takes mod 1 and a zero displacement", [](Emitter& e) { e.mov(eax, mem(rbp)); },
       "8b 45 00"},
      {"[r13] likewise", [](Emitter& e) { e.mov(eax, mem(r13)); }, "41 8b 45 00"},
      {"[r12] takes a SIB byte", [](Emitter& e) { e.mov(eax, mem(r12)); }, "41 8b 04 24"},
      {"[rsp + 8]", [](Emitter& e) { e.mov(mem(rsp, 8), r15); }, "4c 89 7c 24 08"},
      {"[rbx + 0x200] takes a 32-bit displacement", [](Emitter& e) { e.mov(ecx, mem(rbx, 0x200)); },
       "8b 8b 00 02 00 00"},
      {"[r11 + r10 * 8]", [](Emitter& e) { e.mov(r11, mem(r11, r10, 8)); }, "4f 8b 1c d3"},
      {"[rsp + rax * 3] is an error", [](Emitter& e) { e.mov(eax, mem(rsp, rax, 3)); }, "error"},
      {"rsp as an index is an error", [](Emitter& e) { e.mov(eax, mem(rax, rsp, 1)); }, "error"},
      {"sete sil takes REX 0x40", [](Emitter& e) { e.setcc(Cc::e, b(6)); }, "40 0f 94 c6"},
      {"setb al does not", [](Emitter& e) { e.setcc(Cc::b, al); }, "0f 92 c0"},
      {"mov byte [rbx + 160], bpl", [](Emitter& e) { e.mov(mem(rbx, 160), b(5)); },
       "40 88 ab a0 00 00 00"},
      {"movzx ecx, dil", [](Emitter& e) { e.movzx(ecx, b(7)); }, "40 0f b6 cf"},
      {"test al, 3", [](Emitter& e) { e.test(al, 3u); }, "a8 03"},
      {"test eax, 0x100", [](Emitter& e) { e.test(eax, 0x100u); }, "a9 00 01 00 00"},
      {"test esi, 0x100", [](Emitter& e) { e.test(esi, 0x100u); }, "f7 c6 00 01 00 00"},
      {"shl r10, 4", [](Emitter& e) { e.shift(Shift::shl, r10, 4); }, "49 c1 e2 04"},
      {"shr eax, 1 uses D1", [](Emitter& e) { e.shift(Shift::shr, eax, 1); }, "d1 e8"},
      {"mov dword [rbx + 432], imm", [](Emitter& e) { e.mov(mem(rbx, 432, 4), 0x1000); },
       "c7 83 b0 01 00 00 00 10 00 00"},
      {"mov [mem], imm without a size is an error", [](Emitter& e) { e.mov(mem(rbx, 4), 1); },
       "error"},
      {"mixed widths are an error", [](Emitter& e) { e.mov(eax, rcx); }, "error"},
      {"bswap of 16 bits is an error", [](Emitter& e) { e.bswap(ax); }, "error"},
      {"movzx from a 4-byte memory operand is an error",
       [](Emitter& e) { e.movzx(eax, mem(rbx, 0, 4)); }, "error"},
      {"lzcnt with the instruction", [](Emitter& e) { e.lzcnt(eax, ecx, true); },
       "f3 0f bd c1"},
  };
  for (const ByteCase& c : cases) {
    // A new Output for each row keeps an error flag or leftover bytes from reaching the next one.
    Output o;
    c.emit(o.e);
    // For a refused form the flag alone is tested; whatever bytes it may have left are not looked
    // at.
    if (std::string(c.bytes) == "error") {
      EXPECT_TRUE(o.e.error()) << c.what;
    } else {
      EXPECT_FALSE(o.e.error()) << c.what;
      EXPECT_EQ(hex(o.emitted()), c.bytes) << c.what;
    }
  }
}

TEST(X64Emitter, JumpsToLabels) {
  Output o;
  Emitter& e = o.e;
  const Label back = e.new_label();
  e.bind(back);
  e.alu(Alu::add, eax, 1);
  // The add takes 3 bytes and this jump 2, so the displacement from the jump's end at 5 back to 0
  // is -5, or fb.
  e.jcc(Cc::ne, back);  // within 127 bytes: rel8
  const Label ahead = e.new_label();
  // The distance is unknown here, so the long form is reserved. The jump ends at 11 and the label
  // lands behind a 3-byte add at 14, so bind fills in 3.
  e.jcc(Cc::e, ahead);  // unbound: rel32
  e.alu(Alu::add, eax, 1);
  e.bind(ahead);
  EXPECT_TRUE(e.good());
  EXPECT_EQ(hex(o.emitted()), "83 c0 01 75 fb 0f 84 03 00 00 00 83 c0 01");

  // A short jump whose label ends up too far sets the error flag at bind.
  Output far;
  const Label l = far.e.new_label();
  // The second argument forces the one-byte displacement. The jump itself can't tell that 200
  // bytes will follow, more than the 127 that fit, so the error shows up at bind.
  far.e.jmp(l, true);
  for (int i = 0; i < 200; ++i) far.e.int3();
  EXPECT_FALSE(far.e.error());
  far.e.bind(l);
  EXPECT_TRUE(far.e.error());

  // A backward jump beyond rel8 takes the long form; a forced short one
  // cannot.
  Output longer;
  const Label top = longer.e.new_label();
  longer.e.bind(top);
  for (int i = 0; i < 200; ++i) longer.e.int3();
  longer.e.jmp(top);
  // The jump starts at 200 and ends at 205, and -205 is 0xFFFFFF33, stored low byte first.
  EXPECT_EQ(hex({longer.bytes.begin() + 200, longer.bytes.begin() + 205}), "e9 33 ff ff ff");
  // This one would end at 207, and -207 is below the -128 that a signed byte can hold. The label
  // is already bound, so the error is raised at once.
  longer.e.jmp(top, true);
  EXPECT_TRUE(longer.e.error());

  // Labels that do not exist, and binding twice.
  Output bad;
  // No label was created on this emitter, so number 7 refers to nothing.
  bad.e.bind(7);
  EXPECT_TRUE(bad.e.error());
  Output twice;
  const Label t = twice.e.new_label();
  twice.e.bind(t);
  twice.e.bind(t);
  EXPECT_TRUE(twice.e.error());
  Output unresolved;
  unresolved.e.jmp(unresolved.e.new_label());
  // good() also covers jumps still waiting for their label, so it has to be asked after the last
  // bind.
  EXPECT_FALSE(unresolved.e.good()) << "a fixup never resolved";
}

TEST(X64Emitter, RipRelativeOperands) {
  Output o;
  Emitter& e = o.e;
  // To an address: relative to the end of the instruction at 0x10000.
  e.sse(Sse::p66, 0x57, 1, rip(0x10100));  // xorpd xmm1, [rip + ...]: 8 bytes
  // The instruction ends at 0x10008, and 0x10100 - 0x10008 = 0xf8.
  EXPECT_EQ(hex(o.emitted()), "66 0f 57 0d f8 00 00 00");
  // To a label bound later, with an immediate after the field.
  Output l;
  const Label data = l.e.new_label();
  // The immediate comes after the displacement field, so the field's end is not the instruction's
  // end. The field ends at 6, the instruction at 7, and the label is bound at 8: the right value
  // is 8 - 7 = 1, where counting from the field would give 2.
  l.e.alu(Alu::cmp, rip_label(data, 4), 5);  // 83 3d rel32 05
  l.e.int3();
  l.e.bind(data);
  EXPECT_TRUE(l.e.good());
  EXPECT_EQ(hex(l.emitted()), "83 3d 01 00 00 00 05 cc") << "relative to the instruction's end";
  // Out of reach.
  Output far;
  // A displacement is a signed 32-bit number, and 2^33 lies far outside it. The emitter raises the
  // error flag instead of storing a truncated value.
  far.e.mov(eax, rip(0x10000 + (u64(1) << 33)));
  EXPECT_TRUE(far.e.error());
}

// The vector has 16 bytes but the emitter is told 8, so the upper half acts as a guard area: any
// 0xEE changed there means a write past the capacity.
TEST(X64Emitter, OverflowCountsButNeverWritesPastTheCapacity) {
  std::vector<u8> bytes(16, 0xEE);
  Emitter e(bytes.data(), 0, 8);
  e.mov_imm64(rax, 0x1122334455667788);  // 10 bytes into 8
  EXPECT_TRUE(e.overflow());
  // The size keeps counting beyond the capacity, so it tells how much room the code would have
  // needed.
  EXPECT_EQ(e.size(), 10u);
  // Two opcode bytes come first, then the immediate from its low byte: 88 77 66 55 44 33. Index 7,
  // the last one allowed, therefore holds 0x33.
  EXPECT_EQ(bytes[7], 0x33);
  EXPECT_EQ(bytes[8], 0xEE);
  EXPECT_EQ(bytes[9], 0xEE);
  e.ret();
  EXPECT_EQ(e.size(), 11u);
  // A fixup whose field lies past the capacity is not written.
  const Label l = e.new_label();
  // The jump's opcode would be at 11 and its displacement at 12 to 15. Those bytes exist in the
  // vector but lie past the capacity, so bind has to check the limit as well as the emitting code.
  e.jmp(l);
  e.bind(l);
  EXPECT_EQ(bytes[12], 0xEE);
}

TEST(X64Emitter, CallsAndJumpsToAddresses) {
  Output o;
  // The near form ends at 0x10005, and 0x10100 - 0x10005 = 0xfb. It has no use for r11.
  o.e.call_abs(0x10000 + 0x100, r11);  // within reach
  // Too far for a 32-bit displacement, so the address is loaded into r11 and jumped through. The
  // register passed here must therefore hold nothing the target still needs.
  o.e.jmp_abs(0x10000 + (u64(1) << 40), r11);  // out of reach
  EXPECT_EQ(hex(o.emitted()), "e8 fb 00 00 00 49 bb 00 00 01 00 00 01 00 00 41 ff e3");
}

// The text objdump gives for an encoding, whitespace collapsed.
std::map<u64, std::string> disassemble(const std::vector<u8>& code, bool& ok) {
  std::map<u64, std::string> out;
  // Stays false on each early return, so a caller can tell a failed run from code that gave no
  // instructions.
  ok = false;
  // A writable array, since mkstemp replaces the six X characters with the name it has chosen.
  char path[] = "/tmp/vrn_emitter_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return out;
  // A partial write counts as a failure too, because objdump would then read a cut-off
  // instruction.
  if (write(fd, code.data(), code.size()) != ssize_t(code.size())) {
    close(fd);
    unlink(path);
    return out;
  }
  close(fd);
  // A raw binary is shown from address 0, so the printed addresses are offsets into `code`. An x86
  // instruction has at most 15 bytes, so a width of 16 keeps each one on a single line.
  const std::string command =
      std::string("objdump -D -b binary -mi386:x86-64 --insn-width=16 ") + path + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    unlink(path);
    return out;
  }
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    // "   1f:\t48 8b 45 00   \tmov    0x0(%rbp),%rax"
    std::string l = line;
    // Instruction lines have a tab right after the address's colon. The header lines do not and
    // are skipped here.
    const size_t colon = l.find(":\t");
    if (colon == std::string::npos) continue;
    // Starting behind the first tab finds the one between the hexadecimal bytes and the
    // instruction text.
    const size_t text = l.find('\t', colon + 2);
    if (text == std::string::npos) continue;
    std::string t = l.substr(text + 1);
    std::string collapsed;
    for (char c : t) {
      if (c == '\n') break;
      if (c == ' ' || c == '\t') {
        if (!collapsed.empty() && collapsed.back() != ' ') collapsed += ' ';
      } else {
        collapsed += c;
      }
    }
    while (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
    // The number is read in base 16 and ends at the colon. Keying by offset lets a test ask which
    // instruction starts at a given place.
    out[std::strtoull(l.c_str(), nullptr, 16)] = collapsed;
  }
  // pclose returns the command's exit status, so a failing objdump clears `ok` even if it printed
  // something.
  ok = pclose(pipe) == 0;
  unlink(path);
  return out;
}

struct FormCase {
  std::function<void(Emitter&)> emit;
  const char* text;  // objdump's AT&T text
};

// Emits all the forms one after another into a single buffer, noting where each starts, and runs
// the disassembler once over the result. Each form must then appear at its own offset with the
// expected text and length.
TEST(X64Emitter, EveryFormAsTheDisassemblerReadsIt) {
  if (std::system("objdump --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "skipped: objdump is not installed";
  // AT&T text names the source first and the destination last, the reverse of the emitter's
  // arguments: alu(add, r12d, r13d) reads "add %r13d,%r12d". Negative immediates appear at operand
  // width, so -5 becomes 0xfffffffb. For sse_gpr the last argument is true where the general
  // register is the r/m operand, as in opcodes 0x6E, 0x7E and 0x2A, and false for 0x2C, where it
  // is the reg operand.
  const FormCase forms[] = {
      {[](Emitter& e) { e.alu(Alu::add, r12d, r13d); }, "add %r13d,%r12d"},
      {[](Emitter& e) { e.alu(Alu::or_, rax, r10); }, "or %r10,%rax"},
      {[](Emitter& e) { e.alu(Alu::adc, ebp, esi); }, "adc %esi,%ebp"},
      {[](Emitter& e) { e.alu(Alu::sbb, r9d, ecx); }, "sbb %ecx,%r9d"},
      {[](Emitter& e) { e.alu(Alu::and_, r11b, r10b); }, "and %r10b,%r11b"},
      {[](Emitter& e) { e.alu(Alu::sub, edi, edx); }, "sub %edx,%edi"},
      {[](Emitter& e) { e.alu(Alu::xor_, edx, edx); }, "xor %edx,%edx"},
      {[](Emitter& e) { e.alu(Alu::cmp, r10, mem(r11)); }, "cmp (%r11),%r10"},
      {[](Emitter& e) { e.alu(Alu::add, rax, mem(rbx, 720)); }, "add 0x2d0(%rbx),%rax"},
      {[](Emitter& e) { e.alu(Alu::and_, r10d, 0xFFFF); }, "and $0xffff,%r10d"},
      {[](Emitter& e) { e.alu(Alu::sub, r14d, 3); }, "sub $0x3,%r14d"},
      {[](Emitter& e) { e.alu(Alu::xor_, eax, i32(0x80000000)); }, "xor $0x80000000,%eax"},
      {[](Emitter& e) { e.alu(Alu::cmp, mem(rbx, 436, 4), 0); }, "cmpl $0x0,0x1b4(%rbx)"},
      {[](Emitter& e) { e.alu(Alu::cmp, mem(rsp, 36, 4), 0x12345); }, "cmpl $0x12345,0x24(%rsp)"},
      {[](Emitter& e) { e.test(r11, r11); }, "test %r11,%r11"},
      {[](Emitter& e) { e.test(b(6), 4u); }, "test $0x4,%sil"},
      {[](Emitter& e) { e.test(r12d, 7u); }, "test $0x7,%r12d"},
      {[](Emitter& e) { e.unary(Unary::not_, r10d); }, "not %r10d"},
      {[](Emitter& e) { e.unary(Unary::neg, eax); }, "neg %eax"},
      {[](Emitter& e) { e.unary(Unary::div, r10); }, "div %r10"},
      {[](Emitter& e) { e.unary(Unary::idiv, r13d); }, "idiv %r13d"},
      {[](Emitter& e) { e.imul(r10, r11); }, "imul %r11,%r10"},
      {[](Emitter& e) { e.imul(esi, r12d, -5); }, "imul $0xfffffffb,%r12d,%esi"},
      {[](Emitter& e) { e.imul(esi, r12d, 1000); }, "imul $0x3e8,%r12d,%esi"},
      {[](Emitter& e) { e.shift(Shift::rol, w(12), 8); }, "rol $0x8,%r12w"},
      {[](Emitter& e) { e.shift(Shift::sar, ebp, 31); }, "sar $0x1f,%ebp"},
      {[](Emitter& e) { e.shift_cl(Shift::shl, r10); }, "shl %cl,%r10"},
      {[](Emitter& e) { e.shift_cl(Shift::rol, r10d); }, "rol %cl,%r10d"},
      {[](Emitter& e) { e.mov(r8d, r9d); }, "mov %r9d,%r8d"},
      {[](Emitter& e) { e.mov(r15, mem(rbx, 704)); }, "mov 0x2c0(%rbx),%r15"},
      {[](Emitter& e) { e.mov(mem(rbx, 160), b(7)); }, "mov %dil,0xa0(%rbx)"},
      {[](Emitter& e) { e.mov(mem(r11, 0, 2), r10w); }, "mov %r10w,(%r11)"},
      {[](Emitter& e) { e.mov(mem(rbx, 432, 4), -1); }, "movl $0xffffffff,0x1b0(%rbx)"},
      {[](Emitter& e) { e.mov(mem(rbx, 8, 8), -1); }, "movq $0xffffffffffffffff,0x8(%rbx)"},
      {[](Emitter& e) { e.mov(mem(rbx, 8, 1), 7); }, "movb $0x7,0x8(%rbx)"},
      {[](Emitter& e) { e.mov(r13d, u64(42)); }, "mov $0x2a,%r13d"},
      {[](Emitter& e) { e.mov(r10, u64(0xFFFFFFFF80000000)); }, "mov $0xffffffff80000000,%r10"},
      {[](Emitter& e) { e.mov(r10, u64(0x7FF0000000000000)); }, "movabs $0x7ff0000000000000,%r10"},
      {[](Emitter& e) { e.movzx(r12d, mem(r11, rax, 1, 0, 1)); }, "movzbl (%r11,%rax,1),%r12d"},
      {[](Emitter& e) { e.movzx(ebp, mem(r11, rax, 1, 0, 2)); }, "movzwl (%r11,%rax,1),%ebp"},
      {[](Emitter& e) { e.movzx(r11d, w(6)); }, "movzwl %si,%r11d"},
      {[](Emitter& e) { e.movsx(r10, r12d); }, "movslq %r12d,%r10"},
      {[](Emitter& e) { e.movsx(edi, b(5)); }, "movsbl %bpl,%edi"},
      {[](Emitter& e) { e.movsx(ecx, w(9)); }, "movswl %r9w,%ecx"},
      {[](Emitter& e) { e.lea(eax, mem(r12, rbp, 1, -8)); }, "lea -0x8(%r12,%rbp,1),%eax"},
      {[](Emitter& e) { e.lea(r10d, mem(r11, r10, 2)); }, "lea (%r11,%r10,2),%r10d"},
      {[](Emitter& e) { e.cmov(Cc::g, esi, r10d); }, "cmovg %r10d,%esi"},
      {[](Emitter& e) { e.cmov(Cc::b, rax, r10); }, "cmovb %r10,%rax"},
      {[](Emitter& e) { e.setcc(Cc::ne, r11b); }, "setne %r11b"},
      {[](Emitter& e) { e.bswap(r10); }, "bswap %r10"},
      {[](Emitter& e) { e.bswap(edi); }, "bswap %edi"},
      {[](Emitter& e) { e.movbe(r13d, mem(r11, rax, 1)); }, "movbe (%r11,%rax,1),%r13d"},
      {[](Emitter& e) { e.movbe(mem(r11), w(7)); }, "movbe %di,(%r11)"},
      {[](Emitter& e) { e.bit_test(Bit::bt, r10, 63); }, "bt $0x3f,%r10"},
      {[](Emitter& e) { e.bit_test(Bit::bts, r10, 52); }, "bts $0x34,%r10"},
      {[](Emitter& e) { e.bit_test_reg(Bit::bt, r11d, r10d); }, "bt %r10d,%r11d"},
      {[](Emitter& e) { e.bsr(ecx, r8d); }, "bsr %r8d,%ecx"},
      {[](Emitter& e) { e.lzcnt(r12d, edi, true); }, "lzcnt %edi,%r12d"},
      {[](Emitter& e) { e.push(r12); }, "push %r12"},
      {[](Emitter& e) { e.pop(rbx); }, "pop %rbx"},
      {[](Emitter& e) { e.cdq(); }, "cltd"},
      {[](Emitter& e) { e.cmc(); }, "cmc"},
      {[](Emitter& e) { e.ret(); }, "ret"},
      {[](Emitter& e) { e.jmp(rax); }, "jmp *%rax"},
      {[](Emitter& e) { e.jmp(mem(r11, 8)); }, "jmp *0x8(%r11)"},
      {[](Emitter& e) { e.call(r11); }, "call *%r11"},
      {[](Emitter& e) { e.sse(Sse::pf2, 0x10, 3, mem(rbx, 184)); }, "movsd 0xb8(%rbx),%xmm3"},
      {[](Emitter& e) { e.sse(Sse::pf2, 0x11, 12, mem(rbx, 176)); }, "movsd %xmm12,0xb0(%rbx)"},
      {[](Emitter& e) { e.sse(Sse::p66, 0x28, 15, 9); }, "movapd %xmm9,%xmm15"},
      {[](Emitter& e) { e.sse(Sse::pf2, 0x58, 1, 2); }, "addsd %xmm2,%xmm1"},
      {[](Emitter& e) { e.sse(Sse::pf2, 0x5E, 14, 15); }, "divsd %xmm15,%xmm14"},
      {[](Emitter& e) { e.sse(Sse::pf2, 0x51, 0, 13); }, "sqrtsd %xmm13,%xmm0"},
      {[](Emitter& e) { e.sse(Sse::pf2, 0x5A, 15, 4); }, "cvtsd2ss %xmm4,%xmm15"},
      {[](Emitter& e) { e.sse(Sse::pf3, 0x5A, 4, 15); }, "cvtss2sd %xmm15,%xmm4"},
      {[](Emitter& e) { e.sse(Sse::p66, 0x2E, 5, 6); }, "ucomisd %xmm6,%xmm5"},
      {[](Emitter& e) { e.sse(Sse::pf3, 0x7F, 8, mem(rsp, 16)); }, "movdqu %xmm8,0x10(%rsp)"},
      {[](Emitter& e) { e.sse(Sse::pf3, 0x6F, 8, mem(rsp, 16)); }, "movdqu 0x10(%rsp),%xmm8"},
      {[](Emitter& e) { e.sse(Sse::none, 0x11, 6, mem(rsp, 64)); }, "movups %xmm6,0x40(%rsp)"},
      {[](Emitter& e) { e.sse_gpr(Sse::p66, 0x6E, 2, r11, true); }, "movq %r11,%xmm2"},
      {[](Emitter& e) { e.sse_gpr(Sse::p66, 0x7E, 13, r10, true); }, "movq %xmm13,%r10"},
      {[](Emitter& e) { e.sse_gpr(Sse::p66, 0x6E, 7, r10d, true); }, "movd %r10d,%xmm7"},
      {[](Emitter& e) { e.sse_gpr(Sse::pf2, 0x2C, 15, rax, false); }, "cvttsd2si %xmm15,%rax"},
      {[](Emitter& e) { e.sse_gpr(Sse::pf2, 0x2A, 1, ecx, true); }, "cvtsi2sd %ecx,%xmm1"},
      {[](Emitter& e) { e.roundsd(15, 3, 12); }, "roundsd $0xc,%xmm3,%xmm15"},
      {[](Emitter& e) { e.vfmadd231sd(15, 3, 12); }, "vfmadd231sd %xmm12,%xmm3,%xmm15"},
      {[](Emitter& e) { e.vfmadd231sd(2, 9, 1); }, "vfmadd231sd %xmm1,%xmm9,%xmm2"},
      {[](Emitter& e) { e.ldmxcsr(mem(rsp, 56)); }, "ldmxcsr 0x38(%rsp)"},
      {[](Emitter& e) { e.stmxcsr(mem(rsp, 32)); }, "stmxcsr 0x20(%rsp)"},
  };
  std::vector<u8> code(65536, 0xCC);
  // Based at 0, so the emitter's addresses agree with those the disassembler prints.
  Emitter e(code.data(), 0, code.size());
  std::vector<u64> at;
  for (const FormCase& f : forms) {
    at.push_back(e.size());
    f.emit(e);
  }
  ASSERT_TRUE(e.good());
  // Cuts off the 0xCC filler, which would otherwise be read as a long run of int3 instructions
  // after the last form.
  code.resize(e.size());
  bool ok = false;
  const auto text = disassemble(code, ok);
  ASSERT_TRUE(ok) << "objdump failed";
  for (size_t i = 0; i < at.size(); ++i) {
    auto it = text.find(at[i]);
    ASSERT_NE(it, text.end()) << forms[i].text << ": no instruction at " << at[i];
    EXPECT_EQ(it->second, forms[i].text);
    // The following instruction has to start where the next form was emitted, or the code has to
    // end there for the last one. This catches stray bytes and forms that decode as two
    // instructions, which the text comparison alone would miss.
    const u64 next = i + 1 < at.size() ? at[i + 1] : e.size();
    EXPECT_EQ(std::next(it) == text.end() ? e.size() : std::next(it)->first, next)
        << forms[i].text << ": one instruction";
  }
}

TEST(X64Emitter, PrologueAndEpilogue) {
  if (std::system("objdump --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "skipped: objdump is not installed";
  FrameLayout frame;
  // Bits are register numbers: 3 is rbx, 12 is r12, 15 is r15. rbp is not in the mask, yet it is
  // saved as the frame pointer.
  frame.gpr_mask = 1u << 3 | 1u << 12 | 1u << 15;
  frame.xmm_mask = 1u << 6 | 1u << 7;
  // The reserve also sets the alignment. The return address, rbp and three registers take 5 * 8 =
  // 40 bytes, and 40 + 104 = 144 is a multiple of 16, as calls from the body require. The two xmm
  // slots use bytes 64 to 95 of the reserved 104.
  frame.reserve = 104;
  frame.xmm_offset = 64;
  std::vector<u8> code(512, 0);
  Emitter e(code.data(), 0, code.size());
  e.prologue(frame);
  // The epilogue must get the same layout as the prologue, since it finds the saved registers by
  // that layout alone.
  e.epilogue(frame);
  ASSERT_TRUE(e.good());
  code.resize(e.size());
  bool ok = false;
  const auto text = disassemble(code, ok);
  ASSERT_TRUE(ok);
  std::vector<std::string> lines;
  // The map is ordered by offset, so the lines come out in the order of the code.
  for (const auto& [offset, line] : text) lines.push_back(line);
  // The xmm registers are reloaded before the stack pointer moves, because their slots are
  // addressed from rsp. The pops then mirror the pushes, ending with rbp just above the return
  // address.
  const std::vector<std::string> expected = {
      "push %rbp",          "mov %rsp,%rbp",           "push %rbx",
      "push %r12",          "push %r15",               "sub $0x68,%rsp",
      "movups %xmm6,0x40(%rsp)", "movups %xmm7,0x50(%rsp)", "movups 0x40(%rsp),%xmm6",
      "movups 0x50(%rsp),%xmm7", "add $0x68,%rsp",       "pop %r15",
      "pop %r12",           "pop %rbx",                "pop %rbp",
      "ret",
  };
  EXPECT_EQ(lines, expected);
}

}  // namespace
