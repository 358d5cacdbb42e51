# A busy game loop for the speed measurement and the code generator's
# equality runs: integer work (a linear congruential generator feeding an
# xor-shift and a 4 KB table in RAM), a call per round, floating point
# (multiply-add and add), and device reads (the I/O board's port 1) and
# writes (a tile-generator register). After ROUNDS rounds the integer state
# is checked against the builder's own run of the same arithmetic; the loop
# then goes on for as long as the board runs.

    .equ TABLE, 0x10000

main:
    li32 r20, 12345                  # x
    li32 r21, 0x9E3779B9             # y
    li r22, 0                        # rounds
    li32 r23, 1664525
    li32 r24, 1013904223
    li32 r25, 0xF0040000
    li32 r26, 0xF1180000
    li32 r27, TABLE
    li r28, 0                        # reported
    li32 r3, 0x3FF00000              # 1.0
    stw r3, 0x100(0)
    li r3, 0
    stw r3, 0x104(0)
    lfd f1, 0x100(0)
    lfd f2, 0x100(0)
    fadd f2, f2, f2                  # 2.0
    fmul f3, f1, f1
    fsub f4, f4, f4
loop:
    mullw r20, r20, r23
    add r20, r20, r24
    srwi r3, r20, 7
    xor r21, r21, r3
    rlwinm r4, r20, 12, 20, 29       # (x >> 20) & 0xFFC
    lwzx r5, r27, r4
    add r5, r5, r21
    stwx r5, r27, r4
    mr r3, r21
    mr r4, r22
    bl leaf
    add r21, r21, r3
    fmadd f1, f1, f3, f2
    fmul f1, f1, f3
    fadd f4, f4, f1
    lbz r6, 8(r25)
    add r21, r21, r6
    stw r22, 0x20(r26)
    addi r22, r22, 1
    cmpwi r28, 0
    bne loop
    li32 r3, ROUNDS
    cmpw r22, r3
    bne loop
    li32 r3, ID_BUSX
    mr r4, r20
    li32 r5, EXPECT_X
    bl check
    li32 r3, ID_BUSY
    mr r4, r21
    li32 r5, EXPECT_Y
    bl check
    li32 r3, MAGIC
    stw r3, 0(r31)
    li r28, 1
    b loop

# r3 = (r3 rotated left by 5) + r4
leaf:
    rotlwi r3, r3, 5
    add r3, r3, r4
    blr
