#include <gtest/gtest.h>

#include <functional>

#include "Builder.h"
#include "smbios/Check.h"
#include "smbios/Table.h"

namespace smbios::test {
namespace {

struct Expected {
  uint16_t Handle;
  uint8_t Type;
  const char* Text;
};

void SetHandleField(Table& T, uint16_t Handle, size_t Offset, uint16_t Value) {
  Structure& S = Find(T, Handle);
  S.Bytes[Offset] = static_cast<uint8_t>(Value);
  S.Bytes[Offset + 1] = static_cast<uint8_t>(Value >> 8);
}

TEST(Check, SampleTableHasNoFindings) {
  for (uint8_t Major : {2, 3}) {
    Table T = SampleTable();
    T.Major = Major;
    const auto Findings = Check(T);
    EXPECT_TRUE(Findings.empty()) << Findings.size() << " findings, first: " << Findings[0].Message;
  }
}

TEST(Check, FindsEachFaultOnce) {
  struct Case {
    const char* Name;
    std::function<void(Table&)> Break;
    std::vector<Expected> Findings;  // in table order
  };
  const Case Cases[] = {
      {"Type 17 of the 2.6 length in a 2.7 table",
       [](Table& T) { Find(T, kDimm) = Truncate(Find(T, kDimm), 0x1C); },
       {{kDimm, 17, "Length 0x1C is below 0x22, the minimum for SMBIOS 2.7"}}},
      {"Type 17 of the 2.6 length in a 2.6 table",
       [](Table& T) {
         T.Minor = 6;
         Find(T, kDimm) = Truncate(Find(T, kDimm), 0x1C);
       },
       {}},
      {"Type 0 of the 2.0 length", [](Table& T) { Find(T, kBios) = Truncate(Find(T, kBios), 0x12); },
       {{kBios, 0, "Length 0x12 is below 0x18"}}},
      {"Type 9 of the 2.1 layout", [](Table& T) { Find(T, kSlot) = Truncate(Find(T, kSlot), 0x0D); },
       {{kSlot, 9, "Length 0x0D is below 0x11"}}},
      {"Type 3 without its SKU byte",
       [](Table& T) { Find(T, kChassis) = Truncate(Find(T, kChassis), 0x15); },
       {{kChassis, 3, "Length 0x15 is below 0x16"}}},
      {"Type 2 counting a handle its Length does not hold",
       [](Table& T) { Find(T, kBoard).Bytes[0x0E] = 2; },
       {{kBoard, 2, "Length 0x11 is below 0x13"}}},
      {"Type 10 with half a device entry",
       [](Table& T) { Find(T, kOnBoard) = Truncate(Find(T, kOnBoard), 5); },
       {{kOnBoard, 10, "Length 0x05 is not 4 + 2n"}}},
      {"string set without its end", [](Table& T) { Find(T, kUsbPort).Bytes.pop_back(); },
       {{kUsbPort, 8, "string set does not end"}}},
      {"empty string inside the set",
       [](Table& T) {
         auto& B = Find(T, kUsbPort).Bytes;
         B.insert(B.begin() + 9 + 4, 0);  // after "PCH" and its NUL
       },
       {{kUsbPort, 8, "empty string after string 1"}}},
      {"Type 0 string number past the set", [](Table& T) { Find(T, kBios).Bytes[0x04] = 5; },
       {{kBios, 0, "Vendor (offset 0x04) refers to string 5; the set holds 3"}}},
      {"Type 3 SKU string past the set", [](Table& T) { Find(T, kChassis).Bytes[0x15] = 9; },
       {{kChassis, 3, "SKU Number (offset 0x15) refers to string 9"}}},
      {"Type 10 description past the set", [](Table& T) { Find(T, kOnBoard).Bytes[0x05] = 2; },
       {{kOnBoard, 10, "Device 1 Description (offset 0x05) refers to string 2"}}},
      {"Type 17 part number past the set", [](Table& T) { Find(T, kDimm).Bytes[0x1A] = 5; },
       {{kDimm, 17, "Part Number (offset 0x1A) refers to string 5; the set holds 4"}}},
      {"duplicate handle", [](Table& T) { SetHandleField(T, kLanPort, 2, kUsbPort); },
       {{kUsbPort, 8, "handle 0x0005 is already used by a Type 8 structure"}}},
      {"reserved handle", [](Table& T) { SetHandleField(T, kBoot, 2, 0xFFFF); },
       {{0xFFFF, 32, "handle 0xFFFF is reserved"}}},
      {"chassis handle names a Type 0", [](Table& T) { SetHandleField(T, kBoard, 0x0B, kBios); },
       {{kBoard, 2, "Chassis Handle (offset 0x0B) 0x0001 names a Type 0; expected a Type 3"}}},
      {"chassis handle left at 0xFFFE", [](Table& T) { SetHandleField(T, kBoard, 0x0B, 0xFFFE); },
       {{kBoard, 2, "Chassis Handle (offset 0x0B) 0xFFFE names no structure"}}},
      {"Type 17 names a Type 19 as its array",
       [](Table& T) { SetHandleField(T, kDimm, 0x04, kArrayMapped); },
       {{kArray, 16, "Number of Memory Devices (offset 0x0D) is 2, but 1 Type 17"},
        {kDimm, 17, "Physical Memory Array Handle (offset 0x04) 0x000D names a Type 19"}}},
      {"Type 17 array handle 0xFFFE", [](Table& T) { SetHandleField(T, kEmptySlot, 0x04, 0xFFFE); },
       {{kArray, 16, "is 2, but 1 Type 17"},
        {kEmptySlot, 17, "Physical Memory Array Handle (offset 0x04) 0xFFFE names no structure"}}},
      {"Type 17 error information handle names a Type 0",
       [](Table& T) { SetHandleField(T, kDimm, 0x06, kBios); },
       {{kDimm, 17, "Memory Error Information Handle (offset 0x06) 0x0001 names a Type 0; "
                    "expected a Type 18 or 33"}}},
      {"Type 19 names a Type 17 as its array",
       [](Table& T) { SetHandleField(T, kArrayMapped, 0x0C, kDimm); },
       {{kArrayMapped, 19, "Memory Array Handle (offset 0x0C) 0x000E names a Type 17; expected a Type 16"}}},
      {"Type 20 names a Type 16 as its device",
       [](Table& T) { SetHandleField(T, kDeviceMapped, 0x0C, kArray); },
       {{kDeviceMapped, 20, "Memory Device Handle (offset 0x0C) 0x000C names a Type 16; expected a Type 17"}}},
      {"Type 20 names no array mapped address",
       [](Table& T) { SetHandleField(T, kDeviceMapped, 0x0E, 0x0200); },
       {{kDeviceMapped, 20, "Memory Array Mapped Address Handle (offset 0x0E) 0x0200 names no structure"}}},
      {"Type 16 device count", [](Table& T) { SetHandleField(T, kArray, 0x0D, 3); },
       {{kArray, 16, "Number of Memory Devices (offset 0x0D) is 3, but 2 Type 17"}}},
      {"Type 127 inside the table", [](Table& T) { T.Structures.push_back(Builder(127, 0x30).Build()); },
       {{0x30, 127, "Type 127 end-of-table structure inside the table"}}},
      {"Length below 4", [](Table& T) { T.Structures.push_back(Structure{{8, 3, 0x31, 0, 0, 0}}); },
       {{0x31, 8, "Length 3 is below the 4-byte header"}}},
      {"formatted area past the bytes",
       [](Table& T) { T.Structures.push_back(Structure{{8, 9, 0x32, 0, 1}}); },
       {{0x32, 8, "formatted area of Length 0x09 runs past the structure's 5 bytes"}}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Table T = SampleTable();
    C.Break(T);
    const std::vector<Finding> Found = Check(T);
    ASSERT_EQ(Found.size(), C.Findings.size()) << (Found.empty() ? "" : Found[0].Message);
    for (size_t I = 0; I < Found.size(); ++I) {
      EXPECT_EQ(Found[I].Handle, C.Findings[I].Handle) << Found[I].Message;
      EXPECT_EQ(Found[I].Type, C.Findings[I].Type) << Found[I].Message;
      EXPECT_NE(Found[I].Message.find(C.Findings[I].Text), std::string::npos) << Found[I].Message;
    }
  }
}

}  // namespace
}  // namespace smbios::test
