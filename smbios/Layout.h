// SPDX-License-Identifier: BSD-2-Clause-Patent
// The one description of the SMBIOS structure types the host tools know: per type its name,
// clause, minimum lengths, fields and counted arrays. Decode, check, report, diff and capture
// read structures through it (View), so an offset or a decoding rule has one home:
// smbios/Layouts.cpp. Adding a type or a field is one edit there (docs/architecture.md).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "smbios/Table.h"

namespace smbios {

class Writer;

namespace layout {

// What a field holds.
enum class Kind : uint8_t {
  Number,   // a count, speed, width, ... printed as a number
  String,   // a string number into the structure's string set
  Enum,     // a code named by the field's value table
  Bits,     // a set of flags (Values names bit First + i), or a sub-field (Shift, Mask)
  Handle,   // a handle of another structure (To names the types it may be)
  Size,     // a size; Extended names the field that holds it when this one says so
  Address,  // an address; Extended as for Size
  Uuid,     // 16 bytes
  Reserved  // reserved bits (Reserved) or bytes that must be zero
};

// What dmidecode prints for a code its tables do not name.
constexpr const char *mOutOfSpec = "<OUT OF SPEC>";

// Names of a code range: Names[0] is the name of code First (nullptr: a hole).
struct NameRange {
  unsigned First;
  std::span<const char *const> Names;
};
using ValueTable = std::span<const NameRange>;

// The name of Code in Values, or nullptr.
const char *NameOf(ValueTable Values, unsigned Code);

// An inclusive span of allowed values; a rule holds up to three (unused ones are {0, 0}
// after the first).
struct Span {
  uint64_t Min = 0, Max = 0;
};
using Spans = std::array<Span, 3>;

// Handle values that mean "no structure" for a Handle field.
enum NoneHandle : uint8_t { NoneFFFE = 1, NoneFFFF = 2 };
constexpr int16_t mAnyType = -2;  // a handle that may name a structure of any type

struct Field {
  const char *Name;  // the standard's name: findings and lookups use it
  uint8_t Offset;    // from the structure's start, or from the end of the array Follows names
  uint8_t Width;     // bytes
  Kind K;
  const char *Label = nullptr;  // decode's label, where it is not Name
  ValueTable Values = {};       // names of codes (Enum) or of bits (Bits)
  uint8_t Shift = 0;            // a sub-field: Value >> Shift & Mask
  uint64_t Mask = ~uint64_t{0};
  Spans Allowed = {};                    // values a checker accepts; all zero: no range rule
  uint64_t Reserved = 0;                 // bits that must be clear
  std::array<int16_t, 2> To = {-1, -1};  // Handle: the types it may name
  uint8_t None = 0;                      // Handle: NoneHandle values allowed
  const char *Extended = nullptr;        // Size/Address: the field that stands in when this one says so
  const char *Follows = nullptr;         // Offset counts from the end of this array
  uint64_t ExtendedWhen = 0;             // with Extended: the value that says the extended field holds it
};

// A run of equal records: Count records (from a count field, or as many as Length holds when
// Count is nullptr), each Size bytes (or the value of the field SizeField names).
struct Array {
  const char *Name;
  uint8_t Offset;
  const char *Count;
  uint8_t Size;
  const char *SizeField = nullptr;
  std::span<const Field> Record = {};  // offsets inside one record
  const char *Follows = nullptr;       // as for Field
};

// A formatted length introduced by a version (major * 100 + minor).
struct LengthStep {
  unsigned Version;
  uint8_t Length;
};

class View;

struct TypeLayout {
  uint8_t Type;
  const char *Title;   // as dmidecode 3.4 titles the structure; nullptr: it does not know the type
  const char *Name;    // the standard's name
  const char *Clause;  // the standard's (DSP0134) clause
  std::span<const LengthStep> MinLength = {};
  std::span<const Field> Fields = {};
  std::span<const Array> Arrays = {};
  // The minimum length when it depends on the structure's own fields; none: MinLength.
  std::optional<size_t> (*Needed)(const View &, unsigned Version) = nullptr;
  // How decode prints the structure (dmidecode's printing); nullptr: the bytes, as `-u`.
  void (*Print)(Writer &) = nullptr;
};

// The layout of a type, or nullptr for a type no layout describes.
const TypeLayout *Of(uint8_t Type);
// Every described type, in type order.
std::span<const TypeLayout> All();
// A field of a type (or of one of its arrays' records) by name, or nullptr.
const Field *FieldOf(const TypeLayout &T, std::string_view Name);
const Array *ArrayOf(const TypeLayout &T, std::string_view Name);
// The minimum formatted length of a type at a version; none for an undescribed type.
std::optional<size_t> MinimumLength(const TypeLayout &T, const View &S, unsigned Version);

// Versions firmware has been seen to announce, and the version it meant (major * 100 + minor).
unsigned TableVersion(uint8_t Major, uint8_t Minor);

// One structure read through its type's layout. Every read is bounded by both Length and
// the bytes present: a field outside them is absent.
class View {
 public:
  explicit View(const Structure &S);

