; The Z80 digital board's test player. The host sends commands as pairs of
; bytes, a port number and a value; the serial interrupt queues each byte
; in a ring at 0x8100 and the main loop writes every complete pair to its
; port with OUT (C),A. So the host drives the MPEG player's ports directly:
; E2-E4 start, E5-E7 end, E8 volume, E9 channel mode, E0 mode.
	org 0
	di
	ld sp,0x0000
	im 1
	jp start

	ds 0x38 - $
	jp serial

	ds 0x100 - $
start:	ld a,0x4e		; mode: asynchronous, 8 bits, 16x clock
	out (0xf1),a
	ld a,0x15		; command: receive and transmit on, errors reset
	out (0xf1),a
	xor a
	ld (wr),a
	ld (rd),a
	ld (have_port),a
	ei
loop:	ld a,(rd)
	ld hl,wr
	cp (hl)
	jr z,loop
	ld l,a
	ld h,ring >> 8
	ld b,(hl)		; the byte
	inc a
	ld (rd),a
	ld a,(have_port)
	or a
	jr nz,value
	ld a,b			; a port number: wait for its value
	ld (port),a
	ld a,1
	ld (have_port),a
	jr loop
value:	xor a
	ld (have_port),a
	ld a,(port)
	ld c,a
	ld a,b
	out (c),a
	ld a,(count)
	inc a
	ld (count),a
	jr loop

; One byte from the host: into the ring. Reading the data register drops
; the request line.
serial:	push af
	push hl
	push bc
	in a,(0xf0)
	ld b,a
	ld a,(wr)
	ld l,a
	ld h,ring >> 8
	ld (hl),b
	inc a
	ld (wr),a
	pop bc
	pop hl
	pop af
	ei
	reti

wr:	equ 0x8000
rd:	equ 0x8001
have_port: equ 0x8002
port:	equ 0x8003
count:	equ 0x8004		; pairs written to their ports
ring:	equ 0x8100
