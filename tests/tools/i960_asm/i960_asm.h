#pragma once
// A small i960 assembler for test programs and board test ROMs.
//
// Syntax (one statement per line; "#" or ";" starts a comment):
//   label:                       a label (may share a line with a statement)
//   name = expr   /  .equ name, expr
//   .org expr                    continue at that address (pads with zeros)
//   .word e, ...  .half e, ...  .byte e, ...  .space n  .align n (power of 2)
//   instructions in Intel order, sources first, destination last:
//     addo r4, 1, r5      mov g0, r6      cmpo r4, r5
//     cmpobne 0, r4, loop teste r7        bbs 3, r4, done
//     b loop   call func  ret  bal func
//     ld 0x100, r4        ld table, r4    ld 8(r5), r4   ld (r5)[r6*4], r4
//     ld 12(r5)[r6*2], r4 ld here(ip), r4 st r4, (r5)    lda 0x1234, r4
//     addr fp0, r4, fp1   movr 1.0, r5    cvtri r4, r6
// Registers: r0-r15, g0-g15, pfp sp rip fp; fp0-fp3 and the real constants
// 1.0 and 0.0 for real operands. Integer literals 0-31 stand for src1/src2.
// Expressions: numbers (decimal, 0x hex, 0b binary), labels and ".", joined
// by + and -. A memory displacement that is a plain number 0-4095 uses the
// short (MEMA) form; any other, or one that names a label, uses the long form
// with a displacement word.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vrn::tools::i960_asm {

struct Result {
  bool ok = false;
  std::string error;  // "line N: message" when !ok
  uint32_t origin = 0;
  std::vector<uint8_t> bytes;  // image starting at origin, little-endian
  std::map<std::string, uint32_t> symbols;
};

// Assembles `source`; the image starts at `origin` unless the first
// statement is a .org.
Result assemble(const std::string& source, uint32_t origin = 0);

// Encoding helpers for hand-built words (tests of odd encodings).
uint32_t reg_word(uint32_t opcode, uint32_t sub, uint32_t src1, uint32_t src2, uint32_t dst,
                  bool lit1, bool lit2, bool m3);

}  // namespace vrn::tools::i960_asm
