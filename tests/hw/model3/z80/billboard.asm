; A billboard program: handshake at once, the digits only once the
; PowerPC sends command 1.
        org 0
        di
        ld sp, 0
        xor a
        out (0x2E), a           ; handshake
wait:   in a, (0x21)
        cp 0x01
        jr nz, wait
        ld a, 0x12
        out (0x22), a
        ld a, 0x34
        out (0x26), a
idle:   jr idle
