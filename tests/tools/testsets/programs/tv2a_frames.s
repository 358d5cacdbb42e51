# The geometrizer at vertical blank, seen through the rasterizer's polygon
# count (0x10400000). Each vblank handler reads the count of the pass that
# just ran, then writes the display list for the next frame: a window and
# (frame mod 3) + 1 triangles in front of the viewer.
#
# With frame-control bit 0 set the geometrizer runs on even frames only, so
# an odd frame reads the count of the even frame before it ("odd0" over
# frames 2-11, "odd3" and "odd4" for two of them); with the bit clear again
# an odd frame is drawn ("odd9").

.equ FRAMES, WORK + 0x100
.equ COUNTS, WORK + 0x200
.equ LIST, 0x900000
.equ POLYGON_COUNT, 0x10400000
.equ LIST_START, 0x803008

vblank_handler:
    ld FRAMES, r4
    ld POLYGON_COUNT, r5
    shlo 2, r4, r6
    lda COUNTS, r7
    addo r6, r7, r7
    st r5, (r7)
    addo 1, r4, r4
    st r4, FRAMES
    # The list for frame r4: (r4 mod 3) + 1 triangles.
    mov 3, r6
    remo r6, r4, r8
    addo 1, r8, g4
    call write_list
    lda 0xFFFFFFFE, r6
    st r6, INTREQ
    ret

# g4 triangles; the list starts at display-list word 0.
write_list:
    lda LIST, r8
    lda 0x01800000, r4      # window: x 0-495, y 0-383, every centre (248, 192)
    st r4, (r8)
    mov 0, r4
    st r4, 4(r8)
    lda 0x01EF017F, r4
    st r4, 8(r8)
    lda 0x00F800C0, r4
    st r4, 12(r8)
    st r4, 16(r8)
    st r4, 20(r8)
    st r4, 24(r8)
    lda 0x01000000, r4      # direct polygons
    st r4, 28(r8)
    mov 0, r4
    st r4, 32(r8)           # texture pointers
    st r4, 36(r8)
    lda 0xBF800000, r5      # first corner (-1, -1, 10)
    lda 0x41200000, r6
    st r5, 40(r8)
    st r5, 44(r8)
    st r6, 48(r8)
    lda 0x3F800000, r7      # second corner (1, -1, 10)
    st r7, 52(r8)
    st r5, 56(r8)
    st r6, 60(r8)
    lda 64, r9
    addo r9, r8, r8
    mov g4, r10
triangle:
    lda 0x00020502, r4      # triangle, link type 1, nearest-corner sort, double-sided
    st r4, (r8)
    mov 0, r4
    st r4, 4(r8)            # light
    st r4, 8(r8)            # LOD
    st r4, 12(r8)           # third corner (0, 1, 10)
    st r7, 16(r8)
    st r6, 20(r8)
    lda 24, r9
    addo r9, r8, r8
    subo 1, r10, r10
    cmpobne 0, r10, triangle
    mov 0, r4
    st r4, (r8)             # no more polygons
    lda 0x07800000, r4      # end of list
    st r4, 4(r8)
    mov 0, r4
    st r4, LIST_START
    ret

main:
    mov 1, r4
    st r4, FRAME_CTL
    st r4, INTENA
wait_skip:
    ld FRAMES, r4
    cmpobg 12, r4, wait_skip     # counts of frames 0-11 are in
    mov 0, r4
    st r4, FRAME_CTL
wait_draw:
    ld FRAMES, r4
    cmpobg 14, r4, wait_draw     # and of frames 12 and 13

    # Frames 2-11: the count of frame g is (g mod 3) + 1 for even g and
    # that of frame g - 1 for odd g.
    mov 2, r10
    mov 0, r11
frame:
    and 1, r10, r4
    mov r10, r5
    cmpobe 0, r4, even
    subo 1, r10, r5
even:
    mov 3, r6
    remo r6, r5, r7
    addo 1, r7, r7
    shlo 2, r10, r4
    lda COUNTS, r6
    addo r4, r6, r6
    ld (r6), r8
    cmpobe r7, r8, frame_ok
    addo 1, r11, r11
frame_ok:
    addo 1, r10, r10
    cmpobne 12, r10, frame
    lda 0x3064646F, g0      # "odd0"
    mov r11, g1
    mov 0, g2
    call check_eq
    lda 0x3364646F, g0      # "odd3": frame 3 shows frame 2's three triangles
    ld COUNTS + 12, g1
    mov 3, g2
    call check_eq
    lda 0x3464646F, g0      # "odd4": frame 4 its own two
    ld COUNTS + 16, g1
    mov 2, g2
    call check_eq
    lda 0x3964646F, g0      # "odd9": frame 13, drawn with the bit clear
    ld COUNTS + 52, g1
    mov 2, g2
    call check_eq
    ret
