// SPDX-License-Identifier: BSD-2-Clause-Patent
// The one reader: entry point, version fix-ups and the structure walk, for the dump reader
// here and for the checker.
#include "smbios/Reader.h"

#include <algorithm>
#include <cstring>

#include "smbios/Fields.h"
#include "smbios/Layout.h"
#include "smbios/Text.h"

namespace smbios {

using detail::Format;
using detail::LoadLe;

namespace detail {
namespace {

constexpr size_t mOldEntryPoint2Length = 0x1E;  // what the 2.1 text once asked for; readers take it
constexpr size_t mLongestEntryPoint = 0x20;     // readers take up to this many bytes

bool Truncated(std::span<const uint8_t> Bytes, const char *Anchor, size_t Needed, std::string &Error) {
  if (Bytes.size() >= Needed) {
    return false;
  }
  Error = Format("entry point truncated: \"%s\" needs %zu bytes, the file has %zu", Anchor, Needed, Bytes.size());
  return true;
}

void Sum(EntryFacts &Out, std::span<const uint8_t> Part, EntryFault::KIND Kind, const char *Field, size_t Offset,
         uint8_t Value) {
  if (const uint8_t Sum = ByteSum(Part); Sum != 0) {
    Out.Faults.push_back({Kind, Field, Offset, Value, Sum, true});
  }
}

// The entry point's own length byte: a reader sums as many bytes as it says when it can.
size_t ReadLength(std::span<const uint8_t> Bytes, EntryFacts &Out, size_t Offset, size_t Minimum, size_t Largest) {
  const uint8_t Length = Bytes[Offset];
  const bool Readable = Length >= Minimum && Length <= mLongestEntryPoint && Length <= Bytes.size();
  if (Length != Out.StandardLength) {
    Out.Faults.push_back({EntryFault::Length, "Entry Point Length", Offset, Length, 0,
                          Length < Minimum || Length > std::min(Bytes.size(), Largest), Readable});
  }
  return Readable ? Length : Out.StandardLength;
}

// The "_DMI_" part: at offset 0x10 of a 2.x entry point, or alone in a legacy one.
void ReadDmiPart(std::span<const uint8_t> Bytes, size_t Base, EntryFacts &Out) {
  EntryPoint &Entry = Out.Entry;
  Out.LengthOffset = Base + DmiPart::TableLength;
  Out.AddressOffset = Base + DmiPart::Address;
  Out.CountOffset = Base + DmiPart::Count;
  Entry.TableLength = static_cast<uint32_t>(LoadLe(Bytes, Out.LengthOffset, 2));
  Entry.TableAddress = LoadLe(Bytes, Out.AddressOffset, 4);
  Entry.StructureCount = static_cast<uint16_t>(LoadLe(Bytes, Out.CountOffset, 2));
}

}  // namespace

uint8_t ByteSum(std::span<const uint8_t> Bytes) {
  uint8_t Sum = 0;
  for (uint8_t B : Bytes) {
    Sum = static_cast<uint8_t>(Sum + B);
  }
  return Sum;
}

bool ReadEntry(std::span<const uint8_t> Bytes, EntryFacts &Out, std::string &Error) {
  Out = EntryFacts{};
  EntryPoint &Entry = Out.Entry;
  if (Bytes.size() >= 5 && std::memcmp(Bytes.data(), "_SM3_", 5) == 0) {
    Entry.Kind = EntryPointKind::Smbios3;
    if (Truncated(Bytes, "_SM3_", mEntryPoint3Length, Error)) {
      return false;
    }
    Out.StandardLength = mEntryPoint3Length;
    const size_t Length = ReadLength(Bytes, Out, Entry3::Length, mEntryPoint3Length, Bytes.size());
    Sum(Out, Bytes.first(Length), EntryFault::Checksum, "Entry Point Checksum", Entry3::Checksum,
        Bytes[Entry3::Checksum]);
    if (Bytes[Entry3::Reserved] != 0) {
      Out.Faults.push_back({EntryFault::Reserved, "Reserved", Entry3::Reserved, Bytes[Entry3::Reserved]});
    }
    Entry.Major = Bytes[Entry3::Major];
    Entry.Minor = Bytes[Entry3::Minor];
    Entry.Revision = Bytes[Entry3::Revision];
    Out.LengthOffset = Entry3::MaximumSize;
    Out.AddressOffset = Entry3::Address;
    Entry.TableLength = static_cast<uint32_t>(LoadLe(Bytes, Out.LengthOffset, 4));
    Entry.TableAddress = LoadLe(Bytes, Out.AddressOffset, 8);
  } else if (Bytes.size() >= 4 && std::memcmp(Bytes.data(), "_SM_", 4) == 0) {
    Entry.Kind = EntryPointKind::Smbios2;
    if (Truncated(Bytes, "_SM_", mEntryPoint2Length, Error)) {
      return false;
    }
    Out.StandardLength = mEntryPoint2Length;
    const size_t Length = ReadLength(Bytes, Out, Entry2::Length, mOldEntryPoint2Length, mLongestEntryPoint);
    Sum(Out, Bytes.first(Length), EntryFault::Checksum, "Entry Point Checksum", Entry2::Checksum,
        Bytes[Entry2::Checksum]);
    if (std::memcmp(&Bytes[mIntermediateOffset], "_DMI_", 5) != 0) {
      Out.Faults.push_back({EntryFault::IntermediateAnchor, "Intermediate Anchor String", mIntermediateOffset,
                            Bytes[mIntermediateOffset], 0, true});
    }
    Sum(Out, Bytes.subspan(mIntermediateOffset, mLegacyEntryPointLength), EntryFault::IntermediateChecksum,
        "Intermediate Checksum", mIntermediateOffset + DmiPart::Checksum,
        Bytes[mIntermediateOffset + DmiPart::Checksum]);
    Entry.Major = Bytes[Entry2::Major];
    Entry.Minor = Bytes[Entry2::Minor];
    Out.MaximumStructureOffset = Entry2::MaximumStructure;
    Out.MaximumStructure = static_cast<uint16_t>(LoadLe(Bytes, Out.MaximumStructureOffset, 2));
    ReadDmiPart(Bytes, mIntermediateOffset, Out);
  } else if (Bytes.size() >= 5 && std::memcmp(Bytes.data(), "_DMI_", 5) == 0) {
    Entry.Kind = EntryPointKind::Legacy;
    if (Truncated(Bytes, "_DMI_", mLegacyEntryPointLength, Error)) {
      return false;
    }
    Out.StandardLength = mLegacyEntryPointLength;
    Sum(Out, Bytes.first(mLegacyEntryPointLength), EntryFault::Checksum, "Intermediate Checksum", DmiPart::Checksum,
        Bytes[DmiPart::Checksum]);
    Entry.Major = Bytes[DmiPart::Bcd] >> 4;
    Entry.Minor = Bytes[DmiPart::Bcd] & 0x0F;
    ReadDmiPart(Bytes, 0, Out);
  } else {
    Error = "no SMBIOS entry point at offset 0 (expected \"_SM_\", \"_SM3_\" or \"_DMI_\")";
    return false;
  }
  // Versions some firmware announces by mistake, read as dmidecode reads them.
  Out.Major = Entry.Major;
  Out.Minor = Entry.Minor;
  if (Entry.Kind == EntryPointKind::Smbios2) {
    const unsigned Meant = layout::TableVersion(Entry.Major, Entry.Minor);
    if (Meant != Entry.Major * 100u + Entry.Minor) {
      Out.Major = static_cast<uint8_t>(Meant / 100);
      Out.Minor = static_cast<uint8_t>(Meant % 100);
      Out.VersionFixed = true;
    }
  }
  return true;
}

std::string ReaderMessage(const EntryFacts &Facts, const EntryFault &Fault) {
  switch (Fault.Kind) {
  case EntryFault::Length:
    return Format("entry point length 0x%02X is not 0x%02zX", static_cast<unsigned>(Fault.Value), Facts.StandardLength);
  case EntryFault::Checksum:
  case EntryFault::IntermediateChecksum:
    return Format("%s checksum is wrong (bytes sum to 0x%02X)",
                  Fault.Kind == EntryFault::Checksum ? "entry point" : "intermediate", Fault.Sum);
  case EntryFault::IntermediateAnchor:
    return Format("intermediate anchor \"_DMI_\" missing at entry point offset 0x%02zX", Fault.Offset);
  case EntryFault::Reserved:
    break;
  }
  return Format("reserved byte (offset 0x%02zX) is 0x%02X, not 0", Fault.Offset, static_cast<unsigned>(Fault.Value));
}

WalkResult Walk(std::span<const uint8_t> Bytes, size_t From, size_t Count, size_t Limit, bool ThroughEnds) {
  WalkResult Result;
  const size_t Size = Bytes.size();
  size_t Pos = From;
  Result.Stop = WalkStop::Done;
  while (Pos < Size && Pos < Limit && (Count == 0 || Result.Structures.size() < Count)) {
    if (Size - Pos < 4) {
      Result.Stop = WalkStop::ShortTail;
      break;
    }
    const uint8_t Type = Bytes[Pos], Length = Bytes[Pos + 1];
    if (Length < 4) {
      Result.Stop = WalkStop::BelowHeader;
      break;
    }
    if (Length > Size - Pos) {
      Result.Stop = WalkStop::AreaPastEnd;
      break;
    }
    const std::optional<size_t> End = StringSetEnd(Bytes, Pos + Length);
    if (!End) {
      Result.Stop = WalkStop::StringsPastEnd;
      break;
    }
    Result.Structures.push_back({Pos, *End + 2 - Pos, Type});
    Pos = *End + 2;
    if (Type == 127 && !ThroughEnds) {
      Result.Stop = WalkStop::EndOfTable;
      break;
    }
  }
  Result.StopAt = Pos;
  Result.Occupied = Pos - From;
  return Result;
}

std::string WalkFault(std::span<const uint8_t> Bytes, const WalkResult &Walked) {
  const size_t At = Walked.StopAt;
  switch (Walked.Stop) {
  case WalkStop::Done:
  case WalkStop::EndOfTable:
    return {};
  case WalkStop::ShortTail:
    return Format("%zu bytes after the last structure are too few for a header", Bytes.size() - At);
  case WalkStop::BelowHeader:
  case WalkStop::AreaPastEnd:
  case WalkStop::StringsPastEnd:
    break;
  }
  const std::string Where = Format("structure at table offset 0x%zX (type %u, handle 0x%04X)", At, Bytes[At],
                                   Bytes[At + 2] | Bytes[At + 3] << 8);
  if (Walked.Stop == WalkStop::BelowHeader) {
    return Format("%s: Length %u is below the 4-byte header; the table cannot be read past it", Where.c_str(),
                  Bytes[At + 1]);
  }
  return Format("%s: %s runs past the end of the table", Where.c_str(),
                Walked.Stop == WalkStop::AreaPastEnd ? "its formatted area" : "its string set");
}

}  // namespace detail

uint64_t DumpBytesNeeded(std::span<const uint8_t> Head) {
  // Past a 3.x table's maximum size the checker looks for where the structures really end.
  constexpr uint64_t mOverrun = 0x10000;
  detail::EntryFacts Facts;
  std::string Error;
  if (!detail::ReadEntry(Head, Facts, Error)) {
    return mMaxDump3File;  // no entry point: raw table bytes, all of them
  }
  if (Facts.Entry.Kind != EntryPointKind::Smbios3) {
    return mMaxDump2File;
  }
  const uint64_t Address = std::min<uint64_t>(Facts.Entry.TableAddress, mMaxDump3File);
  return std::max<uint64_t>(mDumpTableOffset, std::min(mMaxDump3File, Address + Facts.Entry.TableLength + mOverrun));
}

bool ReadDump(std::span<const uint8_t> Bytes, Dump &Out, std::string &Error) {
  Out = Dump{};
  detail::EntryFacts Facts;
  if (!detail::ReadEntry(Bytes, Facts, Error)) {
    return false;
  }
  for (const detail::EntryFault &Fault : Facts.Faults) {
    if (Fault.Fatal) {
      Error = detail::ReaderMessage(Facts, Fault);
      return false;
    }
  }
  const EntryPoint &Entry = Out.Entry = Facts.Entry;
  Out.Tbl.Major = Facts.Major;
  Out.Tbl.Minor = Facts.Minor;
  if (Facts.VersionFixed) {
    Out.Warnings.push_back(
        Format("SMBIOS version %u.%u read as %u.%u", Entry.Major, Entry.Minor, Facts.Major, Facts.Minor));
  }

  const bool Sm3 = Entry.Kind == EntryPointKind::Smbios3;
  const uint64_t Available = Entry.TableAddress < Bytes.size() ? Bytes.size() - Entry.TableAddress : 0;
  // A 3.x table may end before its maximum size; a 2.x one shorter than announced was cut.
  if (!Sm3 && Available < Entry.TableLength) {
    Out.Warnings.push_back(
        Format("the entry point announces a table of %u bytes at 0x%llX, the "
               "file holds %llu of them",
               Entry.TableLength, static_cast<unsigned long long>(Entry.TableAddress),
               static_cast<unsigned long long>(Available)));
  }
  const std::span<const uint8_t> TableBytes =
      Available == 0 ? std::span<const uint8_t>{}
                     : Bytes.subspan(Entry.TableAddress, std::min<uint64_t>(Available, Entry.TableLength));

  const detail::WalkResult Walked = detail::Walk(TableBytes, 0, Sm3 ? 0 : Entry.StructureCount);
  for (const detail::Walked &W : Walked.Structures) {
    if (W.Type == 127) {
      Out.End = detail::StructureOf(TableBytes, W);
    } else {
      Out.Tbl.Structures.push_back(detail::StructureOf(TableBytes, W));
    }
  }
  for (const Structure &S : Out.Tbl.Structures) {
    if (const uint8_t Read = detail::LengthAsRead(S); Read != S.Length()) {
      Out.Warnings.push_back(Format("Invalid entry length (%u). Fixed up to %u.", S.Length(), Read));
    }
  }
  size_t Read = Walked.Structures.size(), Occupied = Walked.Occupied;
  // A short tail is no fault here: the lengths and counts below say what is wrong.
  if (Walked.Stop != detail::WalkStop::ShortTail) {
    if (std::string Fault = detail::WalkFault(TableBytes, Walked); !Fault.empty()) {
      Out.Warnings.push_back(Fault);
    }
  }
  if (Walked.Stop == detail::WalkStop::AreaPastEnd || Walked.Stop == detail::WalkStop::StringsPastEnd) {
    // What is there of the header and formatted area, as dmidecode shows a cut structure.
    const size_t At = Walked.StopAt;
    const size_t Kept = std::min<size_t>(TableBytes[At + 1], TableBytes.size() - At);
    Out.Cut = Structure{{TableBytes.begin() + static_cast<std::ptrdiff_t>(At),
                         TableBytes.begin() + static_cast<std::ptrdiff_t>(At + Kept)}};
    ++Read;
    Occupied = TableBytes.size();
  }
  if (!Sm3) {
    if (Read != Entry.StructureCount) {
      Out.Warnings.push_back(
          Format("the entry point announces %u structures, %zu were read", Entry.StructureCount, Read));
    }
    if (Occupied != Entry.TableLength && Available >= Entry.TableLength) {
      Out.Warnings.push_back(
          Format("the entry point announces a table of %u bytes, its "
                 "structures occupy %zu",
                 Entry.TableLength, Occupied));
    }
  }
  return true;
}

bool ReadDump(std::span<const uint8_t> Bytes, Table &Out, std::string &Error) {
  Dump D;
  if (!ReadDump(Bytes, D, Error)) {
    return false;
  }
  if (!D.Warnings.empty()) {
    Error = D.Warnings.front();
    return false;
  }
  Out = std::move(D.Tbl);
  return true;
}

bool SplitStructures(std::span<const uint8_t> TableBytes, std::vector<Structure> &Out, std::string &Error) {
  const detail::WalkResult Walked = detail::Walk(TableBytes);
  Out.clear();
  for (const detail::Walked &W : Walked.Structures) {
    if (W.Type != 127) {
      Out.push_back(detail::StructureOf(TableBytes, W));
    }
  }
  Error = detail::WalkFault(TableBytes, Walked);
  return Error.empty();
}

}  // namespace smbios
