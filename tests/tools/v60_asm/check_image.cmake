# Runs the assembler on SOURCE and checks the image byte by byte.
execute_process(COMMAND ${TOOL} ${SOURCE} -o ${OUTPUT} --origin 0x100 RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "v60_asm failed: ${rc}")
endif()
file(READ ${OUTPUT} hex HEX)
# movw ##src, r1 / movw ##dst, r2 / movw #4, r0 / movw [r1+], r3 / movw r3, [r2+]
# / dbr r0, -6 / br 0 / the four words / 16 zero bytes
set(expected
  "2d21f41d010000" "2d22f42d010000" "2d20e4" "2d6381" "2d4382" "c6a0faff" "6a00"
  "01000000020000000300000004000000" "00000000000000000000000000000000")
string(JOIN "" expected ${expected})
if(NOT hex STREQUAL expected)
  message(FATAL_ERROR "image differs:\n  got      ${hex}\n  expected ${expected}")
endif()
