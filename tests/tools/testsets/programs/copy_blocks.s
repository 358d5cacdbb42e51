# copy_blocks: stores a table of blocks, each (address, word count, words),
# ended by an address of 0; g0 is the table.
copy_blocks:
    mov g0, r8
next_block:
    ld (r8), r9
    cmpobe 0, r9, copied
    ld 4(r8), r10
    addo 8, r8, r8
copy_word:
    ld (r8), r11
    st r11, (r9)
    addo 4, r8, r8
    addo 4, r9, r9
    subo 1, r10, r10
    cmpobne 0, r10, copy_word
    b next_block
copied:
    ret
