// SPDX-License-Identifier: BSD-2-Clause-Patent
// Checks of SMBIOS tables: entry point and table walk of a dump, then the rules of every
// structure type. Messages are formatted only once a rule has fired.
#include "smbios/Check.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <optional>

#include "smbios/Fields.h"
#include "smbios/Layout.h"
#include "smbios/Reader.h"
#include "smbios/Text.h"

namespace smbios {
namespace {

using detail::Format;
using detail::LoadLe;
using layout::AddressRange;
using layout::Kind;
using layout::Span;
using layout::Spans;
using layout::View;

// Defaults that firmware vendors leave in place. The serial and asset tag ones are only
// placeholders in fields of that kind; the others in any string field.
enum class PLACEHOLDER_FIELD : uint8_t { Any, SerialNumber, AssetTag };
struct Placeholder {
  PLACEHOLDER_FIELD Field;
  std::string_view Text;
};
constexpr Placeholder mPlaceholders[] = {
    {PLACEHOLDER_FIELD::SerialNumber, "0000000"},
    {PLACEHOLDER_FIELD::SerialNumber, "00000000"},
    {PLACEHOLDER_FIELD::SerialNumber, "000000000"},
    {PLACEHOLDER_FIELD::SerialNumber, "0000000000"},
    {PLACEHOLDER_FIELD::SerialNumber, "0x00000000"},
    {PLACEHOLDER_FIELD::SerialNumber, "0x0000000000000000"},
    {PLACEHOLDER_FIELD::SerialNumber, "012345678"},
    {PLACEHOLDER_FIELD::SerialNumber, "0123456789"},
    {PLACEHOLDER_FIELD::SerialNumber, "01234567890"},
    {PLACEHOLDER_FIELD::SerialNumber, "012345678900"},
    {PLACEHOLDER_FIELD::SerialNumber, "0123456789000"},
    {PLACEHOLDER_FIELD::SerialNumber, "1234567"},
    {PLACEHOLDER_FIELD::SerialNumber, "12345678"},
    {PLACEHOLDER_FIELD::SerialNumber, "123456789"},
    {PLACEHOLDER_FIELD::SerialNumber, "1234567890"},
    {PLACEHOLDER_FIELD::SerialNumber, "System Serial Number"},
    {PLACEHOLDER_FIELD::SerialNumber, "MB-1234567890"},
    {PLACEHOLDER_FIELD::SerialNumber, "NB-1234567890"},
    {PLACEHOLDER_FIELD::SerialNumber, "NB-0123456789"},
    {PLACEHOLDER_FIELD::SerialNumber, "Base Board Serial Number"},
    {PLACEHOLDER_FIELD::SerialNumber, "<cut out>"},
    {PLACEHOLDER_FIELD::SerialNumber, "Empty"},
    {PLACEHOLDER_FIELD::SerialNumber, "[Empty]"},
    {PLACEHOLDER_FIELD::SerialNumber, "NA"},
    {PLACEHOLDER_FIELD::SerialNumber, "N/A"},
    {PLACEHOLDER_FIELD::SerialNumber, "None"},
    {PLACEHOLDER_FIELD::SerialNumber, "None1"},
    {PLACEHOLDER_FIELD::SerialNumber, "Not Available"},
    {PLACEHOLDER_FIELD::SerialNumber, "Not Specified"},
    {PLACEHOLDER_FIELD::SerialNumber, "NotSupport"},
    {PLACEHOLDER_FIELD::SerialNumber, "Not Supported by CPU"},
    {PLACEHOLDER_FIELD::SerialNumber, "Not Supported"},
    {PLACEHOLDER_FIELD::SerialNumber, "OEM Chassis Serial Number"},
    {PLACEHOLDER_FIELD::SerialNumber, "OEM_Define1"},
    {PLACEHOLDER_FIELD::SerialNumber, "OEM_Define2"},
    {PLACEHOLDER_FIELD::SerialNumber, "OEM_Define3"},
    {PLACEHOLDER_FIELD::SerialNumber, "SerNum0"},
    {PLACEHOLDER_FIELD::SerialNumber, "SerNum00"},
    {PLACEHOLDER_FIELD::SerialNumber, "SerNum01"},
    {PLACEHOLDER_FIELD::SerialNumber, "SerNum02"},
    {PLACEHOLDER_FIELD::SerialNumber, "SerNum03"},
    {PLACEHOLDER_FIELD::SerialNumber, "SerNum1"},
    {PLACEHOLDER_FIELD::SerialNumber, "SerNum2"},
    {PLACEHOLDER_FIELD::SerialNumber, "SerNum3"},
    {PLACEHOLDER_FIELD::SerialNumber, "SerNum4"},
    {PLACEHOLDER_FIELD::SerialNumber, "TBD by ODM"},
    {PLACEHOLDER_FIELD::SerialNumber, "Unknow"},
    {PLACEHOLDER_FIELD::SerialNumber, "Unknown"},
    {PLACEHOLDER_FIELD::SerialNumber, "Unspecified System Serial Number"},
    {PLACEHOLDER_FIELD::SerialNumber, "XXXXXXXXXXXX"},
    {PLACEHOLDER_FIELD::SerialNumber, "XXXXXXXXXXX"},
    {PLACEHOLDER_FIELD::SerialNumber, "XXXXXXXXXX"},
    {PLACEHOLDER_FIELD::SerialNumber, "XXXXXXXXX"},
    {PLACEHOLDER_FIELD::SerialNumber, "XXXXXXXX"},
    {PLACEHOLDER_FIELD::SerialNumber, "XXXXXX"},
    {PLACEHOLDER_FIELD::SerialNumber, "XXXXX"},
    {PLACEHOLDER_FIELD::AssetTag, "0000000000"},
    {PLACEHOLDER_FIELD::AssetTag, "0x00000000"},
    {PLACEHOLDER_FIELD::AssetTag, "1234567890"},
    {PLACEHOLDER_FIELD::AssetTag, "123456789000"},
    {PLACEHOLDER_FIELD::AssetTag, "9876543210"},
    {PLACEHOLDER_FIELD::AssetTag, "A1_AssetTagNum0"},
    {PLACEHOLDER_FIELD::AssetTag, "A1_AssetTagNum1"},
    {PLACEHOLDER_FIELD::AssetTag, "A1_AssetTagNum2"},
    {PLACEHOLDER_FIELD::AssetTag, "A1_AssetTagNum3"},
    {PLACEHOLDER_FIELD::AssetTag, "ABCDEFGHIJKLM"},
    {PLACEHOLDER_FIELD::AssetTag, "Asset-1234567890"},
    {PLACEHOLDER_FIELD::AssetTag, "Asset Tag"},
    {PLACEHOLDER_FIELD::AssetTag, "Asset Tag:"},
    {PLACEHOLDER_FIELD::AssetTag, "AssetTagNum0"},
    {PLACEHOLDER_FIELD::AssetTag, "AssetTagNum1"},
    {PLACEHOLDER_FIELD::AssetTag, "AssetTagNum2"},
    {PLACEHOLDER_FIELD::AssetTag, "AssetTagNum3"},
    {PLACEHOLDER_FIELD::AssetTag, "AssetTagNum4"},
    {PLACEHOLDER_FIELD::AssetTag, "Asset tracking"},
    {PLACEHOLDER_FIELD::AssetTag, "ATN12345678901234567"},
    {PLACEHOLDER_FIELD::AssetTag, "Base Board Asset Tag#"},
    {PLACEHOLDER_FIELD::AssetTag, "Base Board Asset Tag"},
    {PLACEHOLDER_FIELD::AssetTag, "Chassis Asset Tag"},
    {PLACEHOLDER_FIELD::AssetTag, "<cut out>"},
    {PLACEHOLDER_FIELD::AssetTag, "Fill By OEM"},
    {PLACEHOLDER_FIELD::AssetTag, "N/A"},
    {PLACEHOLDER_FIELD::AssetTag, "No Asset Information"},
    {PLACEHOLDER_FIELD::AssetTag, "No Asset Tag"},
    {PLACEHOLDER_FIELD::AssetTag, "None"},
    {PLACEHOLDER_FIELD::AssetTag, "Not Available"},
    {PLACEHOLDER_FIELD::AssetTag, "Not Specified"},
    {PLACEHOLDER_FIELD::AssetTag, "OEM_Define0"},
    {PLACEHOLDER_FIELD::AssetTag, "OEM_Define1"},
    {PLACEHOLDER_FIELD::AssetTag, "OEM_Define2"},
    {PLACEHOLDER_FIELD::AssetTag, "OEM_Define3"},
    {PLACEHOLDER_FIELD::AssetTag, "OEM_Define4"},
    {PLACEHOLDER_FIELD::AssetTag, "TBD by ODM"},
    {PLACEHOLDER_FIELD::AssetTag, "Unknown"},
    {PLACEHOLDER_FIELD::AssetTag, "XXXXXXXXXXXX"},
    {PLACEHOLDER_FIELD::AssetTag, "XXXXXXXXXXX"},
    {PLACEHOLDER_FIELD::AssetTag, "XXXXXXXXXX"},
    {PLACEHOLDER_FIELD::AssetTag, "XXXXXXXXX"},
    {PLACEHOLDER_FIELD::AssetTag, "XXXXXXXX"},
    {PLACEHOLDER_FIELD::AssetTag, "XXXXXXX"},
    {PLACEHOLDER_FIELD::AssetTag, "XXXXXX"},
    {PLACEHOLDER_FIELD::Any, "Chassis Serial Number"},
    {PLACEHOLDER_FIELD::Any, "Default string"},  // AMI's, beyond fwts's list
    {PLACEHOLDER_FIELD::Any, "Chassis Manufacture"},
    {PLACEHOLDER_FIELD::Any, "Chassis Version"},
    {PLACEHOLDER_FIELD::Any, "System Version"},
    {PLACEHOLDER_FIELD::Any, "To Be Defined By O.E.M"},
    {PLACEHOLDER_FIELD::Any, "To be filled by O.E.M."},
    {PLACEHOLDER_FIELD::Any, "To Be Filled By O.E.M."},
};

// ---------------------------------------------------------------------------------------------

bool Unused(const Span &S, size_t I) { return I > 0 && S.Min == 0 && S.Max == 0; }

bool HasRule(const Spans &Allowed) { return Allowed[0].Min != 0 || Allowed[0].Max != 0; }

PLACEHOLDER_FIELD KindOf(const char *Name) {
  if (std::strstr(Name, "Serial Number")) {
    return PLACEHOLDER_FIELD::SerialNumber;
  }
  if (std::strstr(Name, "Asset Tag")) {
    return PLACEHOLDER_FIELD::AssetTag;
  }
  return PLACEHOLDER_FIELD::Any;
}

// The fields of a type that each per-field rule looks at, in layout order, sorted out of the
// layouts once: the rules then pass no field they have nothing to say about.
struct RuleFields {
  std::vector<const layout::Field *> Ranged, ReservedBits, ReservedBytes, Handles;
  std::vector<std::pair<const layout::Field *, PLACEHOLDER_FIELD>> Strings;
};

const RuleFields &RuleFieldsOf(const layout::TypeLayout &T) {
  static const std::array<RuleFields, 256> mAll = [] {
    std::array<RuleFields, 256> All;
    for (const layout::TypeLayout &Type : layout::All()) {
      RuleFields &R = All[Type.Type];
      for (const layout::Field &Field : Type.Fields) {
        if (HasRule(Field.Allowed) && !Field.Follows) {
          R.Ranged.push_back(&Field);
        }
        if (Field.Reserved != 0) {
          R.ReservedBits.push_back(&Field);
        }
        if (Field.K == Kind::Reserved) {
          R.ReservedBytes.push_back(&Field);
        }
        if (Field.K == Kind::String && !Field.Follows) {
          R.Strings.emplace_back(&Field, KindOf(Field.Name));
        }
        if (Field.K == Kind::Handle && Field.To[0] != -1) {
          R.Handles.push_back(&Field);
        }
      }
    }
    return All;
  }();
  return mAll[T.Type];
}

bool InSpans(uint64_t Value, const Spans &Allowed) {
  for (size_t I = 0; I < Allowed.size(); ++I) {
    if (Unused(Allowed[I], I)) {
      break;
    }
    if (Value >= Allowed[I].Min && Value <= Allowed[I].Max) {
      return true;
    }
  }
  return false;
}

// "0x01 to 0x28, 0x30 or 0xA0 to 0xC6".
std::string SpansText(const Spans &Allowed) {
  const auto Hex = [](uint64_t V) {
    return Format(V > 0xFF ? "0x%04llX" : "0x%02llX", static_cast<unsigned long long>(V));
  };
  std::vector<std::string> Parts;
  for (size_t I = 0; I < Allowed.size(); ++I) {
    if (Unused(Allowed[I], I)) {
      break;
    }
    Parts.push_back(Allowed[I].Min == Allowed[I].Max ? Hex(Allowed[I].Min)
                                                     : Hex(Allowed[I].Min) + " to " + Hex(Allowed[I].Max));
  }
  std::string Text;
  for (size_t I = 0; I < Parts.size(); ++I) {
    if (I > 0) {
      Text += I + 1 == Parts.size() ? " or " : ", ";
    }
    Text += Parts[I];
  }
  return Text;
}

// Versions of the standard, for finding the one that added a structure's missing fields.
constexpr unsigned mVersions[] = {200, 201, 202, 203, 204, 205, 206, 207, 208, 300,
                                  301, 302, 303, 304, 305, 306, 307, 308, 309};

std::string VersionText(unsigned V) { return Format("%u.%u", V / 100, V % 100); }

class Checker {
  // A structure by handle; the list is sorted by handle, the first in table order first.
  struct Handled {
    uint16_t Handle;
    const Structure *S;
    mutable const Structure *Checked = nullptr;  // on a handle's first entry: the first whose handle was checked
  };

