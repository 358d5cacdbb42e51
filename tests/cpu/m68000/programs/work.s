| A busy loop whose every step depends on the last: a CRC-style shift
| register seeded from 0x6104, a multiply and a divide with data-dependent
| timing, results written round a 4 KB ring at 0x4000 and a step count at
| 0x6200; the SR comes from 0x6100. Two instances with different seeds
| must never disturb each other.
  .include "vectors.inc"
start:
  move.w 0x6100.w,%sr
  move.l 0x6104.w,%d0
  lea 0x4000.w,%a0
loop:
  move.l %d0,%d1
  lsl.l #1,%d0
  bcc.s 1f
  eor.l #0x04C11DB7,%d0
1:
  mulu.w %d0,%d1
  divu.w #7,%d1
  move.l %d1,(%a0)+
  cmpa.w #0x5000,%a0
  bne.s 2f
  lea 0x4000.w,%a0
2:
  addq.l #1,0x6200.w
  bra.s loop
