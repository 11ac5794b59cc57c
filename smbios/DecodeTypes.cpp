// SPDX-License-Identifier: BSD-2-Clause-Patent
// Print hooks of the SMBIOS types the driver does not write, printed as dmidecode 3.4 prints
// them: the fields present by Length, in dmidecode's words, each value formatted as it
// formats it. Fields are read by name through the type's layout (smbios/Layouts.cpp). Where
// dmidecode 3.4 prints a wrong value the right one is printed instead (README lists each).
#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

#include "smbios/Printers.h"
#include "smbios/Text.h"

namespace smbios {
namespace {

using detail::AppendFormat;
using detail::Format;
using detail::HexText;
using detail::UnitText;
using layout::mOutOfSpec;

std::string Hex16(uint64_t Value) { return HexText(static_cast<unsigned>(Value), 4); }
std::string Hex32(uint64_t Value) { return HexText(static_cast<unsigned>(Value), 8); }
std::string Number(uint64_t Value) { return std::to_string(Value); }

// dmidecode shifts 1 by a byte as the x86 shift instruction does: by its low five bits.
uint32_t PowerOfTwo(uint64_t Shift) { return uint32_t{1} << (Shift & 31); }

// A bit set as an attribute: "None" when no bit in Mask is set, else one item per named bit.
void BitsAttr(Writer &W, std::string_view Name, uint64_t Mask) {
  const uint64_t Value = W.Get(Name);
  if ((Value & Mask) == 0) {
    return W.Field(Name, "None");
  }
  W.ListStart(W.Label(Name));
  W.Bits(Value, W.Values(Name));
}
// The same on one line, names separated by blanks.
void FlatBitsAttr(Writer &W, std::string_view Name, uint64_t Mask) {
  const uint64_t Value = W.Get(Name);
  W.Field(Name, (Value & Mask) == 0 ? std::string("None") : W.BitList(Value, W.Values(Name)));
}

// Whether Length holds every record of an array.
bool Holds(const Writer &W, std::string_view Name) {
  auto End = W.V.End(W.V.DescribeArray(Name));
  return End && *End <= W.Length;
}

// Handles of an array's records, as a count and one item each.
void HandleList(Writer &W, std::string_view Label, std::string_view Array, std::string_view Field) {
  const size_t Count = W.V.Count(W.V.DescribeArray(Array)).value_or(0);
  W.Attr(Label, Number(Count));
  for (size_t I = 0; I < Count; ++I) {
    W.Item(Hex16(W.V.RecordValue(Array, I, Field).value_or(0)));
  }
}

// The value of a record field whose record starts at Base (records of varying sizes).
uint64_t At(const Writer &W, size_t Base, std::string_view Name) {
  const layout::Field &F = W.V.Describe(Name);
  return W.V.At(Base + F.Offset, F.Width).value_or(0);
}
size_t OffsetIn(const Writer &W, size_t Base, std::string_view Name) { return Base + W.V.Describe(Name).Offset; }

bool Contains(std::string_view Text, std::string_view Part) { return Text.find(Part) != std::string_view::npos; }
bool StartsWithNoCase(std::string_view Text, std::string_view Prefix) {
  return Text.size() >= Prefix.size() && strncasecmp(Text.data(), Prefix.data(), Prefix.size()) == 0;
}
bool Maker(std::string_view Text, std::string_view Name) {
  return Contains(Text, Name) || StartsWithNoCase(Text, Name);
}

// The family code: the byte, or the word of Processor Family 2 when the byte says so.
uint64_t FamilyCode(const Writer &W) {
  return W.Get("Processor Family") == 0xFE && W.Has("Processor Family 2") ? W.Get("Processor Family 2")
                                                                          : W.Get("Processor Family");
}

std::string ProcessorFamily(const Writer &W) {
  const std::string Manufacturer = W.Str(W.Get("Processor Manufacturer"));
  // 0x30 meant Pentium Pro in SMBIOS 2.0.
  if (W.Version == 0x0200 && W.Get("Processor Family") == 0x30 && Maker(Manufacturer, "Intel")) {
    return "Pentium Pro";
  }
  const uint64_t Code = FamilyCode(W);
  if (Code == 0xBE) {  // told by the maker
    if (Maker(Manufacturer, "Intel")) {
      return "Core 2";
    }
    if (Maker(Manufacturer, "AMD")) {
      return "K7";
    }
    return "Core 2 or K7";
  }
  return Writer::Named(W.Values("Processor Family"), static_cast<unsigned>(Code));
}

bool InRanges(uint64_t Code, std::initializer_list<std::pair<uint16_t, uint16_t>> Ranges) {
  for (auto [Low, High] : Ranges) {
    if (Code >= Low && Code <= High) {
      return true;
    }
  }
  return false;
}

}  // namespace

CpuidKind CpuidKindOf(const Writer &W) {
  const uint64_t Type = FamilyCode(W);
  const unsigned Dx = W.Get("Processor ID") & 0xFFFF;
  if (Type == 0x05) {
    return CpuidKind::I80386;
  }
  if (Type == 0x06) {  // 80486: only some have CPUID
    return (Dx & 0x0F00) == 0x0400 && ((Dx & 0x00F0) == 0x0040 || (Dx & 0x00F0) >= 0x0070) && (Dx & 0x000F) >= 0x0003
               ? CpuidKind::Intel
               : CpuidKind::I80486;
  }
  if (InRanges(Type, {{0x100, 0x101}, {0x118, 0x119}})) {  // ARM
    // With SMCCC SoC ID support (characteristics bit 9) the field holds the SoC's JEP-106
    // code and revision.
    return W.Has("Processor Characteristics") && (W.Get("Processor Characteristics") & 0x0200) ? CpuidKind::ArmSocId
                                                                                               : CpuidKind::ArmLegacy;
  }
  if (InRanges(Type, {{0x0B, 0x15},
                      {0x28, 0x2F},
                      {0xA1, 0xB3},
                      {0xB5, 0xB5},
                      {0xB9, 0xC7},
                      {0xCD, 0xCF},
                      {0xD2, 0xDB},
                      {0xDD, 0xE0}})) {
    return CpuidKind::Intel;
  }
  if (InRanges(Type, {{0x18, 0x1D},
                      {0x1F, 0x1F},
                      {0x38, 0x3F},
                      {0x46, 0x4F},
                      {0x66, 0x6B},
                      {0x83, 0x8F},
                      {0xB6, 0xB7},
                      {0xE4, 0xEF}})) {
    return CpuidKind::Amd;
  }
  if (Type == 0x01 || Type == 0x02) {
    // Family "Other" or "Unknown": processors known by their version string to have CPUID.
    const std::string Version = W.Str(W.Get("Processor Version"));
    const std::string_view V = Version;
    if (V.starts_with("Pentium III MMX") || V.starts_with("Intel(R) Core(TM)2") ||
        V.starts_with("Intel(R) Pentium(R)") || V == "Genuine Intel(R) CPU U1400") {
      return CpuidKind::Intel;
    }
    if (V.starts_with("AMD Athlon(TM)") || V.starts_with("AMD Opteron(tm)") ||
        V.starts_with("Dual-Core AMD Opteron(tm)")) {
      return CpuidKind::Amd;
    }
  }
  return CpuidKind::None;
}

std::optional<std::string> CpuidSignature(CpuidKind Kind, uint64_t Id) {
  const unsigned Dx = Id & 0xFFFF;
  const uint32_t Eax = static_cast<uint32_t>(Id), Edx = static_cast<uint32_t>(Id >> 32);
  switch (Kind) {
  case CpuidKind::None:
    return std::nullopt;
  case CpuidKind::I80386:
    return Format("Type %u, Family %u, Major Stepping %u, Minor Stepping %u", Dx >> 12, (Dx >> 8) & 0xF,
                  (Dx >> 4) & 0xF, Dx & 0xF);
  case CpuidKind::I80486:
    return Format("Type %u, Family %u, Model %u, Stepping %u", (Dx >> 12) & 0x3, (Dx >> 8) & 0xF, (Dx >> 4) & 0xF,
                  Dx & 0xF);
  case CpuidKind::ArmSocId:
    return Format("JEP-106 Bank 0x%02x Manufacturer 0x%02x, SoC ID 0x%04x, SoC Revision 0x%08x", (Eax >> 24) & 0x7F,
                  (Eax >> 16) & 0x7F, Eax & 0xFFFF, Edx);
  case CpuidKind::ArmLegacy:
    // Not defined for ARM before SMBIOS 3.1: all zeros say nothing.
    if (Eax == 0) {
      return std::nullopt;
    }
    return Format("Implementor 0x%02x, Variant 0x%x, Architecture %u, Part 0x%03x, Revision %u", Eax >> 24,
                  (Eax >> 20) & 0xF, (Eax >> 16) & 0xF, (Eax >> 4) & 0xFFF, Eax & 0xF);
  case CpuidKind::Intel:
    return Format("Type %u, Family %u, Model %u, Stepping %u", (Eax >> 12) & 0x3,
                  ((Eax >> 20) & 0xFF) + ((Eax >> 8) & 0x0F), ((Eax >> 12) & 0xF0) + ((Eax >> 4) & 0x0F), Eax & 0xF);
  case CpuidKind::Amd:
    return Format("Family %u, Model %u, Stepping %u",
                  ((Eax >> 8) & 0xF) + (((Eax >> 8) & 0xF) == 0xF ? (Eax >> 20) & 0xFF : 0),
                  ((Eax >> 4) & 0xF) | (((Eax >> 8) & 0xF) == 0xF ? (Eax >> 12) & 0xF0 : 0), Eax & 0xF);
  }
  return std::nullopt;
}

namespace {

// The processor ID: its bytes, then the signature (and flags) the family says it holds.
void ProcessorId(Writer &W) {
  const uint64_t Id = W.Get("Processor ID");
  if (!W.Quiet) {
    std::string Bytes;
    for (int I = 0; I < 8; ++I) {
      AppendFormat(Bytes, I ? " %02X" : "%02X", static_cast<unsigned>(Id >> (8 * I) & 0xFF));
    }
    W.Field("Processor ID", Bytes);
  }
  const CpuidKind Kind = CpuidKindOf(W);
  if (auto Signature = CpuidSignature(Kind, Id)) {
    W.Attr("Signature", *Signature);
  }
  if (Kind != CpuidKind::Intel && Kind != CpuidKind::Amd) {
    return;
  }
  const uint32_t Edx = static_cast<uint32_t>(Id >> 32);
  // The flags dmidecode knows: bits 10, 20 and 30 are not named.
  if ((Edx & 0xBFEFFBFF) == 0) {
    return W.Field("Processor ID (Flags)", "None");
  }
  W.ListStart(W.Label("Processor ID (Flags)"));
  W.Bits(Edx, W.Values("Processor ID (Flags)"));
}

// A processor's or memory module's voltage: tenths of a volt when bit 7 says so, else the
// supported voltages.
std::string Voltage(const Writer &W, std::string_view Name) {
  const uint64_t Code = W.Get(Name);
  if (Code & 0x80) {
    return Format("%.1f V", static_cast<float>(Code & 0x7F) / 10);
  }
  if ((Code & 0x07) == 0) {
    return "Unknown";
  }
  return W.BitList(Code, W.Values(Name));
}

std::string Frequency(uint64_t Mhz) { return Mhz ? UnitText(static_cast<unsigned>(Mhz), " MHz") : "Unknown"; }

void CacheHandle(Writer &W, std::string_view Name, const char *Level) {
  const uint64_t Handle = W.Get(Name);
  if (Handle != 0xFFFF) {
    return W.Field(Name, Hex16(Handle));
  }
  W.Field(Name, W.Version >= 0x0203 ? std::string("Not Provided") : Format("No %s Cache", Level));
}

// A count byte, or the word standing in for it when the byte is 0xFF and the word is there.
uint64_t Count(const Writer &W, std::string_view Narrow, std::string_view Wide) {
  return W.Get(Narrow) == 0xFF && W.Has(Wide) ? W.Get(Wide) : W.Get(Narrow);
}

std::string Nanoseconds(uint64_t Code) { return Code ? UnitText(static_cast<unsigned>(Code), " ns") : "Unknown"; }

std::string ModuleSize(uint64_t Code) {
  const char *Connection = Code & 0x80 ? " (Double-bank Connection)" : " (Single-bank Connection)";
  switch (Code & 0x7F) {
  case 0x7D:
    return Format("Not Determinable%s", Connection);
  case 0x7E:
    return Format("Disabled%s", Connection);
  case 0x7F:
    return "Not Installed";
  default:
    return Format("%u MB%s", PowerOfTwo(Code & 0x7F), Connection);
  }
}

// A cache size in kB, or in 64 kB units when the top bit (of the 16- or 32-bit field) says so.
std::string CacheSize(uint64_t Code, unsigned Width) {
  const uint64_t Top = uint64_t{1} << (8 * Width - 1);
  return MemorySize(Code & Top ? (Code & (Top - 1)) << 6 : Code, 1);
}

// OEM strings and configuration options: one line per string the count names.
void NumberedStrings(Writer &W) {
  if (!W.Has("Count")) {
    return;
  }
  for (unsigned I = 1; I <= W.Get("Count"); ++I) {
    W.Attr(Format("%s %u", W.Label("Count"), I), W.Str(I));
  }
}

// Codes from 0x80 are the OEM's.
const char *WithOem(const char *Name, uint64_t Code) {
  return Code >= 0x80 && std::string_view(Name) == mOutOfSpec ? "OEM-specific" : Name;
}

std::string Address32(uint64_t Code) { return Code == 0x80000000 ? "Unknown" : Hex32(Code); }
std::string Address64(uint64_t Code) {
  return Code == uint64_t{0x80000000} << 32
             ? std::string("Unknown")
             : Format("0x%08X%08X", static_cast<uint32_t>(Code >> 32), static_cast<uint32_t>(Code));
}

void MemoryError(Writer &W, bool Wide) {
  if (!W.Has("Error Resolution")) {
    return;
  }
  W.EnumAttr("Error Type");
  W.EnumAttr("Error Granularity");
  W.EnumAttr("Error Operation");
  const uint64_t Syndrome = W.Get("Vendor Syndrome");
  W.Field("Vendor Syndrome", Syndrome ? Hex32(Syndrome) : "Unknown");
  for (const char *Name : {"Memory Array Error Address", "Device Error Address"}) {
    W.Field(Name, Wide ? Address64(W.Get(Name)) : Address32(W.Get(Name)));
  }
  W.Field("Error Resolution", Address32(W.Get("Error Resolution")));
}

// A probe's reading: 0x8000 is unknown; readings are signed, in 1/Scale of the unit.
std::string Reading(uint64_t Code, const char *Pattern, float Scale) {
  if (Code == 0x8000) {
    return "Unknown";
  }
  return Format(Pattern, static_cast<float>(static_cast<int16_t>(Code)) / Scale);
}
std::string Unsigned(uint64_t Code, const char *Pattern, float Scale) {
  if (Code == 0x8000) {
    return "Unknown";
  }
  return Format(Pattern, static_cast<float>(Code) / Scale);
}

// Voltage, temperature and current probes: one layout, their units told by the patterns.
void Probe(Writer &W, const char *Value, float ValueScale, const char *Resolution, float ResolutionScale) {
  if (!W.Has("OEM-defined")) {
    return;
  }
  W.StrAttr("Description");
  W.EnumAttr("Location");
  W.EnumAttr("Status");
  W.Field("Maximum Value", Reading(W.Get("Maximum Value"), Value, ValueScale));
  W.Field("Minimum Value", Reading(W.Get("Minimum Value"), Value, ValueScale));
  W.Field("Resolution", Unsigned(W.Get("Resolution"), Resolution, ResolutionScale));
  W.Field("Tolerance", Reading(W.Get("Tolerance"), Value, ValueScale));
  W.Field("Accuracy", Unsigned(W.Get("Accuracy"), "%.2f%%", 100));
  W.Field("OEM-defined", Hex32(W.Get("OEM-defined")));
  if (!W.Has("Nominal Value")) {
    return;
  }
  W.Field("Nominal Value", Reading(W.Get("Nominal Value"), Value, ValueScale));
}

std::string Uuid(const uint8_t *P) {
  bool AllFF = true, AllZero = true;
  for (int I = 0; I < 16; ++I) {
    AllFF &= P[I] == 0xFF;
    AllZero &= P[I] == 0x00;
  }
  if (AllFF) {
    return "Not Present";
  }
  if (AllZero) {
    return "Not Settable";
  }
  return Format("%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", P[3], P[2], P[1], P[0], P[5],
                P[4], P[7], P[6], P[8], P[9], P[10], P[11], P[12], P[13], P[14], P[15]);
}

std::string IpAddress(const uint8_t *Bytes, uint64_t Format) {
  char Text[64];
  if (Format == 0x1) {
    return inet_ntop(AF_INET, Bytes, Text, sizeof Text);
  }
  if (Format == 0x2) {
    return inet_ntop(AF_INET6, Bytes, Text, sizeof Text);
  }
  return mOutOfSpec;
}

// One protocol record of a network host interface starting at Base, whole inside Length;
// only Redfish over IP is decoded.
void ProtocolRecord(Writer &W, size_t Base) {
  auto Name = [&](std::string_view Field) {
    return Writer::Named(W.V.Describe(Field).Values, static_cast<unsigned>(At(W, Base, Field)));
  };
  auto Bytes = [&](std::string_view Field) { return W.S.Bytes.data() + OffsetIn(W, Base, Field); };
  const uint64_t Id = At(W, Base, "Protocol Type");
  W.Attr(W.Label("Protocol Type"),
         Format("%02x (%s)", static_cast<unsigned>(Id), Id == 0xF0 ? "OEM" : Name("Protocol Type")));
  // The Redfish data runs to the host name's first byte.
  if (Id != 0x4 || At(W, Base, "Record Length") + 2 < W.V.Describe("Redfish Service Hostname").Offset) {
    return;
  }
  W.SubAttr("Service UUID", Uuid(Bytes("Service UUID")));
  uint64_t Assignment = At(W, Base, "Host IP Assignment Type");
  uint64_t Family = At(W, Base, "Host IP Address Format");
  const char *FamilyName = Name("Host IP Address Format");
  W.SubAttr("Host IP Assignment Type", Name("Host IP Assignment Type"));
  W.SubAttr("Host IP Address Format", FamilyName);
  // Addresses are given for static and auto-configured assignments only.
  if (Assignment == 0x1 || Assignment == 0x3) {
    W.SubAttr(Format("%s %s", FamilyName, W.Label("Host IP Address")), IpAddress(Bytes("Host IP Address"), Family));
    W.SubAttr(Format("%s %s", FamilyName, W.Label("Host IP Mask")), IpAddress(Bytes("Host IP Mask"), Family));
  }
  Assignment = At(W, Base, "Redfish Service IP Discovery Type");
  Family = At(W, Base, "Redfish Service IP Address Format");
  FamilyName = Name("Redfish Service IP Address Format");
  W.SubAttr("Redfish Service IP Discovery Type", Name("Redfish Service IP Discovery Type"));
  W.SubAttr("Redfish Service IP Address Format", FamilyName);
  if (Assignment == 0x1 || Assignment == 0x3) {
    W.SubAttr(Format("%s %s", FamilyName, W.Label("Redfish Service IP Address")),
              IpAddress(Bytes("Redfish Service IP Address"), Family));
    W.SubAttr(Format("%s %s", FamilyName, W.Label("Redfish Service IP Mask")),
              IpAddress(Bytes("Redfish Service IP Mask"), Family));
    W.SubAttr("Redfish Service Port", Number(At(W, Base, "Redfish Service Port")));
    W.SubAttr("Redfish Service Vlan", Number(At(W, Base, "Redfish Service Vlan")));
  }
  const size_t HostLength = At(W, Base, "Redfish Service Hostname Length");
  const size_t Host = OffsetIn(W, Base, "Redfish Service Hostname");
  const bool Inside = Host + HostLength <= Base + 2 + At(W, Base, "Record Length");
  const char *Text = reinterpret_cast<const char *>(W.S.Bytes.data() + Host);
  W.SubAttr("Redfish Service Hostname",
            Inside ? std::string(Text, strnlen(Text, HostLength)) : std::string(mOutOfSpec));
}

}  // namespace

void PrintProcessor(Writer &W) {
  W.Name("Processor Information");
  if (!W.Has("Processor Upgrade")) {
    return;
  }
  W.StrAttr("Socket Designation");
  W.EnumAttr("Processor Type");
  W.Field("Processor Family", ProcessorFamily(W));
  W.StrAttr("Processor Manufacturer");
  ProcessorId(W);
  W.StrAttr("Processor Version");
  W.Field("Voltage", Voltage(W, "Voltage"));
  for (const char *Name : {"External Clock", "Max Speed", "Current Speed"}) {
    W.Field(Name, Frequency(W.Get(Name)));
  }
  // Bit 6: a processor is in the socket.
  W.Field("Status", W.Get("Status") & 0x40 ? Format("Populated, %s", W.Enum("Status (CPU Status)")) : "Unpopulated");
  W.EnumAttr("Processor Upgrade");
  if (!W.Has("L3 Cache Handle")) {
    return;
  }
  if (!W.Quiet) {
    CacheHandle(W, "L1 Cache Handle", "L1");
    CacheHandle(W, "L2 Cache Handle", "L2");
    CacheHandle(W, "L3 Cache Handle", "L3");
  }
  if (!W.Has("Part Number")) {
    return;
  }
  W.StrAttr("Serial Number");
  W.StrAttr("Asset Tag");
  W.StrAttr("Part Number");
  if (!W.Has("Processor Characteristics")) {
    return;
  }
  if (W.Get("Core Count")) {
    W.Field("Core Count", Number(Count(W, "Core Count", "Core Count 2")));
  }
  if (W.Get("Core Enabled")) {
    W.Field("Core Enabled", Number(Count(W, "Core Enabled", "Core Enabled 2")));
  }
  if (W.Get("Thread Count")) {
    W.Field("Thread Count", Number(Count(W, "Thread Count", "Thread Count 2")));
  }
  BitsAttr(W, "Processor Characteristics", 0x00FC);
}

void PrintMemoryController(Writer &W) {
  W.Name("Memory Controller Information");
  if (!W.Has("Number of Associated Memory Slots")) {
    return;
  }
  W.EnumAttr("Error Detecting Method");
  BitsAttr(W, "Error Correcting Capability", 0x3F);
  W.EnumAttr("Supported Interleave");
  W.EnumAttr("Current Interleave");
  const uint32_t Module = PowerOfTwo(W.Get("Maximum Memory Module Size"));
  W.Field("Maximum Memory Module Size", UnitText(Module, " MB"));
  W.Attr("Maximum Total Memory Size",
         UnitText(static_cast<uint32_t>(W.Get("Number of Associated Memory Slots")) * Module, " MB"));
  BitsAttr(W, "Supported Speeds", 0x1F);
  BitsAttr(W, "Supported Memory Types", 0x07FF);
  W.Field("Memory Module Voltage", Voltage(W, "Memory Module Voltage"));
  if (!Holds(W, "Associated Memory Slots")) {
    return;
  }
  HandleList(W, "Associated Memory Slots", "Associated Memory Slots", "Memory Module Configuration Handle");
  if (!W.Has("Enabled Error Correcting Capabilities")) {
    return;
  }
  BitsAttr(W, "Enabled Error Correcting Capabilities", 0x3F);
}

void PrintMemoryModule(Writer &W) {
  W.Name("Memory Module Information");
  if (!W.Has("Error Status")) {
    return;
  }
  W.StrAttr("Socket Designation");
  // Two banks by nibble; 0xF is none.
  const uint64_t Banks = W.Get("Bank Connections");
  W.Field("Bank Connections", Banks == 0xFF            ? std::string("None")
                              : (Banks & 0xF0) == 0xF0 ? Number(Banks & 0x0F)
                              : (Banks & 0x0F) == 0x0F ? Number(Banks >> 4)
                                                       : Format("%u %u", static_cast<unsigned>(Banks >> 4),
                                                                static_cast<unsigned>(Banks & 0x0F)));
  W.Field("Current Speed", Nanoseconds(W.Get("Current Speed")));
  FlatBitsAttr(W, "Current Memory Type", 0x07FF);
  W.Field("Installed Size", ModuleSize(W.Get("Installed Size")));
  W.Field("Enabled Size", ModuleSize(W.Get("Enabled Size")));
  W.Field("Error Status", W.Get("Error Status (See Event Log)") ? "See Event Log" : W.Enum("Error Status"));
}

void PrintCache(Writer &W) {
  W.Name("Cache Information");
  if (!W.Has("Current SRAM Type")) {
    return;
  }
  W.StrAttr("Socket Designation");
  // Bit 7 enabled, bit 3 socketed, bits 0-2 the level less one.
  const uint64_t Configuration = W.Get("Cache Configuration");
  W.Field("Cache Configuration", Format("%s, %s, Level %u", Configuration & 0x0080 ? "Enabled" : "Disabled",
                                        Configuration & 0x0008 ? "Socketed" : "Not Socketed",
                                        static_cast<unsigned>(Configuration & 0x0007) + 1));
  W.EnumAttr("Cache Configuration (Operational Mode)");
  W.EnumAttr("Cache Configuration (Location)");
  W.Field("Installed Size", W.Has("Installed Cache Size 2") ? CacheSize(W.Get("Installed Cache Size 2"), 4)
                                                            : CacheSize(W.Get("Installed Size"), 2));
  W.Field("Maximum Cache Size", W.Has("Maximum Cache Size 2") ? CacheSize(W.Get("Maximum Cache Size 2"), 4)
                                                              : CacheSize(W.Get("Maximum Cache Size"), 2));
  BitsAttr(W, "Supported SRAM Type", 0x007F);
  FlatBitsAttr(W, "Current SRAM Type", 0x007F);
  if (!W.Has("Associativity")) {
    return;
  }
  W.Field("Cache Speed", Nanoseconds(W.Get("Cache Speed")));
  W.EnumAttr("Error Correction Type");
  W.EnumAttr("System Cache Type");
  W.EnumAttr("Associativity");
}

void PrintOemStrings(Writer &W) {
  W.Name("OEM Strings");
  NumberedStrings(W);
}

void PrintConfigurationOptions(Writer &W) {
  W.Name("System Configuration Options");
  NumberedStrings(W);
}

void PrintBiosLanguage(Writer &W) {
  W.Name("BIOS Language Information");
  if (!W.Has("Currently Installed Language")) {
    return;
  }
  if (W.Version >= 0x0201) {
    W.Field("Flags", W.Get("Flags") & 0x01 ? "Abbreviated" : "Long");
  }
  const uint64_t Languages = W.Get("Installable Languages");
  W.Field("Installable Languages", Number(Languages));
  for (unsigned I = 1; I <= Languages; ++I) {
    W.Item(W.Str(I));
  }
  W.StrAttr("Currently Installed Language");
}

void PrintGroupAssociations(Writer &W) {
  W.Name("Group Associations");
  if (!W.Has("Group Name")) {
    return;
  }
  W.StrAttr("Group Name");
  const size_t Items = W.V.Count(W.V.DescribeArray("Items")).value_or(0);
  W.Attr("Items", Number(Items));
  for (size_t I = 0; I < Items; ++I) {
    const uint64_t Type = W.V.RecordValue("Items", I, "Item Type").value_or(0);
    W.Item(Format("%s (%s)", Hex16(W.V.RecordValue("Items", I, "Item Handle").value_or(0)).c_str(),
                  Type >= 128 ? "OEM-specific" : Writer::Named(W.Values("Item Type"), static_cast<unsigned>(Type))));
  }
}

void PrintEventLog(Writer &W) {
  W.Name("System Event Log");
  if (!W.Has("Access Method Address")) {
    return;
  }
  W.Field("Log Area Length", UnitText(static_cast<unsigned>(W.Get("Log Area Length")), " bytes"));
  W.Field("Log Header Start Offset", Hex16(W.Get("Log Header Start Offset")));
  // The difference as dmidecode computes it: a signed int printed unsigned.
  const int HeaderLength =
      static_cast<int>(W.Get("Log Data Start Offset")) - static_cast<int>(W.Get("Log Header Start Offset"));
  if (HeaderLength) {
    W.Attr("Header Length", Format("%u byte%s", static_cast<unsigned>(HeaderLength), HeaderLength > 1 ? "s" : ""));
  }
  W.Field("Log Data Start Offset", Hex16(W.Get("Log Data Start Offset")));
  const uint64_t Method = W.Get("Access Method");
  W.Field("Access Method", WithOem(W.Enum("Access Method"), Method));
  const uint64_t Address = W.Get("Access Method Address");
  switch (Method) {
  case 0x00:
  case 0x01:
  case 0x02:  // index and data ports
    W.Field("Access Method Address", Format("Index 0x%04X, Data 0x%04X", static_cast<unsigned>(Address & 0xFFFF),
                                            static_cast<unsigned>(Address >> 16)));
    break;
  case 0x03:
    W.Field("Access Method Address", Hex32(Address));
    break;
  case 0x04:
    W.Field("Access Method Address", Hex16(Address & 0xFFFF));
    break;
  default:
    W.Field("Access Method Address", "Unknown");
  }
  const uint64_t Status = W.Get("Log Status");
  W.Field("Log Status", Format("%s, %s", Status & 1 ? "Valid" : "Invalid", Status & 2 ? "Full" : "Not Full"));
  W.Field("Log Change Token", Hex32(W.Get("Log Change Token")));
  if (!W.Has("Length of each Log Type Descriptor")) {
    return;
  }
  W.Field("Log Header Format", WithOem(W.Enum("Log Header Format"), W.Get("Log Header Format")));
  W.Field("Number of Supported Log Type Descriptors", Number(W.Get("Number of Supported Log Type Descriptors")));
  if (!Holds(W, "Log Type Descriptors") || W.Get("Length of each Log Type Descriptor") < 2) {
    return;
  }
  const size_t Count = W.Get("Number of Supported Log Type Descriptors");
  for (size_t I = 0; I < Count; ++I) {
    const uint64_t Type = W.V.RecordValue("Log Type Descriptors", I, "Log Type Descriptor").value_or(0);
    const uint64_t Data = W.V.RecordValue("Log Type Descriptors", I, "Variable Data Format Type").value_or(0);
    W.Attr(Format("Descriptor %zu", I + 1),
           Type == 0xFF   ? "End of log"
           : Type >= 0x80 ? "OEM-specific"
                          : Writer::Named(W.Values("Log Type Descriptor"), static_cast<unsigned>(Type)));
    W.Attr(Format("Data Format %zu", I + 1),
           WithOem(Writer::Named(W.Values("Variable Data Format Type"), static_cast<unsigned>(Data)), Data));
  }
}

void PrintMemoryError32(Writer &W) {
  W.Name("32-bit Memory Error Information");
  MemoryError(W, false);
}

void PrintMemoryError64(Writer &W) {
  W.Name("64-bit Memory Error Information");
  MemoryError(W, true);
}

void PrintPointingDevice(Writer &W) {
  W.Name("Built-in Pointing Device");
  if (!W.Has("Number of Buttons")) {
    return;
  }
  W.EnumAttr("Type");
  W.EnumAttr("Interface");
  W.Field("Number of Buttons", Number(W.Get("Number of Buttons")));
}

void PrintBattery(Writer &W) {
  W.Name("Portable Battery");
  if (!W.Has("Maximum Error in Battery Data")) {
    return;
  }
  // With the SBDS fields, a zero string number gives way to them.
  const bool Sbds = W.Has("OEM-specific");
  const bool SbdsChemistry = W.Get("Device Chemistry") == 0x02;  // "Unknown": the SBDS string says
  W.StrAttr("Location");
  W.StrAttr("Manufacturer");
  if (W.Get("Manufacture Date") || !Sbds) {
    W.StrAttr("Manufacture Date");
  }
  if (W.Get("Serial Number") || !Sbds) {
    W.StrAttr("Serial Number");
  }
  W.StrAttr("Device Name");
  if (!SbdsChemistry || !Sbds) {
    W.EnumAttr("Device Chemistry");
  }
  const uint64_t Multiplier = W.Has("Design Capacity Multiplier") ? W.Get("Design Capacity Multiplier") : 1;
  const uint64_t Capacity = W.Get("Design Capacity");
  W.Field("Design Capacity", Capacity ? UnitText(static_cast<unsigned>(Capacity * Multiplier), " mWh") : "Unknown");
  const uint64_t Millivolts = W.Get("Design Voltage");
  W.Field("Design Voltage", Millivolts ? UnitText(static_cast<unsigned>(Millivolts), " mV") : "Unknown");
  W.StrAttr("SBDS Version Number");
  const uint64_t Error = W.Get("Maximum Error in Battery Data");
  W.Field("Maximum Error in Battery Data", Error == 0xFF ? "Unknown" : Format("%u%%", static_cast<unsigned>(Error)));
  if (!Sbds) {
    return;
  }
  if (W.Get("Serial Number") == 0) {
    W.Field("SBDS Serial Number", Format("%04X", static_cast<unsigned>(W.Get("SBDS Serial Number"))));
  }
  if (W.Get("Manufacture Date") == 0) {
    // Days in bits 0-4, months in 5-8, years since 1980 above.
    const unsigned Date = static_cast<unsigned>(W.Get("SBDS Manufacture Date"));
    W.Field("SBDS Manufacture Date", Format("%u-%02u-%02u", 1980 + (Date >> 9), (Date >> 5) & 0x0F, Date & 0x1F));
  }
  if (SbdsChemistry) {
    W.StrAttr("SBDS Device Chemistry");
  }
  W.Field("OEM-specific", Hex32(W.Get("OEM-specific")));
}

void PrintSystemReset(Writer &W) {
  W.Name("System Reset");
  if (!W.Has("Timeout")) {
    return;
  }
  W.Field("Capabilities (Status)", W.Get("Capabilities (Status)") ? "Enabled" : "Disabled");
  const bool Watchdog = W.Get("Capabilities (Watchdog Timer)");
  W.Attr("Watchdog Timer", Watchdog ? "Present" : "Not Present");
  if (!Watchdog) {
    return;
  }
  W.EnumAttr("Capabilities (Boot Option)");
  W.EnumAttr("Capabilities (Boot Option on Limit)");
  for (const char *Name : {"Reset Count", "Reset Limit"}) {
    const uint64_t Value = W.Get(Name);
    W.Field(Name, Value == 0xFFFF ? std::string("Unknown") : Number(Value));
  }
  for (const char *Name : {"Timer Interval", "Timeout"}) {
    const uint64_t Value = W.Get(Name);
    W.Field(Name, Value == 0xFFFF ? std::string("Unknown") : UnitText(static_cast<unsigned>(Value), " min"));
  }
}

void PrintHardwareSecurity(Writer &W) {
  W.Name("Hardware Security");
  if (!W.Has("Power-on Password Status")) {
    return;
  }
  for (const char *Name : {"Power-on Password Status", "Keyboard Password Status", "Administrator Password Status",
                           "Front Panel Reset Status"}) {
    W.EnumAttr(Name);
  }
}

void PrintPowerControls(Writer &W) {
  W.Name("System Power Controls");
  if (!W.Has("Next Scheduled Power-on Second")) {
    return;
  }
  // BCD values in range, or "*".
  struct Part {
    const char *Name, *Before;
    unsigned Low, High;
  };
  static constexpr Part mParts[] = {{"Next Scheduled Power-on Month", "", 0x01, 0x12},
                                    {"Next Scheduled Power-on Day-of-month", "-", 0x01, 0x31},
                                    {"Next Scheduled Power-on Hour", " ", 0x00, 0x23},
                                    {"Next Scheduled Power-on Minute", ":", 0x00, 0x59},
                                    {"Next Scheduled Power-on Second", ":", 0x00, 0x59}};
  std::string Time;
  for (const Part &P : mParts) {
    const unsigned Value = static_cast<unsigned>(W.Get(P.Name));
    const bool Valid = Value <= 0x99 && (Value & 0x0F) <= 0x09 && Value >= P.Low && Value <= P.High;
    Time += Valid ? Format("%s%02X", P.Before, Value) : Format("%s*", P.Before);
  }
  W.Attr("Next Scheduled Power-on", Time);
}

void PrintVoltageProbe(Writer &W) {
  W.Name("Voltage Probe");
  Probe(W, "%.3f V", 1000, "%.1f mV", 10);
}

void PrintTemperatureProbe(Writer &W) {
  W.Name("Temperature Probe");
  Probe(W, "%.1f deg C", 10, "%.3f deg C", 1000);
}

void PrintCurrentProbe(Writer &W) {
  W.Name("Electrical Current Probe");
  Probe(W, "%.3f A", 1000, "%.1f mA", 10);
}

void PrintCoolingDevice(Writer &W) {
  W.Name("Cooling Device");
  if (!W.Has("OEM-defined")) {
    return;
  }
  if (const uint64_t Probe = W.Get("Temperature Probe Handle"); !W.Quiet && Probe != 0xFFFF) {
    W.Field("Temperature Probe Handle", Hex16(Probe));
  }
  W.EnumAttr("Device Type");
  W.EnumAttr("Status");
  if (const uint64_t Group = W.Get("Cooling Unit Group")) {
    W.Field("Cooling Unit Group", Number(Group));
  }
  W.Field("OEM-defined", Hex32(W.Get("OEM-defined")));
  if (!W.Has("Nominal Speed")) {
    return;
  }
  const uint64_t Speed = W.Get("Nominal Speed");
  W.Field("Nominal Speed",
          Speed == 0x8000 ? std::string("Unknown Or Non-rotating") : UnitText(static_cast<unsigned>(Speed), " rpm"));
  if (!W.Has("Description")) {
    return;
  }
  W.StrAttr("Description");
}

void PrintRemoteAccess(Writer &W) {
  W.Name("Out-of-band Remote Access");
  if (!W.Has("Connections")) {
    return;
  }
  W.StrAttr("Manufacturer Name");
  const uint64_t Connections = W.Get("Connections");
  W.Attr("Inbound Connection", Connections & 0x01 ? "Enabled" : "Disabled");
  W.Attr("Outbound Connection", Connections & 0x02 ? "Enabled" : "Disabled");
}

void PrintBootIntegrity(Writer &W) {
  W.Name("Boot Integrity Services Entry Point");
  if (!W.Has("Reserved (last)")) {
    return;
  }
  uint8_t Sum = 0;
  for (unsigned I = 0; I < W.Length; ++I) {
    Sum = static_cast<uint8_t>(Sum + W.S.Bytes[I]);
  }
  W.Field("Checksum", Sum == 0 ? "OK" : "Invalid");
  const uint64_t Real = W.Get("BIS Entry Point Address 16");
  W.Field("BIS Entry Point Address 16",
          Format("%04X:%04X", static_cast<unsigned>(Real >> 16), static_cast<unsigned>(Real & 0xFFFF)));
  W.Field("BIS Entry Point Address 32", Hex32(W.Get("BIS Entry Point Address 32")));
}

void PrintManagementDevice(Writer &W) {
  W.Name("Management Device");
  if (!W.Has("Address Type")) {
    return;
  }
  W.StrAttr("Description");
  W.EnumAttr("Type");
  W.Field("Address", Hex32(W.Get("Address")));
  W.EnumAttr("Address Type");
}

void PrintManagementComponent(Writer &W) {
  W.Name("Management Device Component");
  if (!W.Has("Threshold Handle")) {
    return;
  }
  W.StrAttr("Description");
  if (W.Quiet) {
    return;
  }
  W.Field("Management Device Handle", Hex16(W.Get("Management Device Handle")));
  W.Field("Component Handle", Hex16(W.Get("Component Handle")));
  if (const uint64_t Threshold = W.Get("Threshold Handle"); Threshold != 0xFFFF) {
    W.Field("Threshold Handle", Hex16(Threshold));
  }
}

void PrintThresholds(Writer &W) {
  W.Name("Management Device Threshold Data");
  if (!W.Has("Upper Threshold - Non-recoverable")) {
    return;
  }
  for (const layout::Field &F : W.V.Layout->Fields) {
    if (const uint64_t Value = W.Get(F.Name); Value != 0x8000) {  // 0x8000: not given
      W.Field(F.Name, std::to_string(static_cast<int16_t>(Value)));
    }
  }
}

// dmidecode 3.4 reads device N's load and handle at the offsets of device N+1 (past the
// structure for the last one); each device's own are printed here.
void PrintMemoryChannel(Writer &W) {
  W.Name("Memory Channel");
  if (!W.Has("Memory Device Count")) {
    return;
  }
  W.EnumAttr("Channel Type");
  W.Field("Maximum Channel Load", Number(W.Get("Maximum Channel Load")));
  const size_t Devices = W.Get("Memory Device Count");
  W.Field("Memory Device Count", Number(Devices));
  if (!Holds(W, "Memory Devices")) {
    return;
  }
  for (size_t I = 0; I < Devices; ++I) {
    W.Attr(Format("Device %zu Load", I + 1),
           Number(W.V.RecordValue("Memory Devices", I, "Memory Device Load").value_or(0)));
    if (!W.Quiet) {
      W.Attr(Format("Device %zu Handle", I + 1),
             Hex16(W.V.RecordValue("Memory Devices", I, "Memory Device Handle").value_or(0)));
    }
  }
}

void PrintPowerSupply(Writer &W) {
  W.Name("System Power Supply");
  if (!W.Has("Power Supply Characteristics")) {
    return;
  }
  if (const uint64_t Group = W.Get("Power Unit Group")) {
    W.Field("Power Unit Group", Number(Group));
  }
  for (const char *Name : {"Location", "Device Name", "Manufacturer", "Serial Number", "Asset Tag Number",
                           "Model Part Number", "Revision Level"}) {
    W.StrAttr(Name);
  }
  const uint64_t Power = W.Get("Max Power Capacity");
  W.Field("Max Power Capacity",
          Power == 0x8000 ? std::string("Unknown") : UnitText(static_cast<unsigned>(Power), " W"));
  // Bit 1 present, bit 2 unplugged, bit 0 hot-replaceable.
  const uint64_t C = W.Get("Power Supply Characteristics");
  W.Attr("Status", C & 0x0002 ? Format("Present, %s", W.Enum("Power Supply Characteristics (Status)")) : "Not Present");
  W.EnumAttr("Power Supply Characteristics (Type)");
  W.EnumAttr("Power Supply Characteristics (Input Voltage Range Switching)");
  W.Attr("Plugged", C & 0x0004 ? "No" : "Yes");
  W.Attr("Hot Replaceable", C & 0x0001 ? "Yes" : "No");
  if (!W.Has("Input Current Probe Handle") || W.Quiet) {
    return;
  }
  for (const char *Name : {"Input Voltage Probe Handle", "Cooling Device Handle", "Input Current Probe Handle"}) {
    if (const uint64_t Handle = W.Get(Name); Handle != 0xFFFF) {
      W.Field(Name, Hex16(Handle));
    }
  }
}

// Each entry is a block name of its own; a structure too short for one value byte prints no
// name at all.
void PrintAdditionalInformation(Writer &W) {
  const layout::Array &Entries = W.V.DescribeArray("Additional Information Entries");
  const size_t Fixed = Entries.Size;
  if (!W.V.Has(Entries.Offset + Fixed)) {
    return;
  }
  if (W.Quiet) {
    W.LeftOut = true;
    return;
  }
  size_t Base = Entries.Offset;
  const uint64_t Count = W.Get("Number of Additional Information entries");
  for (uint64_t I = 0; I < Count; ++I) {
    W.Name(Format("Additional Information %u", static_cast<unsigned>(I + 1)));
    if (!W.V.Has(Base)) {
      break;
    }
    const size_t Size = At(W, Base, "Entry Length");
    if (Size < Fixed || Base + Size > W.Length) {
      break;
    }
    W.Attr("Referenced Handle", Format("0x%04x", static_cast<unsigned>(At(W, Base, "Referenced Handle"))));
    W.Attr("Referenced Offset", Format("0x%02x", static_cast<unsigned>(At(W, Base, "Referenced Offset"))));
    W.Attr("String", W.Str(At(W, Base, "String")));
    const size_t Value = OffsetIn(W, Base, "Value");
    switch (Size - Fixed) {
    case 1:
      W.Attr("Value", Format("0x%02x", static_cast<unsigned>(W.V.At(Value, 1).value_or(0))));
      break;
    case 2:
      W.Attr("Value", Format("0x%04x", static_cast<unsigned>(W.V.At(Value, 2).value_or(0))));
      break;
    case 4:
      W.Attr("Value", Format("0x%08x", static_cast<unsigned>(W.V.At(Value, 4).value_or(0))));
      break;
    default:
      W.Attr("Value", "Unexpected size");
    }
    Base += Size;
  }
}

void PrintHostInterface(Writer &W) {
  W.Name("Management Controller Host Interface");
  const uint64_t Type = W.Get("Interface Type");
  const char *TypeName = Type >= 0x02 && Type <= 0x08 ? W.Enum("Interface Type")
                         : Type <= 0x3F               ? "MCTP"
                         : Type == 0x40               ? "Network"
                         : Type == 0xF0               ? "OEM"
                                                      : mOutOfSpec;
  if (W.Version < 0x0302) {
    if (!W.Has("Interface Type")) {
      return;
    }
    W.Attr("Interface Type", TypeName);
    // A type-dependent part of no stated length follows: only an OEM's IANA number is read.
    if (!W.Has("OEM Vendor IANA (before 3.2)")) {
      return;
    }
    const uint64_t Iana = W.Get("OEM Vendor IANA (before 3.2)");
    if (Type == 0xF0) {
      W.Field("OEM Vendor IANA (before 3.2)",
              Format("0x%02X%02X%02X%02X", static_cast<unsigned>(Iana & 0xFF), static_cast<unsigned>(Iana >> 8 & 0xFF),
                     static_cast<unsigned>(Iana >> 16 & 0xFF), static_cast<unsigned>(Iana >> 24)));
    }
    return;
  }
  const layout::Array &Data = W.V.DescribeArray("Interface Type Specific Data");
  // The shortest interface: its type, the data's length and four bytes of data.
  if (!W.V.Has(Data.Offset + 4)) {
    return;
  }
  const size_t Specific = W.Get("Interface Type Specific Data Length");
  if (!Holds(W, "Interface Type Specific Data")) {
    return;
  }
  W.Attr("Host Interface Type", TypeName);
  if (Type != 0x40) {
    return;
  }
  if (Specific != 0) {
    auto Get = [&](std::string_view Name) {
      return W.V.RecordValue("Interface Type Specific Data", 0, Name).value_or(0);
    };
    auto Hex = [&](std::string_view Name) {
      W.Attr(W.Label(Name), Format("0x%04x", static_cast<unsigned>(Get(Name))));
    };
    const uint64_t Device = Get("Device Type");
    W.Attr("Device Type",
           Device >= 0x80 ? "OEM" : Writer::Named(W.Values("Device Type"), static_cast<unsigned>(Device)));
    if (Device == 0x2 && Specific >= 5) {  // USB
      Hex("USB idVendor");
      Hex("USB idProduct");
    } else if (Device == 0x3 && Specific >= 9) {  // PCI
      for (const char *Name : {"PCI Vendor ID", "PCI Device ID", "PCI Subsystem Vendor ID", "PCI Subsystem ID"}) {
        Hex(Name);
      }
    } else if (Device == 0x4 && Specific >= 5) {  // an OEM's: its IANA number
      const uint64_t Iana = Get("OEM Vendor IANA");
      W.Attr(W.Label("OEM Vendor IANA"),
             Format("0x%02x:0x%02x:0x%02x:0x%02x", static_cast<unsigned>(Iana & 0xFF),
                    static_cast<unsigned>(Iana >> 8 & 0xFF), static_cast<unsigned>(Iana >> 16 & 0xFF),
                    static_cast<unsigned>(Iana >> 24)));
    }
  }
  // The record count, then the records, each whole inside Length.
  if (!W.Has("Number of Protocol Records")) {
    return;
  }
  const uint64_t Records = W.Get("Number of Protocol Records");
  size_t Base = *W.V.RecordOffset(W.V.DescribeArray("Protocol Records"), 0);
  for (uint64_t I = 0; I < Records; ++I) {
    if (!W.V.Has(OffsetIn(W, Base, "Record Length"))) {
      return;
    }
    const size_t End = Base + 2 + At(W, Base, "Record Length");
    if (End > W.Length) {
      return;
    }
    ProtocolRecord(W, Base);
    Base = End;
  }
}

void PrintTpm(Writer &W) {
  W.Name("TPM Device");
  if (!W.Has("Characteristics")) {
    return;
  }
  // Up to four characters, up to the first NUL.
  const uint64_t Id = W.Get("Vendor ID");
  std::string Vendor;
  for (unsigned I = 0; I < 4 && (Id >> (8 * I) & 0xFF) != 0; ++I) {
    const char C = static_cast<char>(Id >> (8 * I) & 0xFF);
    Vendor += C < 32 || C >= 127 ? '.' : C;
  }
  W.Field("Vendor ID", Vendor);
  const uint64_t Major = W.Get("Major Spec Version");
  W.Attr("Specification Version",
         Format("%d.%d", static_cast<int>(Major), static_cast<int>(W.Get("Minor Spec Version"))));
  const uint64_t Firmware = W.Get("Firmware Version 1");
  if (Major == 0x01) {  // TPM 1.2: the revision is the third and fourth byte
    W.Attr("Firmware Revision",
           Format("%u.%u", static_cast<unsigned>(Firmware >> 16 & 0xFF), static_cast<unsigned>(Firmware >> 24)));
  } else if (Major == 0x02) {
    W.Attr("Firmware Revision",
           Format("%u.%u", static_cast<unsigned>(Firmware >> 16), static_cast<unsigned>(Firmware & 0xFFFF)));
  }
  W.StrAttr("Description");
  W.ListStart("Characteristics");
  const uint64_t Characteristics = W.Get("Characteristics");
  // Bit 2: not supported, the other bits then say nothing.
  if (Characteristics & 0x4) {
    W.Bits(0x4, W.Values("Characteristics"));
  } else {
    W.Bits(Characteristics & ~uint64_t{0x4}, W.Values("Characteristics"));
  }
  if (!W.Has("OEM-defined")) {
    return;
  }
  W.Field("OEM-defined", Hex32(W.Get("OEM-defined")));
}

void PrintFirmwareInventory(Writer &W) {
  W.Name("Firmware Inventory Information");
  if (!W.Has("Number of Associated Components")) {
    return;
  }
  for (const char *Name : {"Firmware Component Name", "Firmware Version", "Firmware ID", "Release Date", "Manufacturer",
                           "Lowest Supported Firmware Version"}) {
    W.StrAttr(Name);
  }
  const uint64_t Size = W.Get("Image Size");
  W.Field("Image Size", Size == ~uint64_t{0} ? std::string("Unknown")
                        : Size == 0          ? std::string("None")
                                             : MemorySize(Size, 0));
  W.ListStart("Characteristics");
  const uint64_t Characteristics = W.Get("Characteristics");
  W.Item(Format("Updatable: %s", Characteristics & 0x1 ? "Yes" : "No"));
  W.Item(Format("Write-Protect: %s", Characteristics & 0x2 ? "Yes" : "No"));
  W.EnumAttr("State");
  if (!Holds(W, "Associated Components") || W.Quiet) {
    return;
  }
  HandleList(W, "Associated Components", "Associated Components", "Associated Component Handle");
}

}  // namespace smbios
