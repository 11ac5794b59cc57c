// SPDX-License-Identifier: BSD-2-Clause-Patent
// How decode prints a structure (internal): the Writer a type's print hook gets, and the print
// hooks the layouts (smbios/Layouts.cpp) name. A hook reads fields by name through W.V and
// prints them in dmidecode's words; it holds no offsets.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "smbios/Layout.h"

namespace smbios {

// Bytes outside printable ASCII show as '.', as dmidecode filters strings.
std::string Printable(std::string_view Text);

// dmidecode's size printing: the highest 1024-unit that is not zero, or the one below it
// with the two combined when both are. Shift 1: the value is in kB.
std::string MemorySize(uint64_t Code, int Shift);

// The makers whose own structure types (128 to 255) are decoded, told by the Type 1
// manufacturer as dmidecode tells them.
enum class Maker : uint8_t { Unknown, Acer, Hp, Hpe, Ibm, Lenovo };

// What printing one structure may depend on besides its own bytes: the whole table's
// version and maker, and the options chosen.
struct DecodeContext {
  unsigned Version = 0;  // major << 8 | minor
  bool Quiet = false;    // dmidecode's -q: no handle references, no undecoded types
  Maker System = Maker::Unknown;
  std::string Product;  // the Type 1 product name the maker was taken with
  // What the processor IDs hold: the first Type 4 that tells (for a maker's microcode list).
  uint8_t Cpuid = 0;  // a CpuidKind
  // NICs of the maker's NIC type that carry no number are counted across the table.
  mutable unsigned NicCounter = 0;
};

class Writer {
 public:
  Writer(const Structure &S, const DecodeContext &Ctx, std::string &Text)
      : S(S), V(S), Length(S.Length()), Version(Ctx.Version), Ctx(Ctx), Quiet(Ctx.Quiet), Text(Text) {}

  const Structure &S;
  const layout::View V;
  const unsigned Length;
  const unsigned Version;  // major << 8 | minor
  const DecodeContext &Ctx;
  // dmidecode -q: handles and other references are left out.
  const bool Quiet;
  // Set by a hook that leaves the whole structure out as dmidecode -q does, separator included
  // (dmidecode ends every other structure it shows with one, even one it prints nothing of).
  bool LeftOut = false;

  // A field's value (0 when absent) and whether Length covers it.
  uint64_t Get(std::string_view Name) const { return V.Get(Name); }
  bool Has(std::string_view Name) const { return V.Value(Name).has_value(); }
  // The label decode prints for a field.
  const char *Label(std::string_view Name) const {
    const layout::Field &F = V.Describe(Name);
    return F.Label ? F.Label : F.Name;
  }
  // The name of an Enum field's value, or dmidecode's out-of-spec mark.
  const char *Enum(std::string_view Name) const {
    const char *Found = V.ValueName(Name);
    return Found ? Found : layout::mOutOfSpec;
  }
  static const char *Named(layout::ValueTable Values, unsigned Code) {
    const char *Found = layout::NameOf(Values, Code);
    return Found ? Found : layout::mOutOfSpec;
  }
  layout::ValueTable Values(std::string_view Name) const { return V.Describe(Name).Values; }

  void Name(std::string_view Title) {
    Text.append(Title).append("\n");
    if (Kept && Kept->Title.empty()) {
      Kept->Title = Title;
    } else if (Kept) {
      Kept->Lines.push_back({DecodedLine::Title, std::string(Title), {}, {}});
    }
  }
  void Attr(std::string_view Label, std::string_view Value) {
    Line(Label, Value);
    Keep(Label, Value);
  }
  // "Label: Value" with the field's label; kept under the field's name.
  void Field(std::string_view Name, std::string_view Value) {
    Line(Label(Name), Value);
    Keep(Name, Value);
  }
  void EnumAttr(std::string_view Name) { Field(Name, Enum(Name)); }
  // A handle reference: quiet mode leaves it out.
  void HandleAttr(std::string_view Label, std::string_view Value) {
    if (!Quiet) {
      Attr(Label, Value);
    }
  }
  void HandleField(std::string_view Name, std::string_view Value) {
    if (!Quiet) {
      Field(Name, Value);
    }
  }
  void SubAttr(std::string_view Label, std::string_view Value) {
    Text.append("\t\t").append(Label).append(": ").append(Value).append("\n");
    if (Kept && !Kept->Lines.empty()) {
      Kept->Lines.back().Items.push_back(std::string(Label).append(": ").append(Value));
    }
  }
  void ListStart(std::string_view Label) {
    Text.append("\t").append(Label).append(":\n");
    if (Kept) {
      Kept->Lines.push_back({DecodedLine::Heading, std::string(Label), {}, {}});
    }
  }
  void Item(std::string_view Value) {
    Text.append("\t\t").append(Value).append("\n");
    if (Kept && !Kept->Lines.empty()) {
      Kept->Lines.back().Items.emplace_back(Value);
    }
  }
  std::string Str(uint64_t Number) const {
    if (Number == 0) {
      return "Not Specified";
    }
    auto Found = layout::StringAt(S, static_cast<unsigned>(Number));
    return Found ? Printable(*Found) : "<BAD INDEX>";
  }
  void StrAttr(std::string_view Name) { Field(Name, Str(Get(Name))); }
  // One item per set bit that the table names.
  void Bits(uint64_t Value, layout::ValueTable Names) {
    for (const layout::NameRange &R : Names) {
      for (unsigned I = 0; I < R.Names.size(); ++I) {
        if (R.Names[I] && (Value >> (R.First + I) & 1)) {
          Item(R.Names[I]);
        }
      }
    }
  }
  // The named bits of a field, space-separated.
  std::string BitList(uint64_t Value, layout::ValueTable Names) const {
    std::string List;
    for (const layout::NameRange &R : Names) {
      for (unsigned I = 0; I < R.Names.size(); ++I) {
        if (R.Names[I] && (Value >> (R.First + I) & 1)) {
          List.append(List.empty() ? "" : " ").append(R.Names[I]);
        }
      }
    }
    return List;
  }

