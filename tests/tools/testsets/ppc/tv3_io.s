# The board's registers as a game sees them, run with an NVRAM file whose
# clock stands at 2000-02-29 23:59:59 (a Tuesday):
#  - the thirteen clock registers, read at once;
#  - the input ports and the ADC with nothing held;
#  - an EEPROM word written (EWEN, WRITE) and read back through the control
#    latch;
#  - the CROM bank, interrupt mask and tile-generator registers read back,
#    the second RAM, and an unmapped read (all ones).

main:
    # The clock: registers 0 to 12 against the table below.
    li32 r20, 0xF0140000
    lis r21, clock_table@ha
    addi r21, r21, clock_table@l
    li r22, 0
1:  slwi r3, r22, 2
    lbzx r4, r20, r3
    lbzx r5, r21, r22
    addi r3, r22, 0x41
    slwi r3, r3, 24
    oris r3, r3, 0x0043
    ori r3, r3, 0x5452               # "RTC" and a letter
    bl check
    addi r22, r22, 1
    cmpwi r22, 13
    blt 1b

    li32 r20, 0xF0040000
    li32 r3, ID_PRT0
    lbz r4, 4(r20)                   # control bit 0 clear: the system port
    li r5, 0xFF
    bl check
    li32 r3, ID_PRT1
    lbz r4, 8(r20)
    li r5, 0xFF
    bl check
    li32 r3, ID_PRT2
    lbz r4, 12(r20)
    li r5, 0xFF
    bl check
    li r3, 0
    stb r3, 0x3C(r20)                # ADC channel 0
    li r23, 0
    li r22, 8
2:  lbz r4, 0x3C(r20)
    add r23, r23, r4
    addi r22, r22, -1
    cmpwi r22, 0
    bne 2b
    li32 r3, ID_ADC0
    mr r4, r23
    li r5, 0
    bl check

    # EEPROM: enable writes, write word 5, read it back.
    li r3, 0x130                     # EWEN: 1 00 11xxxx
    li r4, 9
    bl ee_command
    bl ee_deselect
    li32 r3, 0x0145C0DE              # WRITE word 5: 1 01 000101, then the data
    li r4, 25
    bl ee_command
    bl ee_deselect
    li r3, 0x185                     # READ word 5: 1 10 000101
    li r4, 9
    bl ee_command
    bl ee_read16
    bl ee_deselect
    li32 r3, ID_EEPR
    li32 r5, 0xC0DE
    bl check

    li32 r20, 0xF0100000
    li r3, 0xFE
    stb r3, 0x08(r20)
    li32 r3, ID_BANK
    lbz r4, 0x08(r20)
    li r5, 0xFE
    bl check
    li r3, 0x42
    stb r3, 0x14(r20)
    li32 r3, ID_MASK
    lbz r4, 0x14(r20)
    li r5, 0x42
    bl check
    li r3, 0
    stb r3, 0x14(r20)

    li32 r20, 0xF1180000
    li32 r3, 0x12345678
    stw r3, 0x40(r20)
    li32 r3, ID_TGEN
    lwz r4, 0x40(r20)
    li32 r5, 0x12345678
    bl check

    li32 r20, 0xF0180000
    li32 r3, 0x0BADCAFE
    stw r3, 0x100(r20)
    li32 r3, ID_RAM2
    lwz r4, 0x100(r20)
    li32 r5, 0x0BADCAFE
    bl check

    li32 r20, 0x50000000
    li32 r3, ID_UNMP
    lwz r4, 0(r20)
    li32 r5, 0xFFFFFFFF
    bl check

    li32 r3, MAGIC
    stw r3, 0(r31)
    # Then a quiet game loop: a little RAM and device work every round.
    li32 r20, 0xF0040000
    li r22, 0
3:  lbz r4, 8(r20)
    add r22, r22, r4
    stw r22, 0x200(0)
    b 3b

# Shifts the low r4 bits of r3 into the EEPROM, most significant first,
# with chip select high.
ee_command:
    li32 r8, 0xF0040000
1:  addi r4, r4, -1
    srw r6, r3, r4
    andi. r6, r6, 1
    slwi r6, r6, 5
    ori r6, r6, 0x41
    stb r6, 0(r8)
    ori r6, r6, 0x80
    stb r6, 0(r8)
    cmpwi r4, 0
    bne 1b
    blr

# Sixteen data bits out of the EEPROM into r4.
ee_read16:
    li32 r8, 0xF0040000
    li r4, 0
    li r7, 16
1:  li r6, 0x41
    stb r6, 0(r8)
    li r6, 0xC1
    stb r6, 0(r8)
    lbz r6, 4(r8)
    rlwinm r6, r6, 27, 31, 31
    slwi r4, r4, 1
    or r4, r4, r6
    addi r7, r7, -1
    cmpwi r7, 0
    bne 1b
    blr

ee_deselect:
    li32 r8, 0xF0040000
    li r6, 0x01
    stb r6, 0(r8)
    blr

clock_table:
    .byte 9, 5, 9, 5, 3, 2, 9, 2, 2, 0, 0, 0, 2
    .align 2