 public:
  Checker(const Table &Tbl, std::vector<Finding> &Out)
      : Tbl(Tbl), Version(layout::TableVersion(Tbl.Major, Tbl.Minor)), Findings(Out) {}

  void Run() {
    for (const Structure &S : Tbl.Structures) {
      if (S.Bytes.size() >= 4) {
        ByHandle.push_back({S.Handle(), &S});
      }
    }
    // By handle, the first in table order first (the one a reference is taken to name).
    std::stable_sort(ByHandle.begin(), ByHandle.end(),
                     [](const Handled &A, const Handled &B) { return A.Handle < B.Handle; });
    for (const Structure &Given : Tbl.Structures) {
      if (!CheckBytes(Given)) {
        continue;
      }
      const Structure *Fixed = FixUp(Given);
      const Structure &S = Fixed != nullptr ? *Fixed : Given;
      const View F(S);
      CheckHandle(S);
      CheckLength(S, F);
      if (CheckStringSet(S)) {
        CheckStrings(S, F);
      }
      CheckValues(S, F);
      CheckReferences(S, F);
      CheckMemory(S, F);
    }
    CheckOverlaps();
  }

 private:
  void Add(Severity Level, Rule Id, const Structure &S, std::string Field, size_t Offset, uint64_t Value,
           std::string Message) {
    Findings.push_back({Level, Id, Scope::Structure, S.Handle(), S.Type(), std::move(Field), Offset, Value,
                        std::move(Message), false, std::nullopt});
  }

