// SPDX-License-Identifier: BSD-2-Clause-Patent
// An encoder of IPMI FRU images from named fields: the common header and the
// internal-use, chassis, board and product areas, each padded to a multiple of
// 8 bytes and closed by its checksum.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/Config.h"

namespace machine {

class FruEncodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One field: its data bytes and its type code (bits 7:6 of the type/length
// byte): 3 for 8-bit text, 0 for binary.
struct FruField {
  sim::Bytes Data;
  uint8_t TypeCode = 3;
  static FruField Text(const std::string &Value) { return {sim::Bytes(Value.begin(), Value.end()), 3}; }
};

// This platform's internal-use area: byte 0 format version, byte 1 length in
// multiples of 8, byte 5 the model flag, then any further data.
struct FruInternalUse {
  uint8_t ModelFlag = 0;
  sim::Bytes Data;               // from byte 6 on
  std::optional<unsigned> Size;  // area size in bytes (multiple of 8); default the smallest that holds it
};

struct FruChassis {
  uint8_t Type = 0x17;  // Rack Mount Chassis
  FruField PartNumber, SerialNumber;
  std::vector<FruField> Custom;
  std::optional<unsigned> Size;
};

struct FruBoard {
  uint8_t Language = 0;
  uint32_t MfgMinutes = 0;  // minutes since 1996-01-01 00:00, 24 bits
  FruField Manufacturer, ProductName, SerialNumber, PartNumber, FileId;
  std::vector<FruField> Custom;
  std::optional<unsigned> Size;
};

struct FruProduct {
  uint8_t Language = 0;
  FruField Manufacturer, Name, PartNumber, Version, SerialNumber, AssetTag, FileId;
  std::vector<FruField> Custom;
  std::optional<unsigned> Size;
};

struct FruImage {
  uint8_t FormatVersion = 0x01;
  std::optional<FruInternalUse> InternalUse;
  std::optional<FruChassis> Chassis;
  std::optional<FruBoard> Board;
  std::optional<FruProduct> Product;
};

// The image: header, then the areas present in the order internal use,
// chassis, board, product; an area that is absent has offset 0. Throws
// FruEncodeError for a field of more than 63 bytes, an area size that is not
// a multiple of 8 or too small for its fields, or an image whose areas do not
// fit the header's 8-bit offsets.
sim::Bytes EncodeFru(const FruImage &Image);

}  // namespace machine
