| The scene sets' sound program on the Model 2 sound board, linked at the
| program ROM's 0x600000: a chord of three SCSP voices on the 441-sample
| sine loop (100 Hz at pitch 0) copied to sound RAM 0x10000, at 400, 500
| and 600 Hz (octave 2, F-numbers 0, 256 and 512), each at total level
| 0x18 so that the sum stays within the output's range.
  .org 0
  .long 0x00080000
  .long start
  .org 0x100
start:
  lea sine(%pc),%a0
  lea 0x10000,%a1
  move.w #440,%d0
1:
  move.w (%a0)+,(%a1)+
  dbra %d0,1b
  move.w #0x000F,0x100400   | MVOL 15
  lea 0x100000,%a3
  move.w #0x1000,%d1        | 400 Hz
  bsr.s voice
  lea 0x100020,%a3
  move.w #0x1100,%d1        | 500 Hz
  bsr.s voice
  lea 0x100040,%a3
  move.w #0x1200,%d1        | 600 Hz
  bsr.s voice
  move.w #0x1821,0x100000   | key on every slot whose key bit is set
idle:
  bra.s idle

| %a3 the slot's registers, %d1 its pitch word: the loop at 0x10000, no
| envelope, the key bit set (the key-on itself comes after all three).
voice:
  move.w #0x0000,2(%a3)     | SA bits 0-15
  move.w #0,4(%a3)          | LSA
  move.w #441,6(%a3)        | LEA
  move.w #0x001F,8(%a3)     | AR 31, no decay
  move.w #0x3C1F,10(%a3)    | no key scaling, DL 0, RR 31
  move.w #0x0018,12(%a3)    | TL
  move.w %d1,16(%a3)
  move.w #0xE000,22(%a3)    | direct send 7, centre
  move.w #0x0821,(%a3)      | key bit, forward loop, SA bits 16-19 = 1
  rts

  .include "sine441.inc"
