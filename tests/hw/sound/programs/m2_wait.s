| The Model 2 sound board's wait-charge program, linked at 0x600000: it
| keys the number of SCSP slots in the word at ROM offset 0x80 (looping,
| silent) and then runs a loop from ROM that reads sound RAM once and
| writes its iteration count (a long word) to RAM at 0x20010: 38 cycles
| and three charged accesses an iteration.
  .org 0
  .long 0x00080000
  .long start
  .org 0x80
slots:
  .word 0
  .org 0x100
start:
  move.w #0x000F,0x100400
  move.w slots(%pc),%d7
  lea 0x100000,%a2
  bra.s 2f
1:
  move.w #0x0000,2(%a2)     | SA 0x10000 (silence, but a sample to play)
  move.w #0,4(%a2)
  move.w #256,6(%a2)
  move.w #0x001F,8(%a2)
  move.w #0x3C1F,10(%a2)
  move.w #0x00FF,12(%a2)    | TL 255
  move.w #0,22(%a2)         | no send
  move.w #0x0021,(%a2)
  move.w #0x1821,(%a2)
  lea 0x20(%a2),%a2
2:
  dbra %d7,1b
  lea 0x20000,%a0
  lea 0x20010,%a1
  moveq #0,%d1
loop:
  move.w (%a0),%d0
  addq.l #1,%d1
  move.l %d1,(%a1)
  bra.s loop