  // A Type 34 of Length 0x10 whose bytes 0x0B-0x0F are text: firmware that wrote the wrong
  // length, and dmidecode reads it as 0x0B with its strings from there ("Invalid entry
  // length (16). Fixed up to 11."). A reader that trusts the Length misreads the strings.
  // The rules then look at the structure as fixed up.
  const Structure *FixUp(const Structure &S) {
    if (S.Type() != 34 || S.Length() != 0x10) {
      return nullptr;
    }
    for (size_t Offset = 0x0B; Offset < 0x10; ++Offset) {
      if (S.Bytes[Offset] < 0x20 || S.Bytes[Offset] > 0x7E) {
        return nullptr;
      }
    }
    Add(Severity::Error, Rule::LengthFixup, S, "Length", 1, S.Length(),
        "Length 0x10, but bytes 0x0B-0x0F are text: the structure is 0x0B long and its strings start there, as "
        "dmidecode reads it; a reader that trusts the Length misreads its strings");
    FixedUp.push_back(S);
    FixedUp.back().Bytes[1] = 0x0B;
    return &FixedUp.back();
  }

  // The header and formatted area must be there before anything else can be looked at.
  bool CheckBytes(const Structure &S) {
    if (S.Bytes.size() < 4 || S.Length() < 4) {
      Add(Severity::Error, Rule::Header, S, "Length", 1, S.Length(),
          Format("Length %u is below the 4-byte header (%zu bytes present)", S.Length(), S.Bytes.size()));
      return false;
    }
    if (S.Length() > S.Bytes.size()) {
      Add(Severity::Error, Rule::Header, S, "Length", 1, S.Length(),
          Format("formatted area of Length 0x%02X runs past the structure's %zu bytes", S.Length(), S.Bytes.size()));
      return false;
    }
    if (S.Type() == 127) {
      Add(Severity::Error, Rule::EndOfTable, S, "Type", 0, 127, "Type 127 end-of-table structure inside the table");
      return false;
    }
    return true;
  }

  void CheckHandle(const Structure &S) {
    if (S.Handle() >= 0xFFFE) {
      Add(Severity::Error, Rule::HandleUnique, S, "Handle", 2, S.Handle(),
          Format("handle 0x%04X is reserved", S.Handle()));
      return;
    }
    const auto &First = *Lower(S.Handle());  // S itself is in the list
    if (First.Checked == nullptr) {
      First.Checked = &S;
      return;
    }
    Add(Severity::Error, Rule::HandleUnique, S, "Handle", 2, S.Handle(),
        Format("handle 0x%04X is already used by a Type %u structure", S.Handle(), First.Checked->Type()));
  }

  // The first structure with Handle, or nullptr.
  const Structure *Find(uint16_t Handle) const {
    auto It = Lower(Handle);
    return It != ByHandle.end() && It->Handle == Handle ? It->S : nullptr;
  }
  std::vector<Handled>::const_iterator Lower(uint16_t Handle) const {
    return std::lower_bound(ByHandle.begin(), ByHandle.end(), Handle,
                            [](const Handled &A, uint16_t H) { return A.Handle < H; });
  }

  void CheckLength(const Structure &S, const View &F) {
    if (!F.Layout) {
      return;
    }
    if (S.Type() == 10) {  // n >= 1 device entries, as many as Length holds
      const layout::Array &Devices = F.DescribeArray("Devices");
      if (S.Length() < Devices.Offset + Devices.Size || (S.Length() - Devices.Offset) % Devices.Size != 0) {
        Add(Severity::Error, Rule::Length, S, "Length", 1, S.Length(),
            Format("Length 0x%02X is not 4 + 2n for n >= 1 device entries", S.Length()));
      }
      return;
    }
    if (CheckCounted(S, F)) {
      return;
    }
    auto Need = layout::MinimumLength(*F.Layout, F, Version);
    if (!Need || S.Length() >= *Need) {
      return;
    }
    // Below the shortest form of its type a structure cannot be read; between that and its
    // version's form it lacks fields a later version added, which readers skip by its Length.
    const unsigned Oldest = mVersions[0];
    const size_t Shortest = layout::MinimumLength(*F.Layout, F, Oldest).value_or(*Need);
    if (S.Length() < Shortest) {
      Add(Severity::Error, Rule::Length, S, "Length", 1, S.Length(),
          Format("Length 0x%02X is below 0x%02zX, the shortest form of Type %u", S.Length(), Shortest, S.Type()));
      return;
    }
    unsigned Added = Version;
    for (unsigned V : mVersions) {
      if (V <= Version && layout::MinimumLength(*F.Layout, F, V).value_or(0) > S.Length()) {
        Added = V;
        break;
      }
    }
    Add(Severity::Warning, Rule::Length, S, "Length", 1, S.Length(),
        Format("Length 0x%02X is below 0x%02zX, the length for SMBIOS %s: the fields from offset 0x%02X on, added in "
               "SMBIOS %s%s, are absent (readers skip them)",
               S.Length(), *Need, VersionText(Version).c_str(), S.Length(), VersionText(Added).c_str(),
               layout::MinimumLength(*F.Layout, F, Added) == Need ? "" : " and later"));
  }

  // A count that says the structure holds more records than its Length leaves room for: a
  // reader takes them from the bytes that follow, the strings.
  bool CheckCounted(const Structure &S, const View &F) {
    for (const layout::Array &A : F.Layout->Arrays) {
      if (A.Count == nullptr) {
        continue;
      }
      auto Count = F.Count(A), Size = F.RecordSize(A), End = F.End(A);
      if (!Count || *Count == 0 || !Size || !End || *End <= S.Length()) {
        continue;
      }
      Add(Severity::Error, Rule::Length, S, "Length", 1, S.Length(),
          Format("Length 0x%02X cannot hold its %zu %s of %zu bytes each: they need Length 0x%02zX", S.Length(), *Count,
                 A.Name, *Size, *End));
      return true;
    }
    return false;
  }

  // The set must end with a double NUL exactly at the structure's last byte.
  bool CheckStringSet(const Structure &S) {
    const std::optional<size_t> SetEnd = S.StringSetEnd();
    if (!SetEnd) {
      Add(Severity::Error, Rule::StringSet, S, "string set", S.Length(), 0, "string set does not end (no double NUL)");
      return false;
    }
    const size_t End = *SetEnd;
    if (End + 2 != S.Bytes.size()) {
      const size_t Count = S.Strings().size();
      Add(Severity::Error, Rule::StringSet, S, "string set", End, Count,
          Format("string set holds an empty string after string %zu", Count));
      return false;
    }
    return true;
  }

  // Number is the string number found at Offset (or, for counted sets, the string's place).
  template <typename NameFn>
  void CheckString(const Structure &S, const std::vector<std::string_view> &Set, size_t Offset, uint64_t Number,
                   PLACEHOLDER_FIELD Kind, bool Placeholders, NameFn Name) {
    if (Number == 0) {
      return;
    }
    if (Number > Set.size()) {
      const std::string Field = Name();
      Add(Severity::Error, Rule::StringNumber, S, Field, Offset, Number,
          Format("%s (offset 0x%02zX) refers to string %u; the set holds %zu", Field.c_str(), Offset,
                 static_cast<unsigned>(Number), Set.size()));
      Findings.back().StringField = true;
      return;
    }
    if (!Placeholders) {
      return;
    }
    const std::string_view Text = Set[Number - 1];
    const auto Found = [&](const char *Why) {
      const std::string Field = Name();
      Add(Severity::Warning, Rule::Placeholder, S, Field, Offset, Number,
          Format("%s (offset 0x%02zX) is \"%s\", %s", Field.c_str(), Offset, std::string(Text).c_str(), Why));
      Findings.back().StringField = true;
      Findings.back().Text = std::string(Text);
    };
    // Spaces alone say nothing, whatever the field.
    if (std::all_of(Text.begin(), Text.end(), [](char C) { return C == ' '; })) {
      Found("blank: only spaces");
      return;
    }
    for (const Placeholder &P : mPlaceholders) {
      if (P.Field != PLACEHOLDER_FIELD::Any && P.Field != Kind) {
        continue;
      }
      if (Text != P.Text) {
        continue;
      }
      Found("a default left in place");
      return;
    }
  }

