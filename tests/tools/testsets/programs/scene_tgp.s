# The scene program's coprocessor on the 2A-CRX and base Model 2 boards:
# the TGP, its microcode uploaded as words through the data port; the tone
# curves one byte per 32-bit word of the luminance window.

.equ TONE_RAM, 0x12800000
.equ TONE_STEP, 4

boot_coprocessor:
    lda 0x80000000, r4
    st r4, COPRO_CTL
    lda TGP_SCENE, r6
    lda TGP_SCENE_WORDS, r7
upload_word:
    ld (r6), r5
    st r5, COPRO_DATA
    addo 4, r6, r6
    subo 1, r7, r7
    cmpobne 0, r7, upload_word
    mov 0, r4
    st r4, COPRO_CTL
    ret
