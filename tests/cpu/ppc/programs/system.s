# System behaviour through real code loaded at address 0, run from 0 with
# MSR IP clear so that the exception vectors are the ones below: an external
# interrupt, the decrementer, the system call, a trap, self-modifying code,
# string moves and a rounding-mode change. The counts end up in r20-r24 and
# at RESULTS; a store to the device page ends the program.
  .set RESULTS, 0x3000
  .set DEVICE, -4096            # 0xFFFFF000 as a displacement from 0
  .text
start:
  b main

  .org 0x500                  # external interrupt: count, acknowledge
  addi r20, r20, 1
  stw r20, DEVICE+8(0)
  rfi

  .org 0x700                  # program exception (the trap): skip it
  addi r21, r21, 1
  mfsrr0 r3
  addi r3, r3, 4
  mtsrr0 r3
  rfi

  .org 0x900                  # decrementer: count and re-arm
  addi r22, r22, 1
  li r3, 99
  mtdec r3
  rfi

  .org 0xC00                  # system call: add r0 to the total
  add r23, r23, r0
  rfi

  .org 0x1000
main:
  li r3, 0
  ori r3, r3, 0x8000          # EE
  mtmsr r3
  li r3, 99
  mtdec r3
1:
  cmpwi r22, 5
  blt 1b
  li r0, 7
  sc
  sc
  twi 4, r0, 7                # equal: traps
  twi 3, r0, 7                # neither less (unsigned) nor greater: goes on

  # A routine called, rewritten in place, and called again.
  bl patched
  mr r24, r25
  lis r3, 0x3B20              # li r25, 42
  ori r3, r3, 42
  stw r3, patched - start(0)
  icbi 0, r3
  isync
  bl patched
  add r24, r24, r25

  # A string from the program to the results.
  li r9, message - start
  lswi r26, r9, 8
  li r10, RESULTS + 0x40
  stswi r26, r10, 8

  # 1/3 rounded to nearest and toward +infinity.
  lfd f1, one - start(0)
  lfd f2, three - start(0)
  fdiv f3, f1, f2
  mtfsfi 7, 2
  fdiv f4, f1, f2
  mtfsfi 7, 0
  stfd f3, RESULTS + 0x50(0)
  stfd f4, RESULTS + 0x58(0)

  stmw r20, RESULTS(0)
  stw r0, DEVICE(0)           # done
  b .

patched:
  li r25, 1
  blr

  .balign 8
one:
  .double 1.0
three:
  .double 3.0
message:
  .ascii "PowerPC!"
