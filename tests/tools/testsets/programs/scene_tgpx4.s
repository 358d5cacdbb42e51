# The scene program's coprocessor on the 2C-CRX board: the TGPx4, its
# 64-bit program words uploaded as 32-bit halves (board2c.s); the tone
# curves one byte per 16-bit word of the luminance window.

.equ TONE_RAM, LUMA
.equ TONE_STEP, 2

boot_coprocessor:
    lda TGPX4_SCENE, g4
    lda TGPX4_SCENE_WORDS, g5
    call upload_tgpx4
    ret
