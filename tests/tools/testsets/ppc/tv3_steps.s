# The board as one step sees it, the same program for all four steps; the
# builder gives STEP and the EXPECT_ values of that step:
#  - the processor version, the PCI bridge, the Real3D's, the SCSI
#    controller's and the board's PCI identifiers;
#  - the JTAG chain: its bits, the first device's code and its length;
#  - the time base between two vertical-blank interrupts (one frame, within
#    a tick), no display-start interrupt in the first frame;
#  - a vertical blank never acknowledged: display start still follows one
#    frame after the last (the wait gives up);
#  - the sound interrupt repeated 129 times in one blanking interval;
#  - the Real3D DMA interrupt (0x100) taken with every mask bit clear, and
#    the DMA's byte-reversed copy.

    .equ VBL_COUNT, 0x7100
    .equ DS_BEFORE, 0x7104
    .equ DMA_SEEN, 0x7108
    .equ TB_TABLE, 0x7110

    .if STEP < 0x20
    .equ PCI_ADDR, 0xF0800CF8
    .equ PCI_DATA, 0xF0C00CFC
    .else
    .equ PCI_ADDR, 0xFEC00CF8
    .equ PCI_DATA, 0xFEE00CFC
    .endif

main:
    li r0, 0
    stw r0, VBL_COUNT(0)
    stw r0, DS_BEFORE(0)
    stw r0, DMA_SEEN(0)

    li32 r3, ID_PVR_
    mfpvr r4
    li32 r5, EXPECT_PVR
    bl check

    li32 r20, 0x00000000
    li32 r21, ID_BRDG
    li32 r22, EXPECT_BRIDGE
    bl pci_check
    li32 r20, 0x00680000
    li32 r21, ID_R3ID
    li32 r22, EXPECT_REAL3D
    bl pci_check
    li32 r20, 0x00700000
    li32 r21, ID_SCSI
    li32 r22, 0x00100100
    bl pci_check
    li32 r20, 0x00800000
    li32 r21, ID_BORD
    li32 r22, 0x182711DB
    bl pci_check

    bl jtag_checks

    # Vertical blank and display start by interrupt.
    li32 r20, IRQ_ENABLE
    li r3, 0x0F
    stb r3, 0(r20)
    mfmsr r3
    ori r3, r3, 0x8000
    mtmsr r3
1:  lwz r3, VBL_COUNT(0)
    cmpwi r3, 3
    blt 1b
    mfmsr r3
    rlwinm r3, r3, 0, 17, 15         # EE off
    mtmsr r3
    li32 r3, ID_NO0D
    lwz r4, DS_BEFORE(0)
    li r5, 0
    bl check
    lwz r4, TB_TABLE+8(0)
    lwz r5, TB_TABLE+4(0)
    subf r4, r5, r4
    li32 r3, ID_MFTB
    li32 r5, EXPECT_TICKS-1
    li32 r6, EXPECT_TICKS+1
    bl check_range

    # A vertical blank left pending: polled display starts one frame apart.
    li32 r20, IRQ_ENABLE
    li r3, 0x02
    stb r3, 0(r20)
    bl wait_display_start
    mftb r23
    bl wait_display_start
    mftb r24
    subf r4, r23, r24
    li32 r3, ID_VBLW
    li32 r5, EXPECT_TICKS-2
    li32 r6, EXPECT_TICKS+2
    bl check_range

    # The sound interrupt, repeated through the blanking interval.
    li32 r20, IRQ_ENABLE
    li r3, 0x40
    stb r3, 0(r20)
    li r3, 0xFF
    stb r3, 4(r20)                   # acknowledge everything
    li32 r21, 0xF0080004
    li r3, 0x20
    stb r3, 0(r21)
    bl wait_display_start
    li r3, 0x40                      # the last repeat of that interval
    stb r3, 4(r20)
    li r25, 0
2:  lbz r3, 4(r20)
    andi. r4, r3, 0x40
    beq 3f
    addi r25, r25, 1
    li r4, 0x40
    stb r4, 4(r20)
3:  andi. r4, r3, 0x01
    beq 2b
    li r3, 0x0D
    stb r3, 4(r20)
    li r3, 0
    stb r3, 0(r21)
    li32 r3, ID_SNDR
    mr r4, r25
    li r5, 129
    bl check

    # Real3D DMA with every mask bit clear: four words byte-reversed from
    # 0x1000 to 0x2000.
    li r3, 0
    stb r3, 0(r20)
    li32 r3, 0x11223344
    stw r3, 0x1000(0)
    li32 r3, 0x55667788
    stw r3, 0x1004(0)
    stw r3, 0x1008(0)
    stw r3, 0x100C(0)
    mfmsr r3
    ori r3, r3, 0x8000
    mtmsr r3
    li32 r21, 0xC2000000
    li r3, 0x81
    stb r3, 0x0E(r21)
    li r3, 0x1000
    stwbrx r3, 0, r21
    li r3, 0x2000
    addi r4, r21, 4
    stwbrx r3, 0, r4
    li r3, 4
    addi r4, r21, 8
    stwbrx r3, 0, r4
    nop
    nop
    li32 r3, ID_IRQ1
    lwz r4, DMA_SEEN(0)
    li r5, 1
    bl check
    li32 r3, ID_DMA0
    lwz r4, 0x2000(0)
    li32 r5, 0x44332211
    bl check
    b finish

