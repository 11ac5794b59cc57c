// SPDX-License-Identifier: BSD-2-Clause-Patent
// Checks of SMBIOS tables: the entry point and walk of a dump, and the rules every structure
// type is held to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "smbios/Table.h"

namespace smbios {

// Error: a reader can misread the table (references, lengths, string numbers, checksums,
// memory ranges). Warning: advice (placeholder strings, values outside their defined ranges,
// reserved bits set, fields a structure leaves out that readers skip, version fix-ups).
enum class Severity : uint8_t { Warning, Error };

// What a finding is about: Handle and Type are meaningful only for Structure; Offset counts
// from the entry point's first byte, the table's first byte, or the structure's first byte.
enum class Scope : uint8_t { EntryPoint, Table, Structure };

enum class Rule : uint8_t {
  EntryAnchor,           // intermediate "_DMI_" anchor
  EntryChecksum,         // entry point or intermediate checksum
  EntryLength,           // entry point length field
  EntryReserved,         // 3.x reserved byte
  TableAddress,          // table address 0, or the table lies outside the file
  TableLength,           // declared length against the bytes the structures use
  TableMaximumSize,      // 3.x: the structures run past the table maximum size
  StructureCount,        // 2.x structure count against the structures walked
  MaximumStructureSize,  // 2.x maximum structure size below the largest structure
  EndOfTable,            // Type 127 missing, or not the last structure
  Header,                // structure header or formatted area cut short
  StringSet,             // string set without its end, or an empty string inside it
  Length,                // formatted length below the type's smallest form (error) or its version's (warning)
  StringNumber,          // string number past the structure's string set
  Placeholder,           // a string or UUID left at a known default
  ValueRange,            // value outside its defined range
  ReservedBits,          // reserved bits or bytes not zero
  HandleUnique,          // handle used twice, or a reserved handle
  Reference,             // handle field naming no structure, or one of the wrong type
  MemoryRange,           // Type 19/20 range inverted or empty
  MemoryOverlap,         // two Type 19 ranges overlap
  MemoryDeviceRange,     // Type 20 range outside its Type 19
  MemoryCapacity,        // Type 16 capacity below its installed modules
  DeviceCount,           // Type 16 device count against its Type 17 structures
  VersionFixup,          // a version firmware is known to announce by mistake, read as the one it meant
  LengthFixup,           // a Type 34 of length 0x10 that readers take as 0x0B
};

// check's rules: each one's stable name (as the output spells it, "string-number"), its
// severity and what it checks, in the words of docs/decode-and-check.md's table (a docs test
// compares them with `check --list-rules`), in Rule's order.
struct RuleInfo {
  Rule Id;
  const char *Name;
  const char *Severity;
  const char *Checks;
};
inline constexpr RuleInfo mRules[] = {
    {Rule::EntryAnchor, "entry-anchor", "error", "`_DMI_` at offset 0x10 of a 2.x entry point"},
    {Rule::EntryChecksum, "entry-checksum", "error",
     "the entry point checksum, and the intermediate one of `_SM_` and `_DMI_`"},
    {Rule::EntryLength, "entry-length", "error (`_SM_` 0x1E or 0x20, `_SM3_` up to 0x20: warning, readers take them)",
     "entry point length 0x1F (`_SM_`) or 0x18 (`_SM3_`)"},
    {Rule::EntryReserved, "entry-reserved", "warning", "the reserved byte of `_SM3_` is 0"},
    {Rule::TableAddress, "table-address", "error",
     "the table address is not 0 and the declared table lies inside the file"},
    {Rule::TableLength, "table-length", "error",
     "2.x table length equals the bytes the structures through Type 127 use (too long and too short)"},
    {Rule::TableMaximumSize, "table-maximum-size", "error",
     "3.x: the structures through Type 127 fit the table maximum size"},
    {Rule::StructureCount, "structure-count", "error", "2.x number of structures equals the structures in the table"},
    {Rule::MaximumStructureSize, "maximum-structure-size", "error",
     "2.x maximum structure size is not below the largest structure (strings included)"},
    {Rule::EndOfTable, "end-of-table", "error",
     "a Type 127 ends the table (from SMBIOS 2.2, which introduced it; an older table ends at its length), and nothing "
     "but padding follows it"},
    {Rule::Header, "header", "error", "every structure has its 4-byte header and its formatted area"},
    {Rule::StringSet, "string-set", "error", "every string set ends (double NUL) and holds no empty string"},
    {Rule::Length, "length",
     "error below the type's shortest form, or when a count in the structure (Type 2's handles, Type 3's elements, "
     "Type 9's peer groups, Type 15's descriptors) needs more than its Length; warning between the shortest form and "
     "the table version's, naming the version that added the missing fields",
     "the formatted length against the forms of every type the layouts give by version; Type 10 as 4 + 2n"},
    {Rule::StringNumber, "string-number", "error",
     "every string field of every type the rules know names a string the set holds; the counts of Types 11, 12 and 13"},
    {Rule::Placeholder, "placeholder", "warning",
     "strings left at known defaults (\"To Be Filled By O.E.M.\", \"Not Specified\" as a serial number, ...; serial "
     "and asset tag defaults only in such fields); AMI's \"Default string\" and strings of blanks only, in any field "
     "(these two go beyond fwts's list); Type 1 UUID 0A0A0A0A-..."},
    {Rule::ValueRange, "value-range", "warning",
     "enumerated fields hold the values their layout defines (chassis type, slot type and widths, form factor, memory "
     "type, IPMI interface type, boot status, wake-up type, on-board device types, row position 0, ...); non-PCI slots "
     "have segment, bus and device/function 0xFF; the probe readings of Types 26, 28 and 29 are signed (0x8000 "
     "unknown), so any value is defined, but the minimum must not lie above the maximum nor the nominal reading "
     "outside them"},
    {Rule::ReservedBits, "reserved-bits", "warning", "the bits and bytes the layouts mark reserved are 0"},
    {Rule::HandleUnique, "handle-unique", "error",
     "no handle is used twice (the Type 127's included), none is 0xFFFE or 0xFFFF"},
    {Rule::Reference, "reference", "error; warning for 0xFFFF",
     "handle fields name a structure of the type their layout gives (0xFFFE/0xFFFF where they mean none, Type 2's "
     "Chassis Handle 0xFFFF included); 0xFFFF in a field that must name a structure is a missing link, not a wrong one "
     "(no structure can have that handle)"},
    {Rule::MemoryRange, "memory-range", "error", "Type 19 and 20 start not above their end, ranges not empty"},
    {Rule::MemoryOverlap, "memory-overlap", "error", "no two Type 19 ranges share an address"},
    {Rule::MemoryDeviceRange, "memory-device-range",
     "error; warning when the Type 20 maps an empty socket (its Type 17 holds no module), as some firmware does at "
     "address 0",
     "a Type 20 range lies inside its Type 19's"},
    {Rule::MemoryCapacity, "memory-capacity", "error",
     "a Type 16's capacity is at least the sizes of its installed Type 17 devices"},
    {Rule::DeviceCount, "device-count", "error",
     "a Type 16's number of devices equals the Type 17 structures naming it"},
    {Rule::VersionFixup, "version-fixup", "warning",
     "an entry point version firmware announces by mistake (2.31, 2.33, 2.51), read as 2.3, 2.3 and 2.6 as dmidecode "
     "does (\"SMBIOS version fixup\")"},
    {Rule::LengthFixup, "length-fixup", "error",
     "a Type 34 of Length 0x10 whose bytes 0x0B-0x0F are text: dmidecode fixes it up to 0x0B (\"Invalid entry length "
     "(16). Fixed up to 11.\"), a reader that trusts the Length misreads its strings; the other rules see it fixed up"},
};

constexpr bool RulesInOrder() {
  for (size_t I = 0; I < std::size(mRules); ++I) {
    if (static_cast<size_t>(mRules[I].Id) != I) {
      return false;
    }
  }
  return std::size(mRules) == static_cast<size_t>(Rule::LengthFixup) + 1;
}
static_assert(RulesInOrder(), "one row per rule, in Rule's order");

const char *RuleName(Rule R);
// The rules as `check --list-rules` prints them: one line each, name, severity and what it
// checks separated by tabs.
std::string RuleList();
const char *SeverityName(Severity S);

struct Finding {
  Severity Level = Severity::Error;
  Rule Id = Rule::Header;
  Scope Where = Scope::Structure;
  uint16_t Handle = 0;
  uint8_t Type = 0;
  std::string Field;
  size_t Offset = 0;
  uint64_t Value = 0;
  std::string Message;
  // A string field: Value is its string number, Text the string (none when the set holds no
  // such string).
  bool StringField = false;
  std::optional<std::string> Text;

  bool operator==(const Finding &) const = default;
};

// The structure rules, one finding per fault, in table order. The table holds no Type 127
// (a run's table, or what a reader kept), so the end-of-table rules are CheckDump's.
std::vector<Finding> Check(const Table &Tbl);

// A dump file: its entry point ("_SM_", "_SM3_" or the legacy "_DMI_" at offset 0), the walk of
// its table (stopped at Type 127 or the first structure that cannot be read), then the
// structure rules on the structures walked. Returns false, with Error saying why, only when the
// file holds no readable entry point.
bool CheckDump(std::span<const uint8_t> FileBytes, std::vector<Finding> &Out, std::string &Error);

bool HasErrors(const std::vector<Finding> &Findings);

}  // namespace smbios
