| The Model 3 sound board's benchmark program, linked at 0x600000: every
| slot of both SCSPs keyed, a 128-step DSP program in each, then a loop of
| RAM and register traffic on both sides.
  .org 0
  .long 0x00100000
  .long start
  .org 0x100
start:
  lea 0x100000,%a3
  lea 0x10000,%a4
  bsr scsp_setup
  lea 0x300000,%a3
  lea 0x210000,%a4
  bsr scsp_setup
  lea 0x40000,%a0
  lea 0x240000,%a1
loop:
  move.l (%a0),%d0
  add.l %d0,%d0
  move.l %d0,(%a0)+
  move.l %d0,(%a1)+
  move.w 0x100408,%d1
  move.w %d1,0x3003F8
  cmpa.l #0x48000,%a0
  bne.s loop
  lea 0x40000,%a0
  lea 0x240000,%a1
  bra.s loop

  .include "scsp_busy.inc"
