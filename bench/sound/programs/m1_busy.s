| The Model 1 sound board's benchmark program: every voice of both
| MultiPCMs keyed on sample 0 at its own pitch, the six FM channels keyed
| with four operators each, then a loop of RAM and register traffic.
  .org 0
  .long 0x00F10000
  .long start
  .org 0x100

  .macro fm port, reg, value
  move.b #\reg,0xD00001 + 4 * \port
  move.b #\value,0xD00003 + 4 * \port
  .endm

start:
  lea 0xC40001,%a0          | MultiPCM 1 data port (ports 1 and 2 follow)
  bsr.s key_chip
  lea 0xC60001,%a0
  bsr.s key_chip
  bsr fm_all
  lea 0xF00000,%a1
loop:
  move.l (%a1),%d0
  add.l %d0,%d0
  move.l %d0,(%a1)+
  move.w 0xD00000,%d1       | FM status
  cmpa.l #0xF08000,%a1
  bne.s loop
  lea 0xF00000,%a1
  bra.s loop

| Keys voice-select values 0-6, 8-14, 16-22, 24-30 (the 28 voices).
key_chip:
  moveq #0,%d2
1:
  move.b %d2,%d3
  andi.b #7,%d3
  cmpi.b #7,%d3
  beq.s 2f
  move.b %d2,2(%a0)         | voice select
  move.b #0,4(%a0)          | register 0: pan
  move.b %d2,(%a0)
  move.b #5,4(%a0)          | level
  move.b #0x11,(%a0)
  move.b #3,4(%a0)          | octave and F-number: a pitch per voice
  move.b %d2,%d3
  andi.b #0x3F,%d3
  addi.b #0x10,%d3
  move.b %d3,(%a0)
  move.b #2,4(%a0)
  move.b #0x40,(%a0)
  move.b #1,4(%a0)          | sample 0
  move.b #0,(%a0)
  move.b #4,4(%a0)          | key on
  move.b #0x80,(%a0)
2:
  addq.b #1,%d2
  cmpi.b #31,%d2
  bne.s 1b
  rts

fm_all:
  moveq #0,%d4              | operator registers of channels 0-2 on both banks
  lea fm_table(%pc),%a2
3:
  move.b (%a2)+,%d5         | register
  beq.s 4f
  move.b (%a2)+,%d6         | value
  moveq #2,%d7
5:
  move.b %d5,0xD00001
  move.b %d6,0xD00003
  move.b %d5,0xD00005
  move.b %d6,0xD00007
  addq.b #1,%d5
  dbra %d7,5b
  bra.s 3b
4:
  fm 0, 0x28, 0xF0
  fm 0, 0x28, 0xF1
  fm 0, 0x28, 0xF2
  fm 0, 0x28, 0xF4
  fm 0, 0x28, 0xF5
  fm 0, 0x28, 0xF6
  rts

| Register, value: applied to channels 0, 1 and 2 (register + 0, 1, 2) of
| both banks.
fm_table:
  .byte 0x30, 0x01, 0x34, 0x02, 0x38, 0x03, 0x3C, 0x01
  .byte 0x40, 0x10, 0x44, 0x20, 0x48, 0x18, 0x4C, 0x00
  .byte 0x50, 0x1F, 0x54, 0x1F, 0x58, 0x1F, 0x5C, 0x1F
  .byte 0x80, 0x0F, 0x84, 0x0F, 0x88, 0x0F, 0x8C, 0x0F
  .byte 0xB0, 0x04, 0xB4, 0xC0, 0xA4, 0x22, 0xA0, 0x69
  .byte 0
  .even
