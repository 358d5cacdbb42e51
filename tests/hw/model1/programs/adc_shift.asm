; The plain I/O board's converter, switches and shared-memory link, each
; result stored in work RAM from 0x4000.
	org 0
	ld sp,0x6000
	ld a,0x0E		; ports 1-3 read the switches
	ld (0x8008),a
	ld (0xC000),a		; convert channel 0
	ld hl,0x4000
	ld b,9
bits:	ld a,(0xC000)		; one bit per read, most significant first
	ld (hl),a
	inc hl
	djnz bits
	ld a,(0x8001)		; switches 0 in the lower bank
	ld (hl),a		; 0x4009
	inc hl
	ld a,0x01		; the upper analog bank
	ld (0x8000),a
	ld a,(0x8001)		; switches blanked
	ld (hl),a		; 0x400A
	inc hl
	ld (0xC001),a		; channel 1 of the upper bank: analog input 5
	call collect
	ld (hl),a		; 0x400B
	inc hl
	ld a,0x42		; shared RAM byte 3 = 0x42
	ld (0x800A),a
	ld a,0x73
	ld (0x8009),a
	ld a,0x34		; data latch 0x1234
	ld (0x800A),a
	xor a
	ld (0x8009),a
	ld a,0x12
	ld (0x800A),a
	ld a,0x01
	ld (0x8009),a
	ld a,(0x800C)		; shared RAM at the latch
	ld (hl),a		; 0x400C
done:	halt
	jr done

; Eight converter bits into A.
collect:
	ld c,0
	ld b,8
next:	ld a,(0xC000)
	rra
	rl c
	djnz next
	ld a,c
	ret
