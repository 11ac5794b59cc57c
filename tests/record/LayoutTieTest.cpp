// SPDX-License-Identifier: BSD-2-Clause-Patent
// The driver's packed structures and the host tools' layouts (smbios/) hold
// the same offsets; this ties them. A row per driver field names the layout
// field it is (by the member's own name where the two agree); the rows of a
// type must cover its structure byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <string_view>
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
  const char *Field;   // the layout's name; nullptr: the member's own (see SameName)
  const char *Array;   // the layout array whose first record holds Field, or nullptr
  size_t Offset, Width;
};

// Rows of the type S (SMBIOS_TABLE_TYPE<T>), defined before each type's rows:
// F, a member named as the layout names its field; N, one the layout names
// otherwise; B, one byte of an array member the layout names byte by byte;
// R, a member that is the first record of a layout array.
#define F(MEMBER) \
  FieldRow { T, #MEMBER, nullptr, nullptr, offsetof(S, MEMBER), sizeof(S::MEMBER) }
#define N(MEMBER, FIELD) \
  FieldRow { T, #MEMBER, FIELD, nullptr, offsetof(S, MEMBER), sizeof(S::MEMBER) }
#define B(MEMBER, INDEX, FIELD) \
  FieldRow { T, #MEMBER "[" #INDEX "]", FIELD, nullptr, offsetof(S, MEMBER) + INDEX, 1 }
#define R(MEMBER, ARRAY, FIELD, WIDTH) \
  FieldRow { T, #MEMBER, FIELD, ARRAY, offsetof(S, MEMBER), WIDTH }

// clang-format off
const FieldRow mRows[] = {
#define T 0
#define S SMBIOS_TABLE_TYPE0
    F(Vendor), F(BiosVersion), N(BiosSegment, "BIOS Starting Address Segment"), F(BiosReleaseDate),
    N(BiosSize, "BIOS ROM Size"), F(BiosCharacteristics),
    B(BiosCharacteristicsExtensionBytes, 0, "BIOS Characteristics Extension Byte 1"),
    B(BiosCharacteristicsExtensionBytes, 1, "BIOS Characteristics Extension Byte 2"),
    F(SystemBiosMajorRelease), F(SystemBiosMinorRelease), F(EmbeddedControllerFirmwareMajorRelease),
    F(EmbeddedControllerFirmwareMinorRelease),
#undef T
#undef S
#define T 1
#define S SMBIOS_TABLE_TYPE1
    F(Manufacturer), F(ProductName), F(Version), F(SerialNumber), F(Uuid), F(WakeUpType), F(SKUNumber), F(Family),
#undef T
#undef S
#define T 2
#define S SMBIOS_TABLE_TYPE2
    F(Manufacturer), N(ProductName, "Product"), F(Version), F(SerialNumber), F(AssetTag),
    N(FeatureFlag, "Feature Flags"), F(LocationInChassis), F(ChassisHandle), F(BoardType),
    F(NumberOfContainedObjectHandles),
    R(ContainedObjectHandles, "Contained Object Handles", "Contained Object Handle", 2),
#undef T
#undef S
#define T 3
#define S SMBIOS_TABLE_TYPE3
    F(Manufacturer), N(Type, "Chassis Type"), F(Version), F(SerialNumber), N(AssetTag, "Asset Tag Number"),
    F(BootupState), F(PowerSupplyState), F(ThermalState), F(SecurityStatus), F(OemDefined), F(Height),
    F(NumberofPowerCords), F(ContainedElementCount), F(ContainedElementRecordLength),
#undef T
#undef S
#define T 8
#define S SMBIOS_TABLE_TYPE8
    F(InternalReferenceDesignator), F(InternalConnectorType), F(ExternalReferenceDesignator),
    F(ExternalConnectorType), F(PortType),
#undef T
#undef S
#define T 9
#define S SMBIOS_TABLE_TYPE9
    F(SlotDesignation), F(SlotType), F(SlotDataBusWidth), F(CurrentUsage), F(SlotLength), F(SlotID),
    F(SlotCharacteristics1), F(SlotCharacteristics2), N(SegmentGroupNum, "Segment Group Number"),
    N(BusNum, "Bus Number"), N(DevFuncNum, "Device/Function Number"),
#undef T
#undef S
#define T 10
#define S SMBIOS_TABLE_TYPE10
    R(DeviceType, "Devices", "Device Type", 1), R(DescriptionString, "Devices", "Description", 1),
#undef T
#undef S
#define T 16
#define S SMBIOS_TABLE_TYPE16
    F(Location), F(Use), F(MemoryErrorCorrection), F(MaximumCapacity), F(MemoryErrorInformationHandle),
    F(NumberOfMemoryDevices), F(ExtendedMaximumCapacity),
#undef T
#undef S
#define T 17
#define S SMBIOS_TABLE_TYPE17
    N(MemoryArrayHandle, "Physical Memory Array Handle"), F(MemoryErrorInformationHandle), F(TotalWidth),
    F(DataWidth), F(Size), F(FormFactor), F(DeviceSet), F(DeviceLocator), F(BankLocator), F(MemoryType),
    F(TypeDetail), F(Speed), F(Manufacturer), F(SerialNumber), F(AssetTag), F(PartNumber), F(Attributes),
    F(ExtendedSize), N(ConfiguredMemoryClockSpeed, "Configured Memory Speed"),
#undef T
#undef S
#define T 19
#define S SMBIOS_TABLE_TYPE19
    F(StartingAddress), F(EndingAddress), F(MemoryArrayHandle), F(PartitionWidth), F(ExtendedStartingAddress),
    F(ExtendedEndingAddress),
#undef T
#undef S
#define T 20
#define S SMBIOS_TABLE_TYPE20
    F(StartingAddress), F(EndingAddress), F(MemoryDeviceHandle), F(MemoryArrayMappedAddressHandle),
    F(PartitionRowPosition), F(InterleavePosition), F(InterleavedDataDepth), F(ExtendedStartingAddress),
    F(ExtendedEndingAddress),
#undef T
#undef S
#define T 32
#define S SMBIOS_TABLE_TYPE32
    F(Reserved), F(BootStatus),
#undef T
#undef S
#define T 38
#define S SMBIOS_TABLE_TYPE38
    F(InterfaceType), F(IpmiSpecificationRevision), F(I2CTargetAddress), F(NvStorageDeviceAddress),
    F(BaseAddress), F(BaseAddressModifierInterruptInfo), F(InterruptNumber),
#undef T
#undef S
#define T 41
#define S SMBIOS_TABLE_TYPE41
    F(ReferenceDesignation), F(DeviceType), F(DeviceTypeInstance), N(SegmentGroupNum, "Segment Group Number"),
    N(BusNum, "Bus Number"), N(DevFuncNum, "Device/Function Number"),
#undef T
#undef S
};
// clang-format on

#undef F
#undef N
#undef B
#undef R

// Letters and digits only, case aside: "Wake-up Type" and WakeUpType are one name.
std::string SameName(std::string_view Name) {
  std::string Folded;
  for (char C : Name) {
    if (std::isalnum(static_cast<unsigned char>(C))) {
      Folded += static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    }
  }
  return Folded;
}

// The layout field a row names, or nullptr.
const smbios::layout::Field *LayoutFieldOf(const smbios::layout::TypeLayout &Layout, const FieldRow &Row) {
  if (Row.Field != nullptr) {
    return smbios::layout::FieldOf(Layout, Row.Field);
  }
  const smbios::layout::Field *Found = nullptr;
  for (const smbios::layout::Field &Field : Layout.Fields) {
    if (SameName(Field.Name) == SameName(Row.Member)) {
      EXPECT_EQ(Found, nullptr) << "two layout fields are named " << Row.Member;
      Found = &Field;
    }
  }
  return Found;
}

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
    const smbios::layout::Field *Field = LayoutFieldOf(*Layout, Row);
    ASSERT_NE(Field, nullptr) << "no layout field \"" << (Row.Field != nullptr ? Row.Field : Row.Member) << "\"";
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
