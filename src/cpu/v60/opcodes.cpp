// The opcode table: one handler per first byte. Opcodes without a handler
// stop the core with the undefined-instruction fault.
#include "cpu/v60/v60.h"

namespace vrn::cpu::v60 {

namespace {
// Handlers are entered through plain function pointers, one thunk per
// member: a single indirect call per instruction.
template <u32 (Core::*F)()>
u32 call(Core& core) {
  // F is a template argument, so the compiler knows which member this calls and can inline it
  // here. The only call through a runtime pointer is the one into the thunk, whose address sits in
  // the table. The member's result goes back unchanged, so its 0 for "PC already set" must reach
  // the caller as it is. The opcode byte is not passed along: a handler that fills several slots,
  // such as op_branch<false> at 0x60 to 0x6A, gets nothing but the core and must find the byte
  // through it if the slots are to behave differently.
  return (core.*F)();
}
}  // namespace

// Fills the slots that have no instruction, so that each of them still holds a callable pointer.
// An entry's position is its opcode, which makes these fillers part of the layout: dropping the
// one at 0x6B would move the handler of 0x6C and all later ones down by one and leave 0xFF as a
// null pointer, with no compile error, since missing trailing initializers become null. A surplus
// entry does fail to compile. The macro is defined after the include and undefined right after the
// table, because a one-letter name would otherwise replace any identifier U in the code it
// reaches.
#define U &call<&Core::op_unhandled>

// clang-format off
const Core::Handler Core::k_opcodes[256] = {
    /* 00 */ &call<&Core::op_nop>, &call<&Core::op_ldtask>, &call<&Core::op_stpr>, U, U, U, U, U,
    /* 08 */ &call<&Core::op_move<0, 0, 4>>, &call<&Core::op_move<0, 0, 0>>, &call<&Core::op_move<0, 1, 1>>, &call<&Core::op_move<0, 1, 2>>, &call<&Core::op_move<0, 2, 1>>, &call<&Core::op_move<0, 2, 2>>, U, U,
    /* 10 */ &call<&Core::op_clrtlba>, U, &call<&Core::op_ldpr>, &call<&Core::op_updpsww>, U, U, U, U,
    /* 18 */ U, &call<&Core::op_move<1, 0, 3>>, U, &call<&Core::op_move<1, 1, 0>>, &call<&Core::op_move<1, 2, 1>>, &call<&Core::op_move<1, 2, 2>>, U, U,
    /* 20 */ &call<&Core::op_in<0>>, &call<&Core::op_out<0>>, &call<&Core::op_in<1>>, &call<&Core::op_out<1>>, &call<&Core::op_in<2>>, &call<&Core::op_out<2>>, U, U,
    /* 28 */ U, &call<&Core::op_move<2, 0, 3>>, U, &call<&Core::op_move<2, 1, 3>>, &call<&Core::op_move<2, 2, 5>>, &call<&Core::op_move<2, 2, 0>>, U, U,
    /* 30 */ U, U, U, U, U, U, U, U,
    /* 38 */ &call<&Core::op_not<0>>, &call<&Core::op_neg<0>>, &call<&Core::op_not<1>>, &call<&Core::op_neg<1>>, &call<&Core::op_not<2>>, &call<&Core::op_neg<2>>, U, &call<&Core::op_movd>,
    /* 40 */ &call<&Core::op_movea<0>>, &call<&Core::op_xch<0>>, &call<&Core::op_movea<1>>, &call<&Core::op_xch<1>>, &call<&Core::op_movea<2>>, &call<&Core::op_xch<2>>, U, &call<&Core::op_setf>,
    /* 48 */ &call<&Core::op_bsr>, &call<&Core::op_call>, &call<&Core::op_updpswh>, &call<&Core::op_chlvl>, U, &call<&Core::op_chka>, &call<&Core::op_chka>, &call<&Core::op_chka>,
    /* 50 */ &call<&Core::op_rem<0>>, &call<&Core::op_remu<0>>, &call<&Core::op_rem<1>>, &call<&Core::op_remu<1>>, &call<&Core::op_rem<2>>, &call<&Core::op_remu<2>>, U, U,
    /* 58 */ &call<&Core::op_group58>, &call<&Core::op_group59>, &call<&Core::op_group5a>, &call<&Core::op_group5b>, &call<&Core::op_group5c>, &call<&Core::op_group5d>, U, &call<&Core::op_group5f>,
    /* 60 */ &call<&Core::op_branch<false>>, &call<&Core::op_branch<false>>, &call<&Core::op_branch<false>>, &call<&Core::op_branch<false>>, &call<&Core::op_branch<false>>, &call<&Core::op_branch<false>>, &call<&Core::op_branch<false>>, &call<&Core::op_branch<false>>,
    /* 68 */ &call<&Core::op_branch<false>>, &call<&Core::op_branch<false>>, &call<&Core::op_branch<false>>, U, &call<&Core::op_branch<false>>, &call<&Core::op_branch<false>>, &call<&Core::op_branch<false>>, &call<&Core::op_branch<false>>,
    /* 70 */ &call<&Core::op_branch<true>>, &call<&Core::op_branch<true>>, &call<&Core::op_branch<true>>, &call<&Core::op_branch<true>>, &call<&Core::op_branch<true>>, &call<&Core::op_branch<true>>, &call<&Core::op_branch<true>>, &call<&Core::op_branch<true>>,
    /* 78 */ &call<&Core::op_branch<true>>, &call<&Core::op_branch<true>>, &call<&Core::op_branch<true>>, U, &call<&Core::op_branch<true>>, &call<&Core::op_branch<true>>, &call<&Core::op_branch<true>>, &call<&Core::op_branch<true>>,
    /* 80 */ &call<&Core::op_add<0>>, &call<&Core::op_mul<0>>, &call<&Core::op_add<1>>, &call<&Core::op_mul<1>>, &call<&Core::op_add<2>>, &call<&Core::op_mul<2>>, &call<&Core::op_mulx>, &call<&Core::op_test1>,
    /* 88 */ &call<&Core::op_or<0>>, &call<&Core::op_rot<0>>, &call<&Core::op_or<1>>, &call<&Core::op_rot<1>>, &call<&Core::op_or<2>>, &call<&Core::op_rot<2>>, U, U,
    /* 90 */ &call<&Core::op_addc<0>>, &call<&Core::op_mulu<0>>, &call<&Core::op_addc<1>>, &call<&Core::op_mulu<1>>, &call<&Core::op_addc<2>>, &call<&Core::op_mulu<2>>, &call<&Core::op_mulux>, &call<&Core::op_bit_modify<0>>,
    /* 98 */ &call<&Core::op_subc<0>>, &call<&Core::op_rotc<0>>, &call<&Core::op_subc<1>>, &call<&Core::op_rotc<1>>, &call<&Core::op_subc<2>>, &call<&Core::op_rotc<2>>, U, U,
    /* A0 */ &call<&Core::op_and<0>>, &call<&Core::op_div<0>>, &call<&Core::op_and<1>>, &call<&Core::op_div<1>>, &call<&Core::op_and<2>>, &call<&Core::op_div<2>>, &call<&Core::op_divx>, &call<&Core::op_bit_modify<1>>,
    /* A8 */ &call<&Core::op_sub<0>>, &call<&Core::op_shl<0>>, &call<&Core::op_sub<1>>, &call<&Core::op_shl<1>>, &call<&Core::op_sub<2>>, &call<&Core::op_shl<2>>, U, U,
    /* B0 */ &call<&Core::op_xor<0>>, &call<&Core::op_divu<0>>, &call<&Core::op_xor<1>>, &call<&Core::op_divu<1>>, &call<&Core::op_xor<2>>, &call<&Core::op_divu<2>>, &call<&Core::op_divux>, &call<&Core::op_bit_modify<2>>,
    /* B8 */ &call<&Core::op_cmp<0>>, &call<&Core::op_sha<0>>, &call<&Core::op_cmp<1>>, &call<&Core::op_sha<1>>, &call<&Core::op_cmp<2>>, &call<&Core::op_sha<2>>, U, U,
    /* C0 */ U, U, U, U, U, U, &call<&Core::op_dbcc>, &call<&Core::op_dbcc>,
    /* C8 */ &call<&Core::op_brk>, &call<&Core::op_brkv>, &call<&Core::op_rsr>, &call<&Core::op_trapfl>, &call<&Core::op_dispose>, &call<&Core::op_nop>, U, U,
    /* D0 */ &call<&Core::op_dec<0>>, &call<&Core::op_dec<0>>, &call<&Core::op_dec<1>>, &call<&Core::op_dec<1>>, &call<&Core::op_dec<2>>, &call<&Core::op_dec<2>>, &call<&Core::op_jmp>, &call<&Core::op_jmp>,
    /* D8 */ &call<&Core::op_inc<0>>, &call<&Core::op_inc<0>>, &call<&Core::op_inc<1>>, &call<&Core::op_inc<1>>, &call<&Core::op_inc<2>>, &call<&Core::op_inc<2>>, &call<&Core::op_prepare>, &call<&Core::op_prepare>,
    /* E0 */ &call<&Core::op_tasi>, &call<&Core::op_tasi>, &call<&Core::op_ret>, &call<&Core::op_ret>, &call<&Core::op_popm>, &call<&Core::op_popm>, &call<&Core::op_pop>, &call<&Core::op_pop>,
    /* E8 */ &call<&Core::op_jsr>, &call<&Core::op_jsr>, &call<&Core::op_retis>, &call<&Core::op_retis>, &call<&Core::op_pushm>, &call<&Core::op_pushm>, &call<&Core::op_push>, &call<&Core::op_push>,
    /* F0 */ &call<&Core::op_test<0>>, &call<&Core::op_test<0>>, &call<&Core::op_test<1>>, &call<&Core::op_test<1>>, &call<&Core::op_test<2>>, &call<&Core::op_test<2>>, &call<&Core::op_getpsw>, &call<&Core::op_getpsw>,
    /* F8 */ &call<&Core::op_trap>, &call<&Core::op_trap>, &call<&Core::op_retis>, &call<&Core::op_retis>, &call<&Core::op_sttask>, &call<&Core::op_sttask>, &call<&Core::op_clrtlb>, &call<&Core::op_clrtlb>,
};
// clang-format on

#undef U

}  // namespace vrn::cpu::v60
