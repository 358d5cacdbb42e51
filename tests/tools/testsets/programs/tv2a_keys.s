# Host input end to end: each frame the vblank handler copies the system
# port and the two player ports (active low) into the result block at the
# start of backup RAM, so the NVRAM file saved at quit shows them. One
# record per port, id "IN_1".."IN_3": the observed word is every bit that
# was low in some frame since start-up (the ports ANDed together), the
# expected word the port as the last frame read it.

.equ IO_PORTS, 0x1C00000          # one byte per 16-bit lane
.equ LATCHED, WORK + 0x100        # three words, one per port

vblank_handler:
    mov 0, r8                     # port index 0..2 (ports 1..3)
    lda IO_PORTS + 2, r9
    lda LATCHED, r10
    lda RESULTS + 8, r11
    lda 0x315F4E49, r7            # "IN_1"
    lda 0x1000000, r12            # the id's last letter
port:
    ldob (r9), r4
    ld (r10), r5
    and r4, r5, r5
    st r5, (r10)
    st r7, (r11)
    addo r12, r7, r7
    mov 1, r6
    st r6, 4(r11)
    st r5, 8(r11)
    st r4, 12(r11)
    addo 2, r9, r9
    addo 4, r10, r10
    lda 16(r11), r11
    addo 1, r8, r8
    cmpobne 3, r8, port
    mov 3, r4
    st r4, RESULTS + 4
    lda 0x53525654, r4
    st r4, RESULTS
    lda 0xFFFFFFFE, r6
    st r6, INTREQ
    ret

main:
    lda 0xFF, r4
    st r4, LATCHED
    st r4, LATCHED + 4
    st r4, LATCHED + 8
    mov 3, r4
    st r4, RESULT_COUNT           # the block the prelude closes has the three records
    mov 1, r4
    st r4, INTENA
    ret
