# Vertical-blank polling: the vblank handler counts frames and stamps its
# entry with a free-running timer; the main loop waits for each new frame
# in a tight loop on work RAM and checksums a little memory per frame.
#
# Checks: every frame was seen once ("miss"), and 100 frames after the
# third the handler entered 100 x 434,600 master cycles later, give or take
# the last instruction of a line ("fr00"). The main loop never returns: the
# set idles in its polling loop for as long as the board runs.

.equ FRAMES, WORK + 0x100
.equ SEEN, WORK + 0x104
.equ MISSED, WORK + 0x108
.equ SUM, WORK + 0x10C
.equ REPORTED, WORK + 0x110
.equ STAMPS, WORK + 0x1000
.equ STAMP_FIRST, STAMPS + 8      # frame 2
.equ STAMP_LAST, STAMPS + 408     # frame 102
.equ LAST, 103                    # vblanks counted once frame 102's is in

vblank_handler:
    ld TIMER3, r4
    ld FRAMES, r5
    lda 0x400, r6
    cmpobge r5, r6, count
    shlo 2, r5, r7
    lda STAMPS, r6
    addo r6, r7, r6
    st r4, (r6)
count:
    addo 1, r5, r5
    st r5, FRAMES
    lda 0xFFFFFFFE, r6
    st r6, INTREQ
    ret

main:
    lda 0xFFFFFFFF, r4
    st r4, TIMER3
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
    # A little work per frame: a sum over 64 words of the stamps.
    lda STAMPS, r8
    mov 0, r9
    lda 64, r10
sum:
    ld (r8), r11
    addo r11, r9, r9
    addo 4, r8, r8
    subo 1, r10, r10
    cmpobne 0, r10, sum
    st r9, SUM
    ld REPORTED, r6
    cmpobne 0, r6, wait
    lda LAST, r6
    cmpobl r4, r6, wait

    lda 0x7373696D, g0      # "miss"
    ld MISSED, g1
    mov 0, g2
    call check_eq
    # The timer counts down: elapsed = stamp(2) - stamp(102).
    ld STAMP_FIRST, r4
    ld STAMP_LAST, r5
    subo r5, r4, r4
    lda 43460000, r6        # 100 x 434,600
    subi r6, r4, r4
    cmpible 0, r4, positive
    subo r4, 0, r4
positive:
    lda 0x30307266, g0      # "fr00"
    mov r4, g1
    mov 8, g2
    call check_le
    # Reported once; the polling goes on for as long as the board runs.
    call results_done
    mov 1, r6
    st r6, REPORTED
    b wait
