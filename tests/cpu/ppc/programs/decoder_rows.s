# One instruction per line, each with the operations it must decode into
# when it stands at address 0x1000 as instruction 5 of its block:
#   name a b c imm; ...   (a, b, c decimal, imm hexadecimal)
# "-" for no operation, "fallback" for the slow path (its word and index are
# checked), and "| end" when the instruction ends the block.
# Integer register words: 32 LR, 33 CTR, 34 the zero word, 35 the scratch.
  .text
# Primary opcodes without IR.
  .long 0x00000000            # fallback | end
  .long 0x08000000            # fallback | end
  twi 4, r3, 5                # fallback | end
  .long 0x10000000            # fallback | end
  .long 0x14000000            # fallback | end
  .long 0x18000000            # fallback | end
  .long 0x24000000            # fallback | end
  sc                          # fallback | end
  .long 0x58000000            # fallback | end
  .long 0x78000000            # fallback | end
  .long 0xE0000000            # fallback | end
  .long 0xE4000000            # fallback | end
  .long 0xE8000000            # fallback | end
  .long 0xF0000000            # fallback | end
  .long 0xF4000000            # fallback | end
  .long 0xF8000000            # fallback | end
# Immediate arithmetic and compares.
  mulli r3, r4, -5            # mulli 3 4 0 0xfffffffb
  subfic r3, r4, 7            # subfic 3 4 0 0x7
  cmplwi cr2, r5, 0xFFFF      # cmpli 2 5 0 0xffff
  cmpwi cr7, r6, -1           # cmpi 7 6 0 0xffffffff
  addic r3, r4, -2            # addic 3 4 0 0xfffffffe
  addic. r3, r4, 3            # addic 3 4 0 0x3; set_cr0 0 3 0 0x0
  addi r3, r4, 0x10           # addi 3 4 0 0x10
  li r3, -16                  # li 3 0 0 0xfffffff0
  addis r3, r4, 0x8000        # addi 3 4 0 0x80000000
  lis r3, 1                   # li 3 0 0 0x10000
# Branches.
  bc 12, 6, .+8               # branch_cond 12 6 0 0x1008 | end
  bcl 4, 1, .-8               # li 32 0 0 0x1004; branch_cond 4 1 0 0xff8 | end
  bca 12, 2, 0x100            # branch_cond 12 2 0 0x100 | end
  bc 20, 0, .+16              # branch 0 0 0 0x1010 | end
  .long 0x43C30010            # branch 0 0 0 0x1010 | end
  bdnz .+8                    # branch_cond 16 0 0 0x1008 | end
  b .+0x100                   # branch 0 0 0 0x1100 | end
  bl .-4                      # li 32 0 0 0x1004; branch 0 0 0 0xffc | end
  ba 0x2000                   # branch 0 0 0 0x2000 | end
  bla 0x1FFFFFC               # li 32 0 0 0x1004; branch 0 0 0 0x1fffffc | end
  .long 0x4BFFFFFF            # li 32 0 0 0x1004; branch 0 0 0 0xfffffffc | end
  b .-0x1000                  # branch 0 0 0 0x0 | end
# Opcode 19.
  mcrf cr1, cr6               # mcrf 1 6 0 0x0
  blr                         # branch_cond_reg 20 0 32 0x0 | end
  beqlrl                      # mov 35 32 0 0x0; li 32 0 0 0x1004; branch_cond_reg 12 2 35 0x0 | end
  .long 0x4E030420            # branch_cond_reg 20 3 33 0x0 | end
  bcctrl 4, 1                 # li 32 0 0 0x1004; branch_cond_reg 4 1 33 0x0 | end
  crnor 1, 2, 3               # cr_logic 1 2 3 0x1
  crandc 4, 5, 6              # cr_logic 4 5 6 0x4
  crxor 7, 8, 9               # cr_logic 7 8 9 0x6
  crnand 10, 11, 12           # cr_logic 10 11 12 0x7
  crand 13, 14, 15            # cr_logic 13 14 15 0x8
  creqv 16, 17, 18            # cr_logic 16 17 18 0x9
  crorc 19, 20, 21            # cr_logic 19 20 21 0xd
  cror 31, 30, 29             # cr_logic 31 30 29 0xe
  isync                       # - | end
  rfi                         # fallback | end
  .long 0x4C000002            # fallback | end
