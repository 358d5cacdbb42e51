# What every Model 3 test program shares: the exception vectors, start-up,
# and the result block at the start of backup RAM (0xF00C0000): word 0 the
# magic "TVRS" (written last), word 1 the number of checks, then per check
# its id, its result (1 pass, 0 fail), the observed and the expected value.
# The NVRAM file holds backup RAM's words little-endian, so the block reads
# as little-endian words there.
#
# A program defines `main` and may define `irq_handler` (external
# interrupt, vector 0x500); it reports with `check` / `check_range` and ends
# with `b finish`. ID_xxxx names a check (four characters).

    .section .text, "awx"

    .macro li32 reg, value
    lis \reg, (\value)@h
    ori \reg, \reg, (\value)@l
    .endm

    .equ RESULTS, 0xF00C0000
    .equ MAGIC, 0x53525654          # "TVRS" as a little-endian word
    .equ IRQ_ENABLE, 0xF0100014
    .equ IRQ_PENDING, 0xF0100018
    .equ SAVE_AREA, 0x7000          # the interrupt handler's scratch
    .equ STACK_TOP, 0x7F0000

    .org 0x100
reset_vector:
    li32 r1, STACK_TOP
    li32 r31, RESULTS
    li r0, 0
    stw r0, 0(r31)
    stw r0, 4(r31)
    b main

    .org 0x200
    b unexpected
    .org 0x300
    b unexpected
    .org 0x400
    b unexpected
    .org 0x500
    b irq_handler
    .org 0x600
    b unexpected
    .org 0x700
    b unexpected
    .org 0x800
    b unexpected
    .org 0x900
    rfi                              # the decrementer: nothing to do
    .org 0xC00
    b unexpected

    .org 0x1000
# r3 id, r4 observed, r5 expected. Uses r6-r8.
check:
    lwz r6, 4(r31)
    slwi r7, r6, 4
    add r7, r7, r31
    stw r3, 8(r7)
    li r8, 0
    cmpw r4, r5
    bne 1f
    li r8, 1
1:  stw r8, 12(r7)
    stw r4, 16(r7)
    stw r5, 20(r7)
    addi r6, r6, 1
    stw r6, 4(r31)
    blr

# r3 id, r4 observed, r5 lowest, r6 highest accepted (unsigned). Uses r7-r9.
check_range:
    lwz r7, 4(r31)
    slwi r8, r7, 4
    add r8, r8, r31
    stw r3, 8(r8)
    li r9, 0
    cmplw r4, r5
    blt 1f
    cmplw r4, r6
    bgt 1f
    li r9, 1
1:  stw r9, 12(r8)
    stw r4, 16(r8)
    stw r5, 20(r8)
    addi r7, r7, 1
    stw r7, 4(r31)
    blr

# An exception no program asked for: a failing check naming where.
unexpected:
    li32 r3, ID_EXCP
    mfsrr0 r4
    li r5, 0
    bl check
finish:
    li32 r3, MAGIC
    stw r3, 0(r31)
1:  b 1b