# r20 configuration address, r21 id, r22 expected.
pci_check:
    mflr r29
    li32 r8, PCI_ADDR
    stw r20, 0(r8)
    li32 r8, PCI_DATA
    lwz r4, 0(r8)
    mr r3, r21
    mr r5, r22
    bl check
    mtlr r29
    blr

# Waits (polling) for a display start and acknowledges it.
wait_display_start:
    li32 r8, IRQ_PENDING
1:  lbz r9, 0(r8)
    andi. r9, r9, 0x01
    beq 1b
    li r9, 0x0D
    stb r9, 0(r8)
    blr

# One TCK cycle with r3 = TMS, r4 = TDI; r5 = TDO after the falling edge.
jtag_bit:
    li32 r8, 0xF010000C
    slwi r6, r3, 2
    slwi r7, r4, 5
    or r6, r6, r7
    ori r6, r6, 0x80                 # TRST high
    stb r6, 0(r8)
    ori r7, r6, 0x40
    stb r7, 0(r8)
    stb r6, 0(r8)
    lbz r5, 4(r8)
    rlwinm r5, r5, 27, 31, 31
    blr

jtag_checks:
    mflr r29
    li r26, 5
1:  li r3, 1                         # Test-Logic-Reset
    li r4, 0
    bl jtag_bit
    addi r26, r26, -1
    cmpwi r26, 0
    bne 1b
    li r3, 0                         # Run-Test/Idle
    bl jtag_bit
    li r3, 1                         # Select-DR-Scan
    bl jtag_bit
    li r3, 0                         # Capture-DR
    bl jtag_bit
    li r3, 0                         # Shift-DR: the first bit
    bl jtag_bit
    # The chain's bits, zeros shifted in behind them: r22 counts the ones,
    # r23 keeps the last 32 (the first device's code, least significant
    # bit first).
    li r22, 0
    li r23, 0
    li32 r26, EXPECT_CHAIN_BITS
2:  add r22, r22, r5
    srwi r23, r23, 1
    slwi r7, r5, 31
    or r23, r23, r7
    addi r26, r26, -1
    cmpwi r26, 0
    beq 3f
    li r3, 0
    li r4, 0
    bl jtag_bit
    b 2b
3:  li r26, 8                        # a few more zeros
4:  li r3, 0
    li r4, 0
    bl jtag_bit
    addi r26, r26, -1
    cmpwi r26, 0
    bne 4b
    # Ones in: the first comes out after the chain's length.
    li r24, 0
5:  li r3, 0
    li r4, 1
    bl jtag_bit
    addi r24, r24, 1
    cmpwi r24, 400
    bge 6f
    cmpwi r5, 0
    beq 5b
6:  li32 r3, ID_JTG1
    mr r4, r22
    li32 r5, EXPECT_CHAIN_ONES
    bl check
    li32 r3, ID_JTG0
    mr r4, r23
    li32 r5, EXPECT_JTAG_DEVICE0
    bl check
    li32 r3, ID_JTGL
    mr r4, r24
    li32 r5, EXPECT_CHAIN_BITS
    bl check
    li r3, 1                         # back to Test-Logic-Reset
    li r4, 0
    bl jtag_bit
    bl jtag_bit
    bl jtag_bit
    bl jtag_bit
    bl jtag_bit
    mtlr r29
    blr

irq_handler:
    stw r3, SAVE_AREA(0)
    stw r4, SAVE_AREA+4(0)
    stw r5, SAVE_AREA+8(0)
    stw r6, SAVE_AREA+12(0)
    mfcr r3
    stw r3, SAVE_AREA+16(0)
    mftb r5
    li32 r4, 0xF0100000
    lbz r3, 0x18(r4)
    andi. r6, r3, 0x01
    beq 1f
    lwz r6, VBL_COUNT(0)
    cmpwi r6, 0
    bne 2f
    lwz r6, DS_BEFORE(0)
    addi r6, r6, 1
    stw r6, DS_BEFORE(0)
2:  li r6, 0x0D
    stb r6, 0x18(r4)
1:  andi. r6, r3, 0x02
    beq 1f
    lwz r6, VBL_COUNT(0)
    cmpwi r6, 8
    bge 2f
    slwi r6, r6, 2
    addi r6, r6, TB_TABLE
    stw r5, 0(r6)
2:  lwz r6, VBL_COUNT(0)
    addi r6, r6, 1
    stw r6, VBL_COUNT(0)
    li r6, 0x02
    stb r6, 0x18(r4)
1:  li32 r4, 0xC2000000
    lbz r3, 0x0C(r4)
    andi. r6, r3, 0x01
    beq 1f
    lwz r6, DMA_SEEN(0)
    addi r6, r6, 1
    stw r6, DMA_SEEN(0)
    li r6, 1
    stb r6, 0x0D(r4)
1:  lwz r3, SAVE_AREA+16(0)
    mtcr r3
    lwz r3, SAVE_AREA(0)
    lwz r4, SAVE_AREA+4(0)
    lwz r5, SAVE_AREA+8(0)
    lwz r6, SAVE_AREA+12(0)
    rfi