  void CheckStrings(const Structure &S, const View &F) {
    if (!F.Layout) {
      return;
    }
    S.StringViews(Texts);
    const std::vector<std::string_view> &Set = Texts;
    const bool Placeholders = Installed(F);
    for (const auto &String : RuleFieldsOf(*F.Layout).Strings) {
      const layout::Field &Field = *String.first;
      if (auto Number = F.Value(Field)) {
        CheckString(S, Set, Field.Offset, *Number, String.second, Placeholders,
                    [&] { return std::string(Field.Name); });
      }
    }
    switch (S.Type()) {
    case 3:
      if (auto Sku = F.OffsetOf("SKU Number"); Sku && F.Has(*Sku)) {
        CheckString(S, Set, *Sku, F.Get("SKU Number"), PLACEHOLDER_FIELD::Any, true,
                    [] { return std::string("SKU Number"); });
      }
      break;
    case 10: {
      const layout::Array &Devices = F.DescribeArray("Devices");
      const layout::Field &Description = F.Describe("Description");
      // Every description byte Length holds, the last one of a cut entry too.
      for (size_t I = 0; F.Has(*F.RecordOffset(Devices, I) + Description.Offset); ++I) {
        const size_t Offset = *F.RecordOffset(Devices, I) + Description.Offset;
        CheckString(S, Set, Offset, *F.At(Offset, Description.Width), PLACEHOLDER_FIELD::Any, true,
                    [&] { return Format("Device %zu Description", I + 1); });
      }
      break;
    }
    case 11:
    case 12:
    case 13:
      CheckCountedStrings(S, F, Set);
      break;
    }
    // A processor of upgrade "use the socket type string" needs that string.
    if (S.Type() == 4 && F.Value("Processor Upgrade") == 0xFF && F.Value("Socket Type") == 0) {
      const layout::Field &Socket = F.Describe("Socket Type");
      Add(Severity::Warning, Rule::ValueRange, S, Socket.Name, Socket.Offset, 0,
          Format("%s (offset 0x%02X) has no string, but Processor Upgrade 0xFF says to use it", Socket.Name,
                 Socket.Offset));
    }
  }

  // OEM strings, configuration options and installable languages: the count names strings 1
  // to count.
  void CheckCountedStrings(const Structure &S, const View &F, const std::vector<std::string_view> &Set) {
    const layout::Field &CountField = F.Layout->Fields.front();
    auto Count = F.Value(CountField);
    if (!Count) {
      return;
    }
    const char *Name = CountField.Name;
    if (*Count > Set.size()) {
      Add(Severity::Error, Rule::StringNumber, S, Name, CountField.Offset, *Count,
          Format("%s (offset 0x%02X) is %u; the set holds %zu strings", Name, CountField.Offset,
                 static_cast<unsigned>(*Count), Set.size()));
    }
    const size_t Present = std::min<size_t>(*Count, Set.size());
    for (size_t I = 1; I <= Present; ++I) {
      CheckString(S, Set, CountField.Offset, I, PLACEHOLDER_FIELD::Any, true, [&] { return Format("String %zu", I); });
    }
  }

  // A Type 17 with size 0 describes an empty slot; its other fields need not hold values.
  static bool Installed(const View &F) { return F.S.Type() != 17 || F.Value("Size").value_or(0) != 0; }

  // Expected says in words what the field should hold; by default its defined values.
  void CheckValue(const Structure &S, size_t Offset, std::optional<uint64_t> Value, const layout::Field &Field,
                  const char *Name = nullptr, const std::string &Expected = "") {
    if (!Value || InSpans(*Value, Field.Allowed)) {
      return;
    }
    if (!Name) {
      Name = Field.Name;
    }
    const std::string Why = Expected.empty() ? "not a defined value (" + SpansText(Field.Allowed) + ")" : Expected;
    const int Digits = Field.Width >= 2 && Field.Mask > 0xFF ? Field.Width * 2 : 2;
    Add(Severity::Warning, Rule::ValueRange, S, Name, Offset, *Value,
        Format("%s (offset 0x%02zX) is 0x%0*llX: %s", Name, Offset, Digits, static_cast<unsigned long long>(*Value),
               Why.c_str()));
  }

  void CheckValues(const Structure &S, const View &F) {
    if (!Installed(F) || !F.Layout) {
      return;
    }
    // A System Reset's capabilities mean something only when the system has a watchdog
    // timer (bit 5); its reserved bits are reserved either way.
    const bool Meaningful = S.Type() != 23 || F.Value("Capabilities (Watchdog Timer)").value_or(0);
    const RuleFields &Rules = RuleFieldsOf(*F.Layout);
    for (const layout::Field *Field : Rules.Ranged) {
      if (Meaningful) {
        CheckValue(S, Field->Offset, F.Value(*Field), *Field);
      }
    }
    for (const layout::Field *Ptr : Rules.ReservedBits) {
      const layout::Field &Field = *Ptr;
      auto Raw = F.At(Field.Offset, Field.Width);
      if (!Raw || (*Raw & Field.Reserved) == 0) {
        continue;
      }
      Add(Severity::Warning, Rule::ReservedBits, S, Field.Name, Field.Offset, *Raw,
          Format("%s (offset 0x%02X) is 0x%llX; reserved bits 0x%llX are set", Field.Name, Field.Offset,
                 static_cast<unsigned long long>(*Raw), static_cast<unsigned long long>(*Raw & Field.Reserved)));
    }
    for (const layout::Field *Ptr : Rules.ReservedBytes) {
      const layout::Field &Field = *Ptr;
      for (size_t Offset = Field.Offset; Offset < size_t{Field.Offset} + Field.Width; ++Offset) {
        if (auto Byte = F.At(Offset, 1); Byte && *Byte != 0) {
          Add(Severity::Warning, Rule::ReservedBits, S, "Reserved", Offset, *Byte,
              Format("reserved byte (offset 0x%02zX) is 0x%02X, not 0", Offset, static_cast<unsigned>(*Byte)));
        }
      }
    }
    if (Meaningful) {
      CheckTypeValues(S, F);
    }
  }

