| The sound program of tv3_sound, linked at the program ROM's 0x600000: one
| period of a sine (441 samples) in the front chip's sound RAM at 0x10000;
| once three MIDI bytes have come from the PowerPC (the front chip's MIDI-in
| interrupt, level 4, counts them at 0x20000), slot 0 keys on at OCT 0,
| FNS 0: 44,100 / 441 = 100 Hz.
  .org 0
  .long 0x00100000
  .long start
  .org 0x100
start:
  lea sine(%pc),%a0
  lea 0x10000,%a1
  move.w #440,%d0
1:
  move.w (%a0)+,(%a1)+
  dbra %d0,1b
  move.l #midi,0x70.w
  clr.l 0x20000
  move.w #0x0008,0x100428
  move.w #0x0008,0x10041E
  move.w #0x2000,%sr
wait:
  cmp.l #3,0x20000
  blt.s wait
  lea 0x100000,%a3
  move.w #0x0000,%d1        | OCT 0, FNS 0
  bsr.s voice
idle:
  bra.s idle

  .include "scsp_voice.inc"

midi:
  move.w 0x100404,%d0
  addq.l #1,0x20000
  btst #3,0x100421
  bne.s midi
  rte

  .include "sine441.inc"
