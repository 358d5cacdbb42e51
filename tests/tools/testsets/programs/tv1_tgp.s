; A busy TGP: the program sends command 200 (200 passes of 100 additions,
; about 21,000 TGP cycles), waits on the I/O-space FIFO read for the answer
; 100 x 200^2, and again, for as long as the board runs; the first eight
; answers are checked ("busy").
main:   movw #0, r10                    ; answers seen
        movw #0, r11                    ; wrong answers
busy_loop:
        movw ##200, r1
        outw r1, /TGP_FIFO
        inw /TGP_FIFO, r1
        cmpw ##4000000, r1
        be busy_right
        addw #1, r11
busy_right:
        addw #1, r10
        cmpw #8, r10
        bne busy_loop
        movw ##0x79737562, r0           ; "busy"
        movw r11, r1
        movw #0, r2
        bsr check
busy_more:
        movw ##200, r1
        outw r1, /TGP_FIFO
        inw /TGP_FIFO, r1
        br busy_more
