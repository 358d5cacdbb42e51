# A wheel cabinet's drive board from the PowerPC: command bytes written at
# I/O offset 0x10 come back one higher at offset 0x0C once the board's Z80
# has run its frame.

main:
    li32 r20, 0xF0040000
    li r3, 0x10
    stb r3, 0x10(r20)
    bl two_frames
    li32 r3, ID_WHL1
    lbz r4, 0x0C(r20)
    li r5, 0x11
    bl check
    li r3, 0x41
    stb r3, 0x10(r20)
    bl two_frames
    li32 r3, ID_WHL2
    lbz r4, 0x0C(r20)
    li r5, 0x42
    bl check
    li32 r3, ID_SERL
    lbz r4, 0x10(r20)
    li r5, 0x41
    bl check
    b finish

# Two display starts, polled.
two_frames:
    li32 r8, IRQ_PENDING
    li r7, 2
1:  lbz r9, 0(r8)
    andi. r9, r9, 0x01
    beq 1b
    li r9, 0x0D
    stb r9, 0(r8)
    addi r7, r7, -1
    cmpwi r7, 0
    bne 1b
    blr
