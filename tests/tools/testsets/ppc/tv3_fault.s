# A program that faults the processor: it asks for little-endian mode, which
# the board's PowerPC does not have, after one passing check.

main:
    li32 r3, ID_FLT0
    li r4, 1
    li r5, 1
    bl check
    mfmsr r3
    ori r3, r3, 1
    mtmsr r3
    b finish
