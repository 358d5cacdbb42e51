# The SHARC from the main CPU's side: the echo program's upload as 16-bit
# words and its boot ("ups0": the upload status reads 0 once words came,
# "ctl0": the control word is back to 0), the status port with nothing to
# read ("stat"), a command-port word ("ecmd", its port offset folded into
# bits 23-30) and a data-port word ("edat") each coming back plus one, and
# twenty words in a row, more than the input FIFO's sixteen, each coming
# back in order ("efif"). Before them, the picture of quads.s.

main:
    call draw_quads
    lda SHARC_ECHO, g4
    lda SHARC_ECHO_HALVES, g5
    call upload_sharc
    lda 0x30737075, g0      # "ups0"
    ld UPLOAD_STATUS, g1
    mov 0, g2
    call check_eq
    lda 0x306C7463, g0      # "ctl0"
    ld COPRO_CTL, g1
    mov 0, g2
    call check_eq
    lda 0x74617473, g0      # "stat": nothing to read
    ld COPRO_STATUS, g1
    mov 1, g2
    call check_eq

    lda 0x12345, r4
    st r4, COPRO_CMD + 0x120
    lda 0x646D6365, g0      # "ecmd"
    ld COPRO_DATA, g1
    lda 0x09012346, g2
    call check_eq
    lda 0xCAFEBABE, r4
    st r4, COPRO_DATA
    lda 0x74616465, g0      # "edat"
    ld COPRO_DATA, g1
    lda 0xCAFEBABF, g2
    call check_eq

    mov 0, r4
push20:
    addo 1, r4, r4
    st r4, COPRO_DATA
    cmpobne 20, r4, push20
    mov 0, r4
    mov 0, r6
pop20:
    addo 1, r4, r4
    ld COPRO_DATA, r5
    subo 1, r5, r5
    cmpobe r4, r5, pop_ok
    addo 1, r6, r6
pop_ok:
    cmpobne 20, r4, pop20
    lda 0x66696665, g0      # "efif"
    mov r6, g1
    mov 0, g2
    call check_eq
    ret
