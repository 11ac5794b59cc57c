// SPDX-License-Identifier: BSD-2-Clause-Patent
// Readable text of a table as dmidecode 3.4 prints it: a print hook per structure type (the
// layout names it), reading fields by name through the type's layout. Each hook prints exactly
// the fields dmidecode prints, present by the structure's Length, in dmidecode's words; where
// dmidecode 3.4 prints a wrong value the right one is printed instead (README lists each such
// difference).
#include <cstdio>
#include <span>
#include <string_view>

#include "smbios/DecodeOptions.h"
#include "smbios/DecodeWriter.h"
#include "smbios/Fields.h"
#include "smbios/Printers.h"
#include "smbios/Reader.h"
#include "smbios/Table.h"
#include "smbios/Text.h"

namespace smbios {

using detail::AppendDecimal;
using detail::AppendFormat;
using detail::AppendHex;
using detail::Format;
using detail::HexText;
using detail::UnitText;
using layout::mOutOfSpec;

std::string Printable(std::string_view Text) {
  std::string Out(Text);
  for (char &C : Out) {
    if (static_cast<unsigned char>(C) < 0x20 || static_cast<unsigned char>(C) >= 0x7F) {
      C = '.';
    }
  }
  return Out;
}

std::string MemorySize(uint64_t Code, int Shift) {
  static constexpr const char *mUnits[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB", "ZB"};
  unsigned Split[7];
  for (int I = 0; I < 7; ++I) {
    Split[I] = static_cast<unsigned>(Code >> (10 * I)) & 0x3FF;
  }
  int I = 6;
  while (I > 0 && Split[I] == 0) {
    --I;
  }
  unsigned long Capacity = Split[I];
  if (I > 0 && Split[I - 1]) {
    --I;
    Capacity = Split[I] + (static_cast<unsigned long>(Split[I + 1]) << 10);
  }
  return Format("%lu %s", Capacity, mUnits[I + Shift]);
}

namespace {

// Whether Length holds every record of an array.
bool Holds(const Writer &W, std::string_view Name) {
  auto End = W.V.End(W.V.DescribeArray(Name));
  return End && *End <= W.Length;
}

}  // namespace

void PrintBios(Writer &W) {
  W.Name("BIOS Information");
  if (!W.Has("BIOS Characteristics")) {
    return;
  }
  W.StrAttr("Vendor");
  W.StrAttr("BIOS Version");
  W.StrAttr("BIOS Release Date");
  // UEFI firmware has no BIOS segment: 0 there means no address and no runtime size.
  if (const uint64_t Segment = W.Get("BIOS Starting Address Segment"); Segment != 0) {
    W.Field("BIOS Starting Address Segment", Format("0x%04X0", static_cast<unsigned>(Segment)));
    const uint32_t Runtime = static_cast<uint32_t>((0x10000u - Segment) << 4);
    W.Attr("Runtime Size", Runtime & 0x3FF ? UnitText(Runtime, " bytes") : UnitText(Runtime >> 10, " kB"));
  }
  // Or the extended size holds it, in MB (bits 15:14 = 0) or GB (01).
  if (const uint64_t Rom = W.Get("BIOS ROM Size"); !W.V.UsesExtended("BIOS ROM Size")) {
    W.Field("BIOS ROM Size", MemorySize((Rom + 1) << 6, 1));
  } else {
    static constexpr const char *mRomUnits[] = {"MB", "GB", mOutOfSpec, mOutOfSpec};
    const uint64_t Extended = W.Has("Extended BIOS ROM Size") ? W.Get("Extended BIOS ROM Size") : 16;
    W.Field("BIOS ROM Size", Format("%u %s", static_cast<unsigned>(Extended & 0x3FFF), mRomUnits[Extended >> 14 & 3]));
  }
  W.ListStart(W.Label("BIOS Characteristics"));
  const uint64_t Characteristics = W.Get("BIOS Characteristics");
  const layout::ValueTable Names = W.Values("BIOS Characteristics");
  // The first named bit says the others mean nothing.
  if (Characteristics >> Names.front().First & 1) {
    W.Item(Names.front().Names.front());
  } else {
    W.Bits(Characteristics, Names);
  }
  if (!W.Has("BIOS Characteristics Extension Byte 1")) {
    return;
  }
  W.Bits(W.Get("BIOS Characteristics Extension Byte 1"), W.Values("BIOS Characteristics Extension Byte 1"));
  if (!W.Has("BIOS Characteristics Extension Byte 2")) {
    return;
  }
  W.Bits(W.Get("BIOS Characteristics Extension Byte 2"), W.Values("BIOS Characteristics Extension Byte 2"));
  if (!W.Has("Embedded Controller Firmware Minor Release")) {
    return;
  }
  // 0xFF: not given.
  const uint64_t Major = W.Get("System BIOS Major Release"), Minor = W.Get("System BIOS Minor Release");
  if (Major != 0xFF && Minor != 0xFF) {
    W.Attr("BIOS Revision", Format("%u.%u", static_cast<unsigned>(Major), static_cast<unsigned>(Minor)));
  }
  const uint64_t EcMajor = W.Get("Embedded Controller Firmware Major Release");
  const uint64_t EcMinor = W.Get("Embedded Controller Firmware Minor Release");
  if (EcMajor != 0xFF && EcMinor != 0xFF) {
    W.Attr("Firmware Revision", Format("%u.%u", static_cast<unsigned>(EcMajor), static_cast<unsigned>(EcMinor)));
  }
}

namespace {

std::string Uuid(const uint8_t *P, unsigned Version) {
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
  // From 2.6 on the first three fields are little-endian.
  const bool Le = Version >= 0x0206;
  const int Order[8] = {Le ? 3 : 0, Le ? 2 : 1, Le ? 1 : 2, Le ? 0 : 3, Le ? 5 : 4, Le ? 4 : 5, Le ? 7 : 6, Le ? 6 : 7};
  std::string Text;
  for (int I = 0; I < 16; ++I) {
    AppendFormat(Text, "%02x", P[I < 8 ? Order[I] : I]);
    if (I == 3 || I == 5 || I == 7 || I == 9) {
      Text += '-';
    }
  }
  return Text;
}

}  // namespace

void PrintSystem(Writer &W) {
  W.Name("System Information");
  if (!W.Has("Serial Number")) {
    return;
  }
  W.StrAttr("Manufacturer");
  W.StrAttr("Product Name");
  W.StrAttr("Version");
  W.StrAttr("Serial Number");
  if (!W.Has("Wake-up Type")) {
    return;
  }
  W.Field("UUID", Uuid(W.S.Bytes.data() + *W.V.OffsetOf("UUID"), W.Version));
  W.EnumAttr("Wake-up Type");
  if (!W.Has("Family")) {
    return;
  }
  W.StrAttr("SKU Number");
  W.StrAttr("Family");
}

void PrintBaseboard(Writer &W) {
  W.Name("Base Board Information");
  if (!W.Has("Serial Number")) {
    return;
  }
  W.StrAttr("Manufacturer");
  W.StrAttr("Product");
  W.StrAttr("Version");
  W.StrAttr("Serial Number");
  if (!W.Has("Asset Tag")) {
    return;
  }
  W.StrAttr("Asset Tag");
  if (!W.Has("Feature Flags")) {
    return;
  }
  const uint64_t Features = W.Get("Feature Flags");
  if (W.BitList(Features, W.Values("Feature Flags")).empty()) {
    W.Field("Feature Flags", "None");
  } else {
    W.ListStart(W.Label("Feature Flags"));
    W.Bits(Features, W.Values("Feature Flags"));
  }
  if (!W.Has("Board Type")) {
    return;
  }
  W.StrAttr("Location in Chassis");
  W.HandleField("Chassis Handle", HexText(static_cast<unsigned>(W.Get("Chassis Handle")), 4));
  W.EnumAttr("Board Type");
  if (!W.Has("Number of Contained Object Handles") || !Holds(W, "Contained Object Handles") || W.Quiet) {
    return;
  }
  const uint64_t Count = W.Get("Number of Contained Object Handles");
  W.Field("Number of Contained Object Handles", std::to_string(Count));
  for (size_t I = 0; I < Count; ++I) {
    W.Item(Format("0x%04X",
                  static_cast<unsigned>(*W.V.RecordValue("Contained Object Handles", I, "Contained Object Handle"))));
  }
}

void PrintChassis(Writer &W) {
  W.Name("Chassis Information");
  if (!W.Has("Asset Tag Number")) {
    return;
  }
  W.StrAttr("Manufacturer");
  W.EnumAttr("Chassis Type");
  W.Field("Chassis Lock", W.Get("Chassis Lock") ? "Present" : "Not Present");
  W.StrAttr("Version");
  W.StrAttr("Serial Number");
  W.StrAttr("Asset Tag Number");
  if (!W.Has("Security Status")) {
    return;
  }
  W.EnumAttr("Boot-up State");
  W.EnumAttr("Power Supply State");
  W.EnumAttr("Thermal State");
  W.EnumAttr("Security Status");
  if (!W.Has("OEM-defined")) {
    return;
  }
  W.Field("OEM-defined", HexText(static_cast<unsigned>(W.Get("OEM-defined")), 8));
  if (!W.Has("Number of Power Cords")) {
    return;
  }
  const uint64_t Height = W.Get("Height"), Cords = W.Get("Number of Power Cords");
  W.Field("Height", Height ? UnitText(static_cast<unsigned>(Height), " U") : "Unspecified");
  W.Field("Number of Power Cords", Cords ? std::to_string(Cords) : "Unspecified");
  if (!W.Has("Contained Element Record Length")) {
    return;
  }
  if (!Holds(W, "Contained Elements")) {
    return;
  }
  const uint64_t Count = W.Get("Contained Element Count");
  const uint64_t RecordLength = W.Get("Contained Element Record Length");
  W.Field("Contained Element Count", std::to_string(Count));
  const layout::Field &Last = W.V.Describe("Contained Element Maximum");
  for (size_t I = 0; I < Count && RecordLength >= Last.Offset + Last.Width; ++I) {
    auto Element = [&](const char *Name) { return *W.V.RecordValue("Contained Elements", I, Name); };
    const char *Kind = Element("Contained Element Type Select") ? "Contained Element Type (structure type)"
                                                                : "Contained Element Type (board type)";
    const char *What = Writer::Named(W.Values(Kind), static_cast<unsigned>(Element(Kind)));
    const auto Minimum = static_cast<unsigned>(Element("Contained Element Minimum"));
    const auto Maximum = static_cast<unsigned>(Element("Contained Element Maximum"));
    W.Item(Minimum == Maximum ? Format("%s (%u)", What, Minimum) : Format("%s (%u-%u)", What, Minimum, Maximum));
  }
  if (!W.Has("SKU Number")) {
    return;
  }
  W.StrAttr("SKU Number");
}

void PrintPortConnector(Writer &W) {
  W.Name("Port Connector Information");
  if (!W.Has("Port Type")) {
    return;
  }
  W.StrAttr("Internal Reference Designator");
  W.EnumAttr("Internal Connector Type");
  W.StrAttr("External Reference Designator");
  W.EnumAttr("External Connector Type");
  W.EnumAttr("Port Type");
}

namespace {

std::string PciAddress(uint64_t Segment, uint64_t Bus, uint64_t DevFn) {
  return Format("%04x:%02x:%02x.%x", static_cast<unsigned>(Segment), static_cast<unsigned>(Bus),
                static_cast<unsigned>(DevFn >> 3), static_cast<unsigned>(DevFn & 7));
}

// Segment, bus and device/function all ones: no address.
bool NoPciAddress(uint64_t Segment, uint64_t Bus, uint64_t DevFn) {
  return Segment == 0xFFFF && Bus == 0xFF && DevFn == 0xFF;
}

}  // namespace

void PrintSlot(Writer &W) {
  W.Name("System Slot Information");
  if (!W.Has("Slot Characteristics 1")) {
    return;
  }
  W.StrAttr("Slot Designation");
  const auto Type = static_cast<uint8_t>(W.Get("Slot Type"));
  const char *TypeName = W.Enum("Slot Type");
  // The width leads the type, except the widths that say nothing (Other, Unknown).
  const uint64_t Width = W.Get("Slot Data Bus Width");
  W.Field("Slot Type", Width == 0x01 || Width == 0x02 ? std::string(TypeName)
                                                      : Format("%s %s", W.Enum("Slot Data Bus Width"), TypeName));
  W.EnumAttr("Current Usage");
  W.EnumAttr("Slot Length");
  // The ID is one byte for the slot types that have one; PC Card slots give two.
  const uint64_t Id = W.Get("Slot ID");
  if (layout::HasSlotNumber(Type)) {
    W.Field("Slot ID", std::to_string(Id & 0xFF));
  } else if (Type == 0x07) {
    W.Field("Slot ID",
            Format("Adapter %u, Socket %u", static_cast<unsigned>(Id & 0xFF), static_cast<unsigned>(Id >> 8)));
  }
  const uint64_t C1 = W.Get("Slot Characteristics 1"), C2 = W.Get("Slot Characteristics 2");
  if (C1 & 1) {  // characteristics unknown
    W.Field("Slot Characteristics 1", "Unknown");
  } else if ((C1 & 0xFE) == 0 && (C2 & 0x07) == 0) {  // dmidecode looks at bits 0-2 of C2 here
    W.Field("Slot Characteristics 1", "None");
  } else {
    W.ListStart(W.Label("Slot Characteristics 1"));
    W.Bits(C1, W.Values("Slot Characteristics 1"));
    W.Bits(C2, W.Values("Slot Characteristics 2"));
  }
  if (!W.Has("Device/Function Number")) {
    return;
  }
  if (const uint64_t Segment = W.Get("Segment Group Number"), Bus = W.Get("Bus Number"),
      DevFn = W.Get("Device/Function Number");
      !NoPciAddress(Segment, Bus, DevFn)) {
    W.Attr("Bus Address", PciAddress(Segment, Bus, DevFn));
  }
  if (!W.Has("Peer Grouping Count")) {
    return;
  }
  W.Field("Data Bus Width", std::to_string(W.Get("Data Bus Width")));
  const uint64_t Peers = W.Get("Peer Grouping Count");
  W.Field("Peer Grouping Count", std::to_string(Peers));
  if (!Holds(W, "Peer Groups")) {
    return;
  }
  for (size_t I = 0; I < Peers; ++I) {
    auto Peer = [&](const char *Name) { return *W.V.RecordValue("Peer Groups", I, Name); };
    W.Attr(Format("Peer Device %zu", I + 1),
           Format("%s (Width %u)",
                  PciAddress(Peer("Segment Group Number"), Peer("Bus Number"), Peer("Device/Function Number")).c_str(),
                  static_cast<unsigned>(Peer("Data Bus Width"))));
  }
  if (!W.Has("Slot Pitch")) {
    return;
  }
  if (const uint64_t Generation = W.Get("PCI Express Generation"); layout::IsPciExpressSlot(Type) && Generation) {
    W.Field("PCI Express Generation", std::to_string(Generation));
  }
  if (W.Get("Slot Physical Width")) {
    W.EnumAttr("Slot Physical Width");
  }
  if (const uint64_t Pitch = W.Get("Slot Pitch"); Pitch) {  // in 1/100 mm
    W.Field("Slot Pitch", Format("%u.%02u mm", static_cast<unsigned>(Pitch / 100), static_cast<unsigned>(Pitch % 100)));
  }
  if (!W.Has("Slot Height")) {
    return;
  }
  W.EnumAttr("Slot Height");
}

void PrintOnBoardDevices(Writer &W) {
  const layout::Array &Devices = W.V.DescribeArray("Devices");
  const size_t Count = W.V.Count(Devices).value_or(0);
  for (size_t I = 0; I < Count; ++I) {
    auto Device = [&](const char *Name) { return *W.V.RecordValue("Devices", I, Name); };
    W.Name(Count == 1 ? std::string("On Board Device Information") : Format("On Board Device %zu Information", I + 1));
    W.Attr("Type", Writer::Named(W.Values("Device Type"), static_cast<unsigned>(Device("Device Type"))));
    W.Attr("Status", Device("Device Status") ? "Enabled" : "Disabled");
    W.Attr("Description", W.Str(Device("Description")));
  }
}

namespace {

// 0xFFFE: the structure gives none; 0xFFFF: no error was found.
std::string ErrorHandle(uint64_t Handle) {
  return Handle == 0xFFFE ? "Not Provided" : Handle == 0xFFFF ? "No Error" : HexText(static_cast<unsigned>(Handle), 4);
}

}  // namespace

void PrintMemoryArray(Writer &W) {
  W.Name("Physical Memory Array");
  if (!W.Has("Number of Memory Devices")) {
    return;
  }
  W.EnumAttr("Location");
  W.EnumAttr("Use");
  W.EnumAttr("Memory Error Correction");
  // Or the extended capacity, in bytes, holds it.
  if (const uint64_t Kb = W.Get("Maximum Capacity"); !W.V.UsesExtended("Maximum Capacity")) {
    W.Field("Maximum Capacity", MemorySize(Kb, 1));
  } else if (!W.Has("Extended Maximum Capacity")) {
    W.Field("Maximum Capacity", "Unknown");
  } else {
    W.Field("Maximum Capacity", MemorySize(W.Get("Extended Maximum Capacity"), 0));
  }
  W.HandleField("Memory Error Information Handle", ErrorHandle(W.Get("Memory Error Information Handle")));
  W.Field("Number of Memory Devices", std::to_string(W.Get("Number of Memory Devices")));
}

namespace {

std::string DeviceWidth(uint64_t Width) {
  return Width == 0xFFFF || Width == 0 ? "Unknown" : UnitText(static_cast<unsigned>(Width), " bits");
}

// A speed field, or its extended form when the field says so (and Length holds both
// extended speeds, as dmidecode asks).
std::string DeviceSpeed(const Writer &W, std::string_view Name, bool ExtendedSpeeds) {
  const uint64_t Speed = W.Get(Name);
  if (W.V.UsesExtended(Name)) {
    const uint64_t Extended = ExtendedSpeeds ? W.Get(W.V.Describe(Name).Extended) : 0;
    return Extended ? UnitText(static_cast<unsigned>(Extended), " MT/s") : "Unknown";
  }
  return Speed ? UnitText(static_cast<unsigned>(Speed), " MT/s") : "Unknown";
}

std::string Voltage(uint64_t Millivolts) {
  if (Millivolts == 0) {
    return "Unknown";
  }
  return Millivolts % 100 ? Format("%g V", static_cast<float>(Millivolts) / 1000.0f)
                          : Format("%.1f V", static_cast<float>(Millivolts) / 1000.0f);
}

// JEDEC: bank in bits 6:0 (less one, odd parity in bit 7), the code in the high byte.
std::string ManufacturerId(uint64_t Code) {
  return Code ? Format("Bank %d, Hex 0x%02X", static_cast<int>(Code & 0x7F) + 1, static_cast<unsigned>(Code >> 8))
              : "Unknown";
}

std::string ProductId(uint64_t Code) { return Code ? HexText(static_cast<unsigned>(Code), 4) : "Unknown"; }

std::string DeviceRegionSize(uint64_t Code) {
  if (Code == ~uint64_t{0}) {
    return "Unknown";
  }
  return Code ? MemorySize(Code, 0) : "None";
}

}  // namespace

void PrintMemoryDevice(Writer &W) {
  W.Name("Memory Device");
  if (!W.Has("Type Detail")) {
    return;
  }
  W.HandleField("Physical Memory Array Handle",
                HexText(static_cast<unsigned>(W.Get("Physical Memory Array Handle")), 4));
  W.HandleField("Memory Error Information Handle", ErrorHandle(W.Get("Memory Error Information Handle")));
  W.Field("Total Width", DeviceWidth(W.Get("Total Width")));
  W.Field("Data Width", DeviceWidth(W.Get("Data Width")));
  const uint64_t Size = W.Get("Size");
  if (W.Has("Extended Size") && W.V.UsesExtended("Size")) {
    // Extended Size, in MB: the largest unit that shows it whole.
    const auto Mb = static_cast<uint32_t>(W.Get("Extended Size") & 0x7FFFFFFF);
    W.Field("Size", Mb & 0x3FF     ? UnitText(Mb, " MB")
                    : Mb & 0xFFC00 ? UnitText(Mb >> 10, " GB")
                                   : UnitText(Mb >> 20, " TB"));
  } else if (Size == 0) {
    W.Field("Size", "No Module Installed");
  } else if (Size == 0xFFFF) {
    W.Field("Size", "Unknown");
  } else {  // bit 15: in kB, else in MB
    W.Field("Size", MemorySize(Size & 0x8000 ? Size & 0x7FFFu : (Size & 0x7FFFu) << 10, 1));
  }
  W.EnumAttr("Form Factor");
  const uint64_t Set = W.Get("Device Set");
  W.Field("Device Set", Set == 0 ? "None" : Set == 0xFF ? "Unknown" : std::to_string(Set));
  W.StrAttr("Device Locator");
  W.StrAttr("Bank Locator");
  W.EnumAttr("Memory Type");
  const std::string Detail = W.BitList(W.Get("Type Detail"), W.Values("Type Detail"));
  W.Field("Type Detail", Detail.empty() ? "None" : Detail);
  if (!W.Has("Speed")) {
    return;
  }
  // Without a module the remaining fields say nothing.
  if (Size == 0) {
    return;
  }
  const bool ExtendedSpeeds = W.Has("Extended Configured Memory Speed");
  W.Field("Speed", DeviceSpeed(W, "Speed", ExtendedSpeeds));
  if (!W.Has("Part Number")) {
    return;
  }
  W.StrAttr("Manufacturer");
  W.StrAttr("Serial Number");
  W.StrAttr("Asset Tag");
  W.StrAttr("Part Number");
  if (!W.Has("Attributes")) {
    return;
  }
  const uint64_t Rank = W.Get("Attributes") & 0x0F;
  W.Field("Attributes", Rank ? std::to_string(Rank) : "Unknown");
  if (!W.Has("Configured Memory Speed")) {
    return;
  }
  W.Field("Configured Memory Speed", DeviceSpeed(W, "Configured Memory Speed", ExtendedSpeeds));
  if (!W.Has("Configured Voltage")) {
    return;
  }
  W.Field("Minimum Voltage", Voltage(W.Get("Minimum Voltage")));
  W.Field("Maximum Voltage", Voltage(W.Get("Maximum Voltage")));
  W.Field("Configured Voltage", Voltage(W.Get("Configured Voltage")));
  if (!W.Has("Memory Subsystem Controller Product ID")) {
    return;
  }
  W.EnumAttr("Memory Technology");
  // Bit 0 is reserved: with no other bit set the capability is "None".
  const uint64_t Modes = W.Get("Memory Operating Mode Capability");
  W.Field("Memory Operating Mode Capability",
          Modes >> 1 == 0 ? std::string("None") : W.BitList(Modes, W.Values("Memory Operating Mode Capability")));
  W.StrAttr("Firmware Version");
  W.Field("Module Manufacturer ID", ManufacturerId(W.Get("Module Manufacturer ID")));
  W.Field("Module Product ID", ProductId(W.Get("Module Product ID")));
  W.Field("Memory Subsystem Controller Manufacturer ID",
          ManufacturerId(W.Get("Memory Subsystem Controller Manufacturer ID")));
  W.Field("Memory Subsystem Controller Product ID", ProductId(W.Get("Memory Subsystem Controller Product ID")));
  for (const char *Region : {"Non-volatile Size", "Volatile Size", "Cache Size", "Logical Size"}) {
    if (!W.Has(Region)) {
      return;
    }
    W.Field(Region, DeviceRegionSize(W.Get(Region)));
  }
}

namespace {

// The kB address pair, or the byte-granular pair when the kB start is all ones. dmidecode
// 3.4 prints a "k" after the byte addresses; they are printed here without it.
void MappedRange(Writer &W) {
  const layout::Field &Start = W.V.Describe("Starting Address");
  const layout::Field &End = W.V.Describe("Ending Address");
  if (W.Has(End.Extended) && W.V.UsesExtended(Start.Name)) {
    const uint64_t First = W.Get(Start.Extended), Last = W.Get(End.Extended);
    W.Field(Start.Name, HexText(static_cast<unsigned long long>(First), 16));
    W.Field(End.Name, HexText(static_cast<unsigned long long>(Last), 16));
    W.Attr("Range Size", First == Last ? std::string("Invalid") : MemorySize(Last - First + 1, 0));
  } else {
    const auto First = static_cast<uint32_t>(W.Get(Start.Name)), Last = static_cast<uint32_t>(W.Get(End.Name));
    // The kB value as a byte address: its 30 high bits, then three hex digits of bytes.
    W.Field(Start.Name, HexText(uint64_t{First >> 2} << 12 | (First & 3) << 10, 11));
    W.Field(End.Name, HexText(uint64_t{Last >> 2} << 12 | (((Last & 3) << 10) + 0x3FF), 11));
    const uint32_t Size = Last - First + 1;
    W.Attr("Range Size", Size == 0 ? std::string("Invalid") : MemorySize(Size, 1));
  }
}

}  // namespace

void PrintArrayMappedAddress(Writer &W) {
  W.Name("Memory Array Mapped Address");
  if (!W.Has("Partition Width")) {
    return;
  }
  MappedRange(W);
  W.HandleField("Memory Array Handle", HexText(static_cast<unsigned>(W.Get("Memory Array Handle")), 4));
  W.Field("Partition Width", std::to_string(W.Get("Partition Width")));
}

void PrintDeviceMappedAddress(Writer &W) {
  W.Name("Memory Device Mapped Address");
  if (!W.Has("Interleaved Data Depth")) {
    return;
  }
  MappedRange(W);
  W.HandleField("Memory Device Handle", HexText(static_cast<unsigned>(W.Get("Memory Device Handle")), 4));
  W.HandleField("Memory Array Mapped Address Handle",
                HexText(static_cast<unsigned>(W.Get("Memory Array Mapped Address Handle")), 4));
  // 0xFF: unknown; 0 (row position): out of spec, (interleave): not interleaved.
  const uint64_t Row = W.Get("Partition Row Position");
  W.Field("Partition Row Position", Row == 0 ? mOutOfSpec : Row == 0xFF ? "Unknown" : std::to_string(Row));
  for (const char *Name : {"Interleave Position", "Interleaved Data Depth"}) {
    if (const uint64_t Value = W.Get(Name)) {
      W.Field(Name, Value == 0xFF ? "Unknown" : std::to_string(Value));
    }
  }
}

void PrintBoot(Writer &W) {
  W.Name("System Boot Information");
  if (!W.Has("Boot Status")) {
    return;
  }
  const uint64_t Status = W.Get("Boot Status");
  W.Field("Boot Status", Status >= 192 ? "Product-specific" : Status >= 128 ? "OEM-specific" : W.Enum("Boot Status"));
}

void PrintIpmi(Writer &W) {
  W.Name("IPMI Device Information");
  if (!W.Has("Base Address")) {
    return;
  }
  constexpr uint64_t mSsif = 0x04;  // an SMBus interface: the base address is a target address
  const uint64_t Interface = W.Get("Interface Type");
  W.EnumAttr("Interface Type");
  const uint64_t Revision = W.Get("IPMI Specification Revision");
  W.Field("IPMI Specification Revision",
          Format("%u.%u", static_cast<unsigned>(Revision >> 4), static_cast<unsigned>(Revision & 0x0F)));
  W.Field("I2C Target Address", Format("0x%02x", static_cast<unsigned>(W.Get("I2C Target Address") >> 1)));
  if (const uint64_t Nv = W.Get("NV Storage Device Address"); Nv != 0xFF) {  // 0xFF: none
    W.Field("NV Storage Device Address", std::to_string(Nv));
  } else {
    W.Attr("NV Storage Device", "Not Present");
  }
  const uint64_t Base = W.Get("Base Address");
  const bool HasModifier = W.Has("Base Address Modifier / Interrupt Info");
  const uint64_t Modifier = W.Get("Base Address Modifier / Interrupt Info");
  if (Interface == mSsif) {
    W.Field("Base Address", Format("0x%02X (SMBus)", static_cast<unsigned>((Base & 0xFF) >> 1)));
  } else {
    // Bit 0 tells I/O from memory space; the modifier's bit 4 holds the address's own bit 0.
    const uint64_t Address = (Base & ~uint64_t{1}) | (HasModifier ? (Modifier >> 4 & 1) : 0);
    W.Field("Base Address", Format("0x%08X%08X (%s)", static_cast<uint32_t>(Address >> 32),
                                   static_cast<uint32_t>(Address), Base & 1 ? "I/O" : "Memory-mapped"));
  }
  if (!W.Has("Interrupt Number")) {
    return;
  }
  if (Interface != mSsif) {
    W.EnumAttr("Base Address Modifier (Register Spacing)");
    // Bit 3: the interrupt information is given; bit 1 its polarity, bit 0 its trigger mode.
    if (Modifier & 0x08) {
      W.Attr("Interrupt Polarity", Modifier & 0x02 ? "Active High" : "Active Low");
      W.Attr("Interrupt Trigger Mode", Modifier & 0x01 ? "Level" : "Edge");
    }
  }
  if (const uint64_t Interrupt = W.Get("Interrupt Number")) {
    W.Field("Interrupt Number", std::to_string(Interrupt));
  }
}

void PrintOnboardDeviceExtended(Writer &W) {
  W.Name("Onboard Device");
  if (!W.Has("Device/Function Number")) {
    return;
  }
  W.StrAttr("Reference Designation");
  W.EnumAttr("Device Type");
  W.Field("Device Status", W.Get("Device Status") ? "Enabled" : "Disabled");
  W.Field("Device Type Instance", std::to_string(W.Get("Device Type Instance")));
  if (const uint64_t Segment = W.Get("Segment Group Number"), Bus = W.Get("Bus Number"),
      DevFn = W.Get("Device/Function Number");
      !NoPciAddress(Segment, Bus, DevFn)) {
    W.Attr("Bus Address", PciAddress(Segment, Bus, DevFn));
  }
}

void PrintInactive(Writer &W) { W.Name("Inactive"); }
void PrintEnd(Writer &W) { W.Name("End Of Table"); }

namespace {

void HexRows(Writer &W, std::span<const uint8_t> Bytes) {
  for (size_t Row = 0; Row < Bytes.size(); Row += 16) {
    std::string Line;
    for (size_t I = Row; I < Bytes.size() && I < Row + 16; ++I) {
      if (I != Row) {
        Line += ' ';
      }
      AppendHex(Line, Bytes[I], 2);
    }
    W.Item(Line);
  }
}

// A type dmidecode 3.4 does not decode (nor a maker's decoder). Quiet mode leaves it out.
void DecodeOther(Writer &W) {
  if (W.Quiet) {
    W.LeftOut = true;
    return;
  }
  W.Name(W.S.Type() >= 128 ? "OEM-specific Type" : "Unknown Type");
  detail::DumpStructure(W, false);
}

void DecodeFields(Writer &W) {
  if (W.V.Layout && W.V.Layout->Print) {
    return W.V.Layout->Print(W);
  }
  if (W.S.Type() >= 128 && detail::DecodeMakerType(W)) {
    return;
  }
  DecodeOther(W);
}

// One structure's block, shown when Display; false for a structure that runs past the end of
// the table (or is damaged), after which dmidecode reads no further.
// Kept: the values as data too.
bool AppendStructure(std::string &Text, const Structure &S, const DecodeContext &Ctx, bool Display, bool Raw,
                     DecodedStructure *Kept = nullptr) {
  if (S.Bytes.size() < 4 || S.Length() < 4) {
    if (Display && !Ctx.Quiet) {
      AppendFormat(Text, "Damaged structure of %zu bytes\n", S.Bytes.size());
      Writer W(S, Ctx, Text);
      HexRows(W, S.Bytes);
    }
    return false;
  }
  if (Display && (!Ctx.Quiet || Raw)) {
    Text += "Handle 0x";
    AppendHex(Text, S.Handle(), 4);
    Text += ", DMI type ";
    AppendDecimal(Text, S.Type());
    Text += ", ";
    AppendDecimal(Text, S.Length());
    Text += " bytes\n";
  }
  // As dmidecode marks a structure whose formatted area or string set is not all there; it
  // ends the walk with a blank line whether the structure was chosen or not.
  if (!S.StringSetEnd()) {
    if (Display && !Ctx.Quiet) {
      Text += "\t<TRUNCATED>\n";
    }
    Text += "\n";
    return false;
  }
  if (!Display) {
    return true;
  }
  // A Type 34 whose length dmidecode fixes up is shown at the length it reads.
  Structure Fixed;
  const uint8_t Read = detail::LengthAsRead(S);
  if (Read != S.Length()) {
    Fixed = S;
    Fixed.Bytes[1] = Read;
  }
  Writer W(Read != S.Length() ? Fixed : S, Ctx, Text);
  W.Kept = Kept;
  if (Raw) {
    detail::DumpStructure(W, true);
  } else {
    DecodeFields(W);
  }
  // A quiet decode that leaves a structure out leaves out its separator too.
  if (!W.LeftOut) {
    Text += "\n";
  }
  return true;
}

unsigned VersionOf(const Table &Tbl) { return Tbl.Major << 8 | Tbl.Minor; }

std::string Summary(const EntryPoint &Entry, const Table &Tbl, bool Count) {
  std::string Counted =
      Count ? Format("%u structures occupying %u bytes.\n", Entry.StructureCount, Entry.TableLength) : std::string();
  switch (Entry.Kind) {
  case EntryPointKind::Smbios3:
    return Format("SMBIOS %u.%u.%u present.\n", Entry.Major, Entry.Minor, Entry.Revision);
  case EntryPointKind::Legacy:
    return Format("Legacy DMI %u.%u present.\n", Entry.Major, Entry.Minor) + Counted;
  case EntryPointKind::Smbios2:
    break;
  }
  return Format("SMBIOS %u.%u present.\n", Tbl.Major, Tbl.Minor) + Counted;
}

// The structures of a dump in table order: those read, then the one that ended the walk.
std::vector<const Structure *> InOrder(const Dump &D) {
  std::vector<const Structure *> All;
  All.reserve(D.Tbl.Structures.size() + 1);
  for (const Structure &S : D.Tbl.Structures) {
    All.push_back(&S);
  }
  for (const auto *Last : {&D.Cut, &D.End}) {
    if (*Last) {
      All.push_back(&**Last);
    }
  }
  return All;
}

}  // namespace

namespace detail {

void DumpStructure(Writer &W, bool StringBytes) {
  W.ListStart("Header and Data");
  HexRows(W, {W.S.Bytes.data(), W.Length});
  if (W.S.Bytes.size() < W.Length + 2u || (W.S.Bytes[W.Length] == 0 && W.S.Bytes[W.Length + 1] == 0)) {
    return;
  }
  W.ListStart("Strings");
  std::vector<std::string_view> Texts;
  W.S.StringViews(Texts);
  for (std::string_view Text : Texts) {
    if (StringBytes) {
      HexRows(W, {reinterpret_cast<const uint8_t *>(Text.data()), Text.size() + 1});
    }
    W.Item(Printable(Text));
  }
}

DecodeContext ContextOf(const Table &Tbl) {
  static constexpr struct {
    std::string_view Name;
    Maker Id;
  } mMakers[] = {
      {"Acer", Maker::Acer},
      {"HP", Maker::Hp},
      {"Hewlett-Packard", Maker::Hp},
      {"HPE", Maker::Hpe},
      {"Hewlett Packard Enterprise", Maker::Hpe},
      {"IBM", Maker::Ibm},
      {"LENOVO", Maker::Lenovo},
  };
  DecodeContext Ctx;
  Ctx.Version = VersionOf(Tbl);
  for (const Structure &S : Tbl.Structures) {
    if (S.Type() == 4 && S.Length() >= 0x1A && Ctx.Cpuid == uint8_t(CpuidKind::None)) {
      std::string Unused;
      const DecodeContext Plain;
      Ctx.Cpuid = static_cast<uint8_t>(CpuidKindOf(Writer(S, Plain, Unused)));
    }
    if (S.Type() != 1 || S.Length() < 6 || S.Bytes.size() < 6) {
      continue;
    }
    // Trailing blanks are common in these strings and do not count.
    std::string_view Vendor = layout::StringAt(S, S.Bytes[4]).value_or("");
    while (!Vendor.empty() && Vendor.back() == ' ') {
      Vendor.remove_suffix(1);
    }
    for (const auto &M : mMakers) {
      if (Vendor == M.Name) {
        Ctx.System = M.Id;
        break;
      }
    }
    Ctx.Product = std::string(layout::StringAt(S, S.Bytes[5]).value_or(""));
  }
  return Ctx;
}

std::optional<std::string> DecodedAttr(const Structure &S, const DecodeContext &Ctx, std::string_view Label) {
  std::string Text;
  AppendStructure(Text, S, Ctx, true, false);
  const std::string Key = "\n\t" + std::string(Label) + ": ";
  const size_t At = Text.find(Key);
  if (At == std::string::npos) {
    return std::nullopt;
  }
  const size_t From = At + Key.size();
  return Text.substr(From, Text.find('\n', From) - From);
}

}  // namespace detail

std::string DecodedStructure::Value(std::string_view Key) const {
  for (const auto &[Name, Text] : Values) {
    if (Name == Key) {
      return Text;
    }
  }
  return {};
}

DecodedStructure DecodeValues(const Table &Tbl, const Structure &S) {
  DecodedStructure Out;
  DecodeContext Ctx;
  if (S.Type() >= 128) {
    Ctx = detail::ContextOf(Tbl);
  } else {
    Ctx.Version = VersionOf(Tbl);
  }
  AppendStructure(Out.Text, S, Ctx, true, false, &Out);
  while (!Out.Text.empty() && Out.Text.back() == '\n') {
    Out.Text.pop_back();
  }
  return Out;
}

std::string DecodeStructure(const Table &Tbl, const Structure &S) {
  std::string Text;
  // Only a maker's type depends on the rest of the table: a caller decoding every structure
  // of a large table does not walk it again for each.
  DecodeContext Ctx;
  if (S.Type() >= 128) {
    Ctx = detail::ContextOf(Tbl);
  } else {
    Ctx.Version = VersionOf(Tbl);
  }
  AppendStructure(Text, S, Ctx, true, false);
  // The block without the blank line that separates it from the next.
  if (Text.size() > 1 && Text.back() == '\n' && Text[Text.size() - 2] == '\n') {
    Text.pop_back();
  }
  return Text;
}

namespace {

// decode's one walk: the summary, then each structure in table order, its block into Text;
// with Each, each block shown is handed over as data too, from the same printing (and Text
// holds no more than that block).
void DecodeWalk(const Dump &D, const DecodeOptions &Options, std::string &Text,
                const std::function<void(const DecodedBlock &)> *Each) {
  DecodeContext Ctx = detail::ContextOf(D.Tbl);
  Ctx.Quiet = Options.Quiet;
  if (!Options.Quiet) {
    Text = Summary(D.Entry, D.Tbl, !Options.Types);
    if (Options.TableAddress && !Options.Types) {
      AppendFormat(Text, "Table at 0x%08llX.\n", static_cast<unsigned long long>(*Options.TableAddress));
    }
    Text += "\n";
  }
  for (const Structure *S : InOrder(D)) {
    // Quiet mode ends at the end-of-table structure and never shows an inactive one.
    if (Options.Quiet && S->Type() == 127) {
      break;
    }
    const bool Display = (!Options.Types || (*Options.Types)[S->Type()]) &&
                         (!Options.Handle || *Options.Handle == S->Handle()) && !(Options.Quiet && S->Type() == 126);
    DecodedBlock Kept;
    DecodedBlock *Block = nullptr;
    if (Each && Display) {
      Block = &Kept;
      Text.clear();
      Block->Handle = S->Handle();
      Block->Type = S->Type();
      Block->Length = S->Length();
      if (S->Bytes.size() >= 4 && S->Length() >= 4) {
        std::vector<std::string_view> Texts;
        S->StringViews(Texts);
        Block->Strings.assign(Texts.begin(), Texts.end());
      }
    }
    const size_t At = Text.size();
    const bool Whole = AppendStructure(Text, *S, Ctx, Display, Options.Raw, Block ? &Block->Decoded : nullptr);
    if (Block) {
      Block->Truncated = !Whole;
      Block->Decoded.Text = Text.substr(At);
      while (!Block->Decoded.Text.empty() && Block->Decoded.Text.back() == '\n') {
        Block->Decoded.Text.pop_back();
      }
      (*Each)(*Block);
    }
    if (!Whole) {
      break;
    }
  }
}

}  // namespace

std::string Decode(const Dump &D, const DecodeOptions &Options) {
  std::string Text;
  DecodeWalk(D, Options, Text, nullptr);
  return Text;
}

void DecodeBlocks(const Dump &D, const DecodeOptions &Options, const std::function<void(const DecodedBlock &)> &Each) {
  std::string Text;
  DecodeWalk(D, Options, Text, &Each);
}

std::string Decode(const Dump &D) { return Decode(D, DecodeOptions{}); }

std::string Decode(const Table &Tbl) {
  Dump D;
  D.Tbl = Tbl;
  size_t Length = 6;
  for (const Structure &S : Tbl.Structures) {
    Length += S.Bytes.size();
  }
  const size_t Count = Tbl.Structures.size() + 1;
  if (Length > 0xFFFF || Count > 0xFFFF) {
    D.Entry.Kind = EntryPointKind::Smbios3;
    D.Entry.Major = Tbl.Major >= 3 ? Tbl.Major : 3;
    D.Entry.Minor = Tbl.Major >= 3 ? Tbl.Minor : 0;
  }
  D.Entry.TableLength = static_cast<uint32_t>(Length);
  D.Entry.StructureCount = static_cast<uint16_t>(Count);
  const uint16_t End = detail::EndHandle(Tbl);
  D.End = Structure{{127, 4, static_cast<uint8_t>(End), static_cast<uint8_t>(End >> 8), 0, 0}};
  return Decode(D);
}

}  // namespace smbios
