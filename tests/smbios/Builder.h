// SPDX-License-Identifier: BSD-2-Clause-Patent
// Test helpers: a structure builder and a sample table shaped like the driver's output.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "smbios/Table.h"

namespace smbios::test {

// Appends fields in offset order; Str() numbers its string and appends it to the set.
class Builder {
 public:
  Builder(uint8_t Type, uint16_t Handle)
      : Area{Type, 0, static_cast<uint8_t>(Handle), static_cast<uint8_t>(Handle >> 8)} {}

  Builder &U8(uint8_t V) { return Le(V, 1); }
  Builder &U16(uint16_t V) { return Le(V, 2); }
  Builder &U32(uint32_t V) { return Le(V, 4); }
  Builder &U64(uint64_t V) { return Le(V, 8); }
  Builder &Zeros(size_t Count) {
    Area.insert(Area.end(), Count, 0);
    return *this;
  }
  Builder &Raw(std::vector<uint8_t> Bytes) {
    Area.insert(Area.end(), Bytes.begin(), Bytes.end());
    return *this;
  }
  Builder &Str(std::string Text) {
    Strings.push_back(std::move(Text));
    return U8(static_cast<uint8_t>(Strings.size()));
  }
  // The whole string set at once, for fields whose numbers were given as bytes.
  Builder &StringSet(std::vector<std::string> Texts) {
    Strings = std::move(Texts);
    return *this;
  }

  Structure Build() const {
    Structure S{Area};
    S.Bytes[1] = static_cast<uint8_t>(Area.size());
    for (const std::string &Text : Strings) {
      S.Bytes.insert(S.Bytes.end(), Text.begin(), Text.end());
      S.Bytes.push_back(0);
    }
    S.Bytes.push_back(0);
    if (Strings.empty()) {
      S.Bytes.push_back(0);
    }
    return S;
  }

 private:
  Builder &Le(uint64_t V, size_t Width) {
    for (size_t I = 0; I < Width; ++I) {
      Area.push_back(static_cast<uint8_t>(V >> (8 * I)));
    }
    return *this;
  }

