# A board whose main CPU faults on its very first instruction: the boot
# record starts it at a word no i960 instruction has (opcode 0x00), so the
# run stops on frame 0 with the fault for the report.

.org 0
    .word sat, prcb, 0, boot

.org 0x40
sat: .space 0xC0

prcb:
    .word 0, 0, 0, 0, 0, int_table, 0x5F0000, 0

.org 0x200
int_table:
    .word 0

.org 0x400
boot:
    .word 0x00000000
