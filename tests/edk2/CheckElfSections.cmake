# SPDX-License-Identifier: BSD-2-Clause-Patent
# Checks that every allocated section of an ELF image is one that the linker
# script names: GenFw makes the PE from the ELF, and a section the script does
# not know lands wherever the linker puts orphans.
#   ELF      the linked image (the .debug copy EDK II keeps)
#   SCRIPT   the linker script (BaseTools/Scripts/GccBase.lds)
#   READELF  readelf
cmake_minimum_required(VERSION 3.25)

file(READ ${SCRIPT} script)
string(REGEX MATCHALL "\n  (\\.[A-Za-z0-9_.-]+)[^\n{]*:" placed "${script}")
list(TRANSFORM placed REPLACE "\n  (\\.[A-Za-z0-9_.-]+).*" "\\1")
if(NOT ".text" IN_LIST placed OR NOT ".data" IN_LIST placed)
  message(FATAL_ERROR "${SCRIPT}: no .text and .data output sections found")
endif()

execute_process(COMMAND ${READELF} -SW ${ELF} OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${READELF} -SW ${ELF} failed")
endif()
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]*" rows "${out}")
set(orphans)
set(count 0)
foreach(row IN LISTS rows)
  # [Nr] Name Type Address Off Size ES Flg ...
  if(row MATCHES "^\\[ *[0-9]+\\] ([^ ]+) +[A-Z_]+ +[0-9a-f]+ [0-9a-f]+ [0-9a-f]+ [0-9a-f]+ +([A-Z]*) +[0-9]+ +[0-9]+ +[0-9]+$")
    set(name "${CMAKE_MATCH_1}")
    set(flags "${CMAKE_MATCH_2}")
    if(flags MATCHES "A")
      math(EXPR count "${count} + 1")
      if(NOT name IN_LIST placed)
        list(APPEND orphans ${name})
      endif()
    endif()
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${ELF}: no allocated section read")
endif()
if(orphans)
  message(FATAL_ERROR "${ELF}: sections the linker script does not place: ${orphans}")
endif()
message(STATUS "${ELF}: ${count} allocated sections, each placed by ${SCRIPT}")
