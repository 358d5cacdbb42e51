| The 68000 digital board's benchmark program: the host plays the stream
| through the command port; the 68000 counts timer ticks and keeps its RAM
| busy.
  .org 0
  .long 0x00F20000
  .long start
  .org 0x68
  .long timer
  .org 0x100
start:
  move.w #0x2000,%sr
  lea 0xF00100,%a0
loop:
  move.l (%a0),%d0
  addq.l #3,%d0
  move.l %d0,(%a0)+
  cmpa.l #0xF04000,%a0
  bne.s loop
  lea 0xF00100,%a0
  bra.s loop
timer:
  addq.l #1,0xF00000
  rte
