# The TGP coprocessor from the main CPU's side: microcode upload through the
# control word and the data port, boot, the echo of command-port and
# data-port words ("ctl0", "stat", "ecmd", "ecm2", "eraw", "efif"), the table
# lookups through a second upload ("msin", "mcos", "mrcp", "mrsq", "matn"),
# then a busy coprocessor for as long as the board runs: eight long commands
# a frame, sent and answered at vertical blank while the main CPU idles in
# between ("busy").

.equ FRAMES, WORK + 0x100
.equ SEEN, WORK + 0x104

# g4 address of the microcode, g5 its length in words.
upload:
    lda 0x80000000, r4
    st r4, COPRO_CTL
up_loop:
    ld (g4), r5
    st r5, COPRO_DATA
    addo 4, g4, g4
    subo 1, g5, g5
    cmpobne 0, g5, up_loop
    mov 0, r4
    st r4, COPRO_CTL
    ret

main:
    lda TGP_ECHO, g4
    lda TGP_ECHO_WORDS, g5
    call upload
    lda 0x306C7463, g0  # "ctl0"
    ld COPRO_CTL, g1
    mov 0, g2
    call check_eq
    lda 0x74617473, g0  # "stat": nothing to read
    ld COPRO_STATUS, g1
    mov 1, g2
    call check_eq

    # The command port keeps the value's low 20 bits and bit 31 and puts
    # bits 4-11 of the port offset above them.
    lda 0x12345, r4
    st r4, COPRO_CMD + 0x120
    lda 0x646D6365, g0  # "ecmd"
    ld COPRO_DATA, g1
    lda 0x09012345, g2
    call check_eq
    lda 0xFFFFFFFF, r4
    st r4, COPRO_CMD + 0x10
    lda 0x326D6365, g0  # "ecm2"
    ld COPRO_DATA, g1
    lda 0x808FFFFF, g2
    call check_eq
    lda 0xCAFEBABE, r4
    st r4, COPRO_DATA
    lda 0x77617265, g0  # "eraw"
    ld COPRO_DATA, g1
    lda 0xCAFEBABE, g2
    call check_eq

    # Twelve words in a row (more than the input FIFO holds), then back.
    mov 0, r4
push12:
    addo 1, r4, r4
    st r4, COPRO_DATA
    cmpobne 12, r4, push12
    mov 0, r4
    mov 0, r6
pop12:
    addo 1, r4, r4
    ld COPRO_DATA, r5
    cmpobe r4, r5, pop_ok
    addo 1, r6, r6
pop_ok:
    cmpobne 12, r4, pop12
    lda 0x66696665, g0  # "efif"
    mov r6, g1
    mov 0, g2
    call check_eq

    lda TGP_MATHS, g4
    lda TGP_MATHS_WORDS, g5
    call upload
    lda 0x4000, r4          # a quarter turn
    st r4, COPRO_DATA
    lda 0x6E69736D, g0      # "msin": sin = 1.0
    ld COPRO_DATA, g1
    lda 0x3F800000, g2
    call check_eq
    lda 0x736F636D, g0      # "mcos": cos = -0.0
    ld COPRO_DATA, g1
    lda 0x80000000, g2
    call check_eq
    lda 0x40000000, r4      # 2.0
    st r4, COPRO_DATA
    lda 0x7063726D, g0      # "mrcp": 2/x = 1.0
    ld COPRO_DATA, g1
    lda 0x3F800000, g2
    call check_eq
    lda 0x40800000, r4      # 4.0
    st r4, COPRO_DATA
    lda 0x7173726D, g0      # "mrsq": 1.5/sqrt(x) = 0.75
    ld COPRO_DATA, g1
    lda 0x3F400000, g2
    call check_eq
    lda 0x3F800000, r4      # (1, 1) with ratio 1: an eighth of a turn
    st r4, COPRO_DATA
    st r4, COPRO_DATA
    st r4, COPRO_DATA
    lda 0x6E74616D, g0      # "matn"
    ld COPRO_DATA, g1
    lda 0x2000, g2
    call check_eq

    lda TGP_BUSY, g4
    lda TGP_BUSY_WORDS, g5
    call upload
    mov 1, r4
    st r4, INTENA
    mov 0, g7               # frames of work done
    mov 0, r10              # wrong sums
    call push_batch
busy:
    ld FRAMES, r4
    ld SEEN, r5
    cmpobe r4, r5, busy
    st r4, SEEN
    # Last frame's eight results, then the next batch.
    mov 0, r11
results8:
    ld COPRO_DATA, r5
    addo r11, g6, r6        # the command it answers
    mulo r6, r6, r7
    lda 100, r6
    mulo r6, r7, r7
    cmpobe r5, r7, sum_ok
    addo 1, r10, r10
sum_ok:
    addo 1, r11, r11
    cmpobne 8, r11, results8
    addo 1, g7, g7
    call push_batch
    cmpobne 10, g7, busy
    # Reported once; the coprocessor stays busy for as long as the board runs.
    lda 0x79737562, g0      # "busy"
    mov r10, g1
    mov 0, g2
    call check_eq
    call results_done
    b busy

# Eight commands c..c+7 with c = 248 - (g7 & 7), the frame count; g6
# keeps c.
push_batch:
    and 7, g7, r4
    lda 248, g6
    subo r4, g6, g6
    mov 0, r5
batch:
    addo r5, g6, r6
    st r6, COPRO_DATA
    addo 1, r5, r5
    cmpobne 8, r5, batch
    ret

vblank_handler:
    ld FRAMES, r4
    addo 1, r4, r4
    st r4, FRAMES
    lda 0xFFFFFFFE, r6
    st r6, INTREQ
    ret
