; Idles in HALT with interrupts on; each handler counts its own entries.
; Mode 2 with I = 0x01, so a device byte of 0x00 selects the first vector.
	org 0
	di
	ld sp,0x8000
	ld a,table >> 8
	ld i,a
	im 2
	ei
idle:	halt
	jr idle

	ds 0x38 - $
mode1:	push af
	ld a,(count_mode1)
	inc a
	ld (count_mode1),a
	pop af
	ei
	reti

	ds 0x66 - $
nmi:	push af
	ld a,(count_nmi)
	inc a
	ld (count_nmi),a
	pop af
	retn

	ds 0x100 - $
table:	dw mode2
	dw mode2_other

mode2:	push af
	ld a,(count_mode2)
	inc a
	ld (count_mode2),a
	pop af
	ei
	reti

mode2_other:
	push af
	ld a,(count_other)
	inc a
	ld (count_other),a
	pop af
	ei
	reti

	ds 0x200 - $
count_mode1:	db 0
count_mode2:	db 0
count_nmi:	db 0
count_other:	db 0
