; Firmware of the advanced Model 1 I/O board for the base Model 2 test sets:
; the same copy as the plain board's (ports 0-2 and analog channel 0 into
; shared RAM bytes 0-3, a pass count into byte 4), with CTC channel 0
; interrupting 150 times a second; the handler counts the interrupts, which
; the loop puts in byte 5.
	org 0
	di
	ld sp,0x0000
	ld a,table >> 8
	ld i,a
	im 2
	ld a,0x07		; ports 0-2 read the switches
	ld (0x8008),a
	xor a
	ld (0xE000),a
	ld a,0x18		; vector base
	out (0x10),a
	ld a,0xA7		; interrupt, timer, prescaler 256, constant follows
	out (0x10),a
	xor a			; constant 256: 65,536 cycles a tick
	out (0x10),a
	ei
	ld d,0
loop:	ld a,(0x8000)
	ld c,0
	call share
	ld a,(0x8001)
	ld c,1
	call share
	ld a,(0x8002)
	ld c,2
	call share
	ld (0x8200),a		; convert channel 0
	call collect
	ld c,3
	call share
	inc d
	ld a,d
	ld c,4
	call share
	ld a,(0xE000)
	ld c,5
	call share
	jr loop

; A into shared RAM byte C (0-7), as on the plain board.
share:	ld (0x800A),a
	ld a,c
	or 0x70
	ld (0x8009),a
	ret

collect:
	ld e,0
	ld b,8
next:	ld a,(0x8200)
	rra
	rl e
	djnz next
	ld a,e
	ret

tick:	push af
	ld a,(0xE000)
	inc a
	ld (0xE000),a
	pop af
	ei
	reti

	ds 0x118 - $
table:	dw tick
