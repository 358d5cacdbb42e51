| The Model 3 sound board's test program, linked at the program ROM's
| 0x600000: the same 441-sample sine in both sound RAMs at 0x10000, slot 0
| of the front chip at OCT 2, FNS 102 (about 440 Hz) and slot 0 of the rear
| chip an octave higher. MIDI bytes from the PowerPC (the front chip's
| MIDI-in interrupt, level 4) are counted at 0x20000.
  .org 0
  .long 0x00100000
  .long start
  .org 0x100
start:
  lea sine(%pc),%a0
  lea 0x10000,%a1           | front RAM
  lea 0x210000,%a2          | rear RAM
  move.w #440,%d0
1:
  move.w (%a0),(%a1)+
  move.w (%a0)+,(%a2)+
  dbra %d0,1b
  move.l #midi,0x70.w
  clr.l 0x20000
  lea 0x100000,%a3
  move.w #0x1066,%d1        | OCT 2, FNS 102
  bsr.s voice
  lea 0x300000,%a3
  move.w #0x1866,%d1        | OCT 3, FNS 102
  bsr.s voice
  move.w #0x0008,0x100428
  move.w #0x0008,0x10041E
  move.w #0x2000,%sr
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
