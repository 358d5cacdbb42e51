# The echo program's two words: register move 0x21 -> 0x22 (type 0x07,
# sub-op 7, selector 6) and an unconditional jump back to 0 (type 0x2F,
# condition 22).
execute_process(COMMAND ${TOOL} --symbols -o ${OUT} ${SOURCE} RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "mb86233_asm failed: ${rc}")
endif()
if(NOT out MATCHES "0000 loop")
  message(FATAL_ERROR "no symbol listing: ${out}")
endif()
file(READ ${OUT} hex HEX)
if(NOT hex STREQUAL "21441f1c000060bd")
  message(FATAL_ERROR "unexpected words: ${hex}")
endif()
