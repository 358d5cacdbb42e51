# The Model 2B-CRX board's own addresses and the SHARC upload, after
# common.s: the serial port sits at 0x9C0000, the texture sheets and the
# luminance RAM at 0x11000000, and the SHARC takes its program as 16-bit
# words through the coprocessor's data port.

.equ SERIAL_DATA, 0x9C0000
.equ SERIAL_CTL, 0x9C0004
.equ SHARC_IOP, 0x8C0000
.equ UPLOAD_STATUS, 0x980014
.equ TEXTURE0, 0x11000000
.equ TEXTURE1, 0x11200000
.equ LUMA, 0x11400000

# g4 address of the program's 16-bit words, g5 their count: the upload with
# the control word's bit 31 set, then the boot.
upload_sharc:
    lda 0x80000000, r4
    st r4, COPRO_CTL
sharc_words:
    ldos (g4), r5
    st r5, COPRO_DATA
    addo 2, g4, g4
    subo 1, g5, g5
    cmpobne 0, g5, sharc_words
    mov 0, r4
    st r4, COPRO_CTL
    ret
