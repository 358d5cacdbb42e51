; Firmware of the plain Model 1 I/O board for the base Model 2 test sets:
; over and over, the switches of controller ports 1-3 and analog channel 0
; go to the first four bytes of the RAM it shares with the main board, and
; a pass count to the fifth.
	org 0
	ld sp,0x6000
	ld a,0x0E		; ports 1-3 read the switches
	ld (0x8008),a
	xor a			; the lower analog bank
	ld (0x8000),a
	ld d,0
loop:	ld a,(0x8001)
	ld c,0
	call share
	ld a,(0x8002)
	ld c,1
	call share
	ld a,(0x8003)
	ld c,2
	call share
	ld (0xC000),a		; convert channel 0
	call collect
	ld c,3
	call share
	inc d
	ld a,d
	ld c,4
	call share
	jr loop

; A into shared RAM byte C (0-7): the controller's data byte, then its
; command 0x70 + address.
share:	ld (0x800A),a
	ld a,c
	or 0x70
	ld (0x8009),a
	ret

; The converter's eight bits, most significant first, into A.
collect:
	ld e,0
	ld b,8
next:	ld a,(0xC000)
	rra
	rl e
	djnz next
	ld a,e
	ret
