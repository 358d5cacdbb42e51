# A board to play in the window: the picture of tv2a_pict (copied from the
# same generated table before the first vertical blank), with the banner
# layer scrolled one pixel to the left each frame by the vblank handler, so
# the banner's position is the frame counter (modulo 512) and every frame's
# picture differs from the one before. The sound board's program plays a
# steady tone on its own.
#
# The frame counter is kept in work RAM; save states and rewind carry it
# with the rest of the machine.

.equ FRAMES, WORK + 0x100
.equ BANNER_SCROLL, 0x100A000     # tile RAM word 0x5000: layer 0's horizontal scroll

vblank_handler:
    ld FRAMES, r4
    addo 1, r4, r4
    st r4, FRAMES
    stos r4, BANNER_SCROLL
    lda 0xFFFFFFFE, r6
    st r6, INTREQ
    ret

main:
    mov 0, r4
    st r4, FRAMES
    call display_origin

    lda copy_table, g0
    call copy_blocks
    mov 1, r4
    st r4, INTENA
    ret
