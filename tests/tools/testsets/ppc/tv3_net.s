# A linked cabinet: the net board through its window. The cabinet's role
# (0 starts the ring, 1 joins it) stands in backup RAM at ROLE, put there
# with the NVRAM file. VARIANT (0: the register handshake, settings at
# 0x400; 1: none, settings at 0x200) comes from the set.
#
# Every frame, at vertical blank: the handshake while the board asks for
# it, this cabinet's segment (0x80 + role, then the frame number) into
# slot 0, and slot 1 read back: once a segment of the other cabinet shows
# there, each frame must bring the next one. FRAMES frames after the first
# of them (the cabinets start at their own times, and one waiting for the
# other runs its frames meanwhile) it reports the id and count the board's
# header gave, the segments seen and the frames where slot 1 did not
# follow, and keeps its segments going for the other cabinet.

    .equ ROLE, 0xF00C8000
    .equ NET_RAM, 0xC0000000         # byte b at NET_RAM + (b xor 2)
    .equ NET_REGS, 0xC0010000        # register r at NET_REGS + 2r
    .equ NET_GAME, 0xC0020000        # byte b of the memory beside it at + 2b
    .equ SEGMENT, 16
    .equ SLOT0, 0x100
    .equ SLOT1, 0x100 + SEGMENT
    .equ FRAMES, 480
    .equ SEEN_ID, 0x7104
    .equ SEEN_COUNT, 0x7108
    .equ SEEN_SEGMENTS, 0x710C
    .equ BAD_FRAMES, 0x7110
    .equ LAST_OTHER, 0x7114
    .equ MISSED, 0x7118

    .if VARIANT == 0
    .equ SET_CONFIG, 0x400
    .equ SET_VALUE, 0x402
    .equ SET_LENGTH, 0x404
    .else
    .equ SET_CONFIG, 0x200
    .equ SET_VALUE, 0x206
    .equ SET_LENGTH, 0x204
    .endif

    # r3 byte offset, r4 value: one byte of the board's RAM. Uses r5.
    .macro net_put
    xori r5, r3, 2
    oris r5, r5, NET_RAM@h
    stbx r4, 0, r5
    .endm

main:
    li r0, 0
    stw r0, VBL_COUNT(0)
    li r3, -1
    stw r3, SEEN_ID(0)
    stw r3, SEEN_COUNT(0)
    stw r0, SEEN_SEGMENTS(0)
    stw r0, BAD_FRAMES(0)
    stw r3, LAST_OTHER(0)
    stw r0, MISSED(0)
    li32 r20, ROLE
    lwz r20, 0(r20)
    andi. r20, r20, 1

    # The game's link settings, in the memory beside the board.
    li32 r21, NET_GAME
    stb r20, 2*SET_CONFIG(r21)
    stb r0, 2*SET_CONFIG+2(r21)
    stb r0, 2*SET_VALUE(r21)
    li r3, 0x10
    stb r3, 2*SET_VALUE+2(r21)
    li r3, SEGMENT
    stb r3, 2*SET_LENGTH(r21)
    stb r0, 2*SET_LENGTH+2(r21)
    # Switch the board on.
    li32 r22, NET_REGS
    li r3, 1
    stb r3, 2*0xC0(r22)

    li32 r3, 0xF0100014
    li r4, 0x02
    stb r4, 0(r3)
    mfmsr r3
    ori r3, r3, 0x8000
    mtmsr r3

    li r23, 0                        # frames done
    li r26, 0                        # frames done since the other cabinet's first segment
    li r25, 0                        # reported
frame:
    lwz r24, VBL_COUNT(0)
1:  lwz r3, VBL_COUNT(0)
    cmpw r3, r24
    beq 1b
    subf r3, r24, r3
    cmpwi r3, 1
    beq 6f
    lwz r8, MISSED(0)
    addi r8, r8, 1
    stw r8, MISSED(0)
6:

    # The handshake: the board shows 0xE000 in register 0x8A (read as a
    # byte-swapped high half) until the game answers 0xF000 in 0x88.
    lwz r3, 2*0x8A(r22)
    lis r4, 0x00E0
    cmpw r3, r4
    bne 2f
    lis r4, 0x00F0
    stw r4, 2*0x88(r22)
2:
    # The board's header, in the first bank the game sees once linked:
    # segment length + 0x100 at 8-9 (big-endian).
    li r3, 9
    xori r3, r3, 2
    oris r3, r3, NET_RAM@h
    lbz r4, 0(r3)
    cmpwi r4, SEGMENT
    bne 3f
    lwz r4, SEEN_ID(0)
    cmpwi r4, -1
    bne 3f
    li r3, 4                         # own id (variant 0: index; 1: low byte)
    xori r3, r3, 2
    oris r3, r3, NET_RAM@h
    lbz r4, 0(r3)
    stw r4, SEEN_ID(0)
    li r3, 2                         # variant 0: count - 1; 1: the value's low byte
    xori r3, r3, 2
    oris r3, r3, NET_RAM@h
    lbz r4, 0(r3)
    addi r4, r4, 1
    stw r4, SEEN_COUNT(0)
3:
    # Slot 1: the other cabinet's segment.
    li r3, SLOT1
    xori r3, r3, 2
    oris r3, r3, NET_RAM@h
    lbz r4, 0(r3)
    xori r5, r20, 1
    ori r5, r5, 0x80
    cmpw r4, r5
    bne 5f                           # nothing from it yet
    li r3, SLOT1 + 1
    xori r3, r3, 2
    oris r3, r3, NET_RAM@h
    lbz r6, 0(r3)
    li r3, SLOT1 + 2
    xori r3, r3, 2
    oris r3, r3, NET_RAM@h
    lbz r7, 0(r3)
    slwi r7, r7, 8
    or r6, r6, r7                    # its frame number
    lwz r7, LAST_OTHER(0)
    cmpwi r7, -1
    beq 4f
    addi r7, r7, 1
    andi. r7, r7, 0xFFFF
    cmpw r6, r7
    beq 4f
    lwz r8, BAD_FRAMES(0)
    addi r8, r8, 1
    stw r8, BAD_FRAMES(0)
4:  stw r6, LAST_OTHER(0)
    lwz r8, SEEN_SEGMENTS(0)
    addi r8, r8, 1
    stw r8, SEEN_SEGMENTS(0)
5:
    # This frame's own segment into slot 0.
    li r3, SLOT0
    ori r4, r20, 0x80
    net_put
    li r3, SLOT0 + 1
    mr r4, r23
    net_put
    li r3, SLOT0 + 2
    srwi r4, r23, 8
    net_put

    addi r23, r23, 1
    cmpwi r25, 0
    bne frame                        # reported: the segments go on for the other cabinet
    lwz r8, SEEN_SEGMENTS(0)
    cmpwi r8, 0
    beq frame
    addi r26, r26, 1
    cmpwi r26, FRAMES
    blt frame

    li32 r3, ID_NTID
    lwz r4, SEEN_ID(0)
    mr r5, r20
    bl check
    li32 r3, ID_NTCN
    lwz r4, SEEN_COUNT(0)
    li r5, 2
    bl check
    li32 r3, ID_NTSG
    lwz r4, SEEN_SEGMENTS(0)
    li r5, 300
    li r6, FRAMES
    bl check_range
    li32 r3, ID_NTMS
    lwz r4, MISSED(0)
    li r5, 0
    bl check
    li32 r3, ID_NTBD
    lwz r4, BAD_FRAMES(0)
    li r5, 0
    bl check
    li32 r3, MAGIC
    stw r3, 0(r31)
    li r25, 1
    b frame
