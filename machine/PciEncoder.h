// SPDX-License-Identifier: BSD-2-Clause-Patent
// PCI configuration space for machine files: an encoder for the common kinds
// of function (endpoint, bridge, PCI Express and power-management
// capabilities) and a reader of `lspci -xxx` / `lspci -xxxx` captures.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/Config.h"

namespace machine {

// Device/port types of the PCI Express Capabilities register.
enum class PciePortType : uint8_t {
  Endpoint = 0,
  LegacyEndpoint = 1,
  RootPort = 4,
  Upstream = 5,
  Downstream = 6,
  PcieToPci = 7,
  PciToPcie = 8,
  Integrated = 9,
  EventCollector = 10,
};

struct PcieCapabilityDescription {
  PciePortType PortType = PciePortType::Endpoint;
  bool SlotImplemented = false;
  uint8_t LinkSpeed = 1;    // Max Link Speed, 4 bits
  uint8_t LinkWidth = 1;    // Max Link Width, 6 bits
  uint16_t SlotNumber = 0;  // Physical Slot Number, 13 bits
  bool HotPlug = false;
  bool Presence = false;
};

// PME_Support bits of the PMC register: bit 0 D0, 1 D1, 2 D2, 3 D3hot, 4 D3cold.
struct PmCapabilityDescription {
  uint8_t PmeSupport = 0;
};

struct PciFunctionDescription {
  uint16_t VendorId = 0;
  uint16_t DeviceId = 0;
  uint32_t ClassCode = 0;  // base class 23:16, sub-class 15:8, programming interface 7:0
  uint8_t Revision = 0;
  bool MultiFunction = false;
  std::optional<uint8_t> HeaderType;  // as given, instead of the one the description implies
  bool Bridge = false;
  uint8_t PrimaryBus = 0, SecondaryBus = 0, SubordinateBus = 0;
  std::optional<PmCapabilityDescription> Pm;
  std::optional<PcieCapabilityDescription> Pcie;
};

// Where the encoder puts the capabilities: the PM capability first, the PCI
// Express capability after it.
constexpr uint8_t mEncodedPmOffset = 0x40;
constexpr uint8_t mEncodedPcieOffset = 0x50;

// 256 bytes of configuration space.
sim::Bytes EncodePciFunction(const PciFunctionDescription &Description);

struct LspciFunction {
  std::optional<uint32_t> Domain;  // when the capture was taken with -D
  uint8_t Bus = 0, Device = 0, Function = 0;
  sim::Bytes Config;  // 64, 256 or 4096 bytes, as captured
  unsigned Line = 0;  // of the function's first line
};

class LspciError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the text `lspci -xxx` or `lspci -xxxx` prints (with or without -D,
// -v and friends: indented detail lines are skipped). Throws LspciError
// naming the line when the text is not such a capture.
std::vector<LspciFunction> ParseLspci(const std::string &Text);

}  // namespace machine
