# An idle board the way a game idles between frames: the TGPx4 is held on
# its empty input FIFO ("tidl": one echo shows it runs), and the main CPU
# polls work RAM for the vertical-blank handler's frame count, which its
# polling fast-forward skips through. Checks that every one of 100 frames
# was seen once ("miss"); the polling goes on for as long as the board runs.

.equ FRAMES, WORK + 0x100
.equ SEEN, WORK + 0x104
.equ MISSED, WORK + 0x108
.equ REPORTED, WORK + 0x10C
.equ LAST, 100

vblank_handler:
    ld FRAMES, r4
    addo 1, r4, r4
    st r4, FRAMES
    lda 0xFFFFFFFE, r6
    st r6, INTREQ
    ret

main:
    lda TGPX4_ECHO, g4
    lda TGPX4_ECHO_WORDS, g5
    call upload_tgpx4
    mov 7, r4
    st r4, COPRO_DATA
    lda 0x6C646974, g0      # "tidl"
    ld COPRO_DATA, g1
    mov 8, g2
    call check_eq
    ld FRAMES, r4
    st r4, SEEN
    mov 1, r4
    st r4, INTENA
wait:
    ld FRAMES, r4
    ld SEEN, r5
    cmpobe r4, r5, wait
    # A frame the loop did not see means a frame without its interrupt.
    subo r5, r4, r6
    subo 1, r6, r6
    ld MISSED, r7
    addo r6, r7, r7
    st r7, MISSED
    st r4, SEEN
    ld REPORTED, r6
    cmpobne 0, r6, wait
    lda LAST, r6
    cmpobl r4, r6, wait
    lda 0x7373696D, g0      # "miss"
    ld MISSED, g1
    mov 0, g2
    call check_eq
    call results_done
    mov 1, r6
    st r6, REPORTED
    b wait