  // Values whose place or range depends on other fields.
  void CheckTypeValues(const Structure &S, const View &F) {
    static constexpr layout::Field mNotPci16 = {
        .Name = "", .Offset = 0, .Width = 2, .K = Kind::Number, .Allowed = {{{0xFFFF, 0xFFFF}}}};
    static constexpr layout::Field mNotPci8 = {
        .Name = "", .Offset = 0, .Width = 1, .K = Kind::Number, .Allowed = {{{0xFF, 0xFF}}}};
    switch (S.Type()) {
    case 1:
      if (const layout::Field &Uuid = F.Describe("UUID"); F.Has(Uuid.Offset, Uuid.Width)) {
        bool Default = true;
        for (size_t I = 0; I < Uuid.Width; ++I) {
          Default = Default && S.Bytes[Uuid.Offset + I] == 0x0A;
        }
        if (Default) {
          Add(Severity::Warning, Rule::Placeholder, S, Uuid.Name, Uuid.Offset, 0x0A,
              "UUID (offset 0x08) is 0A0A0A0A-0A0A-0A0A-0A0A-0A0A0A0A0A0A, a default left in "
              "place");
        }
      }
      break;
    case 3: {
      // Contained elements: bit 7 selects a structure type, else a board type.
      const layout::Array &Elements = F.DescribeArray("Contained Elements");
      auto Count = F.Count(Elements), Size = F.RecordSize(Elements);
      if (!Count || !Size || *Size < 3) {
        break;
      }
      for (size_t I = 0; I < *Count; ++I) {
        const size_t Offset = *F.RecordOffset(Elements, I);
        auto Select = F.RecordValue(Elements, I, F.Describe("Contained Element Type Select"));
        if (!Select) {
          break;
        }
        const layout::Field &Kind =
            F.Describe(*Select ? "Contained Element Type (structure type)" : "Contained Element Type (board type)");
        CheckValue(S, Offset, F.RecordValue(Elements, I, Kind), Kind);
      }
      break;
    }
    case 9: {
      // Segment, bus and device/function are all ones for slots that are not PCI.
      auto Type = F.Value("Slot Type");
      if (Type && F.Has(*F.OffsetOf("Device/Function Number"))) {
        const bool Pci = layout::IsPciFamilySlot(static_cast<uint8_t>(*Type));
        const bool Known = InSpans(*Type, F.Describe("Slot Type").Allowed);
        if (Known && !Pci) {  // a slot type out of range has its own finding
          for (const char *Name : {"Segment Group Number", "Bus Number", "Device/Function Number"}) {
            const layout::Field &Field = F.Describe(Name);
            const std::string Expected = Format("slot type 0x%02X is not PCI, and a non-PCI slot gives %s",
                                                static_cast<unsigned>(*Type), Field.Width == 2 ? "0xFFFF" : "0xFF");
            CheckValue(S, Field.Offset, F.Value(Field), Field.Width == 2 ? mNotPci16 : mNotPci8, Name, Expected);
          }
        }
      }
      if (F.Value("Peer Grouping Count")) {
        const layout::Field &Height = F.Describe("Slot Height");
        if (auto Offset = F.OffsetOf(Height)) {
          CheckValue(S, *Offset, F.Value(Height), Height);
        }
      }
      break;
    }
    case 10: {
      const layout::Array &Devices = F.DescribeArray("Devices");
      const layout::Field &Type = F.Describe("Device Type");
      for (size_t I = 0; I < F.Count(Devices).value_or(0); ++I) {
        CheckValue(S, *F.RecordOffset(Devices, I), F.RecordValue(Devices, I, Type), Type);
      }
      break;
    }
    case 15: {
      const layout::Array &Logs = F.DescribeArray("Log Type Descriptors");
      auto Count = F.Count(Logs), Size = F.RecordSize(Logs);
      if (!Count || !Size || *Size < 2) {
        break;
      }
      for (size_t I = 0; I < *Count && F.Has(*F.RecordOffset(Logs, I) + 1); ++I) {
        for (const layout::Field &Field : Logs.Record) {
          CheckValue(S, *F.RecordOffset(Logs, I) + Field.Offset, F.RecordValue(Logs, I, Field), Field);
        }
      }
      break;
    }
    case 26:
    case 28:
    case 29:
      CheckProbe(S, F);
      break;
    case 16: {
      auto Maximum = F.Value("Maximum Capacity");
      auto Extended = F.Value("Extended Maximum Capacity");
      if (Maximum && Extended && *Extended != 0 && !F.UsesExtended("Maximum Capacity")) {
        Add(Severity::Warning, Rule::ValueRange, S, "Extended Maximum Capacity",
            *F.OffsetOf("Extended Maximum Capacity"), *Extended,
            Format("Extended Maximum Capacity (offset 0x%02zX) is 0x%llX, but Maximum Capacity "
                   "0x%08X does not say to use it",
                   *F.OffsetOf("Extended Maximum Capacity"), static_cast<unsigned long long>(*Extended),
                   static_cast<unsigned>(*Maximum)));
      }
      break;
    }
    }
  }

  // A probe's maximum, minimum and nominal readings are signed words (0x8000: unknown) in
  // millivolts, tenths of a degree or milliamperes: any value is defined, but the minimum
  // cannot lie above the maximum, nor the nominal reading outside them.
  void CheckProbe(const Structure &S, const View &F) {
    constexpr uint64_t mUnknown = 0x8000;
    const bool Temperature = S.Type() == 28;
    const char *Unit = S.Type() == 26 ? "V" : Temperature ? "degC" : "A";
    const double Scale = Temperature ? 10.0 : 1000.0;
    const auto Reading = [&](const char *Name) -> std::optional<int16_t> {
      auto Raw = F.Value(Name);
      if (!Raw || *Raw == mUnknown) {
        return std::nullopt;
      }
      return static_cast<int16_t>(static_cast<uint16_t>(*Raw));
    };
    const auto Text = [&](int16_t V) { return Format(Temperature ? "%.1f %s" : "%.3f %s", V / Scale, Unit); };
    auto Maximum = Reading("Maximum Value"), Minimum = Reading("Minimum Value"), Nominal = Reading("Nominal Value");
    if (Maximum && Minimum && *Minimum > *Maximum) {
      const layout::Field &Field = F.Describe("Minimum Value");
      Add(Severity::Warning, Rule::ValueRange, S, Field.Name, Field.Offset, static_cast<uint16_t>(*Minimum),
          Format("Minimum Value (offset 0x%02X) %s lies above Maximum Value %s", Field.Offset, Text(*Minimum).c_str(),
                 Text(*Maximum).c_str()));
    }
    if (Nominal && ((Minimum && *Nominal < *Minimum) || (Maximum && *Nominal > *Maximum))) {
      const layout::Field &Field = F.Describe("Nominal Value");
      Add(Severity::Warning, Rule::ValueRange, S, Field.Name, Field.Offset, static_cast<uint16_t>(*Nominal),
          Format("Nominal Value (offset 0x%02X) %s lies outside the probe's range %s to %s", Field.Offset,
                 Text(*Nominal).c_str(), Minimum ? Text(*Minimum).c_str() : "unknown",
                 Maximum ? Text(*Maximum).c_str() : "unknown"));
    }
  }

  void CheckReferences(const Structure &S, const View &F) {
    if (!F.Layout) {
      return;
    }
    for (const layout::Field *Field : RuleFieldsOf(*F.Layout).Handles) {
      CheckReference(S, Field->Offset, F.Value(*Field), *Field);
    }
    for (const layout::Array &A : F.Layout->Arrays) {
      for (const layout::Field &Field : A.Record) {
        if (Field.K != Kind::Handle) {
          continue;
        }
        for (size_t I = 0; I < F.Count(A).value_or(0); ++I) {
          CheckReference(S, *F.RecordOffset(A, I) + Field.Offset, F.RecordValue(A, I, Field), Field);
        }
      }
    }
  }

  void CheckReference(const Structure &S, size_t Offset, std::optional<uint64_t> Value, const layout::Field &Field) {
    if (!Value) {
      return;
    }
    const auto Target = static_cast<uint16_t>(*Value);
    const char *Name = Field.Name;
    if ((Target == 0xFFFE && (Field.None & layout::NoneFFFE)) ||
        (Target == 0xFFFF && (Field.None & layout::NoneFFFF))) {
      return;
    }
    const Structure *Found = Find(Target);
    const auto &To = Field.To;
    const bool Any = To[0] == layout::mAnyType;
    if (Found && (Any || Found->Type() == To[0] || Found->Type() == To[1])) {
      return;
    }
    const std::string Expected = Any           ? std::string("a structure")
                                 : To[1] == -1 ? Format("a Type %d", To[0])
                                               : Format("a Type %d or %d", To[0], To[1]);
    // 0xFFFF is reserved, no structure has it: common practice for "none" even where the
    // link is required, so no reader takes it for a structure. The link is missing.
    if (Target == 0xFFFF) {
      Add(Severity::Warning, Rule::Reference, S, Name, Offset, Target,
          Format("%s (offset 0x%02zX) is 0xFFFF, none: it should name %s", Name, Offset, Expected.c_str()));
      return;
    }
    if (!Found) {
      Add(Severity::Error, Rule::Reference, S, Name, Offset, Target,
          Format("%s (offset 0x%02zX) 0x%04X names no structure; expected %s", Name, Offset, Target, Expected.c_str()));
    } else {
      Add(Severity::Error, Rule::Reference, S, Name, Offset, Target,
          Format("%s (offset 0x%02zX) 0x%04X names a Type %u; expected %s", Name, Offset, Target, Found->Type(),
                 Expected.c_str()));
    }
  }

