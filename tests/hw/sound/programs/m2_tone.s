| The Model 2 sound board's test program, linked at the program ROM's
| 0x600000. It copies a 441-sample sine into sound RAM at 0x10000 and keys
| SCSP slot 0 on it, looping, at the pitch word at ROM offset 0x80 (0: one
| sample an output frame, 100 Hz). Every MIDI byte the main board sends
| (the SCSP's MIDI-in interrupt, level 4) goes back out through the MIDI
| output; the bytes echoed are counted at 0x20000.
  .org 0
  .long 0x00080000
  .long start
  .org 0x80
pitch:
  .word 0x0000
  .org 0x100
start:
  lea sine(%pc),%a0
  lea 0x10000,%a1
  move.w #440,%d0
1:
  move.w (%a0)+,(%a1)+
  dbra %d0,1b
  move.l #midi,0x70.w       | level 4 autovector, in RAM
  clr.l 0x20000
  move.w #0x000F,0x100400   | MVOL 15
  move.w #0x0000,0x100002   | SA bits 0-15 (0x10000)
  move.w #0,0x100004        | LSA
  move.w #441,0x100006      | LEA
  move.w #0x001F,0x100008   | AR 31, no decay
  move.w #0x3C1F,0x10000A   | no key scaling, DL 0, RR 31
  move.w #0,0x10000C        | TL 0
  move.w pitch(%pc),0x100010
  move.w #0xE000,0x100016   | direct send 7, centre
  move.w #0x0021,0x100000   | forward loop, SA bits 16-19 = 1
  move.w #0x1821,0x100000   | key on
  move.w #0x0008,0x100428   | MIDI-in level 4: SCILV2 bit 3
  move.w #0x0008,0x10041E   | SCIEB: MIDI in
  move.w #0x2000,%sr
idle:
  bra.s idle

midi:
  move.w 0x100404,%d0       | the oldest byte
  move.w %d0,0x100406       | out again
  addq.l #1,0x20000
  btst #3,0x100421          | more waiting?
  bne.s midi
  rte

  .include "sine441.inc"
