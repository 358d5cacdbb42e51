# The start of every Model 2A-CRX, 2B-CRX and 2C-CRX test program: the boot
# record, the processor control block, the interrupt table and the result
# block. The addresses below are the 2A-CRX board's; the other boards' own
# prelude files (board2b.s, board2c.s), which come after this one, name
# where theirs differ (the 2B-CRX board's serial port is at 0x9C0000).
#
# The body defines `main` (called once with interrupts taken at priority 0)
# and may define `vblank_handler`, `timer_handler` and `serial_handler`;
# the builder supplies a default for each one it leaves out. Handlers keep
# g0-g3 of the code they interrupt; check_eq and check_le take them. Results go to
# the start of backup RAM: "TVRS", the number of checks, then per check its
# id, result (1 pass, 0 fail), observed and expected words. The magic is
# written last, so a program that never finishes leaves no block.

.equ WORK, 0x500000
.equ STACK, 0x5F0000
.equ RESULT_COUNT, 0x5FFF00
.equ RESULTS, 0x1D00000
.equ INTREQ, 0xE80000
.equ INTENA, 0xE80004
.equ TIMER0, 0xF00000
.equ TIMER1, 0xF00004
.equ TIMER2, 0xF00008
.equ TIMER3, 0xF0000C
.equ COPRO_CMD, 0x880000
.equ COPRO_DATA, 0x884000
.equ COPRO_CTL, 0x980000
.equ COPRO_STATUS, 0x980004
.equ FRAME_CTL, 0x98000C
.equ UART_DATA, 0x1C80000
.equ UART_CTL, 0x1C80002
.equ MAIN_DATA, 0x2000000

.org 0
    .word sat, prcb, 0, boot

.org 0x40
sat: .space 0xC0

prcb:
    .word 0, 0, 0, 0, 0, int_table, STACK, 0

# Interrupt table: pending priorities, pending vectors, then one handler
# address per vector. Line 0 (vblank) raises vector 0x40, line 1 0x48,
# line 2 (timers) 0x50, line 3 (serial) 0x58.
.org 0x200
int_table:
    .word 0
.org int_table + 0x104
    .word vblank_handler
.org int_table + 0x124
    .word unexpected_handler
.org int_table + 0x144
    .word timer_handler
.org int_table + 0x164
    .word serial_handler

.org 0x400
irq_map:
    .word 0x58504840

boot:
    lda 0xFF000004, r4
    lda irq_map, r5
    synmov r4, r5
    # Priority 0; the processor stays in its interrupted state, so
    # handlers run on the current stack.
    lda 0x1F0000, r6
    mov 0, r7
    modpc r6, r6, r7
    call results_begin
    call main
    call results_done
    # Idle the way a game waits for its next frame: polling work RAM (a
    # word nothing writes), which the processor's polling fast-forward skips.
idle:
    ld RESULT_COUNT + 4, r4
    cmpobe 0, r4, idle
    b idle

# g0 id, g1 observed, g2 expected; passes when observed equals expected.
check_eq:
    cmpo g1, g2
    teste g3
    b record
# Passes when observed <= expected (unsigned).
check_le:
    cmpo g1, g2
    testle g3
record:
    ld RESULT_COUNT, r4
    shlo 4, r4, r5
    lda RESULTS + 8, r6
    addo r5, r6, r6
    st g0, (r6)
    st g3, 4(r6)
    st g1, 8(r6)
    st g2, 12(r6)
    addo 1, r4, r4
    st r4, RESULT_COUNT
    ret

results_begin:
    mov 0, r4
    st r4, RESULTS
    st r4, RESULTS + 4
    st r4, RESULT_COUNT
    ret

results_done:
    ld RESULT_COUNT, r4
    st r4, RESULTS + 4
    lda 0x53525654, r5
    st r5, RESULTS
    ret

# Display offsets 0 (84 + -84, 130 + -130), so that screen and window
# coordinates agree, and the display list read from its word 0.
display_origin:
    lda 0xFFAC, r4
    stos r4, 0x1040000
    lda 0xFF7E, r4
    stos r4, 0x1060000
    mov 0, r4
    st r4, 0x803008
    ret

# An interrupt nobody expected: one failed check, every request cleared.
# Handlers keep the interrupted code's g0-g3.
unexpected_handler:
    movq g0, r8
    ld INTREQ, g1
    lda 0x78656E75, g0
    mov 0, g2
    call check_eq
    mov 0, r4
    st r4, INTREQ
    movq r8, g0
    ret