  const Structure *Named(const View &F, std::string_view Field, uint8_t Type) const {
    auto Handle = F.Value(Field);
    if (!Handle) {
      return nullptr;
    }
    const Structure *Found = Find(static_cast<uint16_t>(*Handle));
    return Found && Found->Type() == Type ? Found : nullptr;
  }

  void CheckMemory(const Structure &S, const View &F) {
    if (S.Type() == 16) {
      CheckDeviceCount(S, F);
      CheckCapacity(S, F);
      return;
    }
    if (S.Type() != 19 && S.Type() != 20) {
      return;
    }
    auto Range = layout::RangeOf(F);
    if (!Range) {
      return;
    }
    const layout::Field &Start = F.Describe("Starting Address");
    const char *StartName = Range->Extended ? Start.Extended : Start.Name;
    const size_t StartOffset = *F.OffsetOf(StartName);
    if (Range->State != AddressRange::Sound) {
      const bool Empty = Range->State == AddressRange::Empty;
      Add(Severity::Error, Rule::MemoryRange, S, StartName, StartOffset, Range->First,
          Format("%s 0x%llX lies %s its ending address 0x%llX%s", StartName,
                 static_cast<unsigned long long>(Range->First), Empty ? "just past" : "above",
                 static_cast<unsigned long long>(Range->Last), Empty ? ": the range is empty" : ""));
      return;
    }
    if (Range->Extended && Range->First == Range->Last) {
      Add(Severity::Warning, Rule::MemoryRange, S, StartName, StartOffset, Range->First,
          Format("Extended Starting and Ending Address are both 0x%llX: a one-byte range",
                 static_cast<unsigned long long>(Range->First)));
    }
    if (S.Type() == 19) {
      Mapped.push_back({&S, Range->First, Range->Last, StartName, StartOffset});
      return;
    }
    const Structure *Array = Named(F, "Memory Array Mapped Address Handle", 19);
    if (!Array) {
      return;  // the reference rule says so
    }
    auto Outer = layout::RangeOf(View(*Array));
    if (!Outer || Outer->State != AddressRange::Sound) {
      return;
    }
    if (Range->First >= Outer->First && Range->Last <= Outer->Last) {
      return;
    }
    // Some firmware gives an empty socket a Type 20 at 0: its device says no module is
    // there, so no reader takes the range for memory.
    if (const Structure *Device = Named(F, "Memory Device Handle", 17);
        Device && layout::DeviceBytes(View(*Device)) == uint64_t{0}) {
      Add(Severity::Warning, Rule::MemoryDeviceRange, S, StartName, StartOffset, Range->First,
          Format("range 0x%llX-0x%llX lies outside its Type 19 (handle 0x%04X), but maps an empty socket (Type 17 "
                 "0x%04X holds no module)",
                 static_cast<unsigned long long>(Range->First), static_cast<unsigned long long>(Range->Last),
                 Array->Handle(), Device->Handle()));
      return;
    }
    Add(Severity::Error, Rule::MemoryDeviceRange, S, StartName, StartOffset, Range->First,
        Format("range 0x%llX-0x%llX lies outside 0x%llX-0x%llX of its Type 19 (handle 0x%04X)",
               static_cast<unsigned long long>(Range->First), static_cast<unsigned long long>(Range->Last),
               static_cast<unsigned long long>(Outer->First), static_cast<unsigned long long>(Outer->Last),
               Array->Handle()));
  }

  // The Type 17 structures whose array handle names S, in table order. They are
  // grouped by array once, so a table of many arrays is not walked once for each.
  template <typename Fn>
  void ForDevicesOf(const Structure &S, Fn Each) {
    if (!DevicesGrouped) {
      DevicesGrouped = true;
      for (const Structure &Device : Tbl.Structures) {
        if (Device.Type() != 17 || Device.Bytes.size() < 4) {
          continue;
        }
        if (auto Array = View(Device).Value("Physical Memory Array Handle")) {
          DevicesByArray.push_back({static_cast<uint16_t>(*Array), &Device});
        }
      }
      std::stable_sort(DevicesByArray.begin(), DevicesByArray.end(),
                       [](const Handled &A, const Handled &B) { return A.Handle < B.Handle; });
    }
    auto First = std::lower_bound(DevicesByArray.begin(), DevicesByArray.end(), S.Handle(),
                                  [](const Handled &A, uint16_t Handle) { return A.Handle < Handle; });
    for (auto It = First; It != DevicesByArray.end() && It->Handle == S.Handle(); ++It) {
      Each(View(*It->S));
    }
  }

  void CheckDeviceCount(const Structure &S, const View &F) {
    const layout::Field &Field = F.Describe("Number of Memory Devices");
    auto Declared = F.Value(Field);
    if (!Declared) {
      return;
    }
    size_t Named = 0;
    ForDevicesOf(S, [&](const View &) { ++Named; });
    if (Named != *Declared) {
      Add(Severity::Error, Rule::DeviceCount, S, Field.Name, Field.Offset, *Declared,
          Format("%s (offset 0x%02X) is %u, but %zu Type 17 structures name this array", Field.Name, Field.Offset,
                 static_cast<unsigned>(*Declared), Named));
    }
  }

  void CheckCapacity(const Structure &S, const View &F) {
    const layout::Field &Maximum = F.Describe("Maximum Capacity");
    auto Capacity = layout::ArrayCapacity(F);
    if (!Capacity) {
      return;  // unknown
    }
    const layout::Field &Used = F.UsesExtended(Maximum.Name) ? F.Describe(Maximum.Extended) : Maximum;
    uint64_t Held = 0;
    ForDevicesOf(S, [&](const View &D) {
      if (D.S.Length() <= D.S.Bytes.size()) {
        Held += layout::DeviceBytes(D).value_or(0);
      }
    });
    if (Held > *Capacity) {
      Add(Severity::Error, Rule::MemoryCapacity, S, Used.Name, Used.Offset, *Capacity,
          Format("%s (offset 0x%02X) of %llu MiB is below the %llu MiB its Type 17 devices hold", Used.Name,
                 Used.Offset, static_cast<unsigned long long>(*Capacity >> 20),
                 static_cast<unsigned long long>(Held >> 20)));
    }
  }

  // No two Type 19 ranges may share an address.
  void CheckOverlaps() {
    std::stable_sort(Mapped.begin(), Mapped.end(),
                     [](const MappedRange &A, const MappedRange &B) { return A.First < B.First; });
    // The range reaching furthest among those before I overlaps I if any does.
    size_t Widest = 0;
    for (size_t I = 1; I < Mapped.size(); ++I) {
      if (Mapped[I - 1].Last > Mapped[Widest].Last) {
        Widest = I - 1;
      }
      if (Mapped[Widest].Last < Mapped[I].First) {
        continue;
      }
      const MappedRange &A = Mapped[Widest];
      const MappedRange &B = Mapped[I];
      Add(Severity::Error, Rule::MemoryOverlap, *B.S, B.StartName, B.StartOffset, B.First,
          Format("range 0x%llX-0x%llX overlaps 0x%llX-0x%llX of the Type 19 with handle 0x%04X",
                 static_cast<unsigned long long>(B.First), static_cast<unsigned long long>(B.Last),
                 static_cast<unsigned long long>(A.First), static_cast<unsigned long long>(A.Last), A.S->Handle()));
    }
  }

