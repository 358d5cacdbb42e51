# The plain I/O board's part of tv2o_io.s: analog channel 0 rests at 0x5A,
# and the board has nothing more to check.
.equ ADC_EXPECTED, 0x5A

board_checks:
    ret
