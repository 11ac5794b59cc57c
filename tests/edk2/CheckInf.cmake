# SPDX-License-Identifier: BSD-2-Clause-Patent
# Checks an INF of edk2/SmbiosPlatformPkg against the CMake build, so that the
# two builds of an image cannot drift apart:
#   INF       the INF file
#   ROOT      the project's source folder (INF sources are relative to the INF)
#   REQUIRED  sources (relative to ROOT) the INF must list
#   ALLOWED   sources it may list besides those
#   REFERENCE an INF whose DEFINEs and [BuildOptions] this one must repeat
#   BUILD_DATE, BMC_IANA  the values the CMake build stamps the driver with
# Lists are given with "," between items. Run with cmake -P; a failure names
# every difference.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" REQUIRED "${REQUIRED}")
string(REPLACE "," ";" ALLOWED "${ALLOWED}")

set(errors)

# Each INF section as a list of its lines, comments and blanks removed.
function(read_inf FILE PREFIX)
  file(STRINGS ${FILE} lines)
  set(section "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    if(line MATCHES "^\\[([^]]+)\\]$")
      set(section "${CMAKE_MATCH_1}")
      continue()
    endif()
    list(APPEND ${PREFIX}_${section} "${line}")
  endforeach()
  foreach(name Defines Sources BuildOptions)
    set(${PREFIX}_${name} "${${PREFIX}_${name}}" PARENT_SCOPE)
  endforeach()
endfunction()

read_inf(${INF} inf)
get_filename_component(inf_dir ${INF} DIRECTORY)

set(listed)
foreach(entry IN LISTS inf_Sources)
  get_filename_component(path "${inf_dir}/${entry}" ABSOLUTE)
  file(RELATIVE_PATH path ${ROOT} ${path})
  if(path IN_LIST listed)
    list(APPEND errors "listed twice in [Sources]: ${path}")
  endif()
  list(APPEND listed ${path})
  if(NOT EXISTS ${ROOT}/${path})
    list(APPEND errors "in [Sources] but not in the tree: ${path}")
  elseif(NOT path IN_LIST REQUIRED AND NOT path IN_LIST ALLOWED)
    list(APPEND errors "in [Sources] but not a source of the CMake build: ${path}")
  endif()
endforeach()
foreach(path IN LISTS REQUIRED)
  if(NOT path IN_LIST listed)
    list(APPEND errors "a source of the CMake build missing from [Sources]: ${path}")
  endif()
endforeach()

if(DEFINED REFERENCE)
  read_inf(${REFERENCE} ref)
  foreach(list inf_Defines ref_Defines)
    list(FILTER ${list} INCLUDE REGEX "^DEFINE ")
  endforeach()
  if(NOT inf_Defines STREQUAL ref_Defines)
    list(APPEND errors "DEFINEs differ from ${REFERENCE}")
  endif()
  if(NOT inf_BuildOptions STREQUAL ref_BuildOptions)
    list(APPEND errors "[BuildOptions] differ from ${REFERENCE}")
  endif()
endif()

# The stamps, as the INF's defines give them to the compiler (\040 is a blank).
if(DEFINED BUILD_DATE)
  string(REGEX MATCH "-DSMBIOS_BUILD_DATE=\"\\\\\"([^\\\\]*(\\\\040[^\\\\]*)*)\\\\\"\"" found "${inf_Defines}")
  string(REPLACE "\\040" " " date "${CMAKE_MATCH_1}")
  if(NOT date STREQUAL BUILD_DATE)
    list(APPEND errors "build date \"${date}\", the CMake build uses \"${BUILD_DATE}\"")
  endif()
  string(REGEX MATCH "-DSMBIOS_BMC_IANA=([0-9A-Fa-fx]+)" found "${inf_Defines}")
  if(NOT CMAKE_MATCH_1 STREQUAL BMC_IANA)
    list(APPEND errors "BMC IANA number \"${CMAKE_MATCH_1}\", the CMake build uses \"${BMC_IANA}\"")
  endif()
endif()

if(errors)
  list(JOIN errors "\n  " text)
  message(FATAL_ERROR "${INF}:\n  ${text}")
endif()
list(LENGTH listed count)
message(STATUS "${INF}: ${count} sources, as the CMake build")
