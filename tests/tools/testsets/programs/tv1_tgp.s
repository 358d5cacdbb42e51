; A busy TGP at the board's own pace: the program sends command 200 (200
; passes of 100 additions and a lookup, about 21,000 TGP cycles), waits in
; a delay loop of 3,300 V60 instructions (26,400 V60 cycles, 22,000 TGP
; cycles) so that the answer is ready, reads it through the I/O-space FIFO
; (100 x 200^2) and starts again, for as long as the board runs: the TGP
; is busy for about 95 percent of its cycles. The first eight answers are
; checked ("busy").
main:   movw #0, r10                    ; answers seen
        movw #0, r11                    ; wrong answers
busy_loop:
        bsr busy_round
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
        bsr busy_round
        br busy_more

; One command and its answer in r1.
busy_round:
        movw ##200, r1
        outw r1, /TGP_FIFO
        movw ##3300, r8
busy_wait:
        dbr r8, busy_wait
        inw /TGP_FIFO, r1
        rsr
