// The opcode table: one handler per first byte. Opcodes without a handler
// stop the core with the undefined-instruction fault.
#include "cpu/v60/v60.h"

namespace vrn::cpu::v60 {

#define U &Core::op_unhandled

// clang-format off
const Core::Handler Core::k_opcodes[256] = {
    /* 00 */ &Core::op_nop, &Core::op_ldtask, &Core::op_stpr, U, U, U, U, U,
    /* 08 */ &Core::op_move<0, 0, 4>, &Core::op_move<0, 0, 0>, &Core::op_move<0, 1, 1>, &Core::op_move<0, 1, 2>, &Core::op_move<0, 2, 1>, &Core::op_move<0, 2, 2>, U, U,
    /* 10 */ &Core::op_clrtlba, U, &Core::op_ldpr, &Core::op_updpsww, U, U, U, U,
    /* 18 */ U, &Core::op_move<1, 0, 3>, U, &Core::op_move<1, 1, 0>, &Core::op_move<1, 2, 1>, &Core::op_move<1, 2, 2>, U, U,
    /* 20 */ &Core::op_in<0>, &Core::op_out<0>, &Core::op_in<1>, &Core::op_out<1>, &Core::op_in<2>, &Core::op_out<2>, U, U,
    /* 28 */ U, &Core::op_move<2, 0, 3>, U, &Core::op_move<2, 1, 3>, &Core::op_move<2, 2, 5>, &Core::op_move<2, 2, 0>, U, U,
    /* 30 */ U, U, U, U, U, U, U, U,
    /* 38 */ &Core::op_not<0>, &Core::op_neg<0>, &Core::op_not<1>, &Core::op_neg<1>, &Core::op_not<2>, &Core::op_neg<2>, U, &Core::op_movd,
    /* 40 */ &Core::op_movea<0>, &Core::op_xch<0>, &Core::op_movea<1>, &Core::op_xch<1>, &Core::op_movea<2>, &Core::op_xch<2>, U, &Core::op_setf,
    /* 48 */ &Core::op_bsr, &Core::op_call, &Core::op_updpswh, &Core::op_chlvl, U, &Core::op_chka, &Core::op_chka, &Core::op_chka,
    /* 50 */ &Core::op_rem<0>, &Core::op_remu<0>, &Core::op_rem<1>, &Core::op_remu<1>, &Core::op_rem<2>, &Core::op_remu<2>, U, U,
    /* 58 */ &Core::op_group58, &Core::op_group59, &Core::op_group5a, &Core::op_group5b, &Core::op_group5c, &Core::op_group5d, U, &Core::op_group5f,
    /* 60 */ &Core::op_branch<false>, &Core::op_branch<false>, &Core::op_branch<false>, &Core::op_branch<false>, &Core::op_branch<false>, &Core::op_branch<false>, &Core::op_branch<false>, &Core::op_branch<false>,
    /* 68 */ &Core::op_branch<false>, &Core::op_branch<false>, &Core::op_branch<false>, U, &Core::op_branch<false>, &Core::op_branch<false>, &Core::op_branch<false>, &Core::op_branch<false>,
    /* 70 */ &Core::op_branch<true>, &Core::op_branch<true>, &Core::op_branch<true>, &Core::op_branch<true>, &Core::op_branch<true>, &Core::op_branch<true>, &Core::op_branch<true>, &Core::op_branch<true>,
    /* 78 */ &Core::op_branch<true>, &Core::op_branch<true>, &Core::op_branch<true>, U, &Core::op_branch<true>, &Core::op_branch<true>, &Core::op_branch<true>, &Core::op_branch<true>,
    /* 80 */ &Core::op_add<0>, &Core::op_mul<0>, &Core::op_add<1>, &Core::op_mul<1>, &Core::op_add<2>, &Core::op_mul<2>, &Core::op_mulx, &Core::op_test1,
    /* 88 */ &Core::op_or<0>, &Core::op_rot<0>, &Core::op_or<1>, &Core::op_rot<1>, &Core::op_or<2>, &Core::op_rot<2>, U, U,
    /* 90 */ &Core::op_addc<0>, &Core::op_mulu<0>, &Core::op_addc<1>, &Core::op_mulu<1>, &Core::op_addc<2>, &Core::op_mulu<2>, &Core::op_mulux, &Core::op_bit_modify<0>,
    /* 98 */ &Core::op_subc<0>, &Core::op_rotc<0>, &Core::op_subc<1>, &Core::op_rotc<1>, &Core::op_subc<2>, &Core::op_rotc<2>, U, U,
    /* A0 */ &Core::op_and<0>, &Core::op_div<0>, &Core::op_and<1>, &Core::op_div<1>, &Core::op_and<2>, &Core::op_div<2>, &Core::op_divx, &Core::op_bit_modify<1>,
    /* A8 */ &Core::op_sub<0>, &Core::op_shl<0>, &Core::op_sub<1>, &Core::op_shl<1>, &Core::op_sub<2>, &Core::op_shl<2>, U, U,
    /* B0 */ &Core::op_xor<0>, &Core::op_divu<0>, &Core::op_xor<1>, &Core::op_divu<1>, &Core::op_xor<2>, &Core::op_divu<2>, &Core::op_divux, &Core::op_bit_modify<2>,
    /* B8 */ &Core::op_cmp<0>, &Core::op_sha<0>, &Core::op_cmp<1>, &Core::op_sha<1>, &Core::op_cmp<2>, &Core::op_sha<2>, U, U,
    /* C0 */ U, U, U, U, U, U, &Core::op_dbcc, &Core::op_dbcc,
    /* C8 */ &Core::op_brk, &Core::op_brkv, &Core::op_rsr, &Core::op_trapfl, &Core::op_dispose, &Core::op_nop, U, U,
    /* D0 */ &Core::op_dec<0>, &Core::op_dec<0>, &Core::op_dec<1>, &Core::op_dec<1>, &Core::op_dec<2>, &Core::op_dec<2>, &Core::op_jmp, &Core::op_jmp,
    /* D8 */ &Core::op_inc<0>, &Core::op_inc<0>, &Core::op_inc<1>, &Core::op_inc<1>, &Core::op_inc<2>, &Core::op_inc<2>, &Core::op_prepare, &Core::op_prepare,
    /* E0 */ &Core::op_tasi, &Core::op_tasi, &Core::op_ret, &Core::op_ret, &Core::op_popm, &Core::op_popm, &Core::op_pop, &Core::op_pop,
    /* E8 */ &Core::op_jsr, &Core::op_jsr, &Core::op_retis, &Core::op_retis, &Core::op_pushm, &Core::op_pushm, &Core::op_push, &Core::op_push,
    /* F0 */ &Core::op_test<0>, &Core::op_test<0>, &Core::op_test<1>, &Core::op_test<1>, &Core::op_test<2>, &Core::op_test<2>, &Core::op_getpsw, &Core::op_getpsw,
    /* F8 */ &Core::op_trap, &Core::op_trap, &Core::op_retis, &Core::op_retis, &Core::op_sttask, &Core::op_sttask, &Core::op_clrtlb, &Core::op_clrtlb,
};
// clang-format on

#undef U

}  // namespace vrn::cpu::v60
