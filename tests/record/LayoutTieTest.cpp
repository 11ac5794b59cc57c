// SPDX-License-Identifier: BSD-2-Clause-Patent
// The driver's packed structures and the host tools' layouts (smbios/) hold
// the same offsets; this ties them. A row per driver field names the layout
// field it is; the rows of a type must cover its structure byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "driver/identity/Identity.h"
#include "driver/memory/Memory.h"
#include "driver/onboard/OnBoard.h"
#include "driver/slots/Slots.h"
#include "smbios/Layout.h"

namespace {

struct FieldRow {
  uint8_t Type;
  const char *Member;  // the driver's name
  const char *Field;   // the layout's name
  const char *Array;   // the layout array whose first record holds Field, or nullptr
  size_t Offset, Width;
};

#define ROW(TYPE, MEMBER, FIELD)                                                                                      \
  FieldRow {                                                                                                          \
    TYPE, #MEMBER, FIELD, nullptr, offsetof(SMBIOS_TABLE_TYPE##TYPE, MEMBER), sizeof(SMBIOS_TABLE_TYPE##TYPE::MEMBER) \
  }
// One byte of an array member that the layout names byte by byte.
#define BYTE(TYPE, MEMBER, INDEX, FIELD) \
  FieldRow { TYPE, #MEMBER "[" #INDEX "]", FIELD, nullptr, offsetof(SMBIOS_TABLE_TYPE##TYPE, MEMBER) + INDEX, 1 }
// A member that is the first record of a layout array.
#define RECORD(TYPE, MEMBER, ARRAY, FIELD, WIDTH) \
  FieldRow { TYPE, #MEMBER, FIELD, ARRAY, offsetof(SMBIOS_TABLE_TYPE##TYPE, MEMBER), WIDTH }

const FieldRow mRows[] = {
    ROW(0, Vendor, "Vendor"),
    ROW(0, BiosVersion, "BIOS Version"),
    ROW(0, BiosSegment, "BIOS Starting Address Segment"),
    ROW(0, BiosReleaseDate, "BIOS Release Date"),
    ROW(0, BiosSize, "BIOS ROM Size"),
    ROW(0, BiosCharacteristics, "BIOS Characteristics"),
    BYTE(0, BiosCharacteristicsExtensionBytes, 0, "BIOS Characteristics Extension Byte 1"),
    BYTE(0, BiosCharacteristicsExtensionBytes, 1, "BIOS Characteristics Extension Byte 2"),
    ROW(0, SystemBiosMajorRelease, "System BIOS Major Release"),
    ROW(0, SystemBiosMinorRelease, "System BIOS Minor Release"),
    ROW(0, EmbeddedControllerFirmwareMajorRelease, "Embedded Controller Firmware Major Release"),
    ROW(0, EmbeddedControllerFirmwareMinorRelease, "Embedded Controller Firmware Minor Release"),

    ROW(1, Manufacturer, "Manufacturer"),
    ROW(1, ProductName, "Product Name"),
    ROW(1, Version, "Version"),
    ROW(1, SerialNumber, "Serial Number"),
    ROW(1, Uuid, "UUID"),
    ROW(1, WakeUpType, "Wake-up Type"),
    ROW(1, SKUNumber, "SKU Number"),
    ROW(1, Family, "Family"),

    ROW(2, Manufacturer, "Manufacturer"),
    ROW(2, ProductName, "Product"),
    ROW(2, Version, "Version"),
    ROW(2, SerialNumber, "Serial Number"),
    ROW(2, AssetTag, "Asset Tag"),
    ROW(2, FeatureFlag, "Feature Flags"),
    ROW(2, LocationInChassis, "Location in Chassis"),
    ROW(2, ChassisHandle, "Chassis Handle"),
    ROW(2, BoardType, "Board Type"),
    ROW(2, NumberOfContainedObjectHandles, "Number of Contained Object Handles"),
    RECORD(2, ContainedObjectHandles, "Contained Object Handles", "Contained Object Handle", 2),

    ROW(3, Manufacturer, "Manufacturer"),
    ROW(3, Type, "Chassis Type"),
    ROW(3, Version, "Version"),
    ROW(3, SerialNumber, "Serial Number"),
    ROW(3, AssetTag, "Asset Tag Number"),
    ROW(3, BootupState, "Boot-up State"),
    ROW(3, PowerSupplyState, "Power Supply State"),
    ROW(3, ThermalState, "Thermal State"),
    ROW(3, SecurityStatus, "Security Status"),
    ROW(3, OemDefined, "OEM-defined"),
    ROW(3, Height, "Height"),
    ROW(3, NumberofPowerCords, "Number of Power Cords"),
    ROW(3, ContainedElementCount, "Contained Element Count"),
    ROW(3, ContainedElementRecordLength, "Contained Element Record Length"),

    ROW(8, InternalReferenceDesignator, "Internal Reference Designator"),
    ROW(8, InternalConnectorType, "Internal Connector Type"),
    ROW(8, ExternalReferenceDesignator, "External Reference Designator"),
    ROW(8, ExternalConnectorType, "External Connector Type"),
    ROW(8, PortType, "Port Type"),

    ROW(9, SlotDesignation, "Slot Designation"),
    ROW(9, SlotType, "Slot Type"),
    ROW(9, SlotDataBusWidth, "Slot Data Bus Width"),
    ROW(9, CurrentUsage, "Current Usage"),
    ROW(9, SlotLength, "Slot Length"),
    ROW(9, SlotID, "Slot ID"),
    ROW(9, SlotCharacteristics1, "Slot Characteristics 1"),
    ROW(9, SlotCharacteristics2, "Slot Characteristics 2"),
    ROW(9, SegmentGroupNum, "Segment Group Number"),
    ROW(9, BusNum, "Bus Number"),
    ROW(9, DevFuncNum, "Device/Function Number"),

    RECORD(10, DeviceType, "Devices", "Device Type", 1),
    RECORD(10, DescriptionString, "Devices", "Description", 1),

    ROW(16, Location, "Location"),
    ROW(16, Use, "Use"),
    ROW(16, MemoryErrorCorrection, "Memory Error Correction"),
    ROW(16, MaximumCapacity, "Maximum Capacity"),
    ROW(16, MemoryErrorInformationHandle, "Memory Error Information Handle"),
    ROW(16, NumberOfMemoryDevices, "Number of Memory Devices"),
    ROW(16, ExtendedMaximumCapacity, "Extended Maximum Capacity"),

    ROW(17, MemoryArrayHandle, "Physical Memory Array Handle"),
    ROW(17, MemoryErrorInformationHandle, "Memory Error Information Handle"),
    ROW(17, TotalWidth, "Total Width"),
    ROW(17, DataWidth, "Data Width"),
    ROW(17, Size, "Size"),
    ROW(17, FormFactor, "Form Factor"),
    ROW(17, DeviceSet, "Device Set"),
    ROW(17, DeviceLocator, "Device Locator"),
    ROW(17, BankLocator, "Bank Locator"),
    ROW(17, MemoryType, "Memory Type"),
    ROW(17, TypeDetail, "Type Detail"),
    ROW(17, Speed, "Speed"),
    ROW(17, Manufacturer, "Manufacturer"),
    ROW(17, SerialNumber, "Serial Number"),
    ROW(17, AssetTag, "Asset Tag"),
    ROW(17, PartNumber, "Part Number"),
    ROW(17, Attributes, "Attributes"),
    ROW(17, ExtendedSize, "Extended Size"),
    ROW(17, ConfiguredMemoryClockSpeed, "Configured Memory Speed"),

    ROW(19, StartingAddress, "Starting Address"),
    ROW(19, EndingAddress, "Ending Address"),
    ROW(19, MemoryArrayHandle, "Memory Array Handle"),
    ROW(19, PartitionWidth, "Partition Width"),
    ROW(19, ExtendedStartingAddress, "Extended Starting Address"),
    ROW(19, ExtendedEndingAddress, "Extended Ending Address"),

    ROW(20, StartingAddress, "Starting Address"),
    ROW(20, EndingAddress, "Ending Address"),
    ROW(20, MemoryDeviceHandle, "Memory Device Handle"),
    ROW(20, MemoryArrayMappedAddressHandle, "Memory Array Mapped Address Handle"),
    ROW(20, PartitionRowPosition, "Partition Row Position"),
    ROW(20, InterleavePosition, "Interleave Position"),
    ROW(20, InterleavedDataDepth, "Interleaved Data Depth"),
    ROW(20, ExtendedStartingAddress, "Extended Starting Address"),
    ROW(20, ExtendedEndingAddress, "Extended Ending Address"),

    ROW(32, Reserved, "Reserved"),
    ROW(32, BootStatus, "Boot Status"),

    ROW(38, InterfaceType, "Interface Type"),
    ROW(38, IpmiSpecificationRevision, "IPMI Specification Revision"),
    ROW(38, I2CTargetAddress, "I2C Target Address"),
    ROW(38, NvStorageDeviceAddress, "NV Storage Device Address"),
    ROW(38, BaseAddress, "Base Address"),
    ROW(38, BaseAddressModifierInterruptInfo, "Base Address Modifier / Interrupt Info"),
    ROW(38, InterruptNumber, "Interrupt Number"),

    ROW(41, ReferenceDesignation, "Reference Designation"),
    ROW(41, DeviceType, "Device Type"),
    ROW(41, DeviceTypeInstance, "Device Type Instance"),
    ROW(41, SegmentGroupNum, "Segment Group Number"),
    ROW(41, BusNum, "Bus Number"),
    ROW(41, DevFuncNum, "Device/Function Number"),
};

#undef ROW
#undef BYTE
#undef RECORD

// The formatted length of each structure the driver writes, as its struct gives it.
const std::map<uint8_t, size_t> mStructSizes = {
    {0, sizeof(SMBIOS_TABLE_TYPE0)},   {1, sizeof(SMBIOS_TABLE_TYPE1)},   {2, sizeof(SMBIOS_TABLE_TYPE2)},
    {3, sizeof(SMBIOS_TABLE_TYPE3)},   {8, sizeof(SMBIOS_TABLE_TYPE8)},   {9, sizeof(SMBIOS_TABLE_TYPE9)},
    {10, sizeof(SMBIOS_TABLE_TYPE10)}, {16, sizeof(SMBIOS_TABLE_TYPE16)}, {17, sizeof(SMBIOS_TABLE_TYPE17)},
    {19, sizeof(SMBIOS_TABLE_TYPE19)}, {20, sizeof(SMBIOS_TABLE_TYPE20)}, {32, sizeof(SMBIOS_TABLE_TYPE32)},
    {38, sizeof(SMBIOS_TABLE_TYPE38)}, {41, sizeof(SMBIOS_TABLE_TYPE41)},
};

TEST(LayoutTie, EveryDriverFieldSitsWhereTheLayoutPutsIt) {
  for (const FieldRow &Row : mRows) {
    SCOPED_TRACE(::testing::Message() << "Type " << int(Row.Type) << " " << Row.Member);
    const smbios::layout::TypeLayout *Layout = smbios::layout::Of(Row.Type);
    ASSERT_NE(Layout, nullptr);
    const smbios::layout::Field *Field = smbios::layout::FieldOf(*Layout, Row.Field);
    ASSERT_NE(Field, nullptr) << "no layout field \"" << Row.Field << "\"";
    size_t Offset = Field->Offset;
    if (Row.Array != nullptr) {
      const smbios::layout::Array *Array = smbios::layout::ArrayOf(*Layout, Row.Array);
      ASSERT_NE(Array, nullptr) << "no layout array \"" << Row.Array << "\"";
      EXPECT_TRUE(std::any_of(Array->Record.begin(), Array->Record.end(),
                              [&](const smbios::layout::Field &F) { return &F == Field; }))
          << Row.Field << " is a field of " << Row.Array;
      Offset += Array->Offset;
    } else {
      EXPECT_EQ(Field->Follows, nullptr) << "a field behind an array has no fixed offset";
    }
    EXPECT_EQ(Row.Offset, Offset);
    EXPECT_EQ(Row.Width, Field->Width);
  }
}

// The rows of a type run from the header to the struct's end with no gap or
// overlap, so no driver field is left untied; and the struct is at least the
// length the layout asks of a 2.7 table.
TEST(LayoutTie, TheRowsCoverEachStructureAndItsLength) {
  for (const auto &Entry : mStructSizes) {
    const uint8_t Type = Entry.first;
    const size_t Size = Entry.second;
    SCOPED_TRACE(::testing::Message() << "Type " << int(Type));
    std::vector<FieldRow> Rows;
    std::copy_if(std::begin(mRows), std::end(mRows), std::back_inserter(Rows),
                 [Type](const FieldRow &Row) { return Row.Type == Type; });
    std::sort(Rows.begin(), Rows.end(), [](const FieldRow &A, const FieldRow &B) { return A.Offset < B.Offset; });
    size_t End = sizeof(SMBIOS_STRUCTURE);
    for (const FieldRow &Row : Rows) {
      EXPECT_EQ(Row.Offset, End) << Row.Member;
      End = Row.Offset + Row.Width;
    }
    EXPECT_EQ(End, Size);
    const smbios::layout::TypeLayout *Layout = smbios::layout::Of(Type);
    ASSERT_NE(Layout, nullptr);
    size_t Minimum = 0;
    for (const smbios::layout::LengthStep &Step : Layout->MinLength) {
      if (Step.Version <= 207) {
        Minimum = Step.Length;
      }
    }
    EXPECT_GE(Size, Minimum);
  }
}

}  // namespace
