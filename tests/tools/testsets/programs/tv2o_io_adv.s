# The advanced I/O board's part of tv2o_io.s: no analog inputs, and its
# CTC interrupts counted by the firmware in shared RAM byte 5 ("ctc0").
.equ ADC_EXPECTED, 0xFF

board_checks:
    ldob 0x1C00000 + 10, r4
    cmpo 0, r4
    testne g1
    lda 0x30637463, g0      # "ctc0"
    mov 1, g2
    call check_eq
    ret
