| Turns tracing on, runs three instructions and turns it off again.
  .include "vectors.inc"
start:
  move.w #0xA700,%sr
  nop
  moveq #5,%d2
  addq.l #1,%d2
  move.w #0x2700,%sr
done:
  bra.s done
