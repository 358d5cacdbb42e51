# The sound port from the PowerPC: the status byte at offset 4, then a
# three-byte MIDI message to the sound board, whose program answers with a
# 100 Hz tone (checked in the WAV of the run).

main:
    li32 r20, 0xF0080000
    li32 r3, ID_SST4
    lbz r4, 4(r20)
    li r5, 0x83
    bl check
    li32 r3, ID_SST0
    lbz r4, 0(r20)
    li r5, 0
    bl check
    li r3, 0x90
    stb r3, 0(r20)
    li r3, 0x40
    stb r3, 0(r20)
    li r3, 0x7F
    stb r3, 0(r20)
    b finish
