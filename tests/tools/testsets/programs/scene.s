# The scene sets' main program, on every Model 2 board: before the first
# vertical blank it boots the coprocessor's geometry program (the board's
# own file gives boot_coprocessor, TONE_RAM and TONE_STEP), writes the tone
# curves and copies the scene's memories from the builder's table (palette,
# colour tables, characters, name tables, the texture sheets with
# their mip levels and the display list's head: a window and the z-sort
# reference); from then on the vertical-blank handler does a frame's work:
#
# - it takes the coprocessor's answer for the frame it sent last (the
#   length of the display list it wrote), or counts the frame as late;
# - it sends the coprocessor the next frame's block of the scene stream
#   (frame t + 1, counting t modulo SCENE_FRAMES), which the geometrizer
#   draws at the next vertical blank;
# - it writes both tile layers' row scroll for that frame, per row y
#   t x speed[y] + wave[(y + t) & 255], which the video takes at the same
#   vertical blank; so frame k shows scene time k.
#
# Checks, after 64 frames: no vertical blank came before the copy was
# over ("pre0"), no frame was late ("late"), and the list of frame 63 was
# as long as the builder predicts ("list"). Frame by frame the handler keeps
# the answers in backup RAM from DONE_LOG, for frames 0 to 1023.

.equ FRAMES, WORK + 0x100
.equ LATE, WORK + 0x104
.equ SCENE_T, WORK + 0x108
.equ BEFORE, WORK + 0x10C
.equ DONE_LOG, 0x1D01000
.equ ROW_SCROLL0, 0x1008000   # tile RAM word 0x4000: layer 0's table
.equ ROW_SCROLL2, 0x1008800   # word 0x4400: layer 2's
.equ SCENE_FRAMES, 600

vblank_handler:
    ld FRAMES, r4
    cmpobe 0, r4, next_frame
    ld COPRO_STATUS, r5
    cmpobe 0, r5, answered
    ld LATE, r6
    addo 1, r6, r6
    st r6, LATE
    b next_frame
answered:
    ld COPRO_DATA, r6
    lda 1024, r7
    cmpobge r4, r7, next_frame
    shlo 2, r4, r7
    lda DONE_LOG, r8
    addo r8, r7, r8
    st r6, (r8)
next_frame:
    # Frame t + 1: its stream first, so that the coprocessor starts at once,
    # then its row scroll. The video takes both at the next vertical blank.
    ld SCENE_T, g6
    addo 1, g6, g6
    lda SCENE_FRAMES, r5
    cmpobne r5, g6, send
    mov 0, g6
send:
    st g6, SCENE_T
    lda STREAM_BYTES, r5
    mulo r5, g6, r6
    lda SCENE_STREAM, r7
    addo r7, r6, r7
    lda STREAM_WORDS, r8
push:
    ld (r7), r5
    st r5, COPRO_DATA
    addo 4, r7, r7
    subo 1, r8, r8
    cmpobne 0, r8, push
    lda SCENE_SCROLL, g4
    lda ROW_SCROLL2, g5
    call row_scroll
    lda SCENE_SCROLL + 1280, g4
    lda ROW_SCROLL0, g5
    call row_scroll
    addo 1, r4, r4
    st r4, FRAMES
    lda 0xFFFFFFFE, r6
    st r6, INTREQ
    ret

# g4 the layer's 384 speeds and 256 waves (16-bit), g5 its row-scroll
# table in tile RAM, g6 the frame t.
row_scroll:
    mov 0, r4
    lda 768, r12
    addo g4, r12, r12
    lda 255, r13
    lda 0x1FF, r14
    lda 384, r15
row:
    shlo 1, r4, r5
    addo g4, r5, r6
    ldos (r6), r6
    mulo g6, r6, r6
    addo g6, r4, r7
    and r13, r7, r7
    shlo 1, r7, r7
    addo r12, r7, r7
    ldos (r7), r7
    addo r7, r6, r6
    and r14, r6, r6
    addo g5, r5, r5
    stos r6, (r5)
    addo 1, r4, r4
    cmpobne r15, r4, row
    ret

# The tone curves from SCENE_TONES (bytes) into the luminance RAM, one
# byte per TONE_STEP bytes of the board's window at TONE_RAM.
write_tones:
    lda SCENE_TONES, r4
    lda TONE_RAM, r5
    lda SCENE_TONE_BYTES, r6
tone:
    ldob (r4), r7
    stos r7, (r5)
    addo 1, r4, r4
    lda TONE_STEP, r8
    addo r8, r5, r5
    subo 1, r6, r6
    cmpobne 0, r6, tone
    ret

main:
    mov 0, r4
    st r4, FRAMES
    st r4, LATE
    st r4, SCENE_T
    call display_origin
    call boot_coprocessor
    mov 1, r4
    st r4, INTENA
    call write_tones
    lda SCENE_COPY, g0
    call copy_blocks
    ld FRAMES, r4
    st r4, BEFORE
wait:
    ld FRAMES, r4
    lda 64, r5
    cmpobl r4, r5, wait
    lda 0x30657270, g0      # "pre0": the copy was over before the first vertical blank
    ld BEFORE, g1
    mov 0, g2
    call check_eq
    lda 0x6574616C, g0      # "late"
    ld LATE, g1
    mov 0, g2
    call check_eq
    lda 0x7473696C, g0      # "list": frame 63's list length
    lda DONE_LOG_63, r4
    ld (r4), g1
    lda LIST_WORDS_63, g2
    call check_eq
    ret
