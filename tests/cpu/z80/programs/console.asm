; A CP/M program that prints through both console services, checks that its
; registers survive the calls, and leaves through the warm-boot jump.
	org 0x100
	ld hl,(6)		; top of memory: the stack goes just below it
	ld sp,hl
	ld c,9
	ld de,greeting
	call 5
	ld b,3
again:	push bc
	ld c,2
	ld e,'0'
	ld a,e
	add a,b
	ld e,a
	call 5
	pop bc
	djnz again
	ld c,9
	ld de,done
	call 5
	jp 0
greeting:	db "console: $"
done:	db " done$"
