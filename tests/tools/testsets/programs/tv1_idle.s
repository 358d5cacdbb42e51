; An idle Model 1 board: a few register checks, then the program waits in
; its loop for as long as the board runs.
;
; Checks: the list control register reads its low word with bits 4-5 set
; ("lctl"); a word written into the TGP's shared RAM through the address
; and data ports reads back ("tram"), the address stepping by one with bit
; 15 set ("tadr"); a program-space read of the empty output FIFO gives 0
; ("fif0").
main:   movh #0, /LIST_CONTROL
        movh /LIST_CONTROL, r1
        movzhw r1, r1
        movw ##0x6C74636C, r0           ; "lctl"
        movw ##0x30, r2
        bsr check
        movh ##0x8010, /TGP_ADDRESS
        movw ##0xCAFEF00D, /TGP_DATA
        movh ##0x8010, /TGP_ADDRESS
        movw /TGP_DATA, r1
        movw ##0x6D617274, r0           ; "tram"
        movw ##0xCAFEF00D, r2
        bsr check
        movh /TGP_ADDRESS, r1
        movzhw r1, r1
        movw ##0x72646174, r0           ; "tadr"
        movw ##0x8011, r2
        bsr check
        movh /TGP_FIFO, r1
        movzhw r1, r1
        movw ##0x30666966, r0           ; "fif0"
        movw #0, r2
        bsr check
        rsr
