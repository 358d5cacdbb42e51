; A joystick board program: the joystick id on the status port, then a
; force command in both axes.
        org 0
        di
        ld sp, 0
        ld a, 203
        out (0x29), a
        ld a, 0xEE
        out (0x2E), a
        ld a, 0x20
        out (0x2D), a           ; data_b
        ld a, 0x10
        out (0x2A), a           ; data_a, then decode
idle:   jr idle
