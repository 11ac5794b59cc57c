# SPDX-License-Identifier: BSD-2-Clause-Patent
# Cross build for UEFI x86-64: clang emits COFF for the Windows ABI (the UEFI
# calling convention), lld-link makes PE32+ images. Nothing comes from the host.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

find_program(SMBIOS_FW_CLANG NAMES clang-14 clang REQUIRED)
find_program(SMBIOS_FW_CLANGXX NAMES clang++-14 clang++ REQUIRED)
find_program(SMBIOS_FW_LLD_LINK NAMES lld-link-14 lld-link REQUIRED)
find_program(SMBIOS_FW_AR NAMES llvm-ar-14 llvm-ar REQUIRED)
find_program(SMBIOS_FW_RANLIB NAMES llvm-ranlib-14 llvm-ranlib REQUIRED)

set(CMAKE_C_COMPILER ${SMBIOS_FW_CLANG})
set(CMAKE_CXX_COMPILER ${SMBIOS_FW_CLANGXX})


set(CMAKE_AR ${SMBIOS_FW_AR} CACHE FILEPATH "" FORCE)
set(CMAKE_RANLIB ${SMBIOS_FW_RANLIB} CACHE FILEPATH "" FORCE)
set(CMAKE_LINKER ${SMBIOS_FW_LLD_LINK} CACHE FILEPATH "" FORCE)
# The compiler checks cannot link a host program.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Firmware code generation: no red zone (interrupts share the stack), no stack
# probes or protector (no runtime to supply them), sections per function and
# object so the linker drops what no image uses.
set(SMBIOS_FW_COMMON_FLAGS
  "--target=x86_64-unknown-windows -ffreestanding -fno-stack-protector -mno-red-zone -mno-stack-arg-probe -fshort-wchar -nostdlibinc -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables")
set(CMAKE_C_FLAGS_INIT "${SMBIOS_FW_COMMON_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${SMBIOS_FW_COMMON_FLAGS} -fno-exceptions -fno-rtti -fno-threadsafe-statics")
set(CMAKE_C_FLAGS_RELEASE_INIT "-Os")
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-Os")

set(CMAKE_C_LINK_EXECUTABLE "<CMAKE_LINKER> <LINK_FLAGS> <OBJECTS> <LINK_LIBRARIES> /out:<TARGET>")
set(CMAKE_CXX_LINK_EXECUTABLE "<CMAKE_LINKER> <LINK_FLAGS> <OBJECTS> <LINK_LIBRARIES> /out:<TARGET>")
