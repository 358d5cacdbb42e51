# An idle game: the vertical-blank interrupt counts frames while the main
# loop spins; after ten the count is reported and the loop goes on.


main:
    li r0, 0
    stw r0, VBL_COUNT(0)
    li32 r3, 0xF0100014
    li r4, 0x02
    stb r4, 0(r3)
    mfmsr r3
    ori r3, r3, 0x8000
    mtmsr r3
1:  lwz r3, VBL_COUNT(0)
    cmpwi r3, 10
    blt 1b
    li32 r3, ID_IDLE
    li r4, 10
    li r5, 10
    bl check
    li32 r3, MAGIC
    stw r3, 0(r31)
2:  b 2b
