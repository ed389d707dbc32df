# tarn_drt_program(FILE DESC desc.in ASM file.asm)
# Builds a debuggee that includes the runtime (drt.asm) into
# ${TARN_DEBUGGEE_DIR}/FILE. The description may use @DRT_UNIT@ for the
# runtime's debug unit.
set(TARN_DRT_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "folder of the debuggee runtime")

function(tarn_drt_program file)
  cmake_parse_arguments(A "" "DESC;ASM" "" ${ARGN})
  file(READ ${TARN_DRT_DIR}/drt.desc DRT_UNIT)
  set(desc ${CMAKE_CURRENT_BINARY_DIR}/${file}.desc)
  configure_file(${A_DESC} ${desc} @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TARN_DRT_DIR}/drt.desc)
  get_filename_component(asm ${A_ASM} ABSOLUTE)
  string(REGEX REPLACE "\\.[^.]*$" "" base ${file})
  tarn_fixture(debuggee-${base} DESC ${desc} ASM ${asm} OUT ${TARN_DEBUGGEE_DIR}/${file}
               INCLUDES ${TARN_DRT_DIR})
  # The map (symbol addresses) goes beside the program, for tests.
  add_custom_command(OUTPUT ${TARN_DEBUGGEE_DIR}/${file} APPEND
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_BINARY_DIR}/debuggee-${base}.fixture/code.map
            ${TARN_DEBUGGEE_DIR}/${base}.map
    DEPENDS ${TARN_DRT_DIR}/drt.asm)
endfunction()
