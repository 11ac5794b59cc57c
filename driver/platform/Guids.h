// SPDX-License-Identifier: BSD-2-Clause-Patent
// GUIDs of the protocols, event groups, configuration tables and HOBs the
// driver uses, and the loaded-image protocol its hosts put on its image.
#pragma once

#include "driver/platform/Uefi.h"

extern EFI_GUID gEfiEventReadyToBootGuid;
extern EFI_GUID gEfiHobListGuid;
extern EFI_GUID gEfiSmbiosTableGuid;
extern EFI_GUID gEfiSmbios3TableGuid;
extern EFI_GUID gEfiSmbiosProtocolGuid;
extern EFI_GUID gEfiPciIoProtocolGuid;
extern EFI_GUID gEfiPciRootBridgeIoProtocolGuid;
extern EFI_GUID gPcdProtocolGuid;
extern EFI_GUID gIpmiProtocolGuid;
extern EFI_GUID gSmbiosMemoryInfoHobGuid;
extern EFI_GUID gEfiLoadedImageProtocolGuid;
