# The scene program's coprocessor on the 2B-CRX board: the SHARC, booted
# with its program's 16-bit words (board2b.s); the tone curves one byte per
# 16-bit word of the luminance window.

.equ TONE_RAM, LUMA
.equ TONE_STEP, 2

boot_coprocessor:
    lda SHARC_SCENE, g4
    lda SHARC_SCENE_HALVES, g5
    call upload_sharc
    ret
