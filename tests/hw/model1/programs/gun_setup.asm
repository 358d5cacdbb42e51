; Sets up the advanced I/O board's gun interface with 5120 writes, reading
; 0x8100 before and after the last one and the gun status after it.
	org 0
	ld sp,0x0000
	ld bc,5119
setup:	ld (0x8100),a
	dec bc
	ld a,b
	or c
	jr nz,setup
	ld a,(0x8100)		; still the fixed byte
	ld (0xE000),a
	ld (0x8100),a		; the 5120th write
	ld a,(0x8100)		; coordinate 0, low byte
	ld (0xE001),a
	ld a,(0x8101)		; and high byte
	ld (0xE002),a
	ld a,(0x8108)		; gun status
	ld (0xE003),a
done:	halt
	jr done
