# Shared build helpers.

set(TARN_WARNINGS -Wall -Wextra -Werror -Wno-unused-parameter)

# Sources of a library or program: every .cpp/.c directly in the given folders.
function(tarn_collect_sources out)
  set(srcs)
  foreach(d ${ARGN})
    file(GLOB s CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${d}/*.cpp ${CMAKE_SOURCE_DIR}/${d}/*.c)
    list(APPEND srcs ${s})
  endforeach()
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# tarn_library(NAME [SHARED|STATIC] DIRS d... [LINKS l...] [INCLUDES i...] [SOURCES s...]
#              [OBJECTS o...] [EXPORTS version-script])
# The units are compiled once into the object library NAME_objects, from which
# the library itself is linked, and for a shared library the static archive
# NAME_internal too: tests that reach a library's internals link NAME_internal
# instead of the shared library, whose exports EXPORTS limits to the library's
# interface. OBJECTS adds the units of other object libraries.
# A shared library with EXPORTS also binds calls to its own functions to
# itself, so a host's function of the same name never stands in for them.
function(tarn_library name)
  cmake_parse_arguments(A "SHARED;STATIC" "EXPORTS" "DIRS;LINKS;INCLUDES;SOURCES;OBJECTS" ${ARGN})
  tarn_collect_sources(srcs ${A_DIRS})
  list(APPEND srcs ${A_SOURCES})
  if(NOT srcs)
    # A library whose subsystem is not built yet still exists, with one empty unit.
    set(empty ${CMAKE_BINARY_DIR}/empty/${name}.cpp)
    file(WRITE ${empty} "// ${name}: no units yet\n")
    set(srcs ${empty})
  endif()
  set(kind SHARED)
  if(A_STATIC)
    set(kind STATIC)
  endif()
  set(dirs)
  foreach(d ${A_DIRS})
    list(APPEND dirs ${CMAKE_SOURCE_DIR}/${d})
  endforeach()
  tarn_objects(${name}_objects SOURCES ${srcs} LINKS ${A_LINKS} ${A_OBJECTS}
               INCLUDES ${A_INCLUDES} PRIVATE_INCLUDES ${dirs})
  set(targets ${name})
  if(kind STREQUAL SHARED)
    list(APPEND targets ${name}_internal)
  endif()
  foreach(t ${targets})
    if(t STREQUAL name)
      add_library(${t} ${kind})
    else()
      add_library(${t} STATIC)
    endif()
    target_link_libraries(${t} PUBLIC ${name}_objects)
    foreach(o ${A_OBJECTS})
      target_sources(${t} PRIVATE $<TARGET_OBJECTS:${o}>)
    endforeach()
  endforeach()
  if(kind STREQUAL SHARED)
    # Undefined symbols are errors in shared libraries too (not in a fuzz
    # build, whose sanitizer runtime only the programs link).
    if(NOT TARN_FUZZ)
      target_link_options(${name} PRIVATE -Wl,--no-undefined)
    endif()
    if(A_EXPORTS)
      set(map ${CMAKE_SOURCE_DIR}/${A_EXPORTS})
      target_link_options(${name} PRIVATE -Wl,--version-script=${map} -Wl,-Bsymbolic-functions)
      set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${map})
    endif()
  endif()
endfunction()

# tarn_objects(NAME SOURCES s... | DIRS d... [LINKS l...] [INCLUDES i...] [PRIVATE_INCLUDES i...])
# An object library with the project's warnings and include folders.
function(tarn_objects name)
  cmake_parse_arguments(A "" "" "DIRS;SOURCES;LINKS;INCLUDES;PRIVATE_INCLUDES" ${ARGN})
  tarn_collect_sources(srcs ${A_DIRS})
  list(APPEND srcs ${A_SOURCES})
  add_library(${name} OBJECT ${srcs})
  target_compile_options(${name} PRIVATE ${TARN_WARNINGS})
  target_include_directories(${name} PUBLIC
    ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/platform/include ${A_INCLUDES})
  foreach(d ${A_DIRS})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/${d})
  endforeach()
  if(A_PRIVATE_INCLUDES)
    target_include_directories(${name} PRIVATE ${A_PRIVATE_INCLUDES})
  endif()
  if(A_LINKS)
    target_link_libraries(${name} PUBLIC ${A_LINKS})
  endif()
endfunction()

# tarn_test(NAME SOURCES s... [LINKS l...] [ENV k=v...] [DEPENDS t...])
# One GoogleTest program, its tests registered with CTest one by one.
function(tarn_test name)
  cmake_parse_arguments(A "" "WORKING_DIRECTORY" "SOURCES;LINKS;ENV;DEPENDS;INCLUDES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${TARN_WARNINGS})
  target_include_directories(${name} PRIVATE ${A_INCLUDES})
  # gtest_main comes first: the evaluator libraries export a symbol named
  # "main", which would otherwise stand in for the test program's own.
  target_link_libraries(${name} PRIVATE GTest::gtest_main ${A_LINKS} GTest::gtest Threads::Threads)
  if(A_DEPENDS)
    add_dependencies(${name} ${A_DEPENDS})
  endif()
  set(wd ${CMAKE_CURRENT_BINARY_DIR})
  if(A_WORKING_DIRECTORY)
    set(wd ${A_WORKING_DIRECTORY})
  endif()
  # The environment is given through env(1) as the launcher of both the test
  # listing and every test: a list of variables does not survive the test
  # properties of discovered tests.
  if(A_ENV)
    set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR /usr/bin/env ${A_ENV})
  endif()
  # Every test has a time limit, so a hang fails the run instead of stalling it.
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${wd}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120)
endfunction()

# Adds every child folder of the current one that has a CMakeLists.txt.
function(tarn_add_children)
  file(GLOB kids LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT kids)
  foreach(k ${kids})
    if(IS_DIRECTORY ${k} AND EXISTS ${k}/CMakeLists.txt)
      add_subdirectory(${k})
    endif()
  endforeach()
endfunction()

# tarn_session_test(NAME [WORKING_DIRECTORY dir] [FAILS] COMMAND cmd args... EXPECT lines)
# A test that runs the command under linecheck: its output must hold the
# expected lines in order, each an extended regular expression for one whole
# line, "..." where other lines may come between (tools/linecheck/linecheck.cpp
# tells the form). The command must end with status 0, or with FAILS with
# another. A target's name as the command stands for its program.
function(tarn_session_test)
  set(name)
  set(wd)
  set(fails)
  set(cmd)
  set(expected)
  set(mode)
  math(EXPR last "${ARGC} - 1")
  foreach(i RANGE 0 ${last})
    # ARGV<i> is each argument as written: expected lines hold semicolons
    # and brackets that a list would split or join.
    set(arg "${ARGV${i}}")
    if(mode STREQUAL "EXPECT")
      set(expected "${arg}")
      set(mode)
    elseif(arg MATCHES "^(NAME|WORKING_DIRECTORY|COMMAND|EXPECT)$")
      set(mode ${arg})
    elseif(arg STREQUAL "FAILS")
      set(fails --fails)
    elseif(mode STREQUAL "NAME")
      set(name ${arg})
    elseif(mode STREQUAL "WORKING_DIRECTORY")
      set(wd WORKING_DIRECTORY ${arg})
    elseif(mode STREQUAL "COMMAND")
      if(NOT cmd AND TARGET "${arg}")
        set(arg $<TARGET_FILE:${arg}>)
      endif()
      string(REPLACE ";" "\\;" arg "${arg}")
      list(APPEND cmd "${arg}")
    endif()
  endforeach()
  if(NOT name OR NOT cmd OR expected STREQUAL "")
    message(FATAL_ERROR "tarn_session_test needs NAME, COMMAND and EXPECT")
  endif()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/expect/${name})
  file(WRITE ${file} "${expected}")
  add_test(NAME ${name} COMMAND linecheck ${fails} ${file} -- ${cmd} ${wd})
  set_tests_properties(${name} PROPERTIES TIMEOUT 60)
endfunction()
