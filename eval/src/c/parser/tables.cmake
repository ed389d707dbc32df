# Parse tables of the C parser: the grammar (cgrammar.txt) goes through the
# table tool, bison's LALR(1) automaton and back through the tool's packer.
find_program(BISON_EXECUTABLE bison REQUIRED)

add_executable(cgram ${CMAKE_SOURCE_DIR}/tools/cgram/cgram.cpp)
target_compile_options(cgram PRIVATE ${TARN_WARNINGS})

set(CEVALP_GRAMMAR ${CMAKE_SOURCE_DIR}/eval/src/c/parser/cgrammar.txt)
set(CEVALP_GEN ${CMAKE_BINARY_DIR}/generated/cevalp)
set(CEVALP_TABLES ${CEVALP_GEN}/cptables.cpp)

add_custom_command(
  OUTPUT ${CEVALP_TABLES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CEVALP_GEN}
  COMMAND cgram yacc ${CEVALP_GRAMMAR} ${CEVALP_GEN}/cgrammar.y
  COMMAND ${BISON_EXECUTABLE} -Wall -Werror --xml=${CEVALP_GEN}/cgrammar.xml
          -o ${CEVALP_GEN}/cgrammar.tab.c ${CEVALP_GEN}/cgrammar.y
  COMMAND cgram pack ${CEVALP_GRAMMAR} ${CEVALP_GEN}/cgrammar.xml ${CEVALP_TABLES}
  DEPENDS cgram ${CEVALP_GRAMMAR}
  COMMENT "Generating the C parser tables"
  VERBATIM)
