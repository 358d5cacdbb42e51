; The V60 starts at 0xFFFFF0: straight to the program at 0.
        .org 0xFFFFF0
reset:  jmp /0
