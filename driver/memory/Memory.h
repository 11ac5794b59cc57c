// SPDX-License-Identifier: BSD-2-Clause-Patent
// The memory records: Physical Memory Array (Type 16), Memory Array Mapped
// Address (Type 19), Memory Device (Type 17) and Memory Device Mapped Address
// (Type 20), built board by board from the memory-information HOB.
#pragma once

#include "driver/memory/MemoryInfo.h"
#include "driver/platform/Smbios.h"
#include "driver/record/Record.h"

#pragma pack(push, 1)
struct SMBIOS_TABLE_TYPE16 {
  SMBIOS_STRUCTURE Hdr;
  UINT8 Location;
  UINT8 Use;
  UINT8 MemoryErrorCorrection;
  UINT32 MaximumCapacity;
  UINT16 MemoryErrorInformationHandle;
  UINT16 NumberOfMemoryDevices;
  UINT64 ExtendedMaximumCapacity;
};

struct SMBIOS_TABLE_TYPE17 {
  SMBIOS_STRUCTURE Hdr;
  UINT16 MemoryArrayHandle;
  UINT16 MemoryErrorInformationHandle;
  UINT16 TotalWidth;
  UINT16 DataWidth;
  UINT16 Size;
  UINT8 FormFactor;
  UINT8 DeviceSet;
  UINT8 DeviceLocator;
  UINT8 BankLocator;
  UINT8 MemoryType;
  UINT16 TypeDetail;
  UINT16 Speed;
  UINT8 Manufacturer;
  UINT8 SerialNumber;
  UINT8 AssetTag;
  UINT8 PartNumber;
  UINT8 Attributes;
  UINT32 ExtendedSize;
  UINT16 ConfiguredMemoryClockSpeed;
};

struct SMBIOS_TABLE_TYPE19 {
  SMBIOS_STRUCTURE Hdr;
  UINT32 StartingAddress;
  UINT32 EndingAddress;
  UINT16 MemoryArrayHandle;
  UINT8 PartitionWidth;
  UINT64 ExtendedStartingAddress;
  UINT64 ExtendedEndingAddress;
};

struct SMBIOS_TABLE_TYPE20 {
  SMBIOS_STRUCTURE Hdr;
  UINT32 StartingAddress;
  UINT32 EndingAddress;
  UINT16 MemoryDeviceHandle;
  UINT16 MemoryArrayMappedAddressHandle;
  UINT8 PartitionRowPosition;
  UINT8 InterleavePosition;
  UINT8 InterleavedDataDepth;
  UINT64 ExtendedStartingAddress;
  UINT64 ExtendedEndingAddress;
};
#pragma pack(pop)

static_assert(sizeof(SMBIOS_TABLE_TYPE16) == 0x17);
static_assert(offsetof(SMBIOS_TABLE_TYPE16, Location) == 0x04);
static_assert(offsetof(SMBIOS_TABLE_TYPE16, Use) == 0x05);
static_assert(offsetof(SMBIOS_TABLE_TYPE16, MemoryErrorCorrection) == 0x06);
static_assert(offsetof(SMBIOS_TABLE_TYPE16, MaximumCapacity) == 0x07);
static_assert(offsetof(SMBIOS_TABLE_TYPE16, MemoryErrorInformationHandle) == 0x0B);
static_assert(offsetof(SMBIOS_TABLE_TYPE16, NumberOfMemoryDevices) == 0x0D);
static_assert(offsetof(SMBIOS_TABLE_TYPE16, ExtendedMaximumCapacity) == 0x0F);

