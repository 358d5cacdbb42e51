| Takes its SR from 0x6100, then counts in D0 for ever.
  .include "vectors.inc"
start:
  move.w 0x6100.w,%sr
loop:
  addq.l #1,%d0
  bra.s loop
