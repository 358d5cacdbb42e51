/*
 * Packs operands into the bit positions of instruction words by ORing shifted fields together,
 * with no state kept between calls. The compute helpers build a 23-bit value that the caller hands
 * on as the `f` argument of an instruction encoder, which places it at bits 0-22. Encoders that
 * take a condition mostly put it at bit 33, and the branches add their option bits through
 * flow_bits. Finished words go to boot_words, which cuts them into 16-bit pieces.
 */
#include "sharc_asm.h"

namespace sharc_asm {

namespace {
// Masks before shifting, so an oversized value loses its high bits instead of spilling into the
// neighbouring field. Negative offsets rely on this: -1 cast to u32 becomes 0x3F in a 6-bit field
// and 0xFFFFFF in a 24-bit one.
constexpr u64 field(u64 value, u32 low, u32 width) {
  return (value & ((u64(1) << width) - 1)) << low;
}
// Unlike field, nothing is masked here, so the pattern itself must fit in the bits above `low`.
constexpr u64 top(u64 pattern, u32 low) { return pattern << low; }
constexpr u64 cond_at33(u32 cond) { return field(cond, 33, 5); }
// Bits 24-26 lie between the 23-bit compute field and the short offset or modify register at bit
// 27, and bit 38 lies just above the condition. That lets the same option bits go with direct,
// relative, indirect and short branches.
u64 flow_bits(const Flow& f) {
  return (f.delayed ? u64(1) << 26 : 0) | (f.clear_irq ? u64(1) << 24 : 0) |
         (f.abort_loop ? u64(1) << 38 : 0) | (f.else_compute ? u64(1) << 25 : 0);
}
}  // namespace

// Unit number at bits 20-21, with bit 22 left clear to tell it from a multifunction compute. For
// example, alu(add, 1, 2, 3) gives 0x1123.
u32 alu(u32 op, u32 rn, u32 rx, u32 ry) {
  return u32(field(0, 20, 2) | field(op, 12, 8) | field(rn, 8, 4) | field(rx, 4, 4) | field(ry, 0, 4));
}
u32 mul(u32 op, u32 rn, u32 rx, u32 ry) {
  return u32(field(1, 20, 2) | field(op, 12, 8) | field(rn, 8, 4) | field(rx, 4, 4) | field(ry, 0, 4));
}
// The shifter opcode has six bits and starts at bit 14, not 12, so bits 12-13 stay zero.
u32 shift(u32 op, u32 rn, u32 rx, u32 ry) {
  return u32(field(2, 20, 2) | field(op, 14, 6) | field(rn, 8, 4) | field(rx, 4, 4) | field(ry, 0, 4));
}
// Each source has only two bits, so its bank's first register is subtracted: ym = 5 is stored as 1
// and ya = 15 as 3. A register from outside its bank wraps to another one inside it without any
// error.
u32 multi(u32 op, u32 rm, u32 ra, u32 xm, u32 ym, u32 xa, u32 ya) {
  return u32((u64(1) << 22) | field(op, 16, 6) | field(rm, 12, 4) | field(ra, 8, 4) |
             field(xm, 6, 2) | field(ym - 4, 4, 2) | field(xa - 8, 2, 2) | field(ya - 12, 0, 2));
}
// The second result register takes the low four bits of the opcode: rs = 2 gives op 0x32.
u32 multi_add_sub(u32 rm, u32 ra, u32 rs, u32 xm, u32 ym, u32 xa, u32 ya) {
  return multi(0x30 | (rs & 15), rm, ra, xm, ym, xa, ya);
}

u64 nop() { return 0; }
u64 idle() { return top(0x001, 39); }
u64 compute(u32 f, u32 cond) { return top(0x01, 40) | cond_at33(cond) | field(f, 0, 23); }

// Takes no condition, because bits 33-37 hold the DM register and the PM write flag. Index and
// modify numbers keep their low three bits, so PM registers 8-15 are stored as 0-7.
u64 dual_move(bool dm_write, u32 dm_reg, u32 dm_i, u32 dm_m, bool pm_write, u32 pm_reg, u32 pm_i,
              u32 pm_m, u32 f) {
  return top(0x1, 45) | field(dm_write, 44, 1) | field(dm_i, 41, 3) | field(dm_m, 38, 3) |
         field(pm_write, 37, 1) | field(dm_reg, 33, 4) | field(pm_i, 30, 3) | field(pm_m, 27, 3) |
         field(pm_reg, 23, 4) | field(f, 0, 23);
}

u64 ureg_transfer(bool post, bool pm, bool write, u32 ureg, u32 i, u32 m, u32 f, u32 cond) {
  return top(post ? 0x5 : 0x4, 44) | field(i, 41, 3) | field(m, 38, 3) | cond_at33(cond) |
         field(pm, 32, 1) | field(write, 31, 1) | field(ureg, 23, 8) | field(f, 0, 23);
}

// The modifier is a six-bit two's complement number, so it must lie in -32 to 31; 32 would be
// encoded like -32.
u64 dreg_modify(bool pm, bool write, bool post, u32 dreg, u32 i, int offset, u32 f, u32 cond) {
  return top(0x6, 44) | field(i, 41, 3) | field(pm, 40, 1) | field(write, 39, 1) |
         field(post, 38, 1) | cond_at33(cond) | field(u32(offset), 27, 6) | field(dreg, 23, 4) |
         field(f, 0, 23);
}

// The condition sits at bit 31 here, since the source register code takes bits 36-43; cond_at33
// would overlap it.
u64 move(u32 dst, u32 src, u32 f, u32 cond) {
  return top(0x7, 44) | field(src, 36, 8) | field(cond, 31, 5) | field(dst, 23, 8) |
         field(f, 0, 23);
}

// The 12-bit shift data is split around the register and opcode fields: 0x123 puts 0x1 at bit 27
// and 0x23 at bit 8. There is no room for a separate compute field.
u64 shift_transfer(u32 op, u32 data, u32 rn, u32 rx, bool pm, bool write, u32 dreg, u32 i, u32 m,
                   u32 cond) {
  return top(0x4, 45) | field(i, 41, 3) | field(m, 38, 3) | cond_at33(cond) | field(pm, 32, 1) |
         field(write, 31, 1) | field(data >> 8, 27, 4) | field(dreg, 23, 4) | field(op, 16, 6) |
         field(data, 8, 8) | field(rn, 4, 4) | field(rx, 0, 4);
}

u64 shift_immediate(u32 op, u32 data, u32 rn, u32 rx, u32 cond) {
  return top(0x02, 40) | cond_at33(cond) | field(data >> 8, 27, 4) | field(op, 16, 6) |
         field(data, 8, 8) | field(rn, 4, 4) | field(rx, 0, 4);
}

// Three bits hold the index register, and bit 38 says which DAG it belongs to: I9 becomes 1 with
// bit 38 set.
u64 modify(u32 i, u32 m, u32 f, u32 cond) {
  return top(0x04, 40) | field(i >= 8, 38, 1) | cond_at33(cond) | field(i, 30, 3) |
         field(m, 27, 3) | field(f, 0, 23);
}

u64 jump(u32 address, u32 cond, Flow flow) {
  return top(0x00C, 39) | cond_at33(cond) | flow_bits(flow) | field(address, 0, 24);
}
u64 call(u32 address, u32 cond, Flow flow) {
  return top(0x00D, 39) | cond_at33(cond) | flow_bits(flow) | field(address, 0, 24);
}
u64 jump_relative(int offset, u32 cond, Flow flow) {
  return top(0x00E, 39) | cond_at33(cond) | flow_bits(flow) | field(u32(offset), 0, 24);
}
u64 call_relative(int offset, u32 cond, Flow flow) {
  return top(0x00F, 39) | cond_at33(cond) | flow_bits(flow) | field(u32(offset), 0, 24);
}
u64 jump_indirect(u32 i, u32 m, u32 f, u32 cond, Flow flow) {
  return top(0x010, 39) | cond_at33(cond) | flow_bits(flow) | field(i, 30, 3) | field(m, 27, 3) |
         field(f, 0, 23);
}
u64 call_indirect(u32 i, u32 m, u32 f, u32 cond, Flow flow) {
  return top(0x011, 39) | cond_at33(cond) | flow_bits(flow) | field(i, 30, 3) | field(m, 27, 3) |
         field(f, 0, 23);
}
u64 jump_short(int offset, u32 f, u32 cond, Flow flow) {
  return top(0x012, 39) | cond_at33(cond) | flow_bits(flow) | field(u32(offset), 27, 6) |
         field(f, 0, 23);
}
u64 call_short(int offset, u32 f, u32 cond, Flow flow) {
  return top(0x013, 39) | cond_at33(cond) | flow_bits(flow) | field(u32(offset), 27, 6) |
         field(f, 0, 23);
}

// Has no Flow argument, because the DM modify register and the data register occupy the bits that
// flow_bits would set.
u64 jump_indirect_else_dm(u32 pm_i, u32 pm_m, u32 cond, bool write, u32 dreg, u32 dm_i, u32 dm_m,
                          u32 f) {
  return top(0x6, 45) | field(write, 44, 1) | field(dm_i, 41, 3) | field(dm_m, 38, 3) |
         cond_at33(cond) | field(pm_i, 30, 3) | field(pm_m, 27, 3) | field(dreg, 23, 4) |
         field(f, 0, 23);
}
u64 jump_short_else_dm(int offset, u32 cond, bool write, u32 dreg, u32 dm_i, u32 dm_m, u32 f) {
  return top(0x7, 45) | field(write, 44, 1) | field(dm_i, 41, 3) | field(dm_m, 38, 3) |
         cond_at33(cond) | field(u32(offset), 27, 6) | field(dreg, 23, 4) | field(f, 0, 23);
}

u64 rts(u32 cond, u32 f, Flow flow) {
  return top(0x0A, 40) | cond_at33(cond) | flow_bits(flow) | field(f, 0, 23);
}
u64 rti(u32 cond, u32 f, Flow flow) {
  return top(0x0B, 40) | cond_at33(cond) | flow_bits(flow) | field(f, 0, 23);
}

// The count is 16 bits wide, so 65535 is the largest that survives; 65536 would be stored as 0.
u64 loop_count(u32 count, int end_offset) {
  return top(0x0C, 40) | field(count, 24, 16) | field(u32(end_offset), 0, 24);
}
u64 loop_ureg(u32 ureg, int end_offset) {
  return top(0x0D, 40) | field(ureg, 32, 8) | field(u32(end_offset), 0, 24);
}
u64 loop_until(u32 cond, int end_offset) {
  return top(0x0E, 40) | cond_at33(cond) | field(u32(end_offset), 0, 24);
}

// A u32 address fills bits 0-31 exactly and the register code starts at bit 32, so the address
// needs no mask.
u64 load_dm(u32 ureg, u32 address) { return top(0x10, 40) | field(ureg, 32, 8) | address; }
u64 store_dm(u32 ureg, u32 address) { return top(0x11, 40) | field(ureg, 32, 8) | address; }
u64 load_pm(u32 ureg, u32 address) { return top(0x12, 40) | field(ureg, 32, 8) | address; }
u64 store_pm(u32 ureg, u32 address) { return top(0x13, 40) | field(ureg, 32, 8) | address; }
u64 load_dm_indexed(u32 ureg, u32 i, u32 offset) {
  return top(0xA, 44) | field(i, 41, 3) | field(ureg, 32, 8) | offset;
}
// Bit 40 is the write flag, the sole difference from the matching load.
u64 store_dm_indexed(u32 ureg, u32 i, u32 offset) {
  return top(0xA, 44) | field(i, 41, 3) | (u64(1) << 40) | field(ureg, 32, 8) | offset;
}
u64 load_pm_indexed(u32 ureg, u32 i, u32 offset) {
  return top(0xB, 44) | field(i, 41, 3) | field(ureg, 32, 8) | field(offset, 0, 24);
}
u64 store_pm_indexed(u32 ureg, u32 i, u32 offset) {
  return top(0xB, 44) | field(i, 41, 3) | (u64(1) << 40) | field(ureg, 32, 8) | offset;
}
u64 store_immediate(bool pm, u32 i, u32 m, u32 data) {
  return top(0x9, 44) | field(i, 41, 3) | field(m, 38, 3) | field(pm, 37, 1) | data;
}
u64 load_immediate(u32 ureg, u32 data) { return top(0x0F, 40) | field(ureg, 32, 8) | data; }

// Only registers 0x70-0x7F can be named, by their distance from 0x70: astat (0x7C) is stored as
// 0xC.
u64 system_bit(u32 op, u32 sysreg, u32 data) {
  return top(0x14, 40) | field(op, 37, 3) | field(sysreg - 0x70, 32, 4) | data;
}
u64 modify_immediate(u32 i, u32 data) {
  return top(0x02C, 39) | field(i >= 8, 38, 1) | field(i, 32, 3) | data;
}
// StackOp values are single bits and may be ORed: push_loop | push_status gives 0xA0 at bit 32.
u64 stacks(u32 ops) { return top(0x17, 40) | field(ops, 32, 8); }

// Bits 48-63 of each word are dropped. 0x111122223333 comes out as 0x3333, 0x2222, 0x1111.
std::vector<u16> boot_words(std::span<const u64> program) {
  std::vector<u16> out;
  out.reserve(program.size() * 3);
  for (u64 w : program) {
    out.push_back(u16(w));
    out.push_back(u16(w >> 16));
    out.push_back(u16(w >> 32));
  }
  return out;
}

}  // namespace sharc_asm
