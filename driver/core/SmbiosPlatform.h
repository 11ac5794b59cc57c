// SPDX-License-Identifier: BSD-2-Clause-Patent
// The driver's entry, its ReadyToBoot notification and the installation
// sequence that the notification runs.
#pragma once

#include "driver/platform/Ipmi.h"
#include "driver/platform/Smbios.h"
#include "driver/platform/SystemTable.h"

extern "C" EFI_STATUS EFIAPI _ModuleEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS SmbiosPlatformDriverEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
VOID EFIAPI SmbiosPlatformEntryPoint(EFI_EVENT Event, VOID *Context);

// What every step of the installation sequence shares.
struct SMBIOS_PLATFORM_CONTEXT {
  EFI_SMBIOS_PROTOCOL *Smbios;
  IPMI_PROTOCOL *Ipmi;
  EFI_SMBIOS_HANDLE ChassisHandle;
};

struct SMBIOS_INSTALL_STEP {
  EFI_STATUS (*Install)(SMBIOS_PLATFORM_CONTEXT *Context);
  const CHAR8 *Name;  // named in the failure message; NULL: the step logs its own failures
};