static_assert(sizeof(SMBIOS_TABLE_TYPE17) == 0x22);
static_assert(offsetof(SMBIOS_TABLE_TYPE17, MemoryArrayHandle) == 0x04);
static_assert(offsetof(SMBIOS_TABLE_TYPE17, MemoryErrorInformationHandle) == 0x06);
static_assert(offsetof(SMBIOS_TABLE_TYPE17, TotalWidth) == 0x08);
static_assert(offsetof(SMBIOS_TABLE_TYPE17, DataWidth) == 0x0A);
static_assert(offsetof(SMBIOS_TABLE_TYPE17, Size) == 0x0C);
static_assert(offsetof(SMBIOS_TABLE_TYPE17, FormFactor) == 0x0E);
static_assert(offsetof(SMBIOS_TABLE_TYPE17, DeviceSet) == 0x0F);
static_assert(offsetof(SMBIOS_TABLE_TYPE17, DeviceLocator) == 0x10);
static_assert(offsetof(SMBIOS_TABLE_TYPE17, BankLocator) == 0x11);
static_assert(offsetof(SMBIOS_TABLE_TYPE17, MemoryType) == 0x12);
static_assert(offsetof(SMBIOS_TABLE_TYPE17, TypeDetail) == 0x13);
static_assert(offsetof(SMBIOS_TABLE_TYPE17, Speed) == 0x15);
static_assert(offsetof(SMBIOS_TABLE_TYPE17, Manufacturer) == 0x17);
static_assert(offsetof(SMBIOS_TABLE_TYPE17, SerialNumber) == 0x18);
static_assert(offsetof(SMBIOS_TABLE_TYPE17, AssetTag) == 0x19);
static_assert(offsetof(SMBIOS_TABLE_TYPE17, PartNumber) == 0x1A);
static_assert(offsetof(SMBIOS_TABLE_TYPE17, Attributes) == 0x1B);
static_assert(offsetof(SMBIOS_TABLE_TYPE17, ExtendedSize) == 0x1C);
static_assert(offsetof(SMBIOS_TABLE_TYPE17, ConfiguredMemoryClockSpeed) == 0x20);

static_assert(sizeof(SMBIOS_TABLE_TYPE19) == 0x1F);
static_assert(offsetof(SMBIOS_TABLE_TYPE19, StartingAddress) == 0x04);
static_assert(offsetof(SMBIOS_TABLE_TYPE19, EndingAddress) == 0x08);
static_assert(offsetof(SMBIOS_TABLE_TYPE19, MemoryArrayHandle) == 0x0C);
static_assert(offsetof(SMBIOS_TABLE_TYPE19, PartitionWidth) == 0x0E);
static_assert(offsetof(SMBIOS_TABLE_TYPE19, ExtendedStartingAddress) == 0x0F);
static_assert(offsetof(SMBIOS_TABLE_TYPE19, ExtendedEndingAddress) == 0x17);

static_assert(sizeof(SMBIOS_TABLE_TYPE20) == 0x23);
static_assert(offsetof(SMBIOS_TABLE_TYPE20, StartingAddress) == 0x04);
static_assert(offsetof(SMBIOS_TABLE_TYPE20, EndingAddress) == 0x08);
static_assert(offsetof(SMBIOS_TABLE_TYPE20, MemoryDeviceHandle) == 0x0C);
static_assert(offsetof(SMBIOS_TABLE_TYPE20, MemoryArrayMappedAddressHandle) == 0x0E);
static_assert(offsetof(SMBIOS_TABLE_TYPE20, PartitionRowPosition) == 0x10);
static_assert(offsetof(SMBIOS_TABLE_TYPE20, InterleavePosition) == 0x11);
static_assert(offsetof(SMBIOS_TABLE_TYPE20, InterleavedDataDepth) == 0x12);
static_assert(offsetof(SMBIOS_TABLE_TYPE20, ExtendedStartingAddress) == 0x13);
static_assert(offsetof(SMBIOS_TABLE_TYPE20, ExtendedEndingAddress) == 0x1B);

// Field values.
#define MEMORY_ARRAY_LOCATION_SYSTEM_BOARD 0x03
#define MEMORY_ARRAY_LOCATION_ADD_ON_CARD 0x09
#define MEMORY_ARRAY_USE_SYSTEM_MEMORY 0x03
#define MEMORY_ERROR_CORRECTION_MULTI_BIT_ECC 0x06
#define MEMORY_ERROR_INFORMATION_NOT_PROVIDED 0xFFFE
#define MEMORY_FORM_FACTOR_DIMM 0x09
#define MEMORY_TYPE_OTHER 0x01
#define MEMORY_TYPE_UNKNOWN 0x02
#define MEMORY_TYPE_DDR3 0x18
#define MEMORY_TYPE_DETAIL_UNKNOWN 0x0004
#define MEMORY_TYPE_DETAIL_REGISTERED 0x2000
#define MEMORY_TYPE_DETAIL_UNBUFFERED 0x4000
#define MEMORY_WIDTH_UNKNOWN 0xFFFF
#define MEMORY_MAPPED_POSITION_UNKNOWN 0xFF
#define MEMORY_ADDRESS_USE_EXTENDED 0xFFFFFFFFU
#define MEMORY_CAPACITY_USE_EXTENDED 0x80000000U
#define MEMORY_SIZE_USE_EXTENDED 0x7FFF
#define MEMORY_SLOT_CAPACITY_GB 128U  // the most one slot can take
#define SPD_DRAM_TYPE_DDR3 0x0B
// SPD module types (byte 3, bits 3:0).
#define SPD_MODULE_TYPE_RDIMM 1
#define SPD_MODULE_TYPE_UDIMM 2
#define SPD_MODULE_TYPE_LRDIMM_DDR4 4   // the DDR4 code set
#define SPD_MODULE_TYPE_LRDIMM_DDR3 11  // the DDR3 code set
#define JEDEC_ID_MICRON 0x2C00
#define JEDEC_ID_HYNIX 0xAD00
#define JEDEC_ID_SAMSUNG 0xCE00

