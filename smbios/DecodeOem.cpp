// SPDX-License-Identifier: BSD-2-Clause-Patent
// The makers' own structure types (128 to 255) that dmidecode 3.4 decodes, chosen by the
// maker the table's Type 1 names, printed as dmidecode prints them: HP and HPE ProLiant
// servers, IBM and Lenovo ThinkPads, Acer.
#include <cstring>

#include "smbios/DecodeWriter.h"
#include "smbios/Text.h"

namespace smbios::detail {
namespace {

using detail::Format;
using detail::HexText;

// The makers' layouts are not in the layout description: it holds one layout per type
// number, and these numbers mean different things under different makers. Their fields are
// read here by offset. A field that Length cuts in two is read on into the bytes after it,
// as dmidecode reads it; nothing is read past the structure's bytes.
uint64_t Load(const Writer &W, size_t Offset, size_t Width) {
  uint64_t Value = 0;
  for (size_t I = 0; I < Width && Offset + I < W.S.Bytes.size(); ++I) {
    Value |= uint64_t{W.S.Bytes[Offset + I]} << (8 * I);
  }
  return Value;
}
uint16_t Word(const Writer &W, size_t Offset) { return static_cast<uint16_t>(Load(W, Offset, 2)); }
uint32_t Dword(const Writer &W, size_t Offset) { return static_cast<uint32_t>(Load(W, Offset, 4)); }
uint64_t Qword(const Writer &W, size_t Offset) { return Load(W, Offset, 8); }
void StrAt(Writer &W, std::string_view Label, size_t Offset) { W.Attr(Label, W.Str(Load(W, Offset, 1))); }

const char *YesNo(bool Value) { return Value ? "Yes" : "No"; }
const char *Enabled(bool Value) { return Value ? "Enabled" : "Disabled"; }

// A name from a table of names counted from 0, or the word for the codes past it.
const char *Named(std::span<const char *const> Names, unsigned Code, const char *Otherwise = "Reserved") {
  return Code < Names.size() ? Names[Code] : Otherwise;
}

// ProLiant generations, in the order dmidecode looks for their names in the product.
enum Generation : int { NotProLiant = -1, G6 = 6, G7, G8, G9, G10, G10Plus, G11 };

Generation GenerationOf(const DecodeContext &Ctx) {
  const std::string &P = Ctx.Product;
  auto Has = [&](const char *Text) { return P.find(Text) != std::string::npos; };
  if (!Has("ProLiant") && !Has("Apollo") && !Has("Synergy") && !Has("Edgeline")) {
    return NotProLiant;
  }
  static constexpr struct {
    const char *Name;
    Generation Gen;
  } mNames[] = {{"Gen11", G11}, {"Gen10 Plus", G10Plus}, {"Gen10", G10}, {"Gen9", G9}, {"Gen8", G8}, {"G7", G7},
                {"G6", G6}};
  for (const auto &N : mNames) {
    if (Has(N.Name)) {
      return N.Gen;
    }
  }
  return Ctx.System == Maker::Hpe ? G10Plus : G6;
}

bool IsPrintable(const uint8_t *Bytes, size_t Count) {
  for (size_t I = 0; I < Count; ++I) {
    if (Bytes[I] < 0x20 || Bytes[I] >= 0x7F) {
      return false;
    }
  }
  return true;
}

// One NIC of 209, 221 and 233: its PCI address and MAC address.
void NicLine(Writer &W, unsigned Number, uint8_t Bus, uint8_t DeviceFunction, const uint8_t *Mac) {
  const std::string Label = Format("NIC %u", Number & 0xFF);
  if (DeviceFunction == 0 && Bus == 0) {
    W.Attr(Label, "Disabled");
  } else if (DeviceFunction == 0xFF && Bus == 0xFF) {
    W.Attr(Label, "Not Installed");
  } else {
    W.Attr(Label, Format("PCI device %02x:%02x.%x, MAC address %02X:%02X:%02X:%02X:%02X:%02X", Bus, DeviceFunction >> 3,
                         DeviceFunction & 7, Mac[0], Mac[1], Mac[2], Mac[3], Mac[4], Mac[5]));
  }
}

// 203's handle fields: quiet mode leaves them out.
void CorrelationHandle(Writer &W, const char *Label, uint16_t Handle) {
  W.HandleAttr(Label, Handle == 0xFFFE ? std::string("N/A") : HexText(Handle, 4));
}

std::string BayOrEnclosure(uint8_t Code) {
  return Code == 0x00 ? "Unknown" : Code == 0xFF ? "Do Not Display" : std::to_string(Code);
}

constexpr const char *mCorrelationDeviceTypes[] = {
    "Unknown",
    "Reserved",
    "Reserved",
    "Flexible LOM",
    "Embedded LOM",
    "NIC in a Slot",
    "Storage Controller",
    "Smart Array Storage Controller",
    "USB Hard Disk",
    "Other PCI Device",
    "RAM Disk",
    "Firmware Volume",
    "UEFI Shell",
    "Generic UEFI USB Boot Entry",
    "Dynamic Smart Array Controller",
    "File",
    "NVME Hard Drive",
    "NVDIMM",
};
constexpr const char *mCorrelationLocations[] = {
    "Unknown",
    "Embedded",
    "iLO Virtual Media",
    "Front USB Port",
    "Rear USB Port",
    "Internal USB",
    "Internal SD Card",
    "Internal Virutal USB (Embedded NAND)",  // sic, as dmidecode 3.4 spells it
    "Embedded SATA Port",
    "Embedded Smart Array",
    "PCI Slot",
    "RAM Memory",
    "USB",
    "Dynamic Smart Array Controller",
    "URL",
    "NVMe Drive Bay",
};
constexpr const char *mUsbLocations[] = {
    "Internal",       "Front of Server",
    "Rear of Server", "Embedded internal SD Card",
    "iLO USB",        "USB Hub for NAND Controller",
    "Reserved",       "Debug Port",
};
constexpr const char *mUsbSharing[] = {"Not Shared", "Shared with physical switch", "Shared with automatic control"};
constexpr const char *mUsbSpeeds[] = {"Reserved", "USB 1.1 Full Speed", "USB 2.0 High Speed", "USB 3.0 Super Speed"};
constexpr const char *mInventoryAttributes[] = {
    "Updatable", "Reset Required", "Authentication Required", "In Use", "UEFI Image",
};

// HP and HPE ProLiant types; false for a type (or a generation) dmidecode leaves undecoded.
bool DecodeProLiant(Writer &W) {
  const Generation Gen = GenerationOf(W.Ctx);
  if (Gen == NotProLiant) {
    return false;
  }
  const std::string Company = W.Ctx.System == Maker::Hp ? "HP" : "HPE";
  const uint8_t *D = W.S.Bytes.data();  // Length bytes of it are there
  const unsigned Length = W.Length;
  switch (W.S.Type()) {
  case 194: {
    W.Name(Company + " ProLiant Super IO Enable/Disable Indicator");
    if (Length < 0x05) {
      break;
    }
    const uint8_t Ports = D[0x04];
    W.Attr("Serial Port A", Enabled(Ports & 0x01));
    W.Attr("Serial Port B", Enabled(Ports & 0x02));
    W.Attr("Parallel Port", Enabled(Ports & 0x04));
    W.Attr("Floppy Disk Port", Enabled(Ports & 0x08));
    W.Attr("Virtual Serial Port", Enabled(Ports & 0x10));
    break;
  }
  case 199: {
    if (Gen < G9) {
      return false;
    }
    W.Name(Company + " ProLiant CPU Microcode Patch Support Info");
    const auto Kind = static_cast<CpuidKind>(W.Ctx.Cpuid);
    for (unsigned At = 4; At + 12 <= Length; At += 12) {
      uint8_t Id[4] = {D[At + 8], D[At + 9], D[At + 10], D[At + 11]};
      // AMD leaves out the base family; put it back as the processor ID holds it.
      if (Kind == CpuidKind::Amd) {
        Id[3] = Id[2] & 0x0F;
        Id[2] = Id[1];
        Id[1] = 0x0F;
      }
      const uint64_t Eax = Id[0] | Id[1] << 8 | Id[2] << 16 | uint64_t{Id[3]} << 24;
      if (auto Signature = CpuidSignature(Kind, Eax)) {
        W.Attr("CPU ID", *Signature);
      }
      const uint32_t Date = Dword(W, At + 4);
      W.SubAttr("Date", Format("%04x-%02x-%02x", Date & 0xFFFF, Date >> 24, (Date >> 16) & 0xFF));
      W.SubAttr("Patch", Format("0x%X", Dword(W, At)));
    }
    break;
  }
  case 203: {
    if (Gen < G9) {
      return false;
    }
    W.Name(Company + " Device Correlation Record");
    if (Length < 0x1F) {
      break;
    }
    CorrelationHandle(W, "Associated Device Record", Word(W, 0x04));
    CorrelationHandle(W, "Associated SMBus Record", Word(W, 0x06));
    // Each PCI number on its own, all ones meaning no device; the class bytes are taken as
    // signed, so 0xFF reads as all ones too.
    auto PciNumber = [&](const char *Label, uint16_t Value) {
      W.Attr(Label, Value == 0xFFFF ? std::string("Device Not Present") : Format("0x%04x", Value));
    };
    PciNumber("PCI Vendor ID", Word(W, 0x08));
    PciNumber("PCI Device ID", Word(W, 0x0A));
    PciNumber("PCI Sub Vendor ID", Word(W, 0x0C));
    PciNumber("PCI Sub Device ID", Word(W, 0x0E));
    PciNumber("PCI Class Code", static_cast<uint16_t>(static_cast<int8_t>(D[0x10])));
    PciNumber("PCI Sub Class Code", static_cast<uint16_t>(static_cast<int8_t>(D[0x11])));
    CorrelationHandle(W, "Parent Handle", Word(W, 0x12));
    const uint16_t Flags = Word(W, 0x14);
    W.Attr("Flags", HexText(Flags, 4));
    W.Attr("Device Type", Named(mCorrelationDeviceTypes, D[0x16]));
    W.Attr("Device Location", Named(mCorrelationLocations, D[0x17]));
    W.Attr("Device Instance", std::to_string(D[0x18]));
    W.Attr("Device Sub-Instance", std::to_string(D[0x19]));
    W.Attr("Bay", BayOrEnclosure(D[0x1A]));
    W.Attr("Enclosure", BayOrEnclosure(D[0x1B]));
    StrAt(W, "Device Path", 0x1C);
    StrAt(W, "Structured Name", 0x1D);
    StrAt(W, "Device Name", 0x1E);
    if (Length < 0x22) {
      break;
    }
    StrAt(W, "UEFI Location", 0x1F);
    W.HandleAttr("Associated Real/Phys Handle", Flags & 0x01 ? HexText(Word(W, 0x20), 4) : std::string("N/A"));
    if (Length < 0x24) {
      break;
    }
    StrAt(W, "PCI Part Number", 0x22);
    StrAt(W, "Serial Number", 0x23);
    if (Length < 0x28) {
      break;
    }
    W.Attr("Segment Group Number", Format("0x%04x", Word(W, 0x24)));
    W.Attr("PCI Device", Format("%02x:%02x.%x", D[0x26], D[0x27] >> 3, D[0x27] & 7));
    break;
  }
  case 204:
    W.Name(Company + " ProLiant System/Rack Locator");
    if (Length < 0x0B) {
      break;
    }
    StrAt(W, "Rack Name", 0x04);
    StrAt(W, "Enclosure Name", 0x05);
    StrAt(W, "Enclosure Model", 0x06);
    StrAt(W, "Enclosure Serial", 0x0A);
    W.Attr("Enclosure Bays", std::to_string(D[0x08]));
    StrAt(W, "Server Bay", 0x07);
    W.Attr("Bays Filled", std::to_string(D[0x09]));
    break;
  case 209:
  case 221: {
    W.Name(Company +
           (W.S.Type() == 221 ? " BIOS iSCSI NIC PCI and MAC Information" : " BIOS PXE NIC PCI and MAC Information"));
    unsigned Nic = 1;
    for (unsigned At = 4; At + 8 <= Length; At += 8) {
      NicLine(W, Nic++, D[At + 1], D[At], D + At + 2);
    }
    break;
  }
  case 212:
    W.Name(Company + " 64-bit CRU Information");
    if (Length < 0x18) {
      break;
    }
    if (IsPrintable(D + 0x04, 4)) {
      W.Attr("Signature", Format("0x%08x (%c%c%c%c)", Dword(W, 0x04), D[0x04], D[0x05], D[0x06], D[0x07]));
    } else {
      W.Attr("Signature", Format("0x%08x", Dword(W, 0x04)));
    }
    if (Dword(W, 0x04) == 0x55524324) {  // "$CRU"
      W.Attr("Physical Address", Format("0x%016llx", static_cast<unsigned long long>(Qword(W, 0x08) + Dword(W, 0x14))));
      W.Attr("Length", Format("0x%08x", Dword(W, 0x10)));
    }
    break;
  case 219: {
    W.Name(Company + " ProLiant Information");
    if (Length < 0x08) {
      break;
    }
    W.Attr("Power Features", Format("0x%08x", Dword(W, 0x04)));
    if (Length < 0x0C) {
      break;
    }
    W.Attr("Omega Features", Format("0x%08x", Dword(W, 0x08)));
    if (Length < 0x14) {
      break;
    }
    const uint32_t Misc = Dword(W, 0x10);
    W.Attr("Misc. Features", Format("0x%08x", Misc));
    W.SubAttr("iCRU", YesNo(Misc & 0x0001));
    W.SubAttr("UEFI", YesNo(Misc & 0x1400));
    break;
  }
  case 233: {
    W.Name(Company + " BIOS PXE NIC PCI and MAC Information");
    if (Length < 0x0E) {
      break;
    }
    // Without a port number the NICs are counted across the table.
    const unsigned Nic = Length > 0x28 && D[0x28] != 0xFF ? D[0x28] : ++W.Ctx.NicCounter;
    NicLine(W, Nic, D[0x06], D[0x07], D + 0x08);
    break;
  }
  case 236:
    W.Name(Company + " HDD Backplane FRU Information");
    if (Length < 0x08) {
      break;
    }
    W.Attr("FRU I2C Address", Format("0x%X raw(0x%X)", D[0x04] >> 1, D[0x04]));
    W.Attr("Box Number", std::to_string(Word(W, 0x05)));
    W.Attr("NVRAM ID", Format("0x%X", Word(W, 0x07)));
    if (Length < 0x11) {
      break;
    }
    W.Attr("SAS Expander WWID", Format("0x%llX", static_cast<unsigned long long>(Qword(W, 0x09))));
    if (Length < 0x12) {
      break;
    }
    W.Attr("Total SAS Bays", std::to_string(D[0x11]));
    if (Length < 0x15 || Gen >= G10Plus) {
      break;
    }
    W.Attr("A0 Bay Count", std::to_string(D[0x12]));
    W.Attr("A2 Bay Count", std::to_string(D[0x13]));
    StrAt(W, "Backplane Name", 0x14);
    break;
  case 237:
    if (Gen < G9) {
      return false;
    }
    W.Name(Company + " DIMM Vendor Information");
    if (Length < 0x08) {
      break;
    }
    W.HandleAttr("Associated Handle", HexText(Word(W, 0x04), 4));
    StrAt(W, "DIMM Manufacturer", 0x06);
    StrAt(W, "DIMM Manufacturer Part Number", 0x07);
    if (Length < 0x09) {
      break;
    }
    StrAt(W, "DIMM Vendor Serial Number", 0x08);
    if (Length < 0x0A) {
      break;
    }
    StrAt(W, "DIMM Spare Part Number", 0x09);
    break;
  case 238:
    if (Gen < G9) {
      return false;
    }
    W.Name(Company + " Proliant USB Port Connector Correlation Record");
    if (Length < 0x0F) {
      break;
    }
    W.HandleAttr("Associated Handle", HexText(Word(W, 0x04), 4));
    W.Attr("PCI Device", Format("%02x:%02x.%x", D[0x06], D[0x07] >> 3, D[0x07] & 7));
    W.Attr("Location", Named(mUsbLocations, D[0x08]));
    W.Attr("Management Port", Named(mUsbSharing, Word(W, 0x09)));
    W.Attr("Port Instance", std::to_string(D[0x0B]));
    W.Attr("Parent Hub Port Instance", D[0x0C] != 0xFE ? std::to_string(D[0x0C]) : std::string("N/A"));
    W.Attr("Port Speed Capability", Named(mUsbSpeeds, D[0x0D]));
    StrAt(W, "Device Path", 0x0E);
    break;
  case 240: {
    W.Name(Company + " Proliant Inventory Record");
    if (Length < 0x27) {
      break;
    }
    W.HandleAttr("Associated Handle", HexText(Word(W, 0x04), 4));
    W.Attr("Package Version", HexText(Dword(W, 0x06), 8));
    StrAt(W, "Version String", 0x0A);
    if (Dword(W, 0x0B)) {
      W.Attr("Image Size", MemorySize(Qword(W, 0x0B), 0));
    } else {
      W.Attr("Image Size", "Not Available");
    }
    const uint64_t Defined = Qword(W, 0x13), Set = Qword(W, 0x1B);
    W.Attr("Attributes Defined/Set", "");  // dmidecode's list header here ends in a blank
    for (unsigned I = 0; I < std::size(mInventoryAttributes); ++I) {
      if (Defined >> I & 1) {
        W.Item(Format("%s: %s", mInventoryAttributes[I], YesNo(Set >> I & 1)));
      }
    }
    if (Dword(W, 0x23)) {
      W.Attr("Lowest Supported Version", HexText(Dword(W, 0x23), 8));
    } else {
      W.Attr("Lowest Supported Version", "Not Available");
    }
    break;
  }
  default:
    return false;
  }
  return true;
}

// IBM and Lenovo types, each recognised by its own signature as well as its number.
bool DecodeThinkPad(Writer &W) {
  const uint8_t *D = W.S.Bytes.data();  // Length bytes of it are there
  const unsigned Length = W.Length;
  switch (W.S.Type()) {
  case 131:
    if (Length != 0x16 || W.Str(1) != "TVT-Enablement") {
      return false;
    }
    W.Name("ThinkVantage Technologies");
    W.Attr("Version", std::to_string(D[0x04]));
    W.Attr("Diagnostics", D[0x14] & 0x80 ? "Available" : "No");
    return true;
  case 135:
    if (Length < 0x0A || D[0x04] != 'T' || D[0x05] != 'P') {
      return false;
    }
    if (D[0x06] != 0x07 || D[0x07] != 0x03 || D[0x08] != 0x01) {
      return false;
    }
    W.Name("ThinkPad Device Presence Detection");
    W.Attr("Fingerprint Reader", D[0x09] & 0x01 ? "Present" : "No");
    return true;
  case 140:
    if (Length < 0x0F || std::memcmp(D + 0x04, "LENOVO", 6) != 0) {
      return false;
    }
    if (D[0x0A] != 0x0B || D[0x0B] != 0x07 || D[0x0C] != 0x01) {
      return false;
    }
    W.Name("ThinkPad Embedded Controller Program");
    W.Attr("Version ID", W.Str(1));
    W.Attr("Release Date", W.Str(2));
    return true;
  default:
    return false;
  }
}

bool DecodeAcer(Writer &W) {
  if (W.S.Type() != 170) {
    return false;
  }
  W.Name("Acer Hotkey Function");
  if (W.Length < 0x0F) {
    return true;
  }
  const uint16_t Communication = Word(W, 0x04);
  W.Attr("Function bitmap for Communication Button", Format("0x%04x", Communication));
  W.SubAttr("WiFi", YesNo(Communication & 0x0001));
  W.SubAttr("3G", YesNo(Communication & 0x0040));
  W.SubAttr("WiMAX", YesNo(Communication & 0x0080));
  W.SubAttr("Bluetooth", YesNo(Communication & 0x0800));
  W.Attr("Function bitmap for Application Button", Format("0x%04x", Word(W, 0x06)));
  W.Attr("Function bitmap for Media Button", Format("0x%04x", Word(W, 0x08)));
  W.Attr("Function bitmap for Display Button", Format("0x%04x", Word(W, 0x0A)));
  W.Attr("Function bitmap for Others Button", Format("0x%04x", Word(W, 0x0C)));
  W.Attr("Communication Function Key Number", std::to_string(W.S.Bytes[0x0E]));
  return true;
}

}  // namespace

bool DecodeMakerType(Writer &W) {
  switch (W.Ctx.System) {
  case Maker::Hp:
  case Maker::Hpe:
    return DecodeProLiant(W);
  case Maker::Ibm:
  case Maker::Lenovo:
    return DecodeThinkPad(W);
  case Maker::Acer:
    return DecodeAcer(W);
  case Maker::Unknown:
    break;
  }
  return false;
}

}  // namespace smbios::detail