  const Structure &S;
  const TypeLayout *Layout;  // nullptr for an undescribed type

  size_t Size() const { return Limit; }
  bool Has(size_t Offset, size_t Width = 1) const { return Offset <= Limit && Width <= Limit - Offset; }
  std::optional<uint64_t> At(size_t Offset, size_t Width) const;

  // Where a field starts in the structure (its array's end added); none when an array it
  // follows cannot be measured.
  std::optional<size_t> OffsetOf(const Field &F) const;
  std::optional<size_t> OffsetOf(std::string_view Name) const;
  // The field's raw value (sub-field applied); none when absent.
  std::optional<uint64_t> Value(const Field &F) const;
  std::optional<uint64_t> Value(std::string_view Name) const;
  // The field's value, 0 when absent.
  uint64_t Get(std::string_view Name) const { return Value(Name).value_or(0); }
  // The text of a String field's string; none for 0, an absent field or a missing string.
  std::optional<std::string_view> Text(std::string_view Name) const;
  // Whether a field with an extended form says that form holds the value.
  bool UsesExtended(std::string_view Name) const {
    const Field &F = Describe(Name);
    return F.Extended && Value(F) == F.ExtendedWhen;
  }
  // The name of an Enum field's value in its table (nullptr when the table has none).
  const char *ValueName(std::string_view Name) const;

  // A counted array: how many records, where record I starts, and a record field's value.
  std::optional<size_t> Count(const Array &A) const;
  std::optional<size_t> RecordSize(const Array &A) const;
  std::optional<size_t> RecordOffset(const Array &A, size_t I) const;
  std::optional<size_t> End(const Array &A) const;  // the offset just past the last record
  std::optional<uint64_t> RecordValue(const Array &A, size_t I, const Field &F) const;
  std::optional<uint64_t> RecordValue(std::string_view ArrayName, size_t I, std::string_view FieldName) const;

  // The description of a named field; throws std::logic_error when the layout has none (a
  // programming fault: consumers name fields the layout describes).
  const Field &Describe(std::string_view Name) const;
  const Array &DescribeArray(std::string_view Name) const;

 private:
  size_t Limit;
};

// The string set of a structure, walked without copying; Number counts from 1.
std::optional<std::string_view> StringAt(const Structure &S, unsigned Number);

// Facts several tools need, computed from the layout in one place.

// A memory range of Type 19 or 20 in bytes, the end included: the kB pair, or the extended
// byte pair when the kB start says so.
struct AddressRange {
  enum STATE : uint8_t { Sound, Empty, Inverted } State = Sound;
  uint64_t First = 0, Last = 0;
  bool Extended = false;
};
std::optional<AddressRange> RangeOf(const View &V);

// Installed size of a Type 17 in bytes: 0 for an empty socket, none when unknown.
std::optional<uint64_t> DeviceBytes(const View &V);
// Capacity of a Type 16 in bytes; none when unknown.
std::optional<uint64_t> ArrayCapacity(const View &V);

// Slot types that are PCI-family (their segment, bus and device/function are meaningful).
bool IsPciFamilySlot(uint8_t SlotType);
// Slot types that are PCI Express.
bool IsPciExpressSlot(uint8_t SlotType);
// Slot types whose ID byte is a slot number, as dmidecode prints it.
bool HasSlotNumber(uint8_t SlotType);

}  // namespace layout
}  // namespace smbios
