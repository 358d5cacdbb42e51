# The echo program's three words: input FIFO to output FIFO in group 1 with
# the harmless pair (0x27004000398B2000), the branch back to 0 and the NOP of
# its delay slot, each as two 32-bit halves, low half first.
execute_process(COMMAND ${TOOL} --symbols -o ${OUT} ${SOURCE} RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "mb86235_asm failed: ${rc}")
endif()
if(NOT out MATCHES "000 loop")
  message(FATAL_ERROR "no symbol listing: ${out}")
endif()
file(READ ${OUT} hex HEX)
string(LENGTH "${hex}" length)
if(NOT length EQUAL 48 OR NOT hex MATCHES "^00208b3900400027")
  message(FATAL_ERROR "unexpected words: ${hex}")
endif()
