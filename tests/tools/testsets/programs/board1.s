; What every Model 1 test program shares: the result block at the start of
; backup RAM (0x400000) that check_nv.py reads, and `check`.
;
; The board's reset branch (reset1.s) jumps to 0, where `start` sets the
; stack in work RAM, clears the result block and calls `main`.

BACKUP = 0x400000
RESULTS = BACKUP + 8
WORK = 0x500000
STACK = 0x540000
LIST_RAM = 0x600000
LIST_CONTROL = 0x680000
PALETTE_RAM = 0x900000
XLAT_RAM = 0x910000
TGP_ADDRESS = 0xD00000
TGP_DATA = 0xD20000
TGP_FIFO = 0xD80000
IRQ_ACK = 0xE00000
IRQ_MASK = 0xE00002
ROM_BANK = 0xE00004

        .org 0
start:  movw ##STACK, sp
        movw ##0x53525654, /BACKUP       ; "TVRS"
        movw #0, /BACKUP + 4
        bsr main
idle:   br idle

; r0 check id, r1 observed, r2 expected: appends a record to the block.
check:  movw /BACKUP + 4, r3
        movw r3, r4
        shlw #4, r4
        addw ##RESULTS, r4
        movw r0, [r4]
        movw #1, r5
        cmpw r1, r2
        be check_same
        movw #0, r5
check_same:
        movw r5, 4[r4]
        movw r1, 8[r4]
        movw r2, 12[r4]
        addw #1, r3
        movw r3, /BACKUP + 4
        rsr

; r6 a table of blocks: address, halfword count, the halfwords (padded to a
; word); an address of 0 ends it.
copy_blocks:
        movw [r6+], r7
        cmpw #0, r7
        be copy_done
        movw [r6+], r8
copy_half:
        movh [r6+], r9
        movh r9, [r7+]
        dbr r8, copy_half
        addw #3, r6
        andw ##0xFFFFFFFC, r6
        br copy_blocks
copy_done:
        rsr