  std::vector<uint8_t> Area;
  std::vector<std::string> Strings;
};

// The same structure with its formatted area cut to NewLength bytes.
inline Structure Truncate(Structure S, uint8_t NewLength) {
  S.Bytes.erase(S.Bytes.begin() + NewLength, S.Bytes.begin() + S.Length());
  S.Bytes[1] = NewLength;
  return S;
}

// Handles of the sample table, for tests that point at one structure.
enum SampleHandle : uint16_t {
  kBios = 0x0001,
  kSystem = 0x0002,
  kChassis = 0x0003,
  kBoard = 0x0004,
  kUsbPort = 0x0005,
  kLanPort = 0x0006,
  kSlot = 0x0007,
  kOnBoard = 0x0008,
  kOnBoardExtended = 0x0009,
  kBoot = 0x000A,
  kIpmi = 0x000B,
  kArray = 0x000C,
  kArrayMapped = 0x000D,
  kDimm = 0x000E,
  kEmptySlot = 0x000F,
  kDeviceMapped = 0x0010,
  kArrayMappedHigh = 0x0011,
};

// A fault-free 2.7 table with every type the driver produces.
inline Table SampleTable() {
  Table T;
  auto Add = [&](const Builder &B) { T.Structures.push_back(B.Build()); };
  Add(Builder(0, kBios)
          .Str("VORNTEK")
          .Str("KORAVELINE 2000 Series BIOS Version 01.40")
          .U16(0xF000)
          .Str("03/05/2018")
          .U8(0xFF)
          .U64(0x10099880)
          .U8(0x03)
          .U8(0x0D)
          .U8(0x01)
          .U8(0x28)
          .U8(0x02)
          .U8(0x11));
  Add(Builder(1, kSystem)
          .Str("VORNTEK")
          .Str("KORAVELINE 2400")
          .Str("01")
          .Str("SN0001")
          .Raw({0x00, 0xC0, 0xB0, 0x9A, 0x68, 0xF6, 0xDE, 0x11, 0x01, 0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F})
          .U8(0x06)
          .Str("PN-2400")
          .Str("SERVER"));
  Add(Builder(3, kChassis)
          .Str("VORNTEK")
          .U8(0x17)
          .Str("Rev A")
          .Str("CH0001")
          .Str(" ")
          .U8(3)
          .U8(3)
          .U8(3)
          .U8(3)
          .U32(0)
          .U8(8)
          .U8(4)
          .U8(0)
          .U8(0)
          .Str("PN-2400"));
  Add(Builder(2, kBoard)
          .Str("VORNTEK")
          .Str("SB-4")
          .Str("1.0")
          .Str("MB0001")
          .Str("                      ")
          .U8(0x09)
          .Str("                      ")
          .U16(kChassis)
          .U8(0x0A)
          .U8(0)
          .U16(0));
  Add(Builder(8, kUsbPort).Str("PCH").U8(0x00).Str("USB#0").U8(0x12).U8(0x10));
  Add(Builder(8, kLanPort).Str("NHI350AM2").U8(0x00).Str("IOU#0-GbE#0").U8(0x0B).U8(0x1F));
  Add(Builder(9, kSlot)
          .Str("PCI-001A")
          .U8(0xB1)
          .U8(0x0D)
          .U8(0x04)
          .U8(0x04)
          .U16(0x1A)
          .U8(0x04)
          .U8(0x03)
          .U16(0)
          .U8(0x00)
          .U8(0xE0));
  Add(Builder(10, kOnBoard).U8(0x83).Str("MATROX"));
  Add(Builder(41, kOnBoardExtended).Str("PILOTIII(MATROX)").U8(0x83).U8(1).U16(0).U8(0x05).U8(0x00));
  Add(Builder(32, kBoot).Zeros(6).U8(0));
  Add(Builder(38, kIpmi).U8(0x01).U8(0x20).U8(0x20).U8(0xFF).U64(0xE01).U8(0x09).U8(0x03));
  Add(Builder(16, kArray).U8(0x03).U8(0x03).U8(0x06).U32(0x80000000).U16(0xFFFE).U16(2).U64(0x30000000000));
  Add(Builder(19, kArrayMapped).U32(0).U32(0x3FFFFF).U16(kArray).U8(24).U64(0).U64(0));
  Add(Builder(17, kDimm)
          .U16(kArray)
          .U16(0xFFFE)
          .U16(72)
          .U16(64)
          .U16(0x4000)
          .U8(0x09)
          .U8(1)
          .Str("DIMM-0A0")
          .Str("Bank0")
          .U8(0x18)
          .U16(0x2000)
          .U16(1866)
          .Str("Samsung")
          .U8(0)
          .U8(0)
          .Str("M393B2G70QH0-CMA")
          .U8(2)
          .U32(0)
          .U16(1600));
  Add(Builder(17, kEmptySlot)
          .U16(kArray)
          .U16(0xFFFF)
          .U16(0xFFFF)
          .U16(0xFFFF)
          .U16(0)
          .U8(0x09)
          .U8(1)
          .Str("DIMM-0A1")
          .Str("Bank0")
          .U8(0x02)
          .U16(0x0004)
          .U16(0)
          .U8(0)
          .U8(0)
          .U8(0)
          .U8(0)
          .U8(0)
          .U32(0)
          .U16(0));
  Add(Builder(20, kDeviceMapped)
          .U32(0)
          .U32(0x3FFFFF)
          .U16(kDimm)
          .U16(kArrayMapped)
          .U8(0xFF)
          .U8(0xFF)
          .U8(0xFF)
          .U64(0)
          .U64(0));
  Add(Builder(19, kArrayMappedHigh)
          .U32(0xFFFFFFFF)
          .U32(0xFFFFFFFF)
          .U16(kArray)
          .U8(24)
          .U64(0x3FF00000000)
          .U64(0x400FFFFFFFF));
  return T;
}

inline Structure &Find(Table &T, uint16_t Handle) {
  for (Structure &S : T.Structures) {
    if (S.Handle() == Handle) {
      return S;
    }
  }
  throw std::logic_error("no structure with that handle");
}

}  // namespace smbios::test