// The module makers the driver names (Type 17 Manufacturer), by JEDEC id; other ids are
// written as "0x<id>".
struct JEDEC_MANUFACTURER {
  UINT16 Id;
  const CHAR8 *Name;
};
inline constexpr JEDEC_MANUFACTURER mJedecManufacturers[] = {
    {JEDEC_ID_MICRON, "Micron"},
    {JEDEC_ID_HYNIX, "Hynix"},
    {JEDEC_ID_SAMSUNG, "Samsung"},
};
#define MEMORY_MANUFACTURER_SIZE 256
#define MEMORY_PART_NUMBER_BUFFER_SIZE (SMBIOS_MEMORY_PART_NUMBER_SIZE + 1)

// The Type 19 ranges added during one run, through which each Type 20 finds
// the Type 19 that contains it. Handle 0 marks a free entry.
#define ARRAY_MAPPED_RANGE_ENTRIES 33

struct ARRAY_MAPPED_RANGE {
  EFI_SMBIOS_HANDLE Handle;
  UINT64 Start;
  UINT64 End;
};

extern ARRAY_MAPPED_RANGE mArrayMappedRanges[ARRAY_MAPPED_RANGE_ENTRIES];

// Adds a memory structure; on failure logs "<Writer>: Could not install SMBIOS
// Type N (status)". *Handle is set only on success.
EFI_STATUS AddMemoryRecord(const EFI_SMBIOS_PROTOCOL *Smbios, SMBIOS_RECORD_WRITER *Writer, const CHAR8 *Name,
                           EFI_SMBIOS_HANDLE *Handle);

// One address range of a Type 19 or Type 20, as one value: KB addresses
// below 4 TB; from there 0xFFFFFFFF and the byte addresses in the extended
// fields.
struct MEMORY_ADDRESS_RANGE {
  UINT32 StartingAddress;
  UINT32 EndingAddress;
  UINT64 ExtendedStartingAddress;
  UINT64 ExtendedEndingAddress;
};

// What one Type 16 says.
struct MEMORY_ARRAY_FIELDS {
  UINT8 Location;
  UINT8 Use;
  UINT8 MemoryErrorCorrection;
  UINT32 MaximumCapacity;  // KB, or MEMORY_CAPACITY_USE_EXTENDED
  UINT16 MemoryErrorInformationHandle;
  UINT16 NumberOfMemoryDevices;
  UINT64 ExtendedMaximumCapacity;  // bytes, read when MaximumCapacity says so
};

// What one Type 19 says.
struct MEMORY_ARRAY_MAPPED_ADDRESS_FIELDS {
  MEMORY_ADDRESS_RANGE Range;
  UINT16 MemoryArrayHandle;
  UINT8 PartitionWidth;
};

// Arrays and their mapped addresses.
EFI_STATUS InstallPhysicalMemoryArray(const EFI_SMBIOS_PROTOCOL *Smbios, const SMBIOS_MEMORY_INFO *Info,
                                      UINT8 FirstNode, UINT8 SecondNode, EFI_SMBIOS_HANDLE *ArrayHandle);
EFI_STATUS InstallArrayMappedAddresses(const EFI_SMBIOS_PROTOCOL *Smbios, const SMBIOS_MEMORY_INFO *Info,
                                       UINT8 FirstNode, UINT8 SecondNode, EFI_SMBIOS_HANDLE ArrayHandle);
EFI_STATUS InstallType16(const EFI_SMBIOS_PROTOCOL *Smbios, const MEMORY_ARRAY_FIELDS *Fields,
                         EFI_SMBIOS_HANDLE *Handle);
