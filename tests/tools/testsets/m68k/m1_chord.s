| The scene sets' sound program on the Model 1 sound board (Model 1 and
| the base Model 2 board), linked at 0: a chord of three YM3438 channels,
| each a plain sine (algorithm 7, only operator 1 sounding), at 400, 500
| and 600 Hz (block 4, F-numbers 944, 1180 and 1415 at the chip's 8 MHz).
  .org 0
  .long 0x00F10000
  .long start
  .org 0x100

  .macro fm reg, value
  move.b #\reg,0xD00001     | port 0: address
  move.b #\value,0xD00003   | port 1: data
  .endm

  .macro channel c, high, low
  fm 0x30+\c, 0x01          | MUL 1 for the four operators
  fm 0x34+\c, 0x01
  fm 0x38+\c, 0x01
  fm 0x3C+\c, 0x01
  fm 0x40+\c, 0x08          | operator 1 a little down, the others silent
  fm 0x44+\c, 0x7F
  fm 0x48+\c, 0x7F
  fm 0x4C+\c, 0x7F
  fm 0x50+\c, 0x1F          | fastest attack
  fm 0x54+\c, 0x1F
  fm 0x58+\c, 0x1F
  fm 0x5C+\c, 0x1F
  fm 0x60+\c, 0x00
  fm 0x64+\c, 0x00
  fm 0x68+\c, 0x00
  fm 0x6C+\c, 0x00
  fm 0x70+\c, 0x00
  fm 0x74+\c, 0x00
  fm 0x78+\c, 0x00
  fm 0x7C+\c, 0x00
  fm 0x80+\c, 0x0F          | sustain at the top
  fm 0x84+\c, 0x0F
  fm 0x88+\c, 0x0F
  fm 0x8C+\c, 0x0F
  fm 0xB0+\c, 0x07          | algorithm 7
  fm 0xB4+\c, 0xC0          | both speakers
  fm 0xA4+\c, \high         | block and F-number
  fm 0xA0+\c, \low
  fm 0x28, 0xF0+\c          | key on
  .endm

start:
  fm 0x22, 0x00             | LFO off
  fm 0x27, 0x00             | timers off, normal channel 3
  fm 0x2B, 0x00             | DAC off
  channel 0, 0x23, 0xB0     | 944: 400 Hz
  channel 1, 0x24, 0x9C     | 1180: 500 Hz
  channel 2, 0x25, 0x87     | 1415: 600 Hz
idle:
  bra.s idle
