// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "machine/FruEncoder.h"

namespace machine {

namespace {

constexpr size_t mMaxFieldBytes = 63;
constexpr uint8_t mEndOfFields = 0xC1;
constexpr size_t mMaxAreaBytes = 255 * 8;

uint8_t ZeroSumChecksum(const sim::Bytes &Bytes) {
  uint8_t Sum = 0;
  for (uint8_t Byte : Bytes) {
    Sum = static_cast<uint8_t>(Sum + Byte);
  }
  return static_cast<uint8_t>(-Sum);
}

void AppendField(sim::Bytes &Area, const FruField &Field, const char *Area_) {
  if (Field.Data.size() > mMaxFieldBytes) {
    throw FruEncodeError(std::string("a ") + Area_ + " field holds at most 63 bytes (this one has " +
                         std::to_string(Field.Data.size()) + ")");
  }
  Area.push_back(static_cast<uint8_t>((Field.TypeCode << 6) | Field.Data.size()));
  Area.insert(Area.end(), Field.Data.begin(), Field.Data.end());
}

// Pads Area (version and length bytes already in place) to its size, puts
// the length in multiples of 8 at byte 1 and, when Checksum, the zero-sum
// checksum in the last byte.
void CloseArea(sim::Bytes &Area, const std::optional<unsigned> &Size, bool Checksum, const char *Name) {
  size_t Needed = Area.size() + (Checksum ? 1 : 0);
  size_t Length = (Needed + 7) / 8 * 8;
  if (Size) {
    if (*Size % 8 != 0 || *Size == 0) {
      throw FruEncodeError(std::string("the ") + Name + " area size must be a positive multiple of 8");
    }
    if (*Size < Needed) {
      throw FruEncodeError(std::string("the ") + Name + " area needs " + std::to_string(Needed) + " bytes; size " +
                           std::to_string(*Size) + " is too small");
    }
    Length = *Size;
  }
  if (Length > mMaxAreaBytes) {
    throw FruEncodeError(std::string("the ") + Name + " area is longer than 2040 bytes");
  }
  Area.resize(Length, 0);
  Area[1] = static_cast<uint8_t>(Length / 8);
  if (Checksum) {
    Area.back() = 0;
    Area.back() = ZeroSumChecksum(Area);
  }
}

sim::Bytes EncodeInternalUse(const FruInternalUse &Use) {
  sim::Bytes Area = {0x01, 0, 0, 0, 0, Use.ModelFlag};
  Area.insert(Area.end(), Use.Data.begin(), Use.Data.end());
  CloseArea(Area, Use.Size, false, "internal-use");
  return Area;
}

sim::Bytes EncodeChassis(const FruChassis &Chassis) {
  sim::Bytes Area = {0x01, 0, Chassis.Type};
  AppendField(Area, Chassis.PartNumber, "chassis");
  AppendField(Area, Chassis.SerialNumber, "chassis");
  for (const FruField &Field : Chassis.Custom) {
    AppendField(Area, Field, "chassis");
  }
  Area.push_back(mEndOfFields);
  CloseArea(Area, Chassis.Size, true, "chassis");
  return Area;
}

sim::Bytes EncodeBoard(const FruBoard &Board) {
  if (Board.MfgMinutes > 0xFFFFFF) {
    throw FruEncodeError("the board manufacturing date is a 24-bit count of minutes");
  }
  sim::Bytes Area = {0x01,
                     0,
                     Board.Language,
                     static_cast<uint8_t>(Board.MfgMinutes),
                     static_cast<uint8_t>(Board.MfgMinutes >> 8),
                     static_cast<uint8_t>(Board.MfgMinutes >> 16)};
  for (const FruField *Field :
       {&Board.Manufacturer, &Board.ProductName, &Board.SerialNumber, &Board.PartNumber, &Board.FileId}) {
    AppendField(Area, *Field, "board");
  }
  for (const FruField &Field : Board.Custom) {
    AppendField(Area, Field, "board");
  }
  Area.push_back(mEndOfFields);
  CloseArea(Area, Board.Size, true, "board");
  return Area;
}

sim::Bytes EncodeProduct(const FruProduct &Product) {
  sim::Bytes Area = {0x01, 0, Product.Language};
  for (const FruField *Field : {&Product.Manufacturer, &Product.Name, &Product.PartNumber, &Product.Version,
                                &Product.SerialNumber, &Product.AssetTag, &Product.FileId}) {
    AppendField(Area, *Field, "product");
  }
  for (const FruField &Field : Product.Custom) {
    AppendField(Area, Field, "product");
  }
  Area.push_back(mEndOfFields);
  CloseArea(Area, Product.Size, true, "product");
  return Area;
}

}  // namespace

sim::Bytes EncodeFru(const FruImage &Image) {
  sim::Bytes Out(8, 0);
  Out[0] = Image.FormatVersion;
  auto Place = [&Out](size_t HeaderByte, const sim::Bytes &Area) {
    if (Out.size() / 8 > 0xFF) {
      throw FruEncodeError(
          "the FRU areas do not fit the common header's offsets (at most 2040 bytes before the last area)");
    }
    Out[HeaderByte] = static_cast<uint8_t>(Out.size() / 8);
    Out.insert(Out.end(), Area.begin(), Area.end());
  };
  if (Image.InternalUse) {
    Place(1, EncodeInternalUse(*Image.InternalUse));
  }
  if (Image.Chassis) {
    Place(2, EncodeChassis(*Image.Chassis));
  }
  if (Image.Board) {
    Place(3, EncodeBoard(*Image.Board));
  }
  if (Image.Product) {
    Place(4, EncodeProduct(*Image.Product));
  }
  Out[7] = 0;
  Out[7] = ZeroSumChecksum(sim::Bytes(Out.begin(), Out.begin() + 8));
  return Out;
}

}  // namespace machine
