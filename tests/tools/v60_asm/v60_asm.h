#pragma once
// A small two-pass assembler for V60 code, used to build test programs and
// test ROMs.
//
// Syntax, one statement per line, ';' starts a comment:
//   label:                    defines label at the current address
//   name = expr               defines a constant
//   .org expr                 moves the location counter (never below the origin)
//   .byte/.half/.word e, ...  data, little-endian
//   .float f, ...             IEEE single-precision words
//   .space n                  n zero bytes
//   .align n                  pads with zeros to a multiple of n
//   [long] mnemonic operands  an instruction; "long" forces both operands of
//                             a two-operand instruction into specifiers
// Mnemonics are the V60's in lower case with the size letter attached
// (addw, movzbw, cmpcb); dots are ignored (cvt.ws = cvtws, addf.s = addfs).
// Branches take a label: be is the 8-bit form, be16 the 16-bit one.
// Operands (d, a: expressions; an optional :8, :16 or :32 after a
// displacement fixes its width, otherwise constants take the smallest width
// and expressions naming a symbol take 32 bits):
//   r0..r31, ap, fp, sp       register
//   #e                        immediate (quick form for constants 0-15);
//                             ##e always takes the full immediate
//   [rn]  [rn+]  [-rn]        register indirect, autoincrement, autodecrement
//   d[rn]  [d[rn]]  d2[d1[rn]]  displacement, displacement indirect, double
//                             displacement ([rn + d1] + d2); rn may be pc
//   /a  [/a]                  direct address, direct address deferred
//   label                     PC-relative to label (d[pc] with d = label - PC)
//   any memory form (x)(rx)   indexed by register rx, e.g. 4[r1](r2), [r1](r2)
// String, bit-string and decimal operations take their length or pattern
// bytes as extra operands, written #n or rn (the register form):
//   movcub src, len1, dst, len2     schcub str, len, char
//   sch0bsu bits, len, count        extbfz field, width, dst
//   adddc src, dst, pattern         insbfr src, field, width
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vrn::tools::v60asm {

struct Result {
  bool ok = false;
  std::string error;  // "line N: message" when not ok
  uint32_t origin = 0;
  std::vector<uint8_t> bytes;  // the image from origin on
  std::map<std::string, uint32_t> symbols;
};

Result assemble(const std::string& source, uint32_t origin = 0);

}  // namespace vrn::tools::v60asm
