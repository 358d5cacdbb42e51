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
.equ LIST_START, 0x803008
.equ H_SYNC, 0x1040000
.equ V_SYNC, 0x1060000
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
    # Display offsets 0 (84 + -84, 130 + -130) and the list from word 0.
    lda 0xFFAC, r4
    stos r4, H_SYNC
    lda 0xFF7E, r4
    stos r4, V_SYNC
    mov 0, r4
    st r4, LIST_START

    lda copy_table, g0
    call copy_blocks
    mov 1, r4
    st r4, INTENA
    ret