# Rotates and logical immediates.
  rlwimi r3, r4, 5, 6, 7      # rlwimi 3 4 5 0x3000000
  rlwinm. r3, r4, 31, 0, 30   # rlwinm 3 4 31 0xfffffffe; set_cr0 0 3 0 0x0
  rlwnm r3, r4, r5, 30, 1     # rlwnm 3 4 5 0xc0000003
  rlwinm r3, r4, 0, 0, 31     # rlwinm 3 4 0 0xffffffff
  ori r3, r4, 0x1234          # ori 3 4 0 0x1234
  ori r3, r4, 0               # mov 3 4 0 0x0
  ori r0, r0, 0               # -
  ori r5, r5, 0               # -
  oris r3, r4, 0x1234         # ori 3 4 0 0x12340000
  xori r3, r4, 0xFFFF         # xori 3 4 0 0xffff
  xoris r3, r4, 1             # xori 3 4 0 0x10000
  andi. r3, r4, 0x8001        # andi 3 4 0 0x8001; set_cr0 0 3 0 0x0
  andis. r3, r4, 0x8001       # andi 3 4 0 0x80010000; set_cr0 0 3 0 0x0
# Load and store D-forms.
  lwz r3, -4(r4)              # lwz 3 4 34 0xfffffffc
  lwz r3, 8(0)                # lwz 3 34 34 0x8
  lwzu r3, 4(r4)              # lwz 3 4 34 0x4; addi 4 4 0 0x4
  lbz r3, 1(r4)               # lbz 3 4 34 0x1
  lbzu r3, -1(r4)             # lbz 3 4 34 0xffffffff; addi 4 4 0 0xffffffff
  stw r3, 0x7FFC(r4)          # stw 3 4 34 0x7ffc
  stwu r1, -16(r1)            # stw 1 1 34 0xfffffff0; addi 1 1 0 0xfffffff0
  stb r3, 2(0)                # stb 3 34 34 0x2
  stbu r3, 2(r4)              # stb 3 4 34 0x2; addi 4 4 0 0x2
  lhz r3, 6(r4)               # lhz 3 4 34 0x6
  lhzu r3, 6(r4)              # lhz 3 4 34 0x6; addi 4 4 0 0x6
  lha r3, 6(r4)               # lha 3 4 34 0x6
  lhau r3, 6(r4)              # lha 3 4 34 0x6; addi 4 4 0 0x6
  sth r3, 6(r4)               # sth 3 4 34 0x6
  sthu r3, 6(r4)              # sth 3 4 34 0x6; addi 4 4 0 0x6
  lmw r29, 16(r1)             # lmw 29 1 34 0x10
  lmw r29, 16(0)              # lmw 29 34 34 0x10
  stmw r30, -8(r1)            # stmw 30 1 34 0xfffffff8
  lfs f1, 8(r4)               # lfs 1 4 34 0x8
  lfsu f1, 8(r4)              # lfs 1 4 34 0x8; addi 4 4 0 0x8
  lfd f1, 8(0)                # lfd 1 34 34 0x8
  lfdu f1, 8(r4)              # lfd 1 4 34 0x8; addi 4 4 0 0x8
  stfs f1, 8(r4)              # stfs 1 4 34 0x8
  stfsu f1, 8(r4)             # stfs 1 4 34 0x8; addi 4 4 0 0x8
  stfd f1, 8(r4)              # stfd 1 4 34 0x8
  stfdu f1, 8(r4)             # stfd 1 4 34 0x8; addi 4 4 0 0x8
