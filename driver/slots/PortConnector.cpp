// SPDX-License-Identifier: BSD-2-Clause-Patent
// Type 8: one structure per row of the built-in port table; nothing is probed.
#include "driver/platform/Library.h"
#include "driver/record/Record.h"
#include "driver/slots/Slots.h"

constinit const PORT_CONNECTOR_ROW mPortConnectorTable[] = {
    {"PCH", PORT_CONNECTOR_TYPE_NONE, "USB#0", PORT_CONNECTOR_TYPE_ACCESS_BUS_USB, PORT_TYPE_USB},
    {"PCH", PORT_CONNECTOR_TYPE_NONE, "USB#1", PORT_CONNECTOR_TYPE_ACCESS_BUS_USB, PORT_TYPE_USB},
    {"PCH", PORT_CONNECTOR_TYPE_NONE, "USB#2", PORT_CONNECTOR_TYPE_ACCESS_BUS_USB, PORT_TYPE_USB},
    {"PCH", PORT_CONNECTOR_TYPE_NONE, "USB#3", PORT_CONNECTOR_TYPE_ACCESS_BUS_USB, PORT_TYPE_USB},
    {"Matrox", PORT_CONNECTOR_TYPE_NONE, "Front VGA", PORT_CONNECTOR_TYPE_DB15_FEMALE, PORT_TYPE_VIDEO_PORT},
    {"NHI350AM2", PORT_CONNECTOR_TYPE_NONE, "IOU#0-GbE#0", PORT_CONNECTOR_TYPE_RJ45, PORT_TYPE_NETWORK_PORT},
    {"NHI350AM2", PORT_CONNECTOR_TYPE_NONE, "IOU#0-GbE#1", PORT_CONNECTOR_TYPE_RJ45, PORT_TYPE_NETWORK_PORT},
    {"NHI350AM2", PORT_CONNECTOR_TYPE_NONE, "IOU#1-GbE#0", PORT_CONNECTOR_TYPE_RJ45, PORT_TYPE_NETWORK_PORT},
    {"NHI350AM2", PORT_CONNECTOR_TYPE_NONE, "IOU#1-GbE#1", PORT_CONNECTOR_TYPE_RJ45, PORT_TYPE_NETWORK_PORT},
    {"NHI350AM2", PORT_CONNECTOR_TYPE_NONE, "IOU#2-GbE#0", PORT_CONNECTOR_TYPE_RJ45, PORT_TYPE_NETWORK_PORT},
    {"NHI350AM2", PORT_CONNECTOR_TYPE_NONE, "IOU#2-GbE#1", PORT_CONNECTOR_TYPE_RJ45, PORT_TYPE_NETWORK_PORT},
    {"NHI350AM2", PORT_CONNECTOR_TYPE_NONE, "IOU#3-GbE#0", PORT_CONNECTOR_TYPE_RJ45, PORT_TYPE_NETWORK_PORT},
    {"NHI350AM2", PORT_CONNECTOR_TYPE_NONE, "IOU#3-GbE#1", PORT_CONNECTOR_TYPE_RJ45, PORT_TYPE_NETWORK_PORT},
    {"JLX540AT2", PORT_CONNECTOR_TYPE_NONE, "IOU#0-10GbE#0", PORT_CONNECTOR_TYPE_RJ45, PORT_TYPE_NETWORK_PORT},
    {"JLX540AT2", PORT_CONNECTOR_TYPE_NONE, "IOU#0-10GbE#1", PORT_CONNECTOR_TYPE_RJ45, PORT_TYPE_NETWORK_PORT},
    {"JLX540AT2", PORT_CONNECTOR_TYPE_NONE, "IOU#1-10GbE#0", PORT_CONNECTOR_TYPE_RJ45, PORT_TYPE_NETWORK_PORT},
    {"JLX540AT2", PORT_CONNECTOR_TYPE_NONE, "IOU#1-10GbE#1", PORT_CONNECTOR_TYPE_RJ45, PORT_TYPE_NETWORK_PORT},
    {"JLX540AT2", PORT_CONNECTOR_TYPE_NONE, "IOU#2-10GbE#0", PORT_CONNECTOR_TYPE_RJ45, PORT_TYPE_NETWORK_PORT},
    {"JLX540AT2", PORT_CONNECTOR_TYPE_NONE, "IOU#2-10GbE#1", PORT_CONNECTOR_TYPE_RJ45, PORT_TYPE_NETWORK_PORT},
    {"JLX540AT2", PORT_CONNECTOR_TYPE_NONE, "IOU#3-10GbE#0", PORT_CONNECTOR_TYPE_RJ45, PORT_TYPE_NETWORK_PORT},
    {"JLX540AT2", PORT_CONNECTOR_TYPE_NONE, "IOU#3-10GbE#1", PORT_CONNECTOR_TYPE_RJ45, PORT_TYPE_NETWORK_PORT},
    {NULL, PORT_CONNECTOR_TYPE_NONE, NULL, PORT_CONNECTOR_TYPE_NONE, 0},
};

namespace {
// The formatted area and two designators of up to 63 characters each.
constexpr UINTN mDesignatorSize = 64;
constexpr UINTN mType8BufferSize = SmbiosRecordBufferSize(sizeof(SMBIOS_TABLE_TYPE8), mDesignatorSize, mDesignatorSize);
}  // namespace

EFI_STATUS InstallPortConnectorRecords(const EFI_SMBIOS_PROTOCOL *Smbios, const PORT_CONNECTOR_ROW *Table) {
  for (const PORT_CONNECTOR_ROW *Row = Table; Row->PortType != 0; Row++) {
    UINT8 Buffer[mType8BufferSize];
    SMBIOS_RECORD_WRITER Writer;
    SmbiosRecordInit(&Writer, Buffer, sizeof(Buffer), SMBIOS_TYPE_PORT_CONNECTOR_INFORMATION,
                     sizeof(SMBIOS_TABLE_TYPE8));
    SMBIOS_TABLE_TYPE8 *Record = (SMBIOS_TABLE_TYPE8 *)Buffer;
    Record->InternalReferenceDesignator =
        Row->InternalReferenceDesignator != NULL ? SmbiosRecordAddString(&Writer, Row->InternalReferenceDesignator) : 0;
    Record->InternalConnectorType = Row->InternalConnectorType;
    Record->ExternalReferenceDesignator =
        Row->ExternalReferenceDesignator != NULL ? SmbiosRecordAddString(&Writer, Row->ExternalReferenceDesignator) : 0;
    Record->ExternalConnectorType = Row->ExternalConnectorType;
    Record->PortType = (UINT8)(Row->PortType & 0xFF);

    EFI_SMBIOS_HANDLE Handle;
    EFI_STATUS Status = SmbiosRecordAdd(Smbios, &Writer, &Handle);
    if (EFI_ERROR(Status)) {
      DebugPrint(DEBUG_ERROR, "Could not install SMBIOS Type 8\n");
      return Status;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS InstallPortConnectorInfoType8(const EFI_SMBIOS_PROTOCOL *Smbios) {
  DebugPrint(DEBUG_INFO, "Port Connector Information\n");
  if (Smbios == NULL) {
    DebugPrint(DEBUG_ERROR, "SMBIOS Protocol not exist!\n");
    return EFI_PROTOCOL_ERROR;
  }
  return InstallPortConnectorRecords(Smbios, mPortConnectorTable);
}
