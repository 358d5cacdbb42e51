# Five NOPs up to the reset start, then the wait loop (DO hold UNTIL NOT
# FLAG0_IN: 0x0E3200000001), its NOP and R13 = -248.0 (0x0F0DC3780000), each
# as three 16-bit words, lowest first.
execute_process(COMMAND ${TOOL} --symbols -o ${OUT} ${SOURCE} RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "sharc_asm failed: ${rc}")
endif()
if(NOT out MATCHES "20005 wait" OR NOT out MATCHES "20006 hold")
  message(FATAL_ERROR "no symbol listing: ${out}")
endif()
file(READ ${OUT} hex HEX)
string(REPEAT "000000000000" 5 nops)
if(NOT hex STREQUAL "${nops}01000000320e000000000000000078c30d0f")
  message(FATAL_ERROR "unexpected words: ${hex}")
endif()
