// SPDX-License-Identifier: BSD-2-Clause-Patent
// Bounded little-endian field access inside one structure's formatted area (internal).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "smbios/Table.h"

namespace smbios::detail {

inline uint64_t LoadLe(std::span<const uint8_t> Bytes, size_t Offset, size_t Width) {
  uint64_t Value = 0;
  for (size_t I = 0; I < Width; ++I) {
    Value |= uint64_t{Bytes[Offset + I]} << (8 * I);
  }
  return Value;
}

// A field exists only when both Length and the structure's bytes cover it.
class Fields {
 public:
  explicit Fields(const Structure &S)
      : Bytes(S.Bytes), Limit(S.Bytes.size() < S.Length() ? S.Bytes.size() : S.Length()) {}

  bool Has(size_t Offset, size_t Width = 1) const { return Offset <= Limit && Width <= Limit - Offset; }
  std::optional<uint8_t> U8(size_t Offset) const { return Get<uint8_t>(Offset); }
  std::optional<uint16_t> U16(size_t Offset) const { return Get<uint16_t>(Offset); }
  std::optional<uint32_t> U32(size_t Offset) const { return Get<uint32_t>(Offset); }
  std::optional<uint64_t> U64(size_t Offset) const { return Get<uint64_t>(Offset); }
  size_t Size() const { return Limit; }

 private:
  template <typename T>
  std::optional<T> Get(size_t Offset) const {
    if (!Has(Offset, sizeof(T))) {
      return std::nullopt;
    }
    return static_cast<T>(LoadLe(Bytes, Offset, sizeof(T)));
  }

  std::span<const uint8_t> Bytes;
  size_t Limit;
};

// Offset of the Type 3 SKU Number byte, which follows the contained elements; none when
// Length does not reach the element count and record length.
inline std::optional<size_t> ChassisSkuOffset(const Fields &F) {
  auto Count = F.U8(0x13), RecordLength = F.U8(0x14);
  if (!Count || !RecordLength) {
    return std::nullopt;
  }
  return size_t{0x15} + size_t{*Count} * *RecordLength;
}

// The formatted-area length dmidecode reads: a Type 34 of length 0x10 whose bytes 0x0B to
// 0x0F are printable ASCII (firmware that wrote the length of another layout) is read as
// 0x0B long, those bytes being the start of its first string.
inline uint8_t LengthAsRead(const Structure &S) {
  if (S.Type() != 34 || S.Length() != 0x10 || S.Bytes.size() < 0x10) {
    return S.Length();
  }
  for (size_t I = 0x0B; I < 0x10; ++I) {
    if (S.Bytes[I] < 0x20 || S.Bytes[I] >= 0x7F) {
      return S.Length();
    }
  }
  return 0x0B;
}

}  // namespace smbios::detail
