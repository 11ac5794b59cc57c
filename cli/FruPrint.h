// SPDX-License-Identifier: BSD-2-Clause-Patent
// IPMI FRU images read field by field and printed as `ipmitool fru print`
// prints them, with every fault of their header, areas and checksums.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

namespace cli {

enum class FruEncoding : uint8_t { Binary, BcdPlus, SixBitAscii, Text };

// One field of an area: its label as ipmitool prints it, the value decoded from its
// encoding, and where its type/length byte sits in the image.
struct FruField {
  std::string Area;   // "chassis", "board", "product"
  std::string Label;  // "Board Serial", "Product Extra", ...
  std::string Value;
  FruEncoding Encoding = FruEncoding::Text;
  size_t Offset = 0;
  bool Printed = true;  // ipmitool leaves out the FRU file IDs and every empty field
};

struct FruFault {
  bool Error = true;  // else a warning
  std::string Rule;   // "area-checksum", ...
  std::string Where;  // "header", "board area", "multi-record 2"
  size_t Offset = 0;
  std::string Message;
};

struct FruImage {
  std::vector<FruField> Fields;  // chassis, board, product, as ipmitool orders them
  std::vector<FruFault> Faults;
};

// Reads an image of any length; never reads outside Image.
FruImage ReadFru(std::span<const uint8_t> Image);

// A FRU device as the command shows it.
struct FruDevice {
  std::string Description;  // "System board 0", a file's name
  int Id = -1;              // the FRU device id; -1 for an image read from a file
  FruImage Image;
};

// The devices as `ipmitool fru print` lays them out ("FRU Device Description : ...", then
// " Board Serial          : ..." lines, a blank line after each), then one line per fault as
// check words a table's faults, and a summary when there is any.
std::string FruText(const std::vector<FruDevice> &Devices);
nlohmann::ordered_json FruJson(const std::vector<FruDevice> &Devices);
bool FruHasErrors(const std::vector<FruDevice> &Devices);

}  // namespace cli
