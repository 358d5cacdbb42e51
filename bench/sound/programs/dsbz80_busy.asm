; The Z80 digital board's benchmark program: the host plays the stream
; through the player's ports; the Z80 keeps its RAM busy.
	org 0
	ld sp,0x0000
start:	ld hl,0x8100
	ld b,0
loop:	ld a,(hl)
	add a,3
	ld (hl),a
	inc hl
	djnz loop
	jr start
