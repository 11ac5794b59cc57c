// SPDX-License-Identifier: BSD-2-Clause-Patent
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "Builder.h"
#include "smbios/Check.h"
#include "smbios/Table.h"
#include "tests/support/TestSupport.h"

namespace smbios::test {
namespace {

constexpr uint64_t kAnyValue = ~uint64_t{0};
constexpr size_t kAnyOffset = ~size_t{0};
constexpr uint16_t kNewHandle = 0x7F00;  // above every handle of the default table

const Table &DefaultTable() {
  static const Table T = testing_support::TableOf(testing_support::RunDefaultMachine());
  return T;
}

Structure &Nth(Table &T, uint8_t Type, size_t Index = 0) {
  for (Structure &S : T.Structures) {
    if (S.Type() == Type && Index-- == 0) {
      return S;
    }
  }
  throw std::logic_error("the default table has no such structure");
}

Structure &FirstInstalledDimm(Table &T) {
  for (Structure &S : T.Structures) {
    if (S.Type() == 17 && (S.Bytes[0x0C] | S.Bytes[0x0D]) != 0) {
      return S;
    }
  }
  throw std::logic_error("no installed memory device");
}

void Put(std::vector<uint8_t> &Bytes, size_t Offset, uint64_t Value, size_t Width) {
  for (size_t I = 0; I < Width; ++I) {
    Bytes[Offset + I] = static_cast<uint8_t>(Value >> (8 * I));
  }
}

uint64_t Get(const std::vector<uint8_t> &Bytes, size_t Offset, size_t Width) {
  uint64_t Value = 0;
  for (size_t I = 0; I < Width; ++I) {
    Value |= uint64_t{Bytes[Offset + I]} << (8 * I);
  }
  return Value;
}

// String Number of S replaced by Text, the set rebuilt.
void SetString(Structure &S, uint8_t Number, const std::string &Text) {
  std::vector<std::string> Set = S.Strings();
  Set.at(Number - 1) = Text;
  S.Bytes.resize(S.Length());
  for (const std::string &String : Set) {
    S.Bytes.insert(S.Bytes.end(), String.begin(), String.end());
    S.Bytes.push_back(0);
  }
  S.Bytes.push_back(0);
}

uint8_t Sum(const std::vector<uint8_t> &D, size_t From, size_t Count) {
  uint8_t Total = 0;
  for (size_t I = From; I < From + Count; ++I) {
    Total = static_cast<uint8_t>(Total + D[I]);
  }
  return Total;
}

// The checksums of a 2.x entry point made right again after a field was changed.
void FixOuterChecksum(std::vector<uint8_t> &D) {
  D[0x04] = 0;
  D[0x04] = static_cast<uint8_t>(-Sum(D, 0, D[0x05] >= 0x1E && D[0x05] <= 0x20 ? D[0x05] : 0x1F));
}
void FixChecksums(std::vector<uint8_t> &D) {
  D[0x15] = 0;
  D[0x15] = static_cast<uint8_t>(-Sum(D, 0x10, 0x0F));
  FixOuterChecksum(D);
}

// The same table behind a 3.0 entry point of maximum size MaximumSize (table length if 0).
std::vector<uint8_t> As3(std::vector<uint8_t> D, uint32_t MaximumSize = 0) {
  const uint64_t Length = Get(D, 0x16, 2);
  std::vector<uint8_t> Entry(0x20, 0);
  std::memcpy(Entry.data(), "_SM3_", 5);
  Entry[0x06] = 0x18;
  Entry[0x07] = 3;
  Entry[0x08] = 0;
  Entry[0x0A] = 1;
  Put(Entry, 0x0C, MaximumSize ? MaximumSize : Length, 4);
  Put(Entry, 0x10, 0x20, 8);
  Entry[0x05] = static_cast<uint8_t>(-Sum(Entry, 0, 0x18));
  std::copy(Entry.begin(), Entry.end(), D.begin());
  return D;
}

// Type 17 widened to its 2.8 length (voltages 0: unknown), so that the table is sound at 3.0.
uint16_t WidenTo30(Table &T) {
  for (Structure &S : T.Structures) {
    if (S.Type() == 17 && S.Length() == 0x22) {
      S.Bytes.insert(S.Bytes.begin() + 0x22, 6, 0);
      S.Bytes[1] = 0x28;
    }
  }
  return 0;
}

struct Case {
  const char *Name;
  // Breaks the table (returning the handle of the structure it broke), or the dump made from
  // it, or both.
  std::function<uint16_t(Table &)> BreakTable;
  std::function<void(std::vector<uint8_t> &)> BreakDump;
  Severity Level;
  Rule Id;
  Scope Where;
  uint8_t Type;
  const char *Field;
  size_t Offset;
  uint64_t Value;
  const char *Text;
  bool TableOnly = false;  // a fault only a table in memory can hold: Check, not CheckDump
};

uint16_t Table0(Table &T) { return T.Structures.front().Handle(); }

const Case mCases[] = {
    // Entry point and walk.
    {"entry point checksum", nullptr, [](auto &D) { D[0x04] ^= 1; }, Severity::Error,
     Rule::EntryChecksum, Scope::EntryPoint, 0, "Entry Point Checksum", 0x04, kAnyValue,
     "Entry Point Checksum (offset 0x04)"},
    {"intermediate checksum", nullptr,
     [](auto &D) {
       D[0x15] ^= 1;
       FixOuterChecksum(D);
     },
     Severity::Error, Rule::EntryChecksum, Scope::EntryPoint, 0, "Intermediate Checksum", 0x15,
     kAnyValue, "Intermediate Checksum (offset 0x15)"},
    {"intermediate anchor", nullptr,
     [](auto &D) {
       D[0x10] = 'X';
       FixChecksums(D);
     },
     Severity::Error, Rule::EntryAnchor, Scope::EntryPoint, 0, "Intermediate Anchor String", 0x10,
     'X', "not \"_DMI_\""},
    {"entry point length", nullptr,
     [](auto &D) {
       D[0x05] = 0x1D;
       FixChecksums(D);
     },
     Severity::Error, Rule::EntryLength, Scope::EntryPoint, 0, "Entry Point Length", 0x05, 0x1D,
     "is 0x1D, not 0x1F"},
    {"entry point length 0x20, which readers take", nullptr,
     [](auto &D) {
       D[0x05] = 0x20;
       FixChecksums(D);
     },
     Severity::Warning, Rule::EntryLength, Scope::EntryPoint, 0, "Entry Point Length", 0x05, 0x20,
     "is 0x20, not 0x1F"},
    {"entry point length of the 2.1 text", nullptr,
     [](auto &D) {
       D[0x05] = 0x1E;
       FixChecksums(D);
     },
     Severity::Warning, Rule::EntryLength, Scope::EntryPoint, 0, "Entry Point Length", 0x05, 0x1E,
     "is 0x1E, not 0x1F"},
    {"table length longer than the structures", nullptr,
     [](auto &D) {
       Put(D, 0x16, Get(D, 0x16, 2) + 6, 2);
       D.insert(D.end(), 6, 0);
       FixChecksums(D);
     },
     Severity::Error, Rule::TableLength, Scope::EntryPoint, 0, "Structure Table Length", 0x16,
     kAnyValue, "is too long: the structures through Type 127 use"},
    {"table length shorter than the structures", nullptr,
     [](auto &D) {
       Put(D, 0x16, Get(D, 0x16, 2) - 6, 2);
       FixChecksums(D);
     },
     Severity::Error, Rule::TableLength, Scope::EntryPoint, 0, "Structure Table Length", 0x16,
     kAnyValue, "is too short: the structures through Type 127 use"},
    {"structure count", nullptr,
     [](auto &D) {
       Put(D, 0x1C, Get(D, 0x1C, 2) + 1, 2);
       FixChecksums(D);
     },
     Severity::Error, Rule::StructureCount, Scope::EntryPoint, 0, "Number of Structures", 0x1C,
     kAnyValue, "but the table holds"},
    {"maximum structure size below the largest", nullptr,
     [](auto &D) {
       Put(D, 0x08, 6, 2);
       FixChecksums(D);
     },
     Severity::Error, Rule::MaximumStructureSize, Scope::EntryPoint, 0, "Maximum Structure Size",
     0x08, 6, "Maximum Structure Size 6 is below the largest structure's"},
    {"table address past the end of the file", nullptr,
     [](auto &D) {
       Put(D, 0x18, D.size() + 16, 4);
       FixChecksums(D);
     },
     Severity::Error, Rule::TableAddress, Scope::EntryPoint, 0, "Structure Table Address", 0x18,
     kAnyValue, "lies past the end of the file"},
    {"Type 127 in the middle",
     [](Table &T) {
       T.Structures.insert(T.Structures.end() - 1, Builder(127, kNewHandle).Build());
       return kNewHandle;
     },
     nullptr, Severity::Error, Rule::EndOfTable, Scope::Structure, 127, "Type", 0, 127,
     "ends the table before 1 more structure inside"},
    {"Type 127 missing", nullptr,
     [](auto &D) {
       D.resize(D.size() - 6);
       Put(D, 0x16, Get(D, 0x16, 2) - 6, 2);
       Put(D, 0x1C, Get(D, 0x1C, 2) - 1, 2);
       FixChecksums(D);
     },
     Severity::Error, Rule::EndOfTable, Scope::Table, 0, "Type 127", kAnyOffset, 0,
     "no Type 127 end-of-table structure"},
    {"Type 127 missing, a structure behind the table in the file", nullptr,
     [](auto &D) {
       D.resize(D.size() - 6);
       Put(D, 0x16, Get(D, 0x16, 2) - 6, 2);
       Put(D, 0x1C, Get(D, 0x1C, 2) - 1, 2);
       FixChecksums(D);
       D.insert(D.end(), {8, 4, 0x00, 0x7F, 0, 0});  // not counted, not inside the length
     },
     Severity::Error, Rule::EndOfTable, Scope::Table, 0, "Type 127", kAnyOffset, 0,
     "no Type 127 end-of-table structure"},
    {"structure Length below 4", Table0, [](auto &D) { D[0x21] = 2; }, Severity::Error, Rule::Header,
     Scope::Structure, 0, "Length", 1, 2, "Length 2 is below the 4-byte header"},
    {"unterminated structure", Table0,
     [](auto &D) { std::fill(D.begin() + 0x20 + D[0x21], D.end(), 'x'); }, Severity::Error,
     Rule::StringSet, Scope::Structure, 0, "string set", kAnyOffset, 0,
     "string set does not end before the end of the file"},
    {"3.x table past its maximum size", WidenTo30,
     [](auto &D) {
       const uint64_t Length = Get(D, 0x16, 2);
       D = As3(D, static_cast<uint32_t>(Length - 6));
     },
     Severity::Error, Rule::TableMaximumSize, Scope::EntryPoint, 0, "Structure Table Maximum Size",
     0x0C, kAnyValue, "is too short"},
    {"3.x reserved byte", WidenTo30,
     [](auto &D) {
       D = As3(D);
       D[0x0B] = 1;
       D[0x05] = static_cast<uint8_t>(D[0x05] - 1);
     },
     Severity::Warning, Rule::EntryReserved, Scope::EntryPoint, 0, "Reserved", 0x0B, 1,
     "reserved byte (offset 0x0B) is 0x01"},
    {"3.x checksum", WidenTo30,
     [](auto &D) {
       D = As3(D);
       D[0x05] ^= 1;
     },
     Severity::Error, Rule::EntryChecksum, Scope::EntryPoint, 0, "Entry Point Checksum", 0x05,
     kAnyValue, "Entry Point Checksum (offset 0x05)"},

    {"a version firmware writes by mistake",
     [](Table &T) {
       T.Minor = 31;
       return 0;
     },
     nullptr, Severity::Warning, Rule::VersionFixup, Scope::EntryPoint, 0, "SMBIOS Minor Version", 0x07, 31,
     "the entry point says SMBIOS 2.31, a version firmware writes by mistake for 2.3: read as 2.3"},

    // Lengths and string sets.
    {"Type 17 of the 2.6 length in a 2.7 table",
     [](Table &T) {
       Structure &S = FirstInstalledDimm(T);
       S = Truncate(S, 0x1C);
       return S.Handle();
     },
     nullptr, Severity::Warning, Rule::Length, Scope::Structure, 17, "Length", 1, 0x1C,
     "Length 0x1C is below 0x22, the length for SMBIOS 2.7: the fields from offset 0x1C on, added in SMBIOS 2.7, "
     "are absent"},
    {"Type 17 of the 2.1 length in a 2.8 table",
     [](Table &T) {
       T.Minor = 8;
       WidenTo30(T);
       Structure &S = FirstInstalledDimm(T);
       S = Truncate(S, 0x15);
       return S.Handle();
     },
     nullptr, Severity::Warning, Rule::Length, Scope::Structure, 17, "Length", 1, 0x15,
     "added in SMBIOS 2.3 and later, are absent", true},
    {"Type 17 below its shortest form",
     [](Table &T) {
       Structure &S = FirstInstalledDimm(T);
       S = Truncate(S, 0x14);
       return S.Handle();
     },
     nullptr, Severity::Error, Rule::Length, Scope::Structure, 17, "Length", 1, 0x14,
     "Length 0x14 is below 0x15, the shortest form of Type 17"},
    {"Type 2 counting more contained handles than it holds",
     [](Table &T) {
       // Room for one handle (the chassis), a count of two.
       Structure &S = Nth(T, 2);
       S.Bytes[0x0E] = 2;
       Put(S.Bytes, 0x0F, Nth(T, 3).Handle(), 2);
       return S.Handle();
     },
     nullptr, Severity::Error, Rule::Length, Scope::Structure, 2, "Length", 1, 0x11,
     "Length 0x11 cannot hold its 2 Contained Object Handles of 2 bytes each: they need Length 0x13"},
    {"Type 34 of length 0x10 that dmidecode fixes up to 0x0B",
     [](Table &T) {
       T.Structures.push_back(
           Builder(34, kNewHandle).Str("BMC").U8(0x03).U32(0x2E).U8(0x03).Raw({'L', 'M', '7', '8', ' '}).Build());
       return kNewHandle;
     },
     nullptr, Severity::Error, Rule::LengthFixup, Scope::Structure, 34, "Length", 1, 0x10,
     "Length 0x10, but bytes 0x0B-0x0F are text"},
    {"Type 10 with half a device entry",
     [](Table &T) {
       Structure &S = Nth(T, 10);
       S = Truncate(S, 5);
       return S.Handle();
     },
     nullptr, Severity::Error, Rule::Length, Scope::Structure, 10, "Length", 1, 5,
     "Length 0x05 is not 4 + 2n"},
    {"empty string inside the set",
     [](Table &T) {
       Structure &S = Nth(T, 8);
       S.Bytes.insert(S.Bytes.begin() + S.Length() + S.Strings()[0].size() + 1, 0);
       return S.Handle();
     },
     nullptr, Severity::Error, Rule::StringSet, Scope::Structure, 8, "string set", kAnyOffset, 1,
     "empty string after string 1", true},  // in a dump the double NUL ends the structure

    // String numbers, in types the driver writes and in others.
    {"Type 1 string number past the set",
     [](Table &T) {
       Nth(T, 1).Bytes[0x04] = 9;
       return Nth(T, 1).Handle();
     },
     nullptr, Severity::Error, Rule::StringNumber, Scope::Structure, 1, "Manufacturer", 0x04, 9,
     "Manufacturer (offset 0x04) refers to string 9; the set holds"},
    {"Type 3 SKU string past the set",
     [](Table &T) {
       Structure &S = Nth(T, 3);
       S.Bytes[0x15 + S.Bytes[0x13] * S.Bytes[0x14]] = 9;
       return S.Handle();
     },
     nullptr, Severity::Error, Rule::StringNumber, Scope::Structure, 3, "SKU Number", 0x15, 9,
     "SKU Number (offset 0x15) refers to string 9"},
    {"Type 10 description past the set",
     [](Table &T) {
       Nth(T, 10).Bytes[0x05] = 9;
       return Nth(T, 10).Handle();
     },
     nullptr, Severity::Error, Rule::StringNumber, Scope::Structure, 10, "Device 1 Description", 0x05,
     9, "Device 1 Description (offset 0x05) refers to string 9"},
    {"Type 14 group name past the set",
     [](Table &T) {
       T.Structures.push_back(Builder(14, kNewHandle).U8(2).StringSet({"Group"}).Build());
       return kNewHandle;
     },
     nullptr, Severity::Error, Rule::StringNumber, Scope::Structure, 14, "Group Name", 0x04, 2,
     "Group Name (offset 0x04) refers to string 2; the set holds 1"},
    {"Type 11 count past the set",
     [](Table &T) {
       T.Structures.push_back(Builder(11, kNewHandle).U8(3).StringSet({"OEM"}).Build());
       return kNewHandle;
     },
     nullptr, Severity::Error, Rule::StringNumber, Scope::Structure, 11, "Count", 0x04, 3,
     "Count (offset 0x04) is 3; the set holds 1 strings"},
    {"placeholder string",
     [](Table &T) {
       Structure &S = Nth(T, 1);
       SetString(S, S.Bytes[0x07], "To Be Filled By O.E.M.");
       return S.Handle();
     },
     nullptr, Severity::Warning, Rule::Placeholder, Scope::Structure, 1, "Serial Number", 0x07,
     kAnyValue, "is \"To Be Filled By O.E.M.\", a default left in place"},
    {"AMI's default string in any field",
     [](Table &T) {
       Structure &S = Nth(T, 1);
       SetString(S, S.Bytes[0x05], "Default string");
       return S.Handle();
     },
     nullptr, Severity::Warning, Rule::Placeholder, Scope::Structure, 1, "Product Name", 0x05, kAnyValue,
     "Product Name (offset 0x05) is \"Default string\", a default left in place"},
    {"a string of blanks",
     [](Table &T) {
       Structure &S = Nth(T, 1);
       SetString(S, S.Bytes[0x06], "   ");
       return S.Handle();
     },
     nullptr, Severity::Warning, Rule::Placeholder, Scope::Structure, 1, "Version", 0x06, kAnyValue,
     "Version (offset 0x06) is \"   \", blank: only spaces"},
    {"serial number placeholder in a serial number field",
     [](Table &T) {
       Structure &S = Nth(T, 2);
       SetString(S, S.Bytes[0x07], "None");
       return S.Handle();
     },
     nullptr, Severity::Warning, Rule::Placeholder, Scope::Structure, 2, "Serial Number", 0x07,
     kAnyValue, "is \"None\""},

    // Values outside their defined ranges, reserved bits.
    {"chassis type 0",
     [](Table &T) {
       Nth(T, 3).Bytes[0x05] &= 0x80;
       return Nth(T, 3).Handle();
     },
     nullptr, Severity::Warning, Rule::ValueRange, Scope::Structure, 3, "Chassis Type", 0x05, 0,
     "Chassis Type (offset 0x05) is 0x00: not a defined value (0x01 to 0x24)"},
    {"slot type 0",
     [](Table &T) {
       Nth(T, 9).Bytes[0x05] = 0;
       return Nth(T, 9).Handle();
     },
     nullptr, Severity::Warning, Rule::ValueRange, Scope::Structure, 9, "Slot Type", 0x05, 0,
     "is 0x00: not a defined value (0x01 to 0x28, 0x30 or 0xA0 to 0xC6)"},
    {"form factor 0",
     [](Table &T) {
       FirstInstalledDimm(T).Bytes[0x0E] = 0;
       return FirstInstalledDimm(T).Handle();
     },
     nullptr, Severity::Warning, Rule::ValueRange, Scope::Structure, 17, "Form Factor", 0x0E, 0,
     "Form Factor (offset 0x0E) is 0x00: not a defined value (0x01 to 0x11)"},
    {"IPMI interface type 5",
     [](Table &T) {
       Nth(T, 38).Bytes[0x04] = 5;
       return Nth(T, 38).Handle();
     },
     nullptr, Severity::Warning, Rule::ValueRange, Scope::Structure, 38, "Interface Type", 0x04, 5,
     "is 0x05: not a defined value (0x00 to 0x04)"},
    {"boot status 9",
     [](Table &T) {
       Nth(T, 32).Bytes[0x0A] = 9;
       return Nth(T, 32).Handle();
     },
     nullptr, Severity::Warning, Rule::ValueRange, Scope::Structure, 32, "Boot Status", 0x0A, 9,
     "is 0x09: not a defined value (0x00 to 0x08 or 0x80 to 0xFF)"},
    {"wake-up type 9",
     [](Table &T) {
       Nth(T, 1).Bytes[0x18] = 9;
       return Nth(T, 1).Handle();
     },
     nullptr, Severity::Warning, Rule::ValueRange, Scope::Structure, 1, "Wake-up Type", 0x18, 9,
     "Wake-up Type (offset 0x18) is 0x09"},
    {"on-board device type 0 (Type 10)",
     [](Table &T) {
       Nth(T, 10).Bytes[0x04] = 0x80;
       return Nth(T, 10).Handle();
     },
     nullptr, Severity::Warning, Rule::ValueRange, Scope::Structure, 10, "Device Type", 0x04, 0,
     "is 0x00: not a defined value (0x01 to 0x0A)"},
    {"on-board device type 0 (Type 41)",
     [](Table &T) {
       Nth(T, 41).Bytes[0x05] = 0x80;
       return Nth(T, 41).Handle();
     },
     nullptr, Severity::Warning, Rule::ValueRange, Scope::Structure, 41, "Device Type", 0x05, 0,
     "is 0x00: not a defined value (0x01 to 0x10)"},
    {"row position 0",
     [](Table &T) {
       Nth(T, 20).Bytes[0x10] = 0;
       return Nth(T, 20).Handle();
     },
     nullptr, Severity::Warning, Rule::ValueRange, Scope::Structure, 20, "Partition Row Position",
     0x10, 0, "is 0x00: not a defined value (0x01 to 0xFF)"},
    {"reserved bit",
     [](Table &T) {
       Nth(T, 0).Bytes[0x13] |= 0x80;
       return Nth(T, 0).Handle();
     },
     nullptr, Severity::Warning, Rule::ReservedBits, Scope::Structure, 0,
     "BIOS Characteristics Extension Byte 2", 0x13, kAnyValue, "reserved bits 0x80 are set"},
    {"reserved capability bits of a System Reset that is not enabled",
     [](Table &T) {
       // Bits 7:6 set; the reset (bit 5) is off, so its options mean nothing, but reserved
       // bits are reserved whatever the others say.
       T.Structures.push_back(
           Builder(23, kNewHandle).U8(0xC2).U16(0xFFFF).U16(0xFFFF).U16(0xFFFF).U16(0xFFFF).Build());
       return kNewHandle;
     },
     nullptr, Severity::Warning, Rule::ReservedBits, Scope::Structure, 23, "Capabilities (Status)", 0x04, 0xC2,
     "reserved bits 0xC0 are set"},
    {"reserved byte",
     [](Table &T) {
       Nth(T, 32).Bytes[0x04] = 1;
       return Nth(T, 32).Handle();
     },
     nullptr, Severity::Warning, Rule::ReservedBits, Scope::Structure, 32, "Reserved", 0x04, 1,
     "reserved byte (offset 0x04) is 0x01"},

    {"a non-PCI slot with a PCI address",
     [](Table &T) {
       Structure &S = Nth(T, 9);
       S.Bytes[0x05] = 0x03;  // ISA
       Put(S.Bytes, 0x0D, 0xFFFF, 2);
       S.Bytes[0x0F] = 0xFF;
       S.Bytes[0x10] = 0x18;
       return S.Handle();
     },
     nullptr, Severity::Warning, Rule::ValueRange, Scope::Structure, 9, "Device/Function Number", 0x10, 0x18,
     "Device/Function Number (offset 0x10) is 0x18: slot type 0x03 is not PCI, and a non-PCI slot gives 0xFF"},
    {"a temperature probe whose minimum lies above its maximum",
     [](Table &T) {
       // Maximum -20.0 degC, minimum -12.7 degC (0xFF81), nominal unknown.
       T.Structures.push_back(Builder(28, kNewHandle)
                                  .Str("CPU")
                                  .U8(0x63)
                                  .U16(0xFF38)
                                  .U16(0xFF81)
                                  .U16(0x8000)
                                  .U16(0x8000)
                                  .U16(0x8000)
                                  .U32(0)
                                  .U16(0x8000)
                                  .Build());
       return kNewHandle;
     },
     nullptr, Severity::Warning, Rule::ValueRange, Scope::Structure, 28, "Minimum Value", 0x08, 0xFF81,
     "Minimum Value (offset 0x08) -12.7 degC lies above Maximum Value -20.0 degC"},
    {"a voltage probe's nominal reading outside its range",
     [](Table &T) {
       // 11.400 V to 12.600 V, nominal 3.300 V.
       T.Structures.push_back(Builder(26, kNewHandle)
                                  .Str("12V")
                                  .U8(0x63)
                                  .U16(12600)
                                  .U16(11400)
                                  .U16(0x8000)
                                  .U16(0x8000)
                                  .U16(0x8000)
                                  .U32(0)
                                  .U16(3300)
                                  .Build());
       return kNewHandle;
     },
     nullptr, Severity::Warning, Rule::ValueRange, Scope::Structure, 26, "Nominal Value", 0x14, 3300,
     "Nominal Value (offset 0x14) 3.300 V lies outside the probe's range 11.400 V to 12.600 V"},

    {"a required reference left at 0xFFFF",
     [](Table &T) {
       Put(Nth(T, 20).Bytes, 0x0C, 0xFFFF, 2);
       return Nth(T, 20).Handle();
     },
     nullptr, Severity::Warning, Rule::Reference, Scope::Structure, 20, "Memory Device Handle", 0x0C, 0xFFFF,
     "Memory Device Handle (offset 0x0C) is 0xFFFF, none: it should name a Type 17"},

    // Memory.
    {"overlapping Type 19 ranges",
     [](Table &T) {
       Structure Copy = Nth(T, 19);
       Copy.Bytes[2] = kNewHandle & 0xFF;
       Copy.Bytes[3] = kNewHandle >> 8;
       T.Structures.push_back(Copy);
       return kNewHandle;
     },
     nullptr, Severity::Error, Rule::MemoryOverlap, Scope::Structure, 19, "Starting Address", 0x04,
     kAnyValue, "overlaps"},
    {"inverted Type 19 range",
     [](Table &T) {
       Structure &S = Nth(T, 19);
       Put(S.Bytes, 0x04, Get(S.Bytes, 0x08, 4) + 0x1000, 4);
       return S.Handle();
     },
     nullptr, Severity::Error, Rule::MemoryRange, Scope::Structure, 19, "Starting Address", 0x04,
     kAnyValue, "lies above its ending address"},
    {"empty Type 19 range",
     [](Table &T) {
       Structure &S = Nth(T, 19);
       Put(S.Bytes, 0x04, Get(S.Bytes, 0x08, 4) + 1, 4);
       return S.Handle();
     },
     nullptr, Severity::Error, Rule::MemoryRange, Scope::Structure, 19, "Starting Address", 0x04,
     kAnyValue, "the range is empty"},
    {"Type 20 outside its Type 19",
     [](Table &T) {
       Structure &S = Nth(T, 20);
       Put(S.Bytes, 0x08, Get(S.Bytes, 0x08, 4) + 0x100000, 4);
       return S.Handle();
     },
     nullptr, Severity::Error, Rule::MemoryDeviceRange, Scope::Structure, 20, "Starting Address",
     0x04, kAnyValue, "lies outside"},
    {"a Type 20 of an empty socket outside its Type 19",
     [](Table &T) {
       Structure &S = Nth(T, 20);
       Put(S.Bytes, 0x08, Get(S.Bytes, 0x08, 4) + 0x100000, 4);
       for (const Structure &Device : T.Structures){
         if (Device.Type() == 17 && (Device.Bytes[0x0C] | Device.Bytes[0x0D]) == 0) {
           Put(S.Bytes, 0x0C, Device.Handle(), 2);
           return S.Handle();
         }
}
       throw std::logic_error("no empty socket");
     },
     nullptr, Severity::Warning, Rule::MemoryDeviceRange, Scope::Structure, 20, "Starting Address", 0x04, kAnyValue,
     "but maps an empty socket"},
    {"Type 16 capacity below its modules",
     [](Table &T) {
       Structure &S = Nth(T, 16);
       Put(S.Bytes, 0x07, 0x80000000, 4);
       Put(S.Bytes, 0x0F, 1 << 20, 8);
       return S.Handle();
     },
     nullptr, Severity::Error, Rule::MemoryCapacity, Scope::Structure, 16,
     "Extended Maximum Capacity", 0x0F, 1 << 20, "of 1 MiB is below the"},
    {"Type 16 device count",
     [](Table &T) {
       Structure &S = Nth(T, 16);
       Put(S.Bytes, 0x0D, Get(S.Bytes, 0x0D, 2) + 1, 2);
       return S.Handle();
     },
     nullptr, Severity::Error, Rule::DeviceCount, Scope::Structure, 16, "Number of Memory Devices",
     0x0D, kAnyValue, "Type 17 structures name this array"},

    // Handles and references.
    {"duplicate handle",
     [](Table &T) {
       const uint16_t First = Nth(T, 8, 0).Handle();
       Put(Nth(T, 8, 1).Bytes, 2, First, 2);
       return First;
     },
     nullptr, Severity::Error, Rule::HandleUnique, Scope::Structure, 8, "Handle", 2, kAnyValue,
     "is already used by a Type 8 structure"},
    {"Type 127 with a handle in use", Table0,
     [](auto &D) {
       D[D.size() - 4] = D[0x22];
       D[D.size() - 3] = D[0x23];
     },
     Severity::Error, Rule::HandleUnique, Scope::Structure, 127, "Handle", 2, kAnyValue,
     "of the Type 127 is already used by a Type 0 structure"},
    {"reserved handle",
     [](Table &T) {
       Put(Nth(T, 32).Bytes, 2, 0xFFFF, 2);
       return uint16_t{0xFFFF};
     },
     nullptr, Severity::Error, Rule::HandleUnique, Scope::Structure, 32, "Handle", 2, 0xFFFF,
     "handle 0xFFFF is reserved"},
    {"chassis handle names a Type 0",
     [](Table &T) {
       Put(Nth(T, 2).Bytes, 0x0B, Nth(T, 0).Handle(), 2);
       return Nth(T, 2).Handle();
     },
     nullptr, Severity::Error, Rule::Reference, Scope::Structure, 2, "Chassis Handle", 0x0B,
     kAnyValue, "names a Type 0; expected a Type 3"},
    {"Type 19 names no array",
     [](Table &T) {
       Put(Nth(T, 19).Bytes, 0x0C, kNewHandle, 2);
       return Nth(T, 19).Handle();
     },
     nullptr, Severity::Error, Rule::Reference, Scope::Structure, 19, "Memory Array Handle", 0x0C,
     kNewHandle, "0x7F00 names no structure; expected a Type 16"},
    {"Type 20 names a Type 16 as its device",
     [](Table &T) {
       Put(Nth(T, 20).Bytes, 0x0C, Nth(T, 16).Handle(), 2);
       return Nth(T, 20).Handle();
     },
     nullptr, Severity::Error, Rule::Reference, Scope::Structure, 20, "Memory Device Handle", 0x0C,
     kAnyValue, "names a Type 16; expected a Type 17"},
    {"Type 17 error information names a Type 0",
     [](Table &T) {
       Put(Nth(T, 17).Bytes, 0x06, Nth(T, 0).Handle(), 2);
       return Nth(T, 17).Handle();
     },
     nullptr, Severity::Error, Rule::Reference, Scope::Structure, 17,
     "Memory Error Information Handle", 0x06, kAnyValue, "expected a Type 18 or 33"},

    // Only a table in memory can hold these: a dump's walk stops before them.
    {"Type 127 inside a table",
     [](Table &T) {
       T.Structures.push_back(Builder(127, kNewHandle).Build());
       return kNewHandle;
     },
     nullptr, Severity::Error, Rule::EndOfTable, Scope::Structure, 127, "Type", 0, 127,
     "Type 127 end-of-table structure inside the table", true},
    {"Length below 4 in a table",
     [](Table &T) {
       T.Structures.push_back(Structure{{8, 3, kNewHandle & 0xFF, kNewHandle >> 8, 0, 0}});
       return kNewHandle;
     },
     nullptr, Severity::Error, Rule::Header, Scope::Structure, 8, "Length", 1, 3,
     "Length 3 is below the 4-byte header", true},
    {"formatted area past the bytes",
     [](Table &T) {
       T.Structures.push_back(Structure{{8, 9, kNewHandle & 0xFF, kNewHandle >> 8, 1}});
       return kNewHandle;
     },
     nullptr, Severity::Error, Rule::Header, Scope::Structure, 8, "Length", 1, 9,
     "runs past the structure's 5 bytes", true},
};

std::string Describe(const std::vector<Finding> &Found) {
  std::string Text;
  for (const Finding &F : Found) {
    Text += std::string(SeverityName(F.Level)) + " [" + RuleName(F.Id) + "] " + F.Message + "\n";
  }
  return Text;
}

// A reader stops at the first Type 127; the checker walks on to the table's end, as fwts
// does, so what hides behind an early end is still held to the rules.
TEST(Check, WalksOnPastEveryType127ToTheTablesEnd) {
  const Structure Bios = Builder(0, 0x10).Str("V").Str("1.0").U16(0xE800).Str("01/01/2026").U8(0).U64(0x08).Build();
  const Structure End = Builder(127, 0x20).Build();
  // A Type 1 that reuses the BIOS's handle and names strings it does not have.
  const Structure System = Builder(1, 0x10).U8(3).U8(0).U8(0).U8(4).Str("only").Build();
  struct Case {
    const char *Name;
    std::vector<Structure> Structures;   // WriteDump adds the last Type 127
    std::vector<const char *> Expected;  // one substring per finding, in order
  };
  const Case Cases[] = {
      {"a second Type 127, then a broken structure",
       {Bios, End, End, System},
       {"Type 127 at table offset 0x24 ends the table before 1 more structure",
        "Type 127 at table offset 0x2A ends the table before 1 more structure", "handle 0x0010 is already used",
        "Manufacturer (offset 0x04) refers to string 3", "Serial Number (offset 0x07) refers to string 4"}},
      {"two Type 127 back to back at the end", {Bios, End}, {"is followed by another Type 127", "is too long"}},
      {"one Type 127 in the middle",
       {Bios, End, System},
       {"ends the table before 1 more structure", "handle 0x0010 is already used", "refers to string 3",
        "refers to string 4"}},
      {"one end", {Bios}, {}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Table T;
    T.Major = 2, T.Minor = 0;  // the lengths these structures have
    T.Structures = C.Structures;
    std::vector<Finding> Found;
    std::string Error;
    ASSERT_TRUE(CheckDump(WriteDump(T), Found, Error)) << Error;
    ASSERT_EQ(Found.size(), C.Expected.size()) << Describe(Found);
    for (size_t I = 0; I < Found.size(); ++I) {
      EXPECT_NE(Found[I].Message.find(C.Expected[I]), std::string::npos) << Describe(Found);
      EXPECT_EQ(Found[I].Level, Severity::Error) << Found[I].Message;
    }
  }
}

std::vector<Finding> Faults(const std::vector<Finding> &Found) {
  return testing_support::BeyondTheDriversBlanks(Found);
}

// The driver's table holds nothing but the blanks it writes on purpose (advice).
TEST(Check, TheDefaultTableAndItsDumpHaveNoFindings) {
  const std::vector<Finding> Direct = Check(DefaultTable());
  EXPECT_EQ(Describe(Faults(Direct)), "");
  EXPECT_FALSE(HasErrors(Direct));
  EXPECT_NE(Direct.size(), Faults(Direct).size()) << "the Type 2 blanks are reported";
  std::vector<Finding> Found;
  std::string Error;
  ASSERT_TRUE(CheckDump(WriteDump(DefaultTable()), Found, Error)) << Error;
  EXPECT_EQ(Describe(Faults(Found)), "");
  // Behind a 3.0 entry point the driver's 2.7-sized Type 17 lack the fields 2.8 added: a
  // warning, since readers skip what a structure's Length leaves out.
  ASSERT_TRUE(CheckDump(As3(WriteDump(DefaultTable())), Found, Error)) << Error;
  ASSERT_FALSE(Faults(Found).empty());
  EXPECT_FALSE(HasErrors(Found));
  for (const Finding &F : Faults(Found)) {
    EXPECT_EQ(F.Id, Rule::Length) << F.Message;
    EXPECT_EQ(F.Level, Severity::Warning) << F.Message;
    EXPECT_EQ(F.Type, 17) << F.Message;
    EXPECT_EQ(F.Value, 0x22u) << F.Message;
    EXPECT_NE(F.Message.find("added in SMBIOS 2.8, are absent"), std::string::npos) << F.Message;
  }
  Table Widened = DefaultTable();
  WidenTo30(Widened);
  ASSERT_TRUE(CheckDump(As3(WriteDump(Widened)), Found, Error)) << Error;
  EXPECT_EQ(Describe(Faults(Found)), "");
}

TEST(Check, ReportsEachFaultClassOnceWithWhereAndWhat) {
  for (const Case &C : mCases) {
    SCOPED_TRACE(C.Name);
    Table T = DefaultTable();
    const uint16_t Handle = C.BreakTable ? C.BreakTable(T) : 0;
    std::vector<Finding> Found;
    if (C.TableOnly) {
      Found = Check(T);
    } else {
      std::vector<uint8_t> Dump = WriteDump(T);
      if (C.BreakDump) {
        C.BreakDump(Dump);
      }
      std::string Error;
      ASSERT_TRUE(CheckDump(Dump, Found, Error)) << Error;
    }
    Found = Faults(Found);
    ASSERT_EQ(Found.size(), 1u) << Describe(Found);
    const Finding &F = Found[0];
    EXPECT_EQ(F.Level, C.Level) << F.Message;
    EXPECT_EQ(F.Id, C.Id) << RuleName(F.Id) << ": " << F.Message;
    EXPECT_EQ(F.Where, C.Where) << F.Message;
    if (C.Where == Scope::Structure) {
      EXPECT_EQ(F.Handle, Handle) << F.Message;
      EXPECT_EQ(F.Type, C.Type) << F.Message;
    }
    EXPECT_EQ(F.Field, C.Field) << F.Message;
    if (C.Offset != kAnyOffset) {
      EXPECT_EQ(F.Offset, C.Offset) << F.Message;
    }
    if (C.Value != kAnyValue) {
      EXPECT_EQ(F.Value, C.Value) << F.Message;
    }
    EXPECT_NE(F.Message.find(C.Text), std::string::npos) << F.Message;
    EXPECT_EQ(HasErrors(Found), C.Level == Severity::Error);
  }
}

// Tables that are sound, though they look close to a fault.
TEST(Check, SoundVariantsGiveNoFinding) {
  const std::pair<const char *, std::function<void(Table &)>> Cases[] = {
      {"Type 17 of the 2.6 length in a 2.6 table",
       [](Table &T) {
         T.Minor = 6;
         Structure &S = FirstInstalledDimm(T);
         S = Truncate(S, 0x1C);
       }},
      {"a serial-number placeholder in a field that is no serial number",
       [](Table &T) {
         Structure &S = Nth(T, 1);
         SetString(S, S.Bytes[0x05], "None");
       }},
      {"an empty memory slot holds no values",
       [](Table &T) {
         for (Structure &S : T.Structures) {
           if (S.Type() == 17 && (S.Bytes[0x0C] | S.Bytes[0x0D]) == 0) {
             S.Bytes[0x0E] = 0;
             S.Bytes[0x12] = 0;
             return;
           }
         }
         FAIL() << "no empty slot";
       }},
      {"memory error handles 0xFFFE and 0xFFFF mean none",
       [](Table &T) {
         Put(Nth(T, 17, 0).Bytes, 0x06, 0xFFFE, 2);
         Put(Nth(T, 17, 1).Bytes, 0x06, 0xFFFF, 2);
       }},
      {"a board that names no chassis (0xFFFF)", [](Table &T) { Put(Nth(T, 2).Bytes, 0x0B, 0xFFFF, 2); }},
      {"a temperature probe reading below zero (signed)",
       [](Table &T) {
         // Maximum 100.0 degC, minimum -127.0 degC (0xFB0A), nominal 25.0 degC.
         T.Structures.push_back(Builder(28, kNewHandle)
                                    .Str("CPU")
                                    .U8(0x63)
                                    .U16(1000)
                                    .U16(0xFB0A)
                                    .U16(0x8000)
                                    .U16(0x8000)
                                    .U16(0x8000)
                                    .U32(0)
                                    .U16(250)
                                    .Build());
       }},
      {"a Type 34 of length 0x10 whose extra bytes are no text",
       [](Table &T) {
         T.Structures.push_back(
             Builder(34, kNewHandle).Str("BMC").U8(0x03).U32(0x2E).U8(0x03).Raw({0, 0, 0, 0, 0}).Build());
       }},
      {"a Type 19 range that ends where the next starts",
       [](Table &T) {
         Structure &A = Nth(T, 19, 0), &B = Nth(T, 19, 1);
         ASSERT_NE(Get(A.Bytes, 0x04, 4), 0xFFFFFFFFu);
         ASSERT_NE(Get(B.Bytes, 0x04, 4), 0xFFFFFFFFu);
         Put(A.Bytes, 0x08, Get(B.Bytes, 0x04, 4) - 1, 4);
       }},
  };
  for (const auto &[Name, Change] : Cases) {
    SCOPED_TRACE(Name);
    Table T = DefaultTable();
    Change(T);
    std::vector<Finding> Found;
    std::string Error;
    ASSERT_TRUE(CheckDump(WriteDump(T), Found, Error)) << Error;
    EXPECT_EQ(Describe(Faults(Found)), "");
  }
}

// The end-of-table structure came with 2.2: an older table ends at its length.
TEST(Check, ATableEndsWithType127FromVersion22On) {
  const std::pair<uint8_t, bool> Cases[] = {{1, false}, {2, true}, {7, true}};
  for (const auto &[Minor, Required] : Cases) {
    SCOPED_TRACE(Minor);
    Table T = DefaultTable();
    T.Minor = Minor;
    std::vector<uint8_t> D = WriteDump(T);
    // The Type 127 is the last 6 bytes: header and two NULs. Take it out of length and count.
    ASSERT_EQ(D[D.size() - 6], 127);
    D.resize(D.size() - 6);
    Put(D, 0x16, Get(D, 0x16, 2) - 6, 2);
    Put(D, 0x1C, Get(D, 0x1C, 2) - 1, 2);
    FixChecksums(D);
    std::vector<Finding> Found;
    std::string Error;
    ASSERT_TRUE(CheckDump(D, Found, Error)) << Error;
    Found = Faults(Found);
    if (Required) {
      ASSERT_EQ(Found.size(), 1u) << Describe(Found);
      EXPECT_EQ(Found[0].Id, Rule::EndOfTable);
      EXPECT_EQ(Found[0].Level, Severity::Error);
    } else {
      EXPECT_EQ(Describe(Found), "");
    }
  }
}

// Only a file without a readable entry point cannot be checked.
TEST(Check, NoEntryPointIsTheOnlyHardError) {
  const std::vector<uint8_t> Good = WriteDump(DefaultTable());
  const std::pair<const char *, std::vector<uint8_t>> Cases[] = {
      {"no SMBIOS entry point", {}},
      {"no SMBIOS entry point", {'h', 'e', 'l', 'l', 'o'}},
      {"entry point truncated", {Good.begin(), Good.begin() + 20}},
      {"entry point truncated", {'_', 'S', 'M', '3', '_', 0, 0x18}},
  };
  for (const auto &[Reason, Bytes] : Cases) {
    std::vector<Finding> Found;
    std::string Error;
    EXPECT_FALSE(CheckDump(Bytes, Found, Error));
    EXPECT_NE(Error.find(Reason), std::string::npos) << Error;
  }
  // A legacy "_DMI_" entry point in front of the same table is read.
  std::vector<uint8_t> Legacy(Good.begin() + 0x10, Good.end());
  Legacy.insert(Legacy.end() - (Good.size() - 0x20), 0x10, 0);
  Put(Legacy, 0x08, 0x20, 4);
  Legacy[0x05] = 0;
  Legacy[0x05] = static_cast<uint8_t>(-Sum(Legacy, 0, 0x0F));
  std::vector<Finding> Found;
  std::string Error;
  ASSERT_TRUE(CheckDump(Legacy, Found, Error)) << Error;
  EXPECT_EQ(Describe(Faults(Found)), "");
}

// Tables of real machines (tests/data/dumps, with their origin in its README): every one is
// walked to its end or to its first unreadable structure, and the faults they do hold are
// found.
TEST(Check, RealTablesGiveTheirKnownFindings) {
  struct Expected {
    const char *File;
    size_t Errors, Warnings;
    Severity Level;  // of one finding that must be among them
    Rule Id;
    Scope Where;
    uint16_t Handle;
    const char *Field;
    int NoFindingOfType = -1;
  };
  const Expected Cases[] = {
      // Its Type 20s map 0-64 GiB into a Type 19 of 4-16.25 GiB.
      {"ASRock-Single-Ryzen.bin", 2, 18, Severity::Error, Rule::MemoryDeviceRange, Scope::Structure, 0x0018,
       "Starting Address"},
      // A Type 44 that names no processor: 0xFFFF, none.
      {"ASRock-Single-Ryzen.bin", 2, 18, Severity::Warning, Rule::Reference, Scope::Structure, 0x0007,
       "Referenced Handle"},
      // dmidecode --dump-bin of a 3.5 table without a Type 127.
      {"Beelink-EQ12.bin", 5, 45, Severity::Error, Rule::EndOfTable, Scope::Table, 0, "Type 127"},
      // Its Type 9s have the 2.6 length in a 3.5 table; AMI's "Default string" everywhere.
      {"Beelink-EQ12.bin", 5, 45, Severity::Warning, Rule::Length, Scope::Structure, 0x0009, "Length"},
      {"Beelink-EQ12.bin", 5, 45, Severity::Warning, Rule::Placeholder, Scope::Structure, 0x0001, "Version"},
      // A zero-length structure after the fifth; the five before it are checked. Its Type 3
      // stops before the fields 2.3 added.
      {"HyperV.bin", 1, 1, Severity::Error, Rule::Header, Scope::Structure, 0x0005, "Length"},
      {"HyperV.bin", 1, 1, Severity::Warning, Rule::Length, Scope::Structure, 0x0003, "Length"},
      // Type 17s of the 2.8 length in a 3.2 table.
      {"boardid-amd.bin", 2, 28, Severity::Warning, Rule::Length, Scope::Structure, 0x0010, "Length"},
      {"boardid-amd.bin", 2, 28, Severity::Error, Rule::MemoryDeviceRange, Scope::Structure, 0x0013,
       "Starting Address"},
      // The board's chassis handle names the processor.
      {"fwupd-tables.bin", 1, 13, Severity::Error, Rule::Reference, Scope::Structure, 0x000D, "Chassis Handle"},
      // Its temperature probes read down to -127.0 degC: signed, no finding.
      {"fwupd-tables64.bin", 1, 7, Severity::Error, Rule::Reference, Scope::Structure, 0x0200, "Chassis Handle", 28},
  };
  for (const Expected &C : Cases) {
    SCOPED_TRACE(C.File);
    std::ifstream Stream(std::string(SMBIOS_DUMPS_DIR) + "/" + C.File, std::ios::binary);
    ASSERT_TRUE(Stream) << "missing test data";
    std::vector<uint8_t> Bytes((std::istreambuf_iterator<char>(Stream)), std::istreambuf_iterator<char>());
    std::vector<Finding> Found;
    std::string Error;
    ASSERT_TRUE(CheckDump(Bytes, Found, Error)) << Error;
    const size_t Errors =
        std::count_if(Found.begin(), Found.end(), [](const Finding &F) { return F.Level == Severity::Error; });
    EXPECT_EQ(Errors, C.Errors) << Describe(Found);
    EXPECT_EQ(Found.size() - Errors, C.Warnings) << Describe(Found);
    EXPECT_TRUE(std::any_of(Found.begin(), Found.end(), [&](const Finding &F) {
      return F.Level == C.Level && F.Id == C.Id && F.Where == C.Where && F.Field == C.Field &&
             (C.Where != Scope::Structure || F.Handle == C.Handle);
    })) << Describe(Found);
    EXPECT_TRUE(std::none_of(Found.begin(), Found.end(), [&](const Finding &F) {
      return F.Where == Scope::Structure && F.Type == C.NoFindingOfType;
    })) << Describe(Found);
  }
  // OVMF's own table is sound.
  std::ifstream Stream(std::string(SMBIOS_DUMPS_DIR) + "/ovmf-qemu-nobmc.bin", std::ios::binary);
  ASSERT_TRUE(Stream);
  std::vector<uint8_t> Bytes((std::istreambuf_iterator<char>(Stream)), std::istreambuf_iterator<char>());
  std::vector<Finding> Found;
  std::string Error;
  ASSERT_TRUE(CheckDump(Bytes, Found, Error)) << Error;
  EXPECT_EQ(Describe(Found), "");
}

}  // namespace
}  // namespace smbios::test