  struct MappedRange {
    const Structure *S;
    uint64_t First, Last;
    const char *StartName;
    size_t StartOffset;
  };

  const Table &Tbl;
  const unsigned Version;
  std::vector<Finding> &Findings;
  std::vector<Handled> ByHandle;
  std::vector<Handled> DevicesByArray;  // Type 17 by the array handle it names
  bool DevicesGrouped = false;
  std::vector<std::string_view> Texts;  // the strings of the structure being checked
  std::vector<MappedRange> Mapped;
  std::deque<Structure> FixedUp;  // stable addresses: the maps point into them
};

// ---------------------------------------------------------------------------------------------
// Dumps: the entry point and the walk of the table behind it, as the one reader reads them.

class DumpChecker {
 public:
  DumpChecker(std::span<const uint8_t> Bytes, std::vector<Finding> &Out) : Bytes(Bytes), Findings(Out) {}

  bool Run(std::string &Error) {
    Findings.clear();
    if (!detail::ReadEntry(Bytes, Facts, Error)) {
      return false;
    }
    for (const detail::EntryFault &Fault : Facts.Faults) {
      AddEntryFault(Fault);
    }
    AddVersionFixup();
    Walk();
    return true;
  }

 private:
  void Add(Severity Level, Rule Id, Scope Where, const char *Field, size_t Offset, uint64_t Value,
           std::string Message) {
    Findings.push_back({Level, Id, Where, 0, 0, Field, Offset, Value, std::move(Message), false, std::nullopt});
  }
  void AddAt(Severity Level, Rule Id, uint8_t Type, uint16_t Handle, const char *Field, size_t Offset, uint64_t Value,
             std::string Message) {
    Findings.push_back(
        {Level, Id, Scope::Structure, Handle, Type, Field, Offset, Value, std::move(Message), false, std::nullopt});
  }

  void AddEntryFault(const detail::EntryFault &F) {
    using detail::EntryFault;
    const auto Value = static_cast<unsigned>(F.Value);
    switch (F.Kind) {
    case EntryFault::Length:
      Add(F.Readable ? Severity::Warning : Severity::Error, Rule::EntryLength, Scope::EntryPoint, F.Field, F.Offset,
          F.Value,
          Format("%s (offset 0x%02zX) is 0x%02X, not 0x%02zX%s", F.Field, F.Offset, Value, Facts.StandardLength,
                 Facts.Entry.Kind == EntryPointKind::Smbios2 && F.Value == 0x1E ? " (a mistake of the 2.1 text)" : ""));
      break;
    case EntryFault::Checksum:
    case EntryFault::IntermediateChecksum:
      Add(Severity::Error, Rule::EntryChecksum, Scope::EntryPoint, F.Field, F.Offset, F.Value,
          Format("%s (offset 0x%02zX) 0x%02X is wrong: the bytes sum to 0x%02X; 0x%02X would make "
                 "them 0",
                 F.Field, F.Offset, Value, F.Sum, static_cast<uint8_t>(F.Value - F.Sum)));
      break;
    case EntryFault::IntermediateAnchor:
      Add(Severity::Error, Rule::EntryAnchor, Scope::EntryPoint, F.Field, F.Offset, F.Value,
          Format("%s (offset 0x%02zX) is not \"_DMI_\"", F.Field, F.Offset));
      break;
    case EntryFault::Reserved:
      Add(Severity::Warning, Rule::EntryReserved, Scope::EntryPoint, F.Field, F.Offset, F.Value,
          Format("reserved byte (offset 0x%02zX) is 0x%02X, not 0", F.Offset, Value));
      break;
    }
  }

  // A version firmware announces by mistake, read as the one it meant.
  void AddVersionFixup() {
    const EntryPoint &Entry = Facts.Entry;
    const unsigned Meant = layout::TableVersion(Entry.Major, Entry.Minor);
    if (Entry.Kind != EntryPointKind::Smbios2 || Meant == Entry.Major * 100u + Entry.Minor) {
      return;
    }
    Add(Severity::Warning, Rule::VersionFixup, Scope::EntryPoint, "SMBIOS Minor Version", 0x07, Entry.Minor,
        Format("the entry point says SMBIOS %u.%u, a version firmware writes by mistake for %u.%u: read as %u.%u, "
               "as dmidecode does (\"SMBIOS version fixup\")",
               Entry.Major, Entry.Minor, Meant / 100, Meant % 100, Meant / 100, Meant % 100));
  }

  bool Is3() const { return Facts.Entry.Kind == EntryPointKind::Smbios3; }
  const char *LengthName() const { return Is3() ? "Structure Table Maximum Size" : "Structure Table Length"; }
  static uint16_t HandleAt(std::span<const uint8_t> T, size_t Pos) {
    return static_cast<uint16_t>(T[Pos + 2] | T[Pos + 3] << 8);
  }

  // The fault a walk stopped at, said the checker's way.
  void AddWalkFault(std::span<const uint8_t> T, const detail::WalkResult &W) {
    const size_t Pos = W.StopAt;
    switch (W.Stop) {
    case detail::WalkStop::Done:
    case detail::WalkStop::EndOfTable:
      return;
    case detail::WalkStop::ShortTail:
      Add(Severity::Error, Rule::Header, Scope::Table, "header", Pos, T.size() - Pos,
          Format("structure at table offset 0x%zX: only %zu bytes left, a header needs 4", Pos, T.size() - Pos));
      return;
    case detail::WalkStop::BelowHeader:
      AddAt(Severity::Error, Rule::Header, T[Pos], HandleAt(T, Pos), "Length", 1, T[Pos + 1],
            Format("structure at table offset 0x%zX: Length %u is below the 4-byte header", Pos, T[Pos + 1]));
      return;
    case detail::WalkStop::AreaPastEnd:
      AddAt(Severity::Error, Rule::Header, T[Pos], HandleAt(T, Pos), "Length", 1, T[Pos + 1],
            Format("structure at table offset 0x%zX: formatted area of %u bytes runs past the "
                   "end of the file",
                   Pos, T[Pos + 1]));
      return;
    case detail::WalkStop::StringsPastEnd:
      AddAt(Severity::Error, Rule::StringSet, T[Pos], HandleAt(T, Pos), "string set", T[Pos + 1], 0,
            Format("structure at table offset 0x%zX: string set does not end before the end of "
                   "the file",
                   Pos));
      return;
    }
  }

