; The advanced I/O board's CTC channel 0 as a free-running timer: control
; 0x87 (interrupt, timer, prescaler 16, constant follows) and constant 0,
; so 256 x 16 cycles between interrupts. Mode 2 with the vector base 0x18;
; the handler counts its entries in the 16-bit word at 0xE000.
	org 0
	di
	ld sp,0x0000
	ld a,table >> 8
	ld i,a
	im 2
	ld a,0x18		; vector base, through channel 0
	out (0x10),a
	ld a,0x87
	out (0x10),a
	xor a			; time constant 0 = 256
	out (0x10),a
	ei
idle:	halt
	jr idle

tick:	push af
	push hl
	ld hl,(0xE000)
	inc hl
	ld (0xE000),hl
	pop hl
	pop af
	ei
	reti

	ds 0x118 - $
table:	dw tick
