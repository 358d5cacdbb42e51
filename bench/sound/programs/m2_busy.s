| The Model 2 sound board's benchmark program, linked at 0x600000: every
| SCSP slot keyed, a 128-step DSP program, then a loop of sound-RAM and
| register traffic (each access charged the wait of 32 busy voices).
  .org 0
  .long 0x00080000
  .long start
  .org 0x100
start:
  lea 0x100000,%a3
  lea 0x10000,%a4
  bsr scsp_setup
  lea 0x40000,%a0
loop:
  move.l (%a0),%d0
  add.l %d0,%d0
  move.l %d0,(%a0)+
  move.w 0x100408,%d1       | the monitor word
  move.w %d1,0x1003F8       | a stored-only slot register
  cmpa.l #0x48000,%a0
  bne.s loop
  lea 0x40000,%a0
  bra.s loop

  .include "scsp_busy.inc"
