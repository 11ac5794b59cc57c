# SPDX-License-Identifier: BSD-2-Clause-Patent
# Sources shared by several firmware images (paths in firmware/). Read by the
# CMake firmware build and by the check that keeps the EDK II INFs in step.
# Port I/O and the compiler's helpers, linked into every image.
set(SMBIOS_FIRMWARE_RUNTIME_SOURCES PortIo.cpp CompilerSupport.cpp)
# Service tables and shared helpers of every image but the driver (which has its own).
set(SMBIOS_FIRMWARE_SUPPORT_SOURCES FirmwareSupport.cpp)
