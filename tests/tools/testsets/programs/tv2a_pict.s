# A picture, the same every frame: before the first vertical blank the
# program stores the palette entries and colour-table columns of its
# colours, two tile layers (a checkerboard behind the 3D picture, a banner in
# front of it) and a display list (a window, a texture header and one solid
# quadrilateral), from the copy table the builder generates (pict.py), whose
# reference models predict the picture.
#
# Checks: the copy was over before the first vertical blank ("pre0"), and the
# display list begins with its window command where the list starts ("dlst").
#
# From the first vertical blank on, the handler keeps the bytes of the first
# two input ports (system, then player 1), frame by frame for frames 0 to
# 1023, in backup RAM from offset 0x1000, four bytes a frame.

.equ FRAMES, WORK + 0x100
.equ PORT_LOG, 0x1D01000
.equ IO_SYSTEM, 0x1C00002
.equ IO_PLAYER, 0x1C00004
.equ LIST_START, 0x803008
.equ LIST_RAM, 0x900000

vblank_handler:
    ld FRAMES, r4
    lda 1024, r5
    cmpobge r4, r5, count
    ldob IO_SYSTEM, r6
    ldob IO_PLAYER, r7
    shlo 8, r7, r7
    or r6, r7, r6
    shlo 2, r4, r5
    lda PORT_LOG, r7
    addo r7, r5, r7
    st r6, (r7)
count:
    addo 1, r4, r4
    st r4, FRAMES
    lda 0xFFFFFFFE, r6
    st r6, INTREQ
    ret

main:
    mov 0, r4
    st r4, FRAMES
    mov 1, r4
    st r4, INTENA
    call display_origin

    lda copy_table, g0
    call copy_blocks
    lda 0x30657270, g0      # "pre0": no vertical blank yet
    ld FRAMES, g1
    mov 0, g2
    call check_eq
    lda 0x74736C64, g0      # "dlst": the window command at word 0
    ld LIST_START, r4
    lda LIST_RAM, r5
    addo r4, r5, r5
    ld (r5), g1
    lda 0x01800000, g2
    call check_eq
    ret
