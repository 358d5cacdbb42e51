; Flat shading end to end: words through the I/O space to the TGP echo
; program and back, then the memories of the picture (palette, colour
; tables, display list) from the generated copy table, and the display list
; switched on; the builder predicts the picture (m1flat.py).
;
; Checks: the eight echoed words all came back in order ("echo") and the
; last one whole ("ech7"); the high half of the FIFO word reads the latch
; of the last word popped ("latc"); a program-space read of the empty
; FIFO gives 0 and pops nothing ("fif0"); the list control reads back
; ("lctl").
main:   movw ##echo_words, r6
        movw #8, r8
echo_out:
        movw [r6+], r1
        outw r1, /TGP_FIFO
        dbr r8, echo_out
        movw ##echo_words, r6
        movw #8, r8
        movw #0, r11
echo_in:
        inw /TGP_FIFO, r1
        movw [r6+], r2
        cmpw r1, r2
        be echo_same
        addw #1, r11
echo_same:
        dbr r8, echo_in
        movw r1, r12
        movw ##0x6F686365, r0           ; "echo"
        movw r11, r1
        movw #0, r2
        bsr check
        movw ##0x37686365, r0           ; "ech7"
        movw r12, r1
        movw ##0xDEADBEEF, r2
        bsr check
        inh /TGP_FIFO + 2, r1
        movzhw r1, r1
        movw ##0x6374616C, r0           ; "latc"
        movw ##0xDEAD, r2
        bsr check
        movh /TGP_FIFO, r1
        movzhw r1, r1
        movw ##0x30666966, r0           ; "fif0"
        movw #0, r2
        bsr check

        movw ##copy_table, r6
        bsr copy_blocks
        movh #0, /LIST_CONTROL
        movh ##0x1F, /LIST_CONTROL + 2
        movh /LIST_CONTROL + 2, r1
        movzhw r1, r1
        movw ##0x6C74636C, r0           ; "lctl"
        movw ##0x1F, r2
        bsr check
        rsr

        .align 4
echo_words:
        .word 0x12345678, 0xCAFEBABE, 0, 0xFFFFFFFF, 0x80000001, 0x00010000, 0x7FFF8000, 0xDEADBEEF
