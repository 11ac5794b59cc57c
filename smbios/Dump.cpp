// SPDX-License-Identifier: BSD-2-Clause-Patent
// Dump files: the entry point at offset 0 and the structure table behind it.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "host/Format.h"
#include "smbios/Fields.h"
#include "smbios/Reader.h"
#include "smbios/Table.h"

namespace smbios {
namespace {

using detail::ByteSum;
using detail::DmiPart;
using detail::Entry2;
using detail::Entry3;
using detail::LoadLe;
using host::Format;

using detail::mEntryPoint2Length;
using detail::mEntryPoint3Length;
using detail::mIntermediateOffset;
using detail::mLegacyEntryPointLength;
constexpr size_t mTableOffset = mDumpTableOffset;
constexpr size_t mEntryPoint2Limit = 0xFFFF;  // the 16-bit length and count fields

void StoreLe(std::vector<uint8_t> &Bytes, size_t Offset, uint64_t Value, size_t Width) {
  for (size_t I = 0; I < Width; ++I) {
    Bytes[Offset + I] = static_cast<uint8_t>(Value >> (8 * I));
  }
}

}  // namespace

namespace detail {

// One above the highest handle in use; when that would be reserved, the lowest free one.
uint16_t EndHandle(const Table &Tbl) {
  int Highest = -1;
  for (const Structure &S : Tbl.Structures) {
    if (S.Handle() < 0xFFFE) {
      Highest = std::max<int>(Highest, S.Handle());
    }
  }
  if (Highest + 1 < 0xFFFE) {
    return static_cast<uint16_t>(Highest + 1);
  }
  std::vector<bool> Used(0x10000);
  for (const Structure &S : Tbl.Structures) {
    Used[S.Handle()] = true;
  }
  for (uint16_t H = 0; H < 0xFFFE; ++H) {
    if (!Used[H]) {
      return H;
    }
  }
  throw std::length_error("SMBIOS table has no free handle for its end structure");
}

}  // namespace detail

std::vector<uint8_t> WriteDump(const Table &Tbl) {
  const uint16_t End = detail::EndHandle(Tbl);
  std::vector<uint8_t> Dump(mTableOffset);
  size_t MaximumSize = 6;
  for (const Structure &S : Tbl.Structures) {
    Dump.insert(Dump.end(), S.Bytes.begin(), S.Bytes.end());
    MaximumSize = std::max(MaximumSize, S.Bytes.size());
  }
  const uint8_t EndStructure[] = {127, 4, static_cast<uint8_t>(End), static_cast<uint8_t>(End >> 8), 0, 0};
  Dump.insert(Dump.end(), std::begin(EndStructure), std::end(EndStructure));

  const size_t TableLength = Dump.size() - mTableOffset;
  const size_t Count = Tbl.Structures.size() + 1;
  if (TableLength > mEntryPoint2Limit || Count > mEntryPoint2Limit || MaximumSize > mEntryPoint2Limit) {
    if (TableLength > 0xFFFFFFFFu) {
      throw std::length_error("SMBIOS table of " + std::to_string(TableLength) +
                              " bytes does not fit a 3.x entry point");
    }
    const bool Newer = Tbl.Major >= 3;
    std::memcpy(&Dump[0x00], "_SM3_", 5);
    Dump[Entry3::Length] = mEntryPoint3Length;
    Dump[Entry3::Major] = Newer ? Tbl.Major : 3;
    Dump[Entry3::Minor] = Newer ? Tbl.Minor : 0;
    Dump[Entry3::EntryRevision] = 0x01;  // 3.0
    StoreLe(Dump, Entry3::MaximumSize, TableLength, 4);
    StoreLe(Dump, Entry3::Address, mTableOffset, 8);
    Dump[Entry3::Checksum] = static_cast<uint8_t>(-ByteSum({&Dump[0x00], mEntryPoint3Length}));
    return Dump;
  }

  std::memcpy(&Dump[0x00], "_SM_", 4);
  Dump[Entry2::Length] = mEntryPoint2Length;
  Dump[Entry2::Major] = Tbl.Major;
  Dump[Entry2::Minor] = Tbl.Minor;
  StoreLe(Dump, Entry2::MaximumStructure, MaximumSize, 2);
  uint8_t *Dmi = &Dump[mIntermediateOffset];
  std::memcpy(Dmi, "_DMI_", 5);
  StoreLe(Dump, mIntermediateOffset + DmiPart::TableLength, TableLength, 2);
  StoreLe(Dump, mIntermediateOffset + DmiPart::Address, mTableOffset, 4);
  StoreLe(Dump, mIntermediateOffset + DmiPart::Count, Count, 2);
  Dmi[DmiPart::Bcd] = Tbl.Major <= 9 && Tbl.Minor <= 9 ? static_cast<uint8_t>(Tbl.Major << 4 | Tbl.Minor) : 0;
  Dmi[DmiPart::Checksum] = static_cast<uint8_t>(-ByteSum({Dmi, mLegacyEntryPointLength}));
  Dump[Entry2::Checksum] = static_cast<uint8_t>(-ByteSum({&Dump[0x00], mEntryPoint2Length}));
  return Dump;
}

}  // namespace smbios
