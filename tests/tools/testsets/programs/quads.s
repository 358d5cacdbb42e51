# The picture of the 2B-CRX and 2C-CRX echo sets: a solid and a textured
# quadrilateral over empty tile layers, the same every frame. draw_quads
# sets the display offsets to 0, writes the first tone curve of the
# luminance RAM (byte k = k / 2, one byte per 16-bit word) and stores the
# colours, the texture and the display list from the copy table the builder
# generates (quads.py), whose reference models predict the picture.
#
# Checks the first texture word as the sheet holds it ("tex0").

.equ H_SYNC, 0x1040000
.equ V_SYNC, 0x1060000
.equ LIST_START_REG, 0x803008

draw_quads:
    lda 0xFFAC, r4          # 84 + -84
    stos r4, H_SYNC
    lda 0xFF7E, r4          # 130 + -130
    stos r4, V_SYNC
    mov 0, r4
    lda LUMA, r5
    lda 128, r7
tone:
    shro 1, r4, r6
    stos r6, (r5)
    addo 2, r5, r5
    addo 1, r4, r4
    cmpobne r7, r4, tone

    lda copy_table, g0
    call copy_blocks
    mov 0, r4
    st r4, LIST_START_REG
    lda 0x30786574, g0      # "tex0"
    ld TEXTURE0, g1
    lda TEXEL_WORD0, g2
    call check_eq
    ret
