#pragma once
// The PowerPC's intermediate form. A straight run of guest code, a block, is
// decoded once into a list of small register-transfer operations; the
// interpreter and the code generator both execute that list. Instructions
// the list does not cover become a `fallback` operation that hands the raw
// word to the core's slow-path handler when it runs.
#include <vector>

#include "base/types.h"

namespace vrn::cpu::ppc {

struct CoreState;
struct PageMap;

// Integer register words: one index space over the core's integer register
// file (CoreState::gpr). 0-31 are r0-r31.
inline constexpr u8 reg_lr = 32;
inline constexpr u8 reg_ctr = 33;
// Always reads 0: stands for rA when the rA field of a load, store or addi
// is 0.
inline constexpr u8 reg_zero = 34;
// Scratch word inside the translation of one instruction.
inline constexpr u8 reg_temp = 35;

// The complete operation set. R[x] is integer word x, F[x] floating-point
// register x, CR[x] the 4-bit CR field x, EA = imm + R[b] + R[c] for the
// memory operations. The values are fixed: compiled code and tests rely on
// them.
enum class IrOp : u8 {
  // Integer.
  mov,      // R[a] = R[b]
  li,       // R[a] = imm
  add,      // R[a] = R[b] + R[c]
  addi,     // R[a] = R[b] + imm
  sub,      // R[a] = R[b] - R[c]
  addc,     // R[a] = R[b] + R[c]; CA = carry out
  addic,    // R[a] = R[b] + imm; CA = carry out
  adde,     // R[a] = R[b] + R[c] + CA; CA = carry out of the 33-bit sum
  subfc,    // R[a] = R[c] - R[b]; CA = R[c] >= R[b] unsigned
  subfic,   // R[a] = imm - R[b]; CA = imm >= R[b] unsigned
  subfe,    // R[a] = ~R[b] + R[c] + CA; CA = carry out of the 33-bit sum
  neg,      // R[a] = 0 - R[b]
  mullw,    // low word of R[b] * R[c]
  mulli,    // low word of R[b] * imm
  mulhw,    // high word of the signed 64-bit product
  mulhwu,   // high word of the unsigned 64-bit product
  divw,     // signed; by 0: -1 for a negative dividend, else 0; 0x80000000 / -1 = -1
  divwu,    // unsigned; by 0: 0
  and_,     // R[b] & R[c]
  andi,     // R[b] & imm
  andc,     // R[b] & ~R[c]
  or_,      // R[b] | R[c]
  ori,      // R[b] | imm
  orc,      // R[b] | ~R[c]
  xor_,     // R[b] ^ R[c]
  xori,     // R[b] ^ imm
  nand,     // ~(R[b] & R[c])
  nor,      // ~(R[b] | R[c])
  eqv,      // ~(R[b] ^ R[c])
  extsb,    // low byte of R[b] sign-extended
  extsh,    // low halfword of R[b] sign-extended
  cntlzw,   // leading zero bits of R[b], 32 for 0
  slw,      // 0 if bit 5 of R[c], else R[b] << (R[c] & 31)
  srw,      // 0 if bit 5 of R[c], else R[b] >> (R[c] & 31)
  sraw,     // arithmetic by R[c] & 63; CA = negative and a 1 bit shifted out
  srawi,    // as sraw by c (0-31)
  rlwinm,   // rotl(R[b], c) & imm
  rlwnm,    // rotl(R[b], R[c] & 31) & imm
  rlwimi,   // (rotl(R[b], c) & imm) | (R[a] & ~imm)
  set_cr0,  // CR[0] = signed compare of R[b] with 0 | SO
  cmp,      // CR[a] = signed compare of R[b] with R[c] | SO
  cmpi,     // CR[a] = signed compare of R[b] with imm | SO
  cmpl,     // CR[a] = unsigned compare of R[b] with R[c] | SO
  cmpli,    // CR[a] = unsigned compare of R[b] with imm | SO
  cr_logic, // CR bit a = bit (2 * CR bit b + CR bit c) of the truth table imm
  mcrf,     // CR[a] = CR[b]
  mfcr,     // R[a] = the 32-bit CR
  mtcrf,    // CR fields whose nibble of imm is non-zero from R[b]
  mfxer,    // R[a] = SO << 31 | OV << 30 | CA << 29 | byte count
  mtxer,    // SO, OV, CA, byte count from R[b]
  mftb,     // R[a] = time base low (b = 0) or high (b = 1) word
  // Memory, big-endian guest order.
  lbz, lhz, lha, lwz,
  lhbrx, lwbrx,
  stb, sth, stw,
  sthbrx, stwbrx,
  lfs,      // F[a] = the single at EA, widened
  lfd,
  stfs,     // F[a] by the PowerPC store conversion, without rounding
  stfd,
  stfiwx,   // low word of F[a]'s bit pattern
  lmw,      // R[a] .. R[31] from EA, EA + 4, ...
  stmw,
  // Floating point; the single forms round the double result to single.
  fmr, fneg, fabs, fnabs,
  fadd, fsub, fmul, fdiv,  // F[a] = F[b] op F[c]
  fmadd,    // F[b] * F[imm] + F[c], fused
  fmsub,    // F[b] * F[imm] - F[c], fused
  fnmadd,   // -(F[b] * F[imm] + F[c]) unless a NaN
  fnmsub,   // -(F[b] * F[imm] - F[c]) unless a NaN
  fadds, fsubs, fmuls, fdivs, fmadds, fmsubs, fnmadds, fnmsubs,
  frsp,     // F[b] rounded to single
  fres,     // 1 / F[b] rounded to single
  frsqrte,  // 1 / sqrt(F[b]) in double
  fsqrt,
  fsqrts,
  fsel,     // F[b] >= 0.0 ? F[imm] : F[c]
  fctiw,    // to a 32-bit integer under the rounding mode
  fctiwz,   // to a 32-bit integer toward zero
  fcmp,     // CR[a] and FPCC from F[b] against F[c]
  set_fprf, // FPSCR FPRF = the class of F[a]
  set_cr1,  // CR[1] = FPSCR bits 31-28
  // Control.
  fallback,         // guest word imm, instruction b | c << 8 of the block
  branch,           // PC = imm; the block ends
  branch_cond,      // BO = a, BI = b: taken PC = imm, else the next block
  branch_cond_reg,  // BO = a, BI = b: taken PC = R[c] & ~3
  block_end,        // PC = imm
};
static_assert(u8(IrOp::mftb) == 50 && u8(IrOp::stmw) == 68 && u8(IrOp::set_cr1) == 99 &&
                  u8(IrOp::block_end) == 104,
              "operation numbers are part of the code generator's contract");

// One operation: 8 bytes, stored by value.
struct IrInst {
  IrOp op;
  u8 a;  // as a rule the destination
  u8 b;
  u8 c;
  u32 imm;  // immediate, address, mask or fourth operand
};
static_assert(sizeof(IrInst) == 8);

// Compiled code of a block: called with the core's state record, returns the
// cycles it used and leaves `pc` at the next instruction.
using NativeEntry = u32 (*)(CoreState* state);

// One decoded block, owned by the core's block cache. Immutable once formed
// apart from what its code generator keeps in it.
struct Block {
  u32 pc = 0;
  // FPSCR RN (0-3) in force when the block was built: the block's
  // arithmetic rounds under it.
  u32 context = 0;
  u32 count = 0;  // guest instructions, 1-64
  std::vector<IrInst> ir;
  // Per instruction, the index of its first operation; one more entry holds
  // the number of operations. An instruction without operations has the
  // same entry as the next one.
  std::vector<u16> first_op;
  // Per operation, the instruction it came from.
  std::vector<u16> inst_of_op;
  std::vector<u32> words;
  NativeEntry native = nullptr;
  void* backend_data = nullptr;  // the code generator's record
  bool valid = true;

  u64 key() const { return u64(context) << 32 | pc; }
  // End of the byte range [pc, end) the block was decoded from.
  u64 end() const { return u64(pc) + 4 * u64(count); }
};

inline constexpr u32 max_block_instructions = 64;

// Fills `block` from guest code at `pc` through the page map's read table.
// False when the first instruction cannot be fetched; a page without a read
// entry later on ends the block before it, as does the top of the address
// space.
bool decode_block(Block& block, u32 pc, u32 context, const PageMap& pages);

// Appends the operations of one instruction; true when it ends the block.
bool decode_instruction(std::vector<IrInst>& ir, u32 word, u32 pc, u32 index);

// The PowerPC MASK(mb, me): ones from bit mb to bit me (bit 0 the most
// significant), wrapping round when mb > me.
constexpr u32 rotate_mask(u32 mb, u32 me) {
  const u32 from = 0xFFFFFFFFu >> (mb & 31);
  const u32 to = 0xFFFFFFFFu << (31 - (me & 31));
  return (mb & 31) <= (me & 31) ? from & to : from | to;
}

}  // namespace vrn::cpu::ppc
