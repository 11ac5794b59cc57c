# SPDX-License-Identifier: BSD-2-Clause-Patent
# Checks how an EDK II build of the driver reads its four settings:
#   MODE     named: the platform's build numbered the named PCDs (AutoGen.h,
#            each token from 1, none twice: the FDF placed the module) and
#            the driver reads those numbers (PcdTokens.c's constants are
#            linked in, which --gc-sections keeps only when used);
#            fixed: the driver reads the fixed numbers (no such constant)
#   AUTOGEN  the driver's AutoGen.h (named)
#   ELF      the driver's linked ELF (GCC tag: DEBUG/SmbiosPlatformDxe.debug)
#   NM       nm
cmake_minimum_required(VERSION 3.25)
set(names PcdMemorySocketList PcdMsbPositionMask PcdMemoryNodeReport PcdOemUuidByte)
set(errors)

execute_process(COMMAND ${NM} ${ELF} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} ${ELF} failed")
endif()
set(numbers)
foreach(name IN LISTS names)
  string(REGEX REPLACE "^Pcd" "" short ${name})
  string(FIND "${symbols}" " gSmbiosPcdToken${short}\n" at)
  if(MODE STREQUAL "named" AND at EQUAL -1)
    list(APPEND errors "the driver does not read the build's token of ${name} (no gSmbiosPcdToken${short})")
  elseif(MODE STREQUAL "fixed" AND NOT at EQUAL -1)
    list(APPEND errors "the driver reads the build's token of ${name}, not the fixed number")
  endif()
  if(MODE STREQUAL "named")
    file(STRINGS ${AUTOGEN} line REGEX "^#define _PCD_TOKEN_${name} +[0-9]+U$")
    string(REGEX MATCH "[0-9]+U$" number "${line}")
    if(number STREQUAL "" OR number STREQUAL "0U")
      list(APPEND errors "the build gave ${name} no token (${number}): is the module in the platform's FDF?")
    elseif(number IN_LIST numbers)
      list(APPEND errors "the build gave ${name} the token ${number} of another setting")
    endif()
    list(APPEND numbers ${number})
  endif()
endforeach()

if(errors)
  list(JOIN errors "\n  " text)
  message(FATAL_ERROR "${ELF}:\n  ${text}")
endif()
message(STATUS "${ELF}: the ${MODE} tokens ${numbers}")