  void Walk() {
    const EntryPoint &Entry = Facts.Entry;
    const uint64_t Length = Entry.TableLength;
    if (Entry.TableAddress == 0 && Length > 0) {
      Add(Severity::Error, Rule::TableAddress, Scope::EntryPoint, "Structure Table Address", Facts.AddressOffset, 0,
          "Structure Table Address is 0");
      return;
    }
    if (Entry.TableAddress >= Bytes.size()) {
      Add(Severity::Error, Rule::TableAddress, Scope::EntryPoint, "Structure Table Address", Facts.AddressOffset,
          Entry.TableAddress,
          Format("Structure Table Address 0x%llX lies past the end of the file (%zu bytes)",
                 static_cast<unsigned long long>(Entry.TableAddress), Bytes.size()));
      return;
    }
    const std::span<const uint8_t> T = Bytes.subspan(Entry.TableAddress);
    if (!Is3() && Length > T.size()) {
      Add(Severity::Error, Rule::TableAddress, Scope::EntryPoint, LengthName(), Facts.LengthOffset, Length,
          Format("%s %llu runs past the end of the file: %zu bytes follow the table address", LengthName(),
                 static_cast<unsigned long long>(Length), T.size()));
    }
    // The table as a reader sees it ends at the declared length (2.x) or maximum size (3.x).
    const size_t Declared = static_cast<size_t>(std::min<uint64_t>(Length, T.size()));

    Table Walked;
    Walked.Major = Entry.Major;
    Walked.Minor = Entry.Minor;
    // Structures that start inside the declared table; then on until a Type 127, to see where
    // the structures end when the entry point says less. Without a Type 127 there, what lies
    // past the declared end is not the table.
    const detail::WalkResult First = detail::Walk(T);
    size_t Count = 0, Largest = 0, Used = First.StopAt;
    bool Past = false;  // a structure started at or past the declared end
    size_t PastAt = 0, PastCount = 0, PastLargest = 0;
    for (const detail::Walked &S : First.Structures) {
      if (S.Offset >= Declared && !Past) {
        Past = true;
        PastAt = S.Offset, PastCount = Count, PastLargest = Largest;
      }
      ++Count;
      Largest = std::max(Largest, S.Size);
      if (S.Offset < Declared && S.Type != 127) {
        Walked.Structures.push_back(detail::StructureOf(T, S));
      }
    }
    if (!Past && First.StopAt >= Declared && First.StopAt < T.size()) {
      Past = true;
      PastAt = First.StopAt, PastCount = Count, PastLargest = Largest;
    }
    const bool Ended = First.Stop == detail::WalkStop::EndOfTable;
    const std::optional<size_t> EndAt = Ended ? std::optional<size_t>(First.Structures.back().Offset) : std::nullopt;
    const bool Broken = First.Stop != detail::WalkStop::Done && !Ended && First.StopAt < Declared;
    if (Broken) {
      AddWalkFault(T, First);
    }
    if (Past && !EndAt) {
      Used = PastAt;
      Count = PastCount;
      Largest = PastLargest;
    }

    // What follows a Type 127 inside the declared table is counted by the entry point but seen
    // by no reader: it is walked on to the declared end, through any further Type 127, unless
    // only zeros follow. The structure rules look at what it holds, and every Type 127 but the
    // last is a finding.
    size_t Behind = 0, Others = 0;  // structures behind the first Type 127; those of other types
    if (EndAt && Used < Declared) {
      std::vector<detail::Walked> Ends = {First.Structures.back()};
      std::vector<size_t> After = {0};  // structures other than Type 127 behind each end
      size_t Pos = Used;
      while (Pos < Declared && !std::all_of(T.begin() + Pos, T.begin() + Declared, [](uint8_t B) { return B == 0; })) {
        const detail::WalkResult More = detail::Walk(T, Pos, 0, Declared);
        for (const detail::Walked &S : More.Structures) {
          ++Behind;
          Largest = std::max(Largest, S.Size);
          if (S.Type == 127) {
            Ends.push_back(S);
            After.push_back(0);
            continue;
          }
          ++Others;
          for (size_t &N : After) {
            ++N;
          }
          Walked.Structures.push_back(detail::StructureOf(T, S));
        }
        if (More.Stop != detail::WalkStop::EndOfTable) {
          break;  // unreadable, or at the declared end
        }
        Pos = More.StopAt;
      }
      // The last Type 127 is the table's end; one followed only by zeros is too.
      const bool LastEnds = !Ends.empty() && After.back() == 0;
      for (size_t I = 0; I + (LastEnds ? 1 : 0) < Ends.size(); ++I) {
        const size_t More = After[I];
        const std::string Message =
            More == 0 ? Format("Type 127 at table offset 0x%zX is followed by another Type 127 inside its %llu bytes",
                               Ends[I].Offset, static_cast<unsigned long long>(Length))
                      : Format(
                            "Type 127 at table offset 0x%zX ends the table before %zu more structure%s "
                            "inside its %llu bytes",
                            Ends[I].Offset, More, More == 1 ? "" : "s", static_cast<unsigned long long>(Length));
        AddAt(Severity::Error, Rule::EndOfTable, 127, HandleAt(T, Ends[I].Offset), "Type", 0, 127, Message);
      }
    }

    if (!Broken) {
      // The end-of-table structure came with SMBIOS 2.2; older tables end at their length.
      if (!EndAt && layout::TableVersion(Entry.Major, Entry.Minor) >= 202) {
        Add(Severity::Error, Rule::EndOfTable, Scope::Table, "Type 127", Used, 0,
            Format("no Type 127 end-of-table structure: the structures end at table offset 0x%zX "
                   "(%s %llu)",
                   Used, LengthName(), static_cast<unsigned long long>(Length)));
      }
      if (Used > Length) {
        Add(Severity::Error, Is3() ? Rule::TableMaximumSize : Rule::TableLength, Scope::EntryPoint, LengthName(),
            Facts.LengthOffset, Length,
            Format("%s %llu is too short: the structures%s use %zu bytes", LengthName(),
                   static_cast<unsigned long long>(Length), EndAt ? " through Type 127" : "", Used));
      } else if (!Is3() && Others == 0 && Used < Length && Length <= T.size()) {
        Add(Severity::Error, Rule::TableLength, Scope::EntryPoint, LengthName(), Facts.LengthOffset, Length,
            Format("%s %llu is too long: the structures%s use %zu bytes", LengthName(),
                   static_cast<unsigned long long>(Length), EndAt ? " through Type 127" : "", Used));
      }
      if (!Is3() && Entry.StructureCount != Count + Behind) {
        Add(Severity::Error, Rule::StructureCount, Scope::EntryPoint, "Number of Structures", Facts.CountOffset,
            Entry.StructureCount,
            Format("Number of Structures %u, but the table holds %zu", Entry.StructureCount, Count + Behind));
      }
      if (Facts.MaximumStructure && *Facts.MaximumStructure < Largest) {
        Add(Severity::Error, Rule::MaximumStructureSize, Scope::EntryPoint, "Maximum Structure Size",
            Facts.MaximumStructureOffset, *Facts.MaximumStructure,
            Format("Maximum Structure Size %u is below the largest structure's %zu bytes", *Facts.MaximumStructure,
                   Largest));
      }
    }
    if (EndAt) {
      const uint16_t Handle = HandleAt(T, *EndAt);
      for (const Structure &S : Walked.Structures) {
        if (S.Bytes.size() >= 4 && S.Handle() == Handle) {
          AddAt(Severity::Error, Rule::HandleUnique, 127, Handle, "Handle", 2, Handle,
                Format("handle 0x%04X of the Type 127 is already used by a Type %u structure", Handle, S.Type()));
          break;
        }
      }
    }
    Checker(Walked, Findings).Run();
  }

  std::span<const uint8_t> Bytes;
  std::vector<Finding> &Findings;
  detail::EntryFacts Facts;
};

}  // namespace

const char *RuleName(Rule R) { return mRules[static_cast<size_t>(R)].Name; }

std::string RuleList() {
  std::string Text;
  for (const RuleInfo &R : mRules) {
    Text.append(R.Name).append("\t").append(R.Severity).append("\t").append(R.Checks).append("\n");
  }
  return Text;
}

const char *SeverityName(Severity S) { return S == Severity::Error ? "error" : "warning"; }

std::vector<Finding> Check(const Table &Tbl) {
  std::vector<Finding> Findings;
  Checker(Tbl, Findings).Run();
  return Findings;
}

bool CheckDump(std::span<const uint8_t> FileBytes, std::vector<Finding> &Out, std::string &Error) {
  return DumpChecker(FileBytes, Out).Run(Error);
}

bool HasErrors(const std::vector<Finding> &Findings) {
  return std::any_of(Findings.begin(), Findings.end(), [](const Finding &F) { return F.Level == Severity::Error; });
}

}  // namespace smbios
