// SPDX-License-Identifier: BSD-2-Clause-Patent
// Type 32: the boot found no errors.
#include "driver/identity/Identity.h"
#include "driver/platform/Library.h"
#include "driver/record/Record.h"

EFI_STATUS InstallSystemBootInfoType32(const EFI_SMBIOS_PROTOCOL *Smbios) {
  DebugPrint(DEBUG_INFO, "System Boot Information\n");
  UINT8 Buffer[SmbiosRecordBufferSize(sizeof(SMBIOS_TABLE_TYPE32))];
  SMBIOS_RECORD_WRITER Writer;
  SmbiosRecordInit(&Writer, Buffer, sizeof(Buffer), SMBIOS_TYPE_SYSTEM_BOOT_INFORMATION, sizeof(SMBIOS_TABLE_TYPE32));
  SMBIOS_TABLE_TYPE32 *Record = (SMBIOS_TABLE_TYPE32 *)Buffer;
  ZeroMem(Record->Reserved, sizeof(Record->Reserved));
  Record->BootStatus = 0x00;
  EFI_SMBIOS_HANDLE Handle;
  return SmbiosRecordAdd(Smbios, &Writer, &Handle);
}
