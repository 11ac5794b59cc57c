// SPDX-License-Identifier: BSD-2-Clause-Patent
// The token numbers the platform's build gave the package's PCDs, as its
// AutoGen.h defines them (_PCD_TOKEN_<name>), for driver/platform/Pcd.h. The
// only source of the package that sees EDK II's headers: the driver reads
// these four numbers and nothing else of the platform's build.
#include <AutoGen.h>

const UINTN gSmbiosPcdTokenMemorySocketList = _PCD_TOKEN_PcdMemorySocketList;
const UINTN gSmbiosPcdTokenMsbPositionMask = _PCD_TOKEN_PcdMsbPositionMask;
const UINTN gSmbiosPcdTokenMemoryNodeReport = _PCD_TOKEN_PcdMemoryNodeReport;
const UINTN gSmbiosPcdTokenOemUuidByte = _PCD_TOKEN_PcdOemUuidByte;
