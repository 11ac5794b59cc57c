// SPDX-License-Identifier: BSD-2-Clause-Patent
// The build's vendor strings: the maker's own, and the OEM's that take their
// place on an OEM model (IsOemModel) in Types 0 to 3.
#pragma once

#include "driver/platform/Uefi.h"

constexpr CHAR8 BRANDING_MAKER_NAME[] = "VORNTEK";
constexpr CHAR8 BRANDING_OEM_NAME[] = "Tarvo Systems, Inc.";
constexpr CHAR8 BRANDING_MAKER_BIOS_VERSION[] = "KORAVELINE 2000 Series BIOS Version 01.40";
constexpr CHAR8 BRANDING_OEM_BIOS_VERSION[] = "BIOS Version 01.40";
constexpr UINT32 BRANDING_BIOS_REVISION = 0x00010028;  // major in bits 16-23, minor in bits 0-7
