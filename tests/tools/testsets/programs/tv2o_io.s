# The base Model 2 board's Z80 I/O board seen from the main CPU: its
# firmware copies the controller ports and analog channel 0 into the RAM
# the two processors share, one byte per 16-bit lane at 0x1C00000, with a
# pass count after them.
#
# Checks, ten frames in: the analog byte ("adc0", ADC_EXPECTED: the
# channel's rest position, or 0xFF where the board has no analog inputs),
# the third port ("prt3", which nothing drives), that the firmware still
# runs ("z80r": the pass count moved over two frames), then the board's
# own ("board_checks"). Every frame the vertical-blank handler logs the
# four bytes (ports in bits 0-23, the analog byte in bits 24-31) as one
# word per frame at IO_LOG in backup RAM, after the result block, for
# LOG_FRAMES frames.

.equ IO_RAM, 0x1C00000
.equ IO_LOG, 0x1D00400
.equ LOG_FRAMES, 3840
.equ FRAMES, WORK + 0x100

vblank_handler:
    ld FRAMES, r5
    lda LOG_FRAMES, r6
    cmpobge r5, r6, count
    ldob IO_RAM, r8
    ldob IO_RAM + 2, r9
    ldob IO_RAM + 4, r10
    ldob IO_RAM + 6, r11
    shlo 8, r9, r9
    shlo 16, r10, r10
    shlo 24, r11, r11
    or r8, r9, r8
    or r10, r8, r8
    or r11, r8, r8
    shlo 2, r5, r7
    lda IO_LOG, r6
    addo r6, r7, r6
    st r8, (r6)
count:
    addo 1, r5, r5
    st r5, FRAMES
    lda 0xFFFFFFFE, r6
    st r6, INTREQ
    ret

# Waits until g0 frames have passed.
wait_frames:
    ld FRAMES, r4
    cmpobl r4, g0, wait_frames
    ret

main:
    mov 1, r4
    st r4, INTENA
    lda 10, g0
    call wait_frames
    lda 0x30636461, g0      # "adc0"
    ldob IO_RAM + 6, g1
    lda ADC_EXPECTED, g2
    call check_eq
    lda 0x33747270, g0      # "prt3"
    ldob IO_RAM + 4, g1
    lda 0xFF, g2
    call check_eq
    ldob IO_RAM + 8, r12
    lda 12, g0
    call wait_frames
    ldob IO_RAM + 8, r13
    cmpo r12, r13
    testne g1
    lda 0x7230387A, g0      # "z80r"
    mov 1, g2
    call check_eq
    call board_checks
    ret