# Opcode 59.
  fadds f1, f2, f3            # fadds 1 2 3 0x0; set_fprf 1 0 0 0x0
  fsubs. f1, f2, f3           # fsubs 1 2 3 0x0; set_fprf 1 0 0 0x0; set_cr1 0 0 0 0x0
  fdivs f1, f2, f3            # fdivs 1 2 3 0x0; set_fprf 1 0 0 0x0
  fmuls f1, f2, f4            # fmuls 1 2 4 0x0; set_fprf 1 0 0 0x0
  fmadds f1, f2, f4, f3       # fmadds 1 2 3 0x4; set_fprf 1 0 0 0x0
  fmsubs f1, f2, f4, f3       # fmsubs 1 2 3 0x4; set_fprf 1 0 0 0x0
  fnmadds f1, f2, f4, f3      # fnmadds 1 2 3 0x4; set_fprf 1 0 0 0x0
  fnmsubs. f1, f2, f4, f3     # fnmsubs 1 2 3 0x4; set_fprf 1 0 0 0x0; set_cr1 0 0 0 0x0
  fsqrts f1, f3               # fsqrts 1 3 0 0x0; set_fprf 1 0 0 0x0
  fres f1, f3                 # fres 1 3 0 0x0; set_fprf 1 0 0 0x0
  .long 0xEC000000            # fallback | end
# Opcode 63, A-form.
  fadd f1, f2, f3             # fadd 1 2 3 0x0; set_fprf 1 0 0 0x0
  fsub f1, f2, f3             # fsub 1 2 3 0x0; set_fprf 1 0 0 0x0
  fdiv. f1, f2, f3            # fdiv 1 2 3 0x0; set_fprf 1 0 0 0x0; set_cr1 0 0 0 0x0
  fmul f1, f2, f4             # fmul 1 2 4 0x0; set_fprf 1 0 0 0x0
  fmadd f1, f2, f4, f3        # fmadd 1 2 3 0x4; set_fprf 1 0 0 0x0
  fmsub f1, f2, f4, f3        # fmsub 1 2 3 0x4; set_fprf 1 0 0 0x0
  fnmadd f1, f2, f4, f3       # fnmadd 1 2 3 0x4; set_fprf 1 0 0 0x0
  fnmsub f1, f2, f4, f3       # fnmsub 1 2 3 0x4; set_fprf 1 0 0 0x0
  fsqrt f1, f3                # fsqrt 1 3 0 0x0; set_fprf 1 0 0 0x0
  frsqrte f1, f3              # frsqrte 1 3 0 0x0; set_fprf 1 0 0 0x0
  fsel f1, f2, f4, f3         # fsel 1 2 3 0x4
  fsel. f1, f2, f4, f3        # fsel 1 2 3 0x4; set_cr1 0 0 0 0x0
  .long 0xFC000030            # fallback | end
# Opcode 63, X-form.
  fcmpu cr3, f4, f5           # fcmp 3 4 5 0x0
  fcmpo cr3, f4, f5           # fcmp 3 4 5 0x0
  frsp f1, f2                 # frsp 1 2 0 0x0; set_fprf 1 0 0 0x0
  frsp. f1, f2                # frsp 1 2 0 0x0; set_fprf 1 0 0 0x0; set_cr1 0 0 0 0x0
  fctiw f1, f2                # fctiw 1 2 0 0x0
  fctiwz. f1, f2              # fctiwz 1 2 0 0x0; set_cr1 0 0 0 0x0
  fmr f1, f2                  # fmr 1 2 0 0x0
  fneg f1, f2                 # fneg 1 2 0 0x0
  fabs f1, f2                 # fabs 1 2 0 0x0
  fnabs. f1, f2               # fnabs 1 2 0 0x0; set_cr1 0 0 0 0x0
  mcrfs cr1, cr2              # fallback
  mffs f3                     # fallback
  mtfsb1 31                   # fallback | end
  mtfsb0 30                   # fallback | end
  mtfsfi 7, 3                 # fallback | end
  mtfsf 0xFF, f1              # fallback | end
  .long 0xFC000010            # fallback | end
