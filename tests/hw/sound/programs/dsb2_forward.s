| The 68000 digital board's test program: every byte the serial port
| receives (level 1) is forwarded to the MPEG command port at 0xE00003, and
| the millisecond timer (level 2) is counted in the long word at 0xF00000.
| The bytes forwarded are counted at 0xF00004.
  .org 0
  .long 0x00F20000
  .long start
  .org 0x64
  .long serial
  .long timer
  .org 0x100
start:
  move.b #0x4E,0xC00003     | mode: asynchronous, 8 bits, 16x clock
  move.b #0x15,0xC00003     | command: receive and transmit on, errors reset
  clr.l 0xF00000
  clr.l 0xF00004
  move.w #0x2000,%sr
idle:
  bra.s idle
serial:
  move.b 0xC00001,0xE00003  | reading the byte drops the request
  addq.l #1,0xF00004
  rte
timer:
  addq.l #1,0xF00000
  rte
