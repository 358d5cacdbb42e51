# The test encoder's forms, in the order of asm_test.cpp's list.
  .text
  addi r3, r4, -2
  li r5, 0x7FFF
  addis r3, r4, 0x8000
  lis r6, 1
  addic r3, r4, 9
  mulli r3, r4, -3
  cmpwi cr3, r4, -1
  cmplwi cr5, r4, 0xFFFF
  ori r3, r4, 0x1234
  oris r3, r4, 0xFFFF
  xori r3, r4, 1
  andi. r3, r4, 0xF0
  nop
  add r3, r4, r5
  add. r3, r4, r5
  subf r3, r4, r5
  mullw r3, r4, r5
  divw r3, r4, r5
  or. r3, r4, r5
  mr r3, r4
  and r3, r4, r5
  xor r3, r4, r5
  slw r3, r4, r5
  cmpw cr1, r4, r5
  rlwinm. r3, r4, 3, 5, 30
  lwz r3, -4(r4)
  lwzu r3, 4(r4)
  lbz r3, 1(r4)
  stw r3, 8(r4)
  stwu r1, -16(r1)
  stb r3, 0(0)
  lhz r3, 2(r4)
  lha r3, 2(r4)
  sth r3, 2(r4)
  lmw r28, 16(r1)
  stmw r28, 16(r1)
  lfs f1, 4(r4)
  lfd f1, 8(r4)
  stfs f1, 4(r4)
  stfd f1, 8(r4)
  lwzx r3, r4, r5
  stwx r3, r4, r5
  dcbz r4, r5
  b .+0x100
  bl .-4
  bc 12, 6, .+8
  bdnz .-8
  beq .+12
  bne .-12
  bclr 12, 2
  blr
  bcctr 4, 1
  bctr
  mfspr r3, 272
  mtspr 22, r3
  mflr r3
  mtlr r3
  mfctr r3
  mtctr r3
  mftb r3
  mftbu r3
  mfmsr r3
  mtmsr r3
  rfi
  sc
  isync
  mtfsfi 7, 2
  fadd f1, f2, f3
  fadds f1, f2, f3
  fmul f1, f2, f4
  fmadd f1, f2, f4, f3
  fctiw f1, f2