# Opcode 31, XO-form arithmetic.
  add r3, r4, r5              # add 3 4 5 0x0
  add. r3, r4, r5             # add 3 4 5 0x0; set_cr0 0 3 0 0x0
  addo r3, r4, r5             # fallback
  addo. r3, r4, r5            # fallback
  addc r3, r4, r5             # addc 3 4 5 0x0
  adde r3, r4, r5             # adde 3 4 5 0x0
  addze r3, r4                # adde 3 4 34 0x0
  addme r3, r4                # li 35 0 0 0xffffffff; adde 3 4 35 0x0
  subf r3, r4, r5             # sub 3 5 4 0x0
  subfc r3, r4, r5            # subfc 3 4 5 0x0
  subfe r3, r4, r5            # subfe 3 4 5 0x0
  subfze r3, r4               # subfe 3 4 34 0x0
  subfme. r3, r4              # li 35 0 0 0xffffffff; subfe 3 4 35 0x0; set_cr0 0 3 0 0x0
  neg r3, r4                  # neg 3 4 0 0x0
  nego r3, r4                 # fallback
  mullw r3, r4, r5            # mullw 3 4 5 0x0
  mullwo. r3, r4, r5          # fallback
  mulhw r3, r4, r5            # mulhw 3 4 5 0x0
  mulhwu. r3, r4, r5          # mulhwu 3 4 5 0x0; set_cr0 0 3 0 0x0
  .long 0x7C642C96            # mulhw 3 4 5 0x0
  divw r3, r4, r5             # divw 3 4 5 0x0
  divwu r3, r4, r5            # divwu 3 4 5 0x0
  divwo r3, r4, r5            # fallback
  subfco r3, r4, r5           # fallback
