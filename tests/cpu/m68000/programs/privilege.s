| Drops to user mode, then tries a privileged instruction and an illegal
| one; the handlers skip each and count it.
  .include "vectors.inc"
start:
  move.w #0x0000,%sr
  move.w #0x2700,%sr
  .word 0x4AFC
done:
  bra.s done
