# The vertical-blank interrupt counts frames at VBL_COUNT, for programs
# that pace themselves by the frame; each clears the count and enables the
# interrupt itself.

    .equ VBL_COUNT, 0x7100

irq_handler:
    stw r3, SAVE_AREA(0)
    stw r4, SAVE_AREA+4(0)
    lwz r3, VBL_COUNT(0)
    addi r3, r3, 1
    stw r3, VBL_COUNT(0)
    li32 r3, 0xF0100018
    li r4, 0x02
    stb r4, 0(r3)
    lwz r3, SAVE_AREA(0)
    lwz r4, SAVE_AREA+4(0)
    rfi