EFI_STATUS InstallType19(const EFI_SMBIOS_PROTOCOL *Smbios, const MEMORY_ARRAY_MAPPED_ADDRESS_FIELDS *Fields,
                         EFI_SMBIOS_HANDLE *Handle);
EFI_STATUS ConvertArrayCapacity(UINT32 CapacityGb, UINT32 *MaximumCapacity, UINT64 *ExtendedMaximumCapacity);
// The addresses of a HOB range. A range of no length has none:
// EFI_INVALID_PARAMETER, and *Address is not written.
EFI_STATUS ConvertAddressRange(const SMBIOS_MEMORY_RANGE *Range, MEMORY_ADDRESS_RANGE *Address);
UINT64 RangeAddressToBytes(UINT32 KbAddress, UINT64 ExtendedAddress);
VOID RecordArrayMappedRange(EFI_SMBIOS_HANDLE Handle, const MEMORY_ADDRESS_RANGE *Address);
// The remembered Type 19 whose range holds Address, or 0.
EFI_SMBIOS_HANDLE FindArrayMappedHandle(const MEMORY_ADDRESS_RANGE *Address);

// Devices and their mapped addresses.
EFI_STATUS InstallMemoryDevices(const EFI_SMBIOS_PROTOCOL *Smbios, const SMBIOS_MEMORY_INFO *Info, UINT8 FirstNode,
                                UINT8 SecondNode, EFI_SMBIOS_HANDLE ArrayHandle);
EFI_STATUS InstallMemoryDevice(const EFI_SMBIOS_PROTOCOL *Smbios, const SMBIOS_MEMORY_NODE *Node,
                               const SMBIOS_MEMORY_DIMM *Dimm, EFI_SMBIOS_HANDLE ArrayHandle);
VOID BuildEmptyNodeRecord(UINT8 NodeId, SMBIOS_MEMORY_NODE *Node);
EFI_STATUS ConvertDimmSize(const SMBIOS_MEMORY_DIMM *Dimm, UINT16 *Size, UINT32 *ExtendedSize);
// What one Type 17 says. A string that is NULL or empty is not in the
// structure and its field reads 0.
struct MEMORY_DEVICE_FIELDS {
  UINT16 MemoryArrayHandle;
  UINT16 MemoryErrorInformationHandle;  // MEMORY_ERROR_INFORMATION_NOT_PROVIDED when none
  UINT16 TotalWidth;                    // bits, MEMORY_WIDTH_UNKNOWN when not known
  UINT16 DataWidth;
  UINT16 Size;  // MB, or MEMORY_SIZE_USE_EXTENDED
  UINT8 FormFactor;
  UINT8 DeviceSet;
  const CHAR8 *DeviceLocator;
  const CHAR8 *BankLocator;
  UINT8 MemoryType;
  UINT16 TypeDetail;
  UINT16 Speed;  // MT/s
  const CHAR8 *Manufacturer;
  const CHAR8 *SerialNumber;
  const CHAR8 *AssetTag;
  const CHAR8 *PartNumber;
  UINT8 Attributes;
  UINT32 ExtendedSize;  // MB, read when Size is MEMORY_SIZE_USE_EXTENDED
  UINT16 ConfiguredMemoryClockSpeed;
};

// What one Type 20 says.
struct MEMORY_DEVICE_MAPPED_ADDRESS_FIELDS {
  MEMORY_ADDRESS_RANGE Range;
  UINT16 MemoryDeviceHandle;
  UINT16 MemoryArrayMappedAddressHandle;
  UINT8 PartitionRowPosition;  // MEMORY_MAPPED_POSITION_UNKNOWN when not known
  UINT8 InterleavePosition;
  UINT8 InterleavedDataDepth;
};

EFI_STATUS InstallType17(const EFI_SMBIOS_PROTOCOL *Smbios, const MEMORY_DEVICE_FIELDS *Fields,
                         EFI_SMBIOS_HANDLE *Handle);
EFI_STATUS InstallType20(const EFI_SMBIOS_PROTOCOL *Smbios, const MEMORY_DEVICE_MAPPED_ADDRESS_FIELDS *Fields,
                         EFI_SMBIOS_HANDLE *Handle);

// The last step of the installation sequence: every board's memory records.
EFI_STATUS InstallMemoryInfo(const EFI_SMBIOS_PROTOCOL *Smbios);
