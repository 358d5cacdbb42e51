; The Model 1 scene set's main program (scenes_m1.py): the scene of the
; Model 2 scene sets through the Model 1 board's own path. Before its first
; frame it copies the palette, colour tables, characters, name tables and
; the display list's head (view port, focal lengths, light, materials,
; attributes) from the builder's table, switches the list on and takes the
; vertical-blank interrupt, which only counts frames. For each vertical
; blank the main loop does the frame's work for the next frame t + 1
; (t counting modulo SCENE_FRAMES):
;
; - it sends the TGP the object count and the camera's matrix, then each
;   object's matrix, and writes each product the TGP answers into the list
;   as a matrix command, followed by the object command (colour, model in
;   the polygon ROM), then the list's end;
; - it writes both tile layers' row scroll for that frame, per row y
;   t x speed[y] + wave[(y + t) & 255].
;
; The display-list processor and the video take both at the next vertical
; blank, so frame k shows scene time k.
;
; The interrupt is on before the copy, which runs past the first vertical
; blank; the loop takes that one as its first frame. Check, after 64
; frames: no frame's work ran past the next vertical blank ("late").

FRAMES = WORK + 0x100
SCENE_T = WORK + 0x104
LATE = WORK + 0x108
TILE_RAM = 0x700000
ROW_SCROLL0 = TILE_RAM + 0x8000       ; tile RAM word 0x4000: layer 0's table
ROW_SCROLL2 = TILE_RAM + 0x8800       ; word 0x4400: layer 2's

; The vertical-blank interrupt (level 1, vector 65 of the table at 0).
        .org 0x104
        .word vblank

main:   movw #0, /FRAMES
        movw #0, /SCENE_T
        movw #0, /LATE
        movh ##0xFD, /IRQ_MASK           ; the vertical blank only
        updpsww ##0x40000, ##0x40000     ; interrupts on
        movw ##SCENE_COPY, r6
        bsr copy_blocks
        movh #0, /LIST_CONTROL           ; list bank 0
        movh ##0x1F, /LIST_CONTROL + 2   ; the list on
        movw #0, r10                     ; vertical blanks handled
        movw #0, r11                     ; checks not yet made
next:   movw /FRAMES, r1
        cmpw r1, r10
        be next
        movw r10, r2
        addw #1, r2
        cmpw r1, r2
        be on_time
        addw #1, /LATE
on_time:
        movw r1, r10
        bsr frame_work
        cmpw #0, r11
        bne next
        cmpw ##64, r10
        bne next
        movw #1, r11
        movw ##0x6574616C, r0            ; "late"
        movw /LATE, r1
        movw #0, r2
        bsr check
        br next

vblank: addw #1, /FRAMES
        movh ##0x20, /IRQ_ACK            ; this level's request cleared
        retis #0

frame_work:
        movw /SCENE_T, r2
        addw #1, r2
        cmpw ##SCENE_FRAMES, r2
        bne frame_t
        movw #0, r2
frame_t:
        movw r2, /SCENE_T
        movw r2, r3
        mulw ##BLOCK_BYTES, r3
        addw ##SCENE_STREAM, r3
        movw ##OBJECT_COUNT, r1
        outw r1, /TGP_FIFO
        movw #12, r8
camera: movw [r3+], r1
        outw r1, /TGP_FIFO
        dbr r8, camera
        movw ##LIST_BODY_RAM, r7
        movw ##OBJECT_COUNT, r9
object: movw #12, r8
own:    movw [r3+], r1
        outw r1, /TGP_FIFO
        dbr r8, own
        movh ##11, [r7+]                 ; matrix command
        movh #0, [r7+]
        movw #12, r8
product:
        inw /TGP_FIFO, r1
        movh r1, [r7+]
        shlw ##-16, r1
        movh r1, [r7+]
        dbr r8, product
        movh #1, [r7+]                   ; object command
        movh #0, [r7+]
        movw [r3+], r1                   ; its colour's attribute address
        movh r1, [r7+]
        shlw ##-16, r1
        movh r1, [r7+]
        movw [r3+], r1                   ; its model
        movh r1, [r7+]
        shlw ##-16, r1
        movh r1, [r7+]
        movh #0, [r7+]                   ; no limit
        movh #0, [r7+]
        dbr r9, object
        movh ##0xFFFF, [r7+]             ; the end of the list
        movh #0, [r7+]
        movw ##SCENE_SCROLL, r4
        movw ##ROW_SCROLL2, r5
        bsr row_scroll
        movw ##SCENE_SCROLL + 1280, r4
        movw ##ROW_SCROLL0, r5
        bsr row_scroll
        rsr

; r4 the layer's 384 speeds and 256 waves (16-bit), r5 its row-scroll
; table in tile RAM, r2 the frame t.
row_scroll:
        movw #0, r16
        movw r4, r15
        addw ##768, r15
row:    movw r16, r12
        shlw #1, r12
        movw r12, r13
        addw r4, r13
        movzhw [r13], r13
        mulw r2, r13
        movw r16, r14
        addw r2, r14
        andw ##255, r14
        shlw #1, r14
        addw r15, r14
        movzhw [r14], r14
        addw r14, r13
        andw ##0x1FF, r13
        addw r5, r12
        movh r13, [r12]
        addw #1, r16
        cmpw ##384, r16
        bne row
        rsr
