; A small program for the command-line check: a counted copy loop.
        .org 0x100
start:  movw ##src, r1
        movw ##dst, r2
        movw #4, r0
loop:   movw [r1+], r3
        movw r3, [r2+]
        dbr r0, loop
done:   br done
src:    .word 1, 2, 3, 4
dst:    .space 16
