# The Model 2C-CRX board's own addresses and the TGPx4 upload, after
# common.s: the texture sheets and the luminance RAM sit at 0x11000000, and
# the TGPx4 takes each 64-bit program word as two 32-bit writes to the
# coprocessor's data port, low half first.

.equ UPLOAD_STATUS, 0x980014
.equ TEXTURE0, 0x11000000
.equ TEXTURE1, 0x11200000
.equ LUMA, 0x11400000

# g4 address of the program's 32-bit halves, g5 their count: the upload with
# the control word's sign bit set, then the boot.
upload_tgpx4:
    lda 0x80000000, r4
    st r4, COPRO_CTL
tgpx4_halves:
    ld (g4), r5
    st r5, COPRO_DATA
    addo 4, g4, g4
    subo 1, g5, g5
    cmpobne 0, g5, tgpx4_halves
    mov 0, r4
    st r4, COPRO_CTL
    ret
