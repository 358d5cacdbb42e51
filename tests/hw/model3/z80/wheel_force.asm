; A wheel board program: a force command as the game's board would decode
; it, the steering ADC before and after the handshake, each result shown
; on the status port.
        org 0
        di
        ld sp, 0
        ld a, 0xFE
        out (0x2E), a
        ld a, 0x40
        out (0x2A), a           ; force_x = f(-130)
        call read_adc1
        out (0x29), a           ; 128 before the handshake
wait1:  in a, (0x28)
        cp 0x01
        jr nz, wait1
        ld a, 204
        out (0x29), a           ; the wheel board's id: handshake done
wait2:  in a, (0x28)
        cp 0x02
        jr nz, wait2
        call read_adc1
        out (0x29), a           ; the steering byte
idle:   jr idle

; Channel 1 of the serial ADC, most significant bit first, into A.
read_adc1:
        out (0x25), a
        ld b, 8
        ld c, 0
bits:   in a, (0x25)
        and 1
        sla c
        or c
        ld c, a
        djnz bits
        ld a, c
        ret
