# The Real3D script player: plays the table at `script` (made by the
# builder from the set's seeded script, kept beside the set as SET.script)
# and then stops. Each entry is an operation word and its arguments:
#   1 W32 address value      a 32-bit store
#   2 W8 address value       a byte store
#   3 R32 address target     a 32-bit load, stored at target
#   4 R8 address target      a byte load, stored at target as a word
#   5 FILL address step count value mul add
#                            count stores of value at address, address += step,
#                            value = value * mul + add after each
#   6 FRAME                  waits for display start (pending bit 0x08) and
#                            acknowledges 0x0D
#   7 FLIP                   waits until the Real3D status word changes (the
#                            flip line has passed)
#   8 JTAG nir ir0 ir1 ir2 ndr dr0 dr1
#                            from Test-Logic-Reset, shifts nir instruction bits
#                            and ndr data bits (least significant first) and
#                            updates both registers
#   9 LOOP offset            goes on at the entry `offset` bytes into the table
#   0 END
# Interrupts stay off: the pending bits are polled, with a pause between
# two polls.

    .equ JTAG_PINS, 0xF010000C

main:
    li32 r30, script
next:
    lwz r3, 0(r30)
    cmpwi r3, 1
    beq op_w32
    cmpwi r3, 5
    beq op_fill
    cmpwi r3, 2
    beq op_w8
    cmpwi r3, 3
    beq op_r32
    cmpwi r3, 4
    beq op_r8
    cmpwi r3, 6
    beq op_frame
    cmpwi r3, 7
    beq op_flip
    cmpwi r3, 8
    beq op_jtag
    cmpwi r3, 9
    beq op_loop
    b finish

op_loop:
    lwz r4, 4(r30)
    li32 r30, script
    add r30, r30, r4
    b next

op_w32:
    lwz r4, 4(r30)
    lwz r5, 8(r30)
    stw r5, 0(r4)
    addi r30, r30, 12
    b next
op_w8:
    lwz r4, 4(r30)
    lwz r5, 8(r30)
    stb r5, 0(r4)
    addi r30, r30, 12
    b next
op_r32:
    lwz r4, 4(r30)
    lwz r5, 8(r30)
    lwz r6, 0(r4)
    stw r6, 0(r5)
    addi r30, r30, 12
    b next
op_r8:
    lwz r4, 4(r30)
    lwz r5, 8(r30)
    lbz r6, 0(r4)
    stw r6, 0(r5)
    addi r30, r30, 12
    b next
op_fill:
    lwz r4, 4(r30)
    lwz r5, 8(r30)
    lwz r6, 12(r30)
    lwz r7, 16(r30)
    lwz r8, 20(r30)
    lwz r9, 24(r30)
    addi r30, r30, 28
    cmpwi r6, 0
    beq next
    mtctr r6
1:  stw r7, 0(r4)
    add r4, r4, r5
    mullw r7, r7, r8
    add r7, r7, r9
    bdnz 1b
    b next
op_frame:
    li32 r4, IRQ_PENDING
1:  bl pause
    lbz r5, 0(r4)
    andi. r5, r5, 0x08
    beq 1b
    li r5, 0x0D
    stb r5, 0(r4)
    addi r30, r30, 4
    b next
op_flip:
    li32 r4, 0x84000000
    lwz r5, 0(r4)
1:  bl pause
    lwz r6, 0(r4)
    cmpw r6, r5
    beq 1b
    addi r30, r30, 4
    b next

# Some 130 cycles between two polls of a device, as a game waiting on its
# board does other work.
pause:
    li r7, 64
    mtctr r7
1:  addi r7, r7, 1
    bdnz 1b
    blr
op_jtag:
    # Five TMS 1 (Test-Logic-Reset), then Run-Test/Idle, Select-DR,
    # Select-IR, Capture-IR and Shift-IR.
    li r23, 0x0DF
    li r24, 10
    bl tms_walk
    lwz r14, 4(r30)
    addi r15, r30, 8
    bl shift_bits                    # ends in Exit1-IR
    # Update-IR, Run-Test/Idle (the instruction taken), Select-DR,
    # Capture-DR and Shift-DR.
    li r23, 0x05
    li r24, 5
    bl tms_walk
    lwz r14, 20(r30)
    addi r15, r30, 24
    bl shift_bits                    # ends in Exit1-DR
    # Update-DR, then Run-Test/Idle (the data taken).
    li r23, 0x01
    li r24, 2
    bl tms_walk
    addi r30, r30, 32
    b next

# r24 TCK pulses with TMS from the bits of r23, least significant first.
tms_walk:
    mflr r16
1:  clrlwi r10, r23, 31
    srwi r23, r23, 1
    bl jtag_clock
    addi r24, r24, -1
    cmpwi r24, 0
    bne 1b
    mtlr r16
    blr

# r14 bits (at least 1) from the words at r15, TMS 1 with the last.
shift_bits:
    mflr r16
    li r17, 0
1:  srwi r18, r17, 5
    slwi r18, r18, 2
    lwzx r18, r15, r18
    clrlwi r19, r17, 27
    srw r18, r18, r19
    clrlwi r11, r18, 31
    addi r17, r17, 1
    li r10, 0
    cmpw r17, r14
    bne 2f
    li r10, 1
2:  bl jtag_clock_tdi
    cmpw r17, r14
    blt 1b
    mtlr r16
    blr

# One TCK pulse with TMS r10 and TDI 0 (jtag_clock) or r11 (jtag_clock_tdi).
jtag_clock:
    li r11, 0
jtag_clock_tdi:
    li32 r12, JTAG_PINS
    slwi r20, r10, 2
    slwi r21, r11, 5
    or r20, r20, r21
    ori r20, r20, 0x80
    stb r20, 0(r12)
    ori r20, r20, 0x40
    stb r20, 0(r12)
    blr
