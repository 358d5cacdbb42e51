; The drive board of tv3_wheel: every command byte from the PowerPC comes
; back on the status port one higher.
        org 0
        di
        ld sp, 0
loop:   in a, (0x28)
        inc a
        out (0x29), a
        jr loop
