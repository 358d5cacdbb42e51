| The Model 1 sound board's test program: MultiPCM 1 voice 0 plays sample
| 0 at its own pitch (octave field 1, F-number 0: one ROM sample per output
| frame), the YM3438's channel 0 plays a sine at F-number 1038, block 4
| (440 Hz at 8 MHz), and every byte from the main board (level 2) is sent
| back, so both the main board and the digital board hear it. Bytes
| echoed are counted at 0xF00000.
  .org 0
  .long 0x00F10000
  .long start
  .org 0x68
  .long serial
  .org 0x100

  .macro pcm reg, value
  move.b #\reg,0xC40005     | port 2: register select
  move.b #\value,0xC40001   | port 0: data
  .endm
  .macro fm reg, value
  move.b #\reg,0xD00001     | port 0: address
  move.b #\value,0xD00003   | port 1: data
  .endm

start:
  move.b #0x4E,0xC20003     | i8251 mode
  move.b #0x15,0xC20003     | receive and transmit on, errors reset
  clr.l 0xF00000

  move.b #0,0xC50001        | MultiPCM 1 bank 0
  move.b #0,0xC40003        | port 1: voice 0
  pcm 0, 0x00               | pan centre
  pcm 5, 0x01               | level 0 at once
  pcm 3, 0x10               | octave field 1, F-number 0
  pcm 2, 0x00               | (also the sample number's high bit)
  pcm 1, 0x00               | sample 0: loads the header
  pcm 4, 0x80               | key on

  fm 0x22, 0x00             | LFO off
  fm 0x27, 0x00             | timers off, normal channel 3
  fm 0x2B, 0x00             | DAC off
  fm 0x30, 0x01             | MUL 1 for the four operators
  fm 0x34, 0x01
  fm 0x38, 0x01
  fm 0x3C, 0x01
  fm 0x40, 0x00             | operator 1 loud, the others silent
  fm 0x44, 0x7F
  fm 0x48, 0x7F
  fm 0x4C, 0x7F
  fm 0x50, 0x1F             | fastest attack
  fm 0x54, 0x1F
  fm 0x58, 0x1F
  fm 0x5C, 0x1F
  fm 0x60, 0x00
  fm 0x64, 0x00
  fm 0x68, 0x00
  fm 0x6C, 0x00
  fm 0x70, 0x00
  fm 0x74, 0x00
  fm 0x78, 0x00
  fm 0x7C, 0x00
  fm 0x80, 0x0F             | sustain at the top
  fm 0x84, 0x0F
  fm 0x88, 0x0F
  fm 0x8C, 0x0F
  fm 0xB0, 0x07             | algorithm 7: every operator an output
  fm 0xB4, 0xC0             | both speakers
  fm 0xA4, 0x24             | block 4, F-number 1038
  fm 0xA0, 0x0E
  fm 0x28, 0xF0             | key on channel 0

  move.w #0x2000,%sr
idle:
  bra.s idle

serial:
  move.l %d0,-(%sp)
  move.b 0xC20001,%d0
1:
  btst #0,0xC20003          | wait for the transmitter
  beq.s 1b
  move.b %d0,0xC20001
  addq.l #1,0xF00000
  move.l (%sp)+,%d0
  rte
