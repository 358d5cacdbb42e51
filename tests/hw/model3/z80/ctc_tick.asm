; CTC channel 1 as a timer, prescaler 16, time constant 0 (256): one
; non-maskable interrupt every 4,096 cycles, each counted on the status port.
        org 0
        di
        ld sp, 0
        ld e, 0
        ld a, 0x07              ; control word, reset, time constant follows
        out (0x11), a
        xor a
        out (0x11), a           ; 0 = 256
idle:   jr idle

        ds 0x66 - $, 0
        ; the non-maskable interrupt
        inc e
        ld a, e
        out (0x29), a
        retn
