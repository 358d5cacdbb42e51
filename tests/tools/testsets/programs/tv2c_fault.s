# A TGPx4 program that faults: it answers one word ("fans"), then meets a
# word of the group the chip does not have and stops for good. The main CPU
# runs on: its status port finds nothing to read, with no catch-up for a
# faulted core ("fsta"), and the board goes on for as long as it runs.

main:
    lda TGPX4_FAULT, g4
    lda TGPX4_FAULT_WORDS, g5
    call upload_tgpx4
    mov 5, r4
    st r4, COPRO_DATA
    lda 0x736E6166, g0      # "fans"
    ld COPRO_DATA, g1
    mov 5, g2
    call check_eq
    mov 6, r4
    st r4, COPRO_DATA
    lda 0x61747366, g0      # "fsta"
    ld COPRO_STATUS, g1
    mov 1, g2
    call check_eq
    ret