  std::string &Text;
  DecodedStructure *Kept = nullptr;  // the values as data too, when asked for

 private:
  // One growth of the text for the whole line.
  void Line(std::string_view Label, std::string_view Value) {
    const size_t At = Text.size();
    Text.resize(At + Label.size() + Value.size() + 4);
    char *P = Text.data() + At;
    *P++ = '\t';
    P = std::copy(Label.begin(), Label.end(), P);
    *P++ = ':';
    *P++ = ' ';
    P = std::copy(Value.begin(), Value.end(), P);
    *P = '\n';
    if (Kept) {
      Kept->Lines.push_back({DecodedLine::Field, std::string(Label), std::string(Value), {}});
    }
  }
  void Keep(std::string_view Key, std::string_view Value) {
    if (Kept) {
      Kept->Values.emplace_back(Key, Value);
    }
  }
};

// What a Type 4's processor ID holds, as its family, maker, version and ID tell.
enum class CpuidKind : uint8_t { None, I80386, I80486, Intel, Amd, ArmLegacy, ArmSocId };
CpuidKind CpuidKindOf(const Writer &W);
// The signature an ID of that kind holds, as dmidecode words it; none when it holds none.
std::optional<std::string> CpuidSignature(CpuidKind Kind, uint64_t Id);

// The print hooks of the types decode prints as dmidecode does.
void PrintBios(Writer &W);
void PrintSystem(Writer &W);
void PrintBaseboard(Writer &W);
void PrintChassis(Writer &W);
void PrintPortConnector(Writer &W);
void PrintSlot(Writer &W);
void PrintOnBoardDevices(Writer &W);
void PrintMemoryArray(Writer &W);
void PrintMemoryDevice(Writer &W);
void PrintArrayMappedAddress(Writer &W);
void PrintDeviceMappedAddress(Writer &W);
void PrintBoot(Writer &W);
void PrintIpmi(Writer &W);
void PrintOnboardDeviceExtended(Writer &W);
void PrintInactive(Writer &W);
// The types the driver does not write (smbios/DecodeTypes.cpp).
void PrintProcessor(Writer &W);
void PrintMemoryController(Writer &W);
void PrintMemoryModule(Writer &W);
void PrintCache(Writer &W);
void PrintOemStrings(Writer &W);
void PrintConfigurationOptions(Writer &W);
void PrintBiosLanguage(Writer &W);
void PrintGroupAssociations(Writer &W);
void PrintEventLog(Writer &W);
void PrintMemoryError32(Writer &W);
void PrintPointingDevice(Writer &W);
void PrintBattery(Writer &W);
void PrintSystemReset(Writer &W);
void PrintHardwareSecurity(Writer &W);
void PrintPowerControls(Writer &W);
void PrintVoltageProbe(Writer &W);
void PrintCoolingDevice(Writer &W);
void PrintTemperatureProbe(Writer &W);
void PrintCurrentProbe(Writer &W);
void PrintRemoteAccess(Writer &W);
void PrintBootIntegrity(Writer &W);
void PrintMemoryError64(Writer &W);
void PrintManagementDevice(Writer &W);
void PrintManagementComponent(Writer &W);
void PrintThresholds(Writer &W);
void PrintMemoryChannel(Writer &W);
void PrintPowerSupply(Writer &W);
void PrintAdditionalInformation(Writer &W);
void PrintHostInterface(Writer &W);
void PrintTpm(Writer &W);
void PrintFirmwareInventory(Writer &W);
void PrintEnd(Writer &W);

}  // namespace smbios
