// SPDX-License-Identifier: BSD-2-Clause-Patent
// Host-side SMBIOS table tools: dump writer and reader, decoder, checker.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace smbios {

// Where a string set that starts at From ends: the offset of its double NUL, the first at or
// after From; none when the bytes hold none. The one rule of every reader of a set's end.
std::optional<size_t> StringSetEnd(std::span<const uint8_t> Bytes, size_t From);

// One structure exactly as it sits in the table: the formatted area (Bytes[1] = Length,
// Bytes[2..3] = handle, little-endian) followed by its string set and the set's final NUL.
// The accessors never read outside Bytes, so a damaged structure can still be inspected.
struct Structure {
  std::vector<uint8_t> Bytes;

  uint8_t Type() const;
  uint8_t Length() const;
  uint16_t Handle() const;
  // The string set in order. It ends at the first empty string (a double NUL), as every
  // SMBIOS reader sees it; a trailing piece without its NUL is not a string.
  std::vector<std::string> Strings() const;
  // The same strings as views into Bytes, into Out (cleared first: a caller reuses it).
  void StringViews(std::vector<std::string_view> &Out) const;
  // String Number (counted from 1) without a copy of the set; none for 0 or a number the set
  // does not hold.
  std::optional<std::string_view> StringAt(unsigned Number) const;
  // String Number (counted from 1); "" for 0 or a number the set does not hold.
  std::string String(uint8_t Number) const;
  // The offset of the double NUL that ends the string set (StringSetEnd from Length).
  std::optional<size_t> StringSetEnd() const { return smbios::StringSetEnd(Bytes, Length()); }

  bool operator==(const Structure &) const = default;
};

// Structures in table order, without the Type 127 end-of-table structure.
struct Table {
  uint8_t Major = 2, Minor = 7;
  std::vector<Structure> Structures;

  bool operator==(const Table &) const = default;
};

// What a dump's entry point announces.
enum class EntryPointKind : uint8_t {
  Smbios2,  // "_SM_", 31 bytes, 32-bit table address, length and structure count
  Smbios3,  // "_SM3_", 24 bytes, 64-bit table address and a maximum table size
  Legacy,   // "_DMI_" alone, 15 bytes, as before SMBIOS 2.1
};

struct EntryPoint {
  EntryPointKind Kind = EntryPointKind::Smbios2;
  uint8_t Major = 2, Minor = 7;  // as written (Table holds the version decoding uses)
  uint8_t Revision = 0;          // the 3.x docrev
  uint64_t TableAddress = 0;
  uint32_t TableLength = 0;     // 2.x and legacy: the table's length; 3.x: its maximum size
  uint16_t StructureCount = 0;  // 2.x and legacy only

  bool operator==(const EntryPoint &) const = default;
};

// A dump as read: everything up to the end of the table or up to its first fault.
struct Dump {
  EntryPoint Entry;
  Table Tbl;                          // the structures read, without the Type 127
  std::optional<Structure> End;       // the Type 127 that ended the table, if one did
  std::optional<Structure> Cut;       // a structure that ran past the table's end, as far as it got
  std::vector<std::string> Warnings;  // faults in the table, in the order they were met
};

// Where a dump (ours and dmidecode's) puts the table: right behind the entry point; and the
// largest dump files a 2.x (16-bit table length) and a 3.x (32-bit maximum size) entry point
// describe.
constexpr size_t mDumpTableOffset = 0x20;
constexpr uint64_t mMaxDump2File = mDumpTableOffset + 0xFFFF;
constexpr uint64_t mMaxDump3File = mDumpTableOffset + 0xFFFFFFFF;

// How many bytes from a dump file's start its readers (ReadDump, CheckDump) look at, from its
// first mDumpTableOffset bytes: a 3.x table's address and maximum size, and a little past
// them for a structure that runs over; all of a 2.x or legacy dump (mMaxDump2File at most), and
// all of a file without an entry point (raw table bytes).
uint64_t DumpBytesNeeded(std::span<const uint8_t> Head);

// A dmidecode-compatible dump: the entry point at offset 0, the table at offset 32 (the
// entry point's table address), the structures, then a Type 127 end structure whose handle
// is one above the highest handle used (or the lowest free one when that would be 0xFFFE or
// 0xFFFF). A table that fits a 2.x entry point's 16-bit length and count gets a 31-byte
// "_SM_" one; a larger table gets a 24-byte "_SM3_" one (version at least 3.0), as firmware
// publishes such tables. Throws std::length_error only when no handle is left for the end.
std::vector<uint8_t> WriteDump(const Table &Tbl);

// Reads a dump with a "_SM_", "_SM3_" or legacy "_DMI_" entry point at offset 0, as written
// by WriteDump or `dmidecode --dump-bin`; the table address is taken as a file offset. A
// 2.x table ends after its announced count, a 3.x table at its Type 127 or its maximum size
// (or the end of the file), as dmidecode reads them. A fault inside the table ends the walk
// with a warning; the structures before it are kept. Returns false, saying why in Error,
// only when there is no valid entry point at offset 0.
bool ReadDump(std::span<const uint8_t> Bytes, Dump &Out, std::string &Error);

// The strict form: also false when the table has any fault (Error holds the first).
bool ReadDump(std::span<const uint8_t> Bytes, Table &Out, std::string &Error);

// Splits raw table bytes into structures, up to the end of the bytes or a Type 127 (which is
// not put into Out). Each structure needs Length >= 4, its formatted area and a string set
// that ends inside the bytes.
bool SplitStructures(std::span<const uint8_t> TableBytes, std::vector<Structure> &Out, std::string &Error);

// Text of a table as dmidecode 3.4 prints it: the summary lines, then one block per
// structure. For a Table: as `--dump` would write it (with its end structure); for a Dump:
// as read, with the end structure it had.
std::string Decode(const Table &Tbl);
std::string Decode(const Dump &D);

// One structure's block ("Handle 0x...", its name, its fields), decoded at the table's
// version, without the blank line that separates blocks.
std::string DecodeStructure(const Table &Tbl, const Structure &S);

// One structure as decode shows it, kept as data: its block of text, its title, and each value
// decode prints under the layout's name of its field (a value that is no single field, such
// as "Bus Address", under decode's label), in print order.
// A line of a structure's block as decode prints it: "Label: Value", or a list's heading
// ("Label:", no value) with its items; a line's sub-lines ("Label: Value" one tab deeper) are
// its items too. A structure that prints as several blocks (Type 10) has a title line (Label
// alone) before each block after the first.
struct DecodedLine {
  enum KIND : uint8_t { Field, Heading, Title } Kind = Field;
  std::string Label, Value;
  std::vector<std::string> Items;

  bool operator==(const DecodedLine &) const = default;
};

struct DecodedStructure {
  std::string Text;  // as DecodeStructure gives it
  std::string Title;
  std::vector<std::pair<std::string, std::string>> Values;
  std::vector<DecodedLine> Lines;  // the block's lines under its title, in order

  // The first value kept under Key; "" when there is none.
  std::string Value(std::string_view Key) const;
};
DecodedStructure DecodeValues(const Table &Tbl, const Structure &S);

}  // namespace smbios
