// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "machine/PciEncoder.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <sstream>

namespace machine {

namespace {

void Put16(sim::Bytes &Config, size_t Offset, uint16_t Value) {
  Config[Offset] = static_cast<uint8_t>(Value);
  Config[Offset + 1] = static_cast<uint8_t>(Value >> 8);
}

void Put32(sim::Bytes &Config, size_t Offset, uint32_t Value) {
  Put16(Config, Offset, static_cast<uint16_t>(Value));
  Put16(Config, Offset + 2, static_cast<uint16_t>(Value >> 16));
}

std::string LineText(unsigned Line) { return "line " + std::to_string(Line) + ": "; }

}  // namespace

sim::Bytes EncodePciFunction(const PciFunctionDescription &D) {
  sim::Bytes Config(256, 0);
  Put16(Config, 0x00, D.VendorId);
  Put16(Config, 0x02, D.DeviceId);
  Put16(Config, 0x04, 0x0006);  // memory space and bus master enabled
  const bool HasCapabilities = D.Pm.has_value() || D.Pcie.has_value();
  Put16(Config, 0x06, HasCapabilities ? 0x0010 : 0x0000);
  Config[0x08] = D.Revision;
  Config[0x09] = static_cast<uint8_t>(D.ClassCode);
  Config[0x0A] = static_cast<uint8_t>(D.ClassCode >> 8);
  Config[0x0B] = static_cast<uint8_t>(D.ClassCode >> 16);
  Config[0x0C] = 0x10;  // cache line size, 64 bytes
  const uint8_t HeaderType =
      D.HeaderType ? *D.HeaderType : static_cast<uint8_t>((D.Bridge ? 0x01 : 0x00) | (D.MultiFunction ? 0x80 : 0x00));
  Config[0x0E] = HeaderType;
  if (D.Bridge) {
    Config[0x18] = D.PrimaryBus;
    Config[0x19] = D.SecondaryBus;
    Config[0x1A] = D.SubordinateBus;
  }
  const size_t PointerOffset = (HeaderType & 0x7F) == 0x02 ? 0x14 : 0x34;

  size_t NextPointerAt = PointerOffset;  // where the next capability's offset goes
  auto Chain = [&](uint8_t Offset) {
    Config[NextPointerAt] = Offset;
    NextPointerAt = Offset + 1u;
  };
  if (D.Pm) {
    Chain(mEncodedPmOffset);
    Config[mEncodedPmOffset] = 0x01;
    // Version 3 of the interface, PME_Support in bits 15:11.
    Put16(Config, mEncodedPmOffset + 2, static_cast<uint16_t>(0x0003 | ((D.Pm->PmeSupport & 0x1F) << 11)));
  }
  if (D.Pcie) {
    const PcieCapabilityDescription &E = *D.Pcie;
    Chain(mEncodedPcieOffset);
    const size_t Base = mEncodedPcieOffset;
    Config[Base] = 0x10;
    Put16(Config, Base + 0x02,
          static_cast<uint16_t>(0x0002 | (static_cast<uint8_t>(E.PortType) << 4) | (E.SlotImplemented ? 0x0100 : 0)));
    const uint32_t LinkCapabilities = (E.LinkSpeed & 0x0Fu) | ((E.LinkWidth & 0x3Fu) << 4);
    Put32(Config, Base + 0x0C, LinkCapabilities);
    // The link trained at its best: current speed and width in Link Status.
    Put16(Config, Base + 0x12, static_cast<uint16_t>(LinkCapabilities & 0x03FF));
    Put32(Config, Base + 0x14, (E.HotPlug ? 0x00000040u : 0u) | (static_cast<uint32_t>(E.SlotNumber & 0x1FFF) << 19));
    Put16(Config, Base + 0x1A, E.Presence ? 0x0040 : 0x0000);
  }
  return Config;
}

namespace {

bool IsHex(char C) { return std::isxdigit(static_cast<unsigned char>(C)) != 0; }

bool AllHex(const std::string &Text, size_t Start, size_t Length) {
  for (size_t Index = Start; Index < Start + Length; Index++) {
    if (Index >= Text.size() || !IsHex(Text[Index])) {
      return false;
    }
  }
  return true;
}

unsigned long HexValue(const std::string &Text, size_t Start, size_t Length) {
  return std::stoul(Text.substr(Start, Length), nullptr, 16);
}

// "00: 86 80 ..." : the row's offset and its sixteen bytes.
bool ParseRow(const std::string &Line, size_t &Offset, uint8_t (&Bytes)[16]) {
  const size_t Colon = Line.find(':');
  if (Colon < 2 || Colon > 3 || !AllHex(Line, 0, Colon)) {
    return false;
  }
  size_t At = Colon + 1;
  for (uint8_t &Byte : Bytes) {
    if (At + 3 > Line.size() || Line[At] != ' ' || !AllHex(Line, At + 1, 2)) {
      return false;
    }
    Byte = static_cast<uint8_t>(HexValue(Line, At + 1, 2));
    At += 3;
  }
  if (Line.find_first_not_of(" \t", At) != std::string::npos) {
    return false;
  }
  Offset = HexValue(Line, 0, Colon);
  return true;
}

// "[DDDD:]BB:DD.F" followed by the end of the line or a blank.
bool ParseHeading(const std::string &Line, LspciFunction &Function, unsigned long &Device) {
  const size_t End = std::min(Line.find_first_of(" \t"), Line.size());
  const std::string Name = Line.substr(0, End);
  size_t At = 0;
  const size_t FirstColon = Name.find(':');
  if (FirstColon == std::string::npos) {
    return false;
  }
  if (Name.find(':', FirstColon + 1) != std::string::npos) {
    if (FirstColon < 4 || FirstColon > 8 || !AllHex(Name, 0, FirstColon)) {
      return false;
    }
    Function.Domain = static_cast<uint32_t>(HexValue(Name, 0, FirstColon));
    At = FirstColon + 1;
  }
  if (Name.size() != At + 7 || !AllHex(Name, At, 2) || Name[At + 2] != ':' || !AllHex(Name, At + 3, 2) ||
      Name[At + 5] != '.' || Name[At + 6] < '0' || Name[At + 6] > '7') {
    return false;
  }
  Function.Bus = static_cast<uint8_t>(HexValue(Name, At, 2));
  Device = HexValue(Name, At + 3, 2);
  Function.Function = static_cast<uint8_t>(Name[At + 6] - '0');
  return true;
}

}  // namespace

std::vector<LspciFunction> ParseLspci(const std::string &Text) {
  std::vector<LspciFunction> Functions;
  std::istringstream Stream(Text);
  std::string Line;
  unsigned Number = 0;
  auto Finish = [&Functions]() {
    if (!Functions.empty() && Functions.back().Config.size() < 64) {
      throw LspciError(LineText(Functions.back().Line) + "the function has " +
                       std::to_string(Functions.back().Config.size()) +
                       " bytes of configuration space; a capture gives at least 64");
    }
  };
  while (std::getline(Stream, Line)) {
    Number++;
    if (!Line.empty() && Line.back() == '\r') {
      Line.pop_back();
    }
    if (Line.find_first_not_of(" \t") == std::string::npos || Line[0] == ' ' || Line[0] == '\t') {
      continue;  // blank lines and the detail lines of -v
    }
    size_t Offset = 0;
    uint8_t Bytes[16];
    if (ParseRow(Line, Offset, Bytes)) {
      if (Functions.empty()) {
        throw LspciError(LineText(Number) + "configuration bytes before any bus:device.function line");
      }
      LspciFunction &Current = Functions.back();
      if (Offset != Current.Config.size()) {
        std::ostringstream Message;
        Message << LineText(Number) << "offset " << Line.substr(0, Line.find(':')) << " where the row at 0x" << std::hex
                << Current.Config.size() << " was expected";
        throw LspciError(Message.str());
      }
      if (Offset >= 4096) {
        throw LspciError(LineText(Number) + "beyond the 4096 bytes of configuration space");
      }
      Current.Config.insert(Current.Config.end(), std::begin(Bytes), std::end(Bytes));
      continue;
    }
    LspciFunction Function;
    unsigned long Device = 0;
    if (ParseHeading(Line, Function, Device)) {
      Finish();
      if (Device > 31) {
        std::ostringstream Message;
        Message << LineText(Number) << "device number " << std::hex << Device << " is above 1f";
        throw LspciError(Message.str());
      }
      Function.Device = static_cast<uint8_t>(Device);
      Function.Line = Number;
      Functions.push_back(std::move(Function));
      continue;
    }
    throw LspciError(LineText(Number) + "neither a bus:device.function line nor a row of configuration bytes (" +
                     "expected the text `lspci -xxx` prints)");
  }
  Finish();
  if (Functions.empty()) {
    throw LspciError("no function in the capture");
  }
  return Functions;
}

}  // namespace machine
