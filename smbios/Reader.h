// SPDX-License-Identifier: BSD-2-Clause-Patent
// The one reader of SMBIOS bytes (internal): the entry point with its version fix-ups, the
// structure walk, and what they found, as facts. The dump reader (ReadDump) and the checker
// (CheckDump) both read through it; each words the facts its own way.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "smbios/Table.h"

namespace smbios::detail {

// The entry points' layouts: their lengths and field offsets (the writer and the reader use
// them). A 2.x entry point holds the "_DMI_" part at mIntermediateOffset; a legacy one is that
// part alone.
constexpr size_t mEntryPoint2Length = 0x1F;
constexpr size_t mEntryPoint3Length = 0x18;
constexpr size_t mLegacyEntryPointLength = 0x0F;
constexpr size_t mIntermediateOffset = 0x10;
struct Entry3 {
  static constexpr size_t Checksum = 0x05, Length = 0x06, Major = 0x07, Minor = 0x08, Revision = 0x09,
                          EntryRevision = 0x0A, Reserved = 0x0B, MaximumSize = 0x0C, Address = 0x10;
};
struct Entry2 {
  static constexpr size_t Checksum = 0x04, Length = 0x05, Major = 0x06, Minor = 0x07, MaximumStructure = 0x08;
};
struct DmiPart {  // from the "_DMI_" anchor
  static constexpr size_t Checksum = 0x05, TableLength = 0x06, Address = 0x08, Count = 0x0C, Bcd = 0x0E;
};

// A fault of the entry point. Fatal: a reader cannot take the table from it.
struct EntryFault {
  enum KIND : uint8_t { Length, Checksum, IntermediateAnchor, IntermediateChecksum, Reserved } Kind;
  const char *Field;  // the entry point field, as check names it
  size_t Offset;      // of that field in the entry point
  uint64_t Value;
  uint8_t Sum = 0;       // Checksum: what the bytes sum to
  bool Fatal = false;    // a reader refuses the dump
  bool Readable = true;  // Length: a reader can still take the entry point
};

struct EntryFacts {
  EntryPoint Entry;
  size_t StandardLength = 0;       // what the entry point's length should be
  std::vector<EntryFault> Faults;  // in the order a reader meets them
  size_t LengthOffset = 0, AddressOffset = 0, CountOffset = 0;
  std::optional<uint16_t> MaximumStructure;  // 2.x only
  size_t MaximumStructureOffset = 0;
  uint8_t Major = 0, Minor = 0;  // the version a reader decodes at (fix-ups applied)
  bool VersionFixed = false;
};

// Reads the entry point at offset 0. Returns false, saying why, only when there is none (no
// anchor, or fewer bytes than the anchor's entry point needs); faults inside it are facts.
bool ReadEntry(std::span<const uint8_t> Bytes, EntryFacts &Out, std::string &Error);

// The reader's words for an entry point fault.
std::string ReaderMessage(const EntryFacts &Facts, const EntryFault &Fault);

uint8_t ByteSum(std::span<const uint8_t> Bytes);

// One structure the walk passed: where it starts in the walked bytes and how many bytes its
// formatted area and string set take.
struct Walked {
  size_t Offset, Size;
  uint8_t Type;
};

enum class WalkStop : uint8_t {
  Done,            // the bytes, the count or the limit ran out
  EndOfTable,      // a Type 127 (the last of Structures)
  ShortTail,       // fewer than 4 bytes left
  BelowHeader,     // a Length below 4
  AreaPastEnd,     // the formatted area runs past the bytes
  StringsPastEnd,  // the string set does not end inside the bytes
};

struct WalkResult {
  std::vector<Walked> Structures;  // Type 127s included
  WalkStop Stop = WalkStop::Done;
  size_t StopAt = 0;    // where the walk stopped: the broken structure, or the end
  size_t Occupied = 0;  // bytes the whole structures take, from the first
};

// Walks structures from From: at most Count (0: no limit), only those that start before
// Limit, and on past a Type 127 only when ThroughEnds.
WalkResult Walk(std::span<const uint8_t> Bytes, size_t From = 0, size_t Count = 0, size_t Limit = SIZE_MAX,
                bool ThroughEnds = false);

// The reader's words for where a walk stopped; empty when it ran to its end.
std::string WalkFault(std::span<const uint8_t> Bytes, const WalkResult &Walked);

// The walked structure's bytes.
inline Structure StructureOf(std::span<const uint8_t> Bytes, const Walked &W) {
  return Structure{{Bytes.begin() + static_cast<std::ptrdiff_t>(W.Offset),
                    Bytes.begin() + static_cast<std::ptrdiff_t>(W.Offset + W.Size)}};
}

// The handle WriteDump gives the end structure.
uint16_t EndHandle(const Table &Tbl);

}  // namespace smbios::detail
