# A busy TGPx4 for as long as the board runs: eight transform commands a
# frame, sent at the start and after each vertical blank, answered by the
# next one while the main CPU polls for the frame in between. Each command
# c runs c passes of a 3 x 3 transform; its answer is the transformed
# vertex's x, which c mod 4 decides. Checks ten frames of answers ("busy").

.equ FRAMES, WORK + 0x100
.equ SEEN, WORK + 0x104

vblank_handler:
    ld FRAMES, r4
    addo 1, r4, r4
    st r4, FRAMES
    lda 0xFFFFFFFE, r6
    st r6, INTREQ
    ret

main:
    lda TGPX4_BUSY, g4
    lda TGPX4_BUSY_WORDS, g5
    call upload_tgpx4
    mov 1, r4
    st r4, INTENA
    mov 0, g7               # frames of work done
    mov 0, r10              # wrong answers
    call push_batch
busy:
    ld FRAMES, r4
    ld SEEN, r5
    cmpobe r4, r5, busy
    st r4, SEEN
    # Last frame's eight answers, then the next batch.
    mov 0, r11
answers8:
    ld COPRO_DATA, r5
    addo r11, g6, r6        # the command it answers
    and 3, r6, r6
    shlo 2, r6, r6
    lda turns, r7
    addo r6, r7, r7
    ld (r7), r7
    cmpobe r5, r7, answer_ok
    addo 1, r10, r10
answer_ok:
    addo 1, r11, r11
    cmpobne 8, r11, answers8
    addo 1, g7, g7
    call push_batch
    cmpobne 10, g7, busy
    # Reported once; the TGPx4 stays busy for as long as the board runs.
    lda 0x79737562, g0      # "busy"
    mov r10, g1
    mov 0, g2
    call check_eq
    call results_done
    b busy

# Eight commands c..c+7 with c = 2800 + (g7 & 7), the frame count; g6
# keeps c.
push_batch:
    and 7, g7, r4
    lda 2800, g6
    addo r4, g6, g6
    mov 0, r5
batch:
    addo r5, g6, r6
    st r6, COPRO_DATA
    addo 1, r5, r5
    cmpobne 8, r5, batch
    ret

# The vertex's x after c quarter turns, by c mod 4: 1.0, -2.0, -1.0, 2.0.
turns:
    .word 0x3F800000, 0xC0000000, 0xBF800000, 0x40000000