# Opcode 31, X-form.
  cmpw cr1, r4, r5            # cmp 1 4 5 0x0
  cmplw cr6, r4, r5           # cmpl 6 4 5 0x0
  and r3, r4, r5              # and_ 3 4 5 0x0
  andc r3, r4, r5             # andc 3 4 5 0x0
  or r3, r4, r5               # or_ 3 4 5 0x0
  orc r3, r4, r5              # orc 3 4 5 0x0
  xor r3, r4, r5              # xor_ 3 4 5 0x0
  nand r3, r4, r5             # nand 3 4 5 0x0
  nor r3, r4, r5              # nor 3 4 5 0x0
  eqv. r3, r4, r5             # eqv 3 4 5 0x0; set_cr0 0 3 0 0x0
  mr r3, r4                   # mov 3 4 0 0x0
  mr. r3, r4                  # mov 3 4 0 0x0; set_cr0 0 3 0 0x0
  slw r3, r4, r5              # slw 3 4 5 0x0
  srw r3, r4, r5              # srw 3 4 5 0x0
  sraw. r3, r4, r5            # sraw 3 4 5 0x0; set_cr0 0 3 0 0x0
  srawi r3, r4, 7             # srawi 3 4 7 0x0
  extsb r3, r4                # extsb 3 4 0 0x0
  extsh. r3, r4               # extsh 3 4 0 0x0; set_cr0 0 3 0 0x0
  cntlzw r3, r4               # cntlzw 3 4 0 0x0
  mfcr r3                     # mfcr 3 0 0 0x0
  mtcrf 0x81, r3              # mtcrf 0 3 0 0xf000000f
  mtcrf 0xFF, r7              # mtcrf 0 7 0 0xffffffff
  mfxer r3                    # mfxer 3 0 0 0x0
  mflr r3                     # mov 3 32 0 0x0
  mfctr r3                    # mov 3 33 0 0x0
  mfsprg0 r3                  # fallback
  mfdec r3                    # fallback
  mtxer r3                    # mtxer 0 3 0 0x0
  mtlr r3                     # mov 32 3 0 0x0
  mtctr r3                    # mov 33 3 0 0x0
  mtdec r3                    # fallback
  mftb r3                     # mftb 3 0 0 0x0
  mftbu r3                    # mftb 3 1 0 0x0
  .long 0x7C6E42E6            # fallback | end
  lwzx r3, r4, r5             # lwz 3 4 5 0x0
  lwzx r3, 0, r5              # lwz 3 34 5 0x0
  lbzx r3, r4, r5             # lbz 3 4 5 0x0
  lhzx r3, r4, r5             # lhz 3 4 5 0x0
  lhax r3, r4, r5             # lha 3 4 5 0x0
  lwbrx r3, r4, r5            # lwbrx 3 4 5 0x0
  lhbrx r3, 0, r5             # lhbrx 3 34 5 0x0
  lwzux r3, r4, r5            # lwz 3 4 5 0x0; add 4 4 5 0x0
  lwzux r3, r4, r3            # add 35 4 3 0x0; lwz 3 35 34 0x0; mov 4 35 0 0x0
  lbzux r3, r4, r5            # lbz 3 4 5 0x0; add 4 4 5 0x0
  lhzux r3, r4, r5            # lhz 3 4 5 0x0; add 4 4 5 0x0
  lhaux r5, r4, r5            # add 35 4 5 0x0; lha 5 35 34 0x0; mov 4 35 0 0x0
  stwx r3, r4, r5             # stw 3 4 5 0x0
  stbx r3, 0, r5              # stb 3 34 5 0x0
  sthx r3, r4, r5             # sth 3 4 5 0x0
  stwbrx r3, r4, r5           # stwbrx 3 4 5 0x0
  sthbrx r3, r4, r5           # sthbrx 3 4 5 0x0
  stwux r3, r4, r5            # stw 3 4 5 0x0; add 4 4 5 0x0
  stbux r3, r4, r5            # stb 3 4 5 0x0; add 4 4 5 0x0
  sthux r4, r4, r5            # sth 4 4 5 0x0; add 4 4 5 0x0
  lfsx f1, r4, r5             # lfs 1 4 5 0x0
  lfdx f1, 0, r5              # lfd 1 34 5 0x0
  stfsx f1, r4, r5            # stfs 1 4 5 0x0
  stfdx f1, r4, r5            # stfd 1 4 5 0x0
  stfiwx f1, r4, r5           # stfiwx 1 4 5 0x0
  lfsux f1, r4, r5            # lfs 1 4 5 0x0; add 4 4 5 0x0
  lfdux f1, r4, r5            # lfd 1 4 5 0x0; add 4 4 5 0x0
  stfsux f1, r4, r5           # stfs 1 4 5 0x0; add 4 4 5 0x0
  stfdux f1, r4, r5           # stfd 1 4 5 0x0; add 4 4 5 0x0
  dcbst r4, r5                # -
  dcbf r4, r5                 # -
  dcbtst r4, r5               # -
  dcbt r4, r5                 # -
  tlbie r5                    # -
  .long 0x7C0002E4            # -
  dcbi r4, r5                 # -
  .long 0x7C00046C            # -
  sync                        # -
  .long 0x7C0425EC            # -
  eieio                       # -
  icbi r4, r5                 # - | end
  lwarx r3, r4, r5            # fallback
  mfmsr r3                    # fallback
  stwcx. r3, r4, r5           # fallback
  mtsr 3, r4                  # fallback
  mtsrin r4, r5               # fallback
  mcrxr cr2                   # fallback
  lswx r3, r4, r5             # fallback
  mfsr r3, 9                  # fallback
  lswi r3, r8, 12             # fallback
  mfsrin r3, r5               # fallback
  stswx r3, r4, r5            # fallback
  stswi r3, r4, 12            # fallback
  dcbz r4, r5                 # fallback
  tw 4, r3, r4                # fallback | end
  mtmsr r3                    # fallback | end
  .long 0x7C000002            # fallback | end
