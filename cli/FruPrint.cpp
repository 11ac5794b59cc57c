// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "cli/FruPrint.h"

#include <time.h>

#include <algorithm>
#include <optional>

#include "cli/Output.h"
#include "cli/Schemas.h"
#include "driver/inventory/FruArea.h"
#include "host/Format.h"

namespace cli {

namespace {

using host::Format;

// Decodes a FRU image into labelled fields and a list of faults, and renders both as text or JSON.
// Reader checks the common header first, then follows its offsets to the internal use area, the
// chassis, board and product areas and the multi-record list, adding to one FruImage as it goes.
// Most faults do not stop it: it reads on as far as the bytes allow, so that a damaged image still
// shows what it holds. FruText and FruJson work on the finished result, and FruHasErrors reduces
// it to the verdict for the exit code.
constexpr uint8_t mEndOfFields = 0xC1;
// Compared with the whole first byte of the common header, but with only the low four bits of an
// area's first byte.
constexpr uint8_t mFormatVersion = 0x01;
constexpr uint8_t mMultiRecordVersion = 0x02;
// Byte 1 holds the version in its low four bits and the end-of-list flag in 0x80, byte 2 the data
// length, byte 3 the data checksum and byte 4 the header checksum.
constexpr size_t mMultiRecordHeader = 5;
// The board area's manufacturing date counts minutes from 1996-01-01 00:00 UTC.
constexpr time_t mMfgEpoch = 820454400;

// The fields an area must hold before its custom ones, as ipmitool labels them; it prints
// no FRU file ID.
struct FieldName {
  const char *Label;
  // False keeps the field out of FruText; FruJson still lists it.
  bool Printed;
};

// The order is the format: Area names a field by its index here, and the table's size decides from
// which field on 0xC1 ends the list.
constexpr FieldName mChassisFields[] = {{"Chassis Part Number", true}, {"Chassis Serial", true}};
constexpr FieldName mBoardFields[] = {{"Board Mfg", true},
                                      {"Board Product", true},
                                      {"Board Serial", true},
                                      {"Board Part Number", true},
                                      {"Board FRU File ID", false}};
constexpr FieldName mProductFields[] = {{"Product Manufacturer", true}, {"Product Name", true},
                                        {"Product Part Number", true},  {"Product Version", true},
                                        {"Product Serial", true},       {"Product Asset Tag", true},
                                        {"Product FRU File ID", false}};

// The areas a header names, in the order ipmitool prints them.
struct AreaKind {
  const char *Name;   // "board"
  const char *Title;  // "board area"
  size_t HeaderByte;  // where the common header keeps its offset
  size_t FirstField;  // after version, length and the area's fixed bytes
  std::span<const FieldName> Required;
  const char *Extra;  // the label of a custom field
};

constexpr AreaKind mChassis = {"chassis", "chassis area", FRU_HEADER_CHASSIS_OFFSET,
                               3,         mChassisFields, "Chassis Extra"};
// The 6 covers version, length, a byte that is not read here, and the three date bytes at 3 to 5.
constexpr AreaKind mBoard = {"board", "board area", FRU_HEADER_BOARD_OFFSET, 6, mBoardFields, "Board Extra"};
constexpr AreaKind mProduct = {"product", "product area", FRU_HEADER_PRODUCT_OFFSET,
                               3,         mProductFields, "Product Extra"};
constexpr const AreaKind *mAreas[] = {&mChassis, &mBoard, &mProduct};
constexpr size_t mInternalUseByte = FRU_HEADER_INTERNAL_USE_OFFSET, mMultiRecordByte = 5;

// The chassis types as ipmitool names them; any later one is "Unknown".
constexpr const char *mChassisTypes[] = {"Unspecified",
                                         "Other",
                                         "Unknown",
                                         "Desktop",
                                         "Low Profile Desktop",
                                         "Pizza Box",
                                         "Mini Tower",
                                         "Tower",
                                         "Portable",
                                         "LapTop",
                                         "Notebook",
                                         "Hand Held",
                                         "Docking Station",
                                         "All in One",
                                         "Sub Notebook",
                                         "Space-saving",
                                         "Lunch Box",
                                         "Main Server Chassis",
                                         "Expansion Chassis",
                                         "SubChassis",
                                         "Bus Expansion Chassis",
                                         "Peripheral Chassis",
                                         "RAID Chassis",
                                         "Rack Mount Chassis",
                                         "Sealed-case PC",
                                         "Multi-system Chassis",
                                         "CompactPCI",
                                         "AdvancedTCA",
                                         "Blade",
                                         "Blade Enclosure"};

// Adds modulo 256. A range that includes its own checksum must give 0: 01 00 00 01 00 00 00 FE
// adds up to 0x100, which wraps to 0.
uint8_t Sum(std::span<const uint8_t> Bytes) {
  uint8_t Total = 0;
  for (uint8_t Byte : Bytes) {
    Total = static_cast<uint8_t>(Total + Byte);
  }
  return Total;
}

std::string Decoded(std::span<const uint8_t> Data, FruEncoding Encoding) {
  static const char mHex[] = "0123456789abcdef";
  static const char mBcdPlus[] = "0123456789 -.:,_";
  std::string Text;
  switch (Encoding) {
  case FruEncoding::Binary:
    for (uint8_t Byte : Data) {
      Text += mHex[Byte >> 4];
      Text += mHex[Byte & 0xF];
    }
    break;
  case FruEncoding::BcdPlus:
    for (uint8_t Byte : Data) {
      // The high digit comes first, and digits above 9 index the punctuation: 0x1B gives "1-".
      Text += mBcdPlus[Byte >> 4];
      Text += mBcdPlus[Byte & 0xF];
    }
    break;
  case FruEncoding::SixBitAscii:
    // Characters packed least significant bits first; a last piece shorter than 6 bits is no
    // character.
    for (size_t Bit = 0; Bit + 6 <= Data.size() * 8; Bit += 6) {
      unsigned Value = 0;
      for (size_t I = 0; I < 6; ++I) {
        const size_t At = Bit + I;
        Value |= ((Data[At / 8] >> (At % 8)) & 1u) << I;
      }
      Text += static_cast<char>(0x20 + Value);
    }
    break;
  case FruEncoding::Text:
    // The bytes are taken as they are, control characters included; FruText passes values through
    // Printable.
    Text.assign(Data.begin(), Data.end());
    break;
  }
  return Text;
}

// Zero minutes stands for no date. 1440 minutes is one day after the epoch and gives "Tue Jan  2
// 00:00:00 1996 UTC"; the largest three-byte count falls in late 2027.
std::string MfgDate(uint32_t Minutes) {
  if (Minutes == 0) {
    return "Unspecified";
  }
  const time_t When = mMfgEpoch + static_cast<time_t>(Minutes) * 60;
  struct tm Parts;
  char Text[64];
  if (gmtime_r(&When, &Parts) == nullptr || strftime(Text, sizeof(Text), "%a %b %e %H:%M:%S %Y UTC", &Parts) == 0) {
    return "Unspecified";
  }
  return Text;
}

// Holds a view of the image, so the bytes must outlive it. Read moves the result out, so one
// Reader serves for one call.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> Image) : mImage(Image) {}

  FruImage Read() {
    // Everything after this indexes header bytes without a further check, so a shorter image has
    // to end here.
    if (mImage.size() < FRU_COMMON_HEADER_SIZE) {
      Fault("header-length", "header", 0,
            Format("the image is %zu bytes, shorter than the 8-byte common header", mImage.size()));
      return std::move(mOut);
    }
    if (mImage[0] != mFormatVersion) {
      Fault("header-version", "header", 0,
            Format("format version 0x%02X, not 0x01; nothing else is read", static_cast<unsigned>(mImage[0])));
      return std::move(mOut);
    }
    // Unlike a wrong version, a bad checksum is only recorded: the offsets are still followed, and
    // each is checked on its own.
    if (const uint8_t Total = Sum(mImage.first(FRU_COMMON_HEADER_SIZE)); Total != 0) {
      Fault("header-checksum", "header", 7,
            Format("checksum 0x%02X makes the header sum to 0x%02X, not 0", static_cast<unsigned>(mImage[7]),
                   static_cast<unsigned>(Total)));
    }
    // Multi-records are not entered here, so the overlap check covers the internal use area and
    // the three field areas.
    std::vector<std::pair<size_t, size_t>> Spans;  // start, end of each area read
    if (std::optional<std::pair<size_t, size_t>> Span = InternalUse()) {
      Spans.push_back(*Span);
    }
    for (const AreaKind *Kind : mAreas) {
      if (std::optional<std::pair<size_t, size_t>> Span = Area(*Kind)) {
        Spans.push_back(*Span);
      }
    }
    MultiRecords();
    // Sorting by start lets the loop compare neighbours. Areas 0x08 to 0x20 and 0x18 to 0x30 give
    // a fault, since 0x18 is below 0x20; an area that starts exactly where the one before ends
    // does not.
    std::sort(Spans.begin(), Spans.end());
    for (size_t I = 1; I < Spans.size(); ++I) {
      if (Spans[I].first < Spans[I - 1].second) {
        Fault("area-overlap", "header", 0,
              Format("the area at 0x%zX begins inside the one at 0x%zX", Spans[I].first, Spans[I - 1].first));
      }
    }
    return std::move(mOut);
  }

 private:
  // Offset counts from the start of the image, not of the area. Faults are errors unless the
  // caller passes false, as Area does for a misplaced end marker.
  void Fault(const char *Rule, const std::string &Where, size_t Offset, const std::string &Message, bool Error = true) {
    mOut.Faults.push_back({Error, Rule, Where, Offset, Message});
  }

  // Where the header puts an area; nothing for none or one outside the image.
  std::optional<size_t> Start(size_t HeaderByte, const char *Title) {
    const size_t Offset = mImage[HeaderByte] * FRU_AREA_UNIT;
    if (Offset == 0) {
      return std::nullopt;
    }
    // Two bytes must fit because Length reads the version and length bytes without checking. An
    // area that fails here is skipped like one the header does not name, but with a fault.
    if (Offset + 2 > mImage.size()) {
      Fault("area-offset", Title, HeaderByte,
            Format("the header puts it at 0x%zX, past the image's %zu bytes", Offset, mImage.size()));
      return std::nullopt;
    }
    return Offset;
  }

  // An area's length from its second byte, kept inside the image, and whether all of it is
  // there; its version and checksum.
  struct Extent {
    size_t Length;
    // False when Length was cut at the image's end. The checksum byte is then not there, so no
    // checksum was tested and no byte is set aside for it.
    bool Whole;
  };
  std::optional<Extent> Length(size_t Offset, const char *Title) {
    // A wrong version is recorded and the area is read all the same.
    if ((mImage[Offset] & 0x0F) != mFormatVersion) {
      Fault("area-version", Title, Offset,
            Format("format version 0x%02X, not 0x01", static_cast<unsigned>(mImage[Offset])));
    }
    const size_t Length = mImage[Offset + 1] * FRU_AREA_UNIT;
    if (Length == 0) {
      Fault("area-length", Title, Offset + 1, "length 0");
      return std::nullopt;
    }
    if (Offset + Length > mImage.size()) {
      Fault("area-length", Title, Offset + 1,
            Format("%zu bytes from 0x%zX run past the image's %zu bytes", Length, Offset, mImage.size()));
      // Cutting the area instead of refusing it lets Area decode the fields that are present. For
      // 0x40 bytes from 0x20 in an image of 0x50 bytes, Length becomes 0x30.
      return Extent{mImage.size() - Offset, false};
    }
    if (const uint8_t Total = Sum(mImage.subspan(Offset, Length)); Total != 0) {
      Fault("area-checksum", Title, Offset + Length - 1,
            Format("checksum 0x%02X makes the area sum to 0x%02X, not 0",
                   static_cast<unsigned>(mImage[Offset + Length - 1]), static_cast<unsigned>(Total)));
    }
    return Extent{Length, true};
  }

  std::optional<std::pair<size_t, size_t>> InternalUse() {
    const std::optional<size_t> Offset = Start(mInternalUseByte, "internal use area");
    if (!Offset) {
      return std::nullopt;
    }
    if ((mImage[*Offset] & 0x0F) != mFormatVersion) {
      Fault("area-version", "internal use area", *Offset,
            Format("format version 0x%02X, not 0x01", static_cast<unsigned>(mImage[*Offset])));
    }
    // Its length is the platform's; it runs up to the next area the header names.
    size_t End = mImage.size();
    // Areas may lie in any order, so the smallest offset beyond this one is taken. An unused
    // offset of 0 never passes the first test. With this area at 0x08 and others at 0x20 and 0x18,
    // End becomes 0x18; with none behind it, the area runs to the image's end.
    for (size_t Byte = mInternalUseByte + 1; Byte <= mMultiRecordByte; ++Byte) {
      if (const size_t Next = mImage[Byte] * FRU_AREA_UNIT; Next > *Offset && Next < End) {
        End = Next;
      }
    }
    return std::make_pair(*Offset, End);
  }

  // Returns the area's span even when its fields are faulty, so that Read can still check it for
  // overlap. Nothing is returned only when the offset or the length is unusable.
  std::optional<std::pair<size_t, size_t>> Area(const AreaKind &Kind) {
    const std::optional<size_t> Offset = Start(Kind.HeaderByte, Kind.Title);
    if (!Offset) {
      return std::nullopt;
    }
    const std::optional<Extent> Area = Length(*Offset, Kind.Title);
    if (!Area) {
      return std::nullopt;
    }
    const std::pair<size_t, size_t> Span = {*Offset, *Offset + Area->Length};
    // The fields end before the checksum byte.
    const size_t End = Span.second - (Area->Whole ? 1 : 0);
    size_t At = *Offset + Kind.FirstField;
    // Returning here also protects the reads of the fixed bytes below: past this point all bytes
    // before FirstField lie inside the image.
    if (At > End) {
      Fault("area-length", Kind.Title, *Offset + 1, Format("%zu bytes hold none of its fields", Area->Length));
      return Span;
    }
    if (&Kind == &mChassis) {
      const uint8_t Type = mImage[*Offset + 2];
      // A type beyond the table falls back to "Unknown" instead of indexing past its end.
      Add(Kind.Name, "Chassis Type", Type < std::size(mChassisTypes) ? mChassisTypes[Type] : "Unknown",
          FruEncoding::Text, *Offset + 2, true);
    } else if (&Kind == &mBoard) {
      // The date is stored low byte first: A0 05 00 is 0x0005A0, or 1440 minutes.
      const uint32_t Minutes = mImage[*Offset + 3] | mImage[*Offset + 4] << 8 | mImage[*Offset + 5] << 16;
      Add(Kind.Name, "Board Mfg Date", MfgDate(Minutes), FruEncoding::Text, *Offset + 3, true);
    }
    size_t Count = 0;
    bool Ended = false;
    while (At < End) {
      const uint8_t TypeLength = mImage[At];
      // A required field is read by its place, as ipmitool and the driver read it, even where
      // its type/length byte is the end-of-fields marker.
      if (TypeLength == mEndOfFields && Count >= Kind.Required.size()) {
        Ended = true;
        break;
      }
      if (TypeLength == mEndOfFields) {
        Fault("field-end-marker", Kind.Title, At,
              Format("field %zu (%s) has the end-of-fields marker 0xC1 as its type/length byte; read as one "
                     "byte of text",
                     Count + 1, Kind.Required[Count].Label),
              false);
      }
      // One byte carries both parts: the top two bits are the encoding, the rest the length. 0xC8
      // is eight bytes of text, and 0xC1 taken as a field is one byte of text.
      const size_t Size = TypeLength & FRU_TYPE_LENGTH_MASK;
      // With a length that cannot be right the next field's place is unknown, so the walk stops
      // instead of decoding from a guessed position.
      if (At + 1 + Size > End) {
        Fault("field-length", Kind.Title, At,
              Format("field %zu: %zu byte%s from 0x%zX run%s past the area's end at 0x%zX", Count + 1, Size,
                     Size == 1 ? "" : "s", At + 1, Size == 1 ? "s" : "", End));
        break;
      }
      const auto Encoding = static_cast<FruEncoding>(TypeLength >> 6);
      const std::string Value = Decoded(mImage.subspan(At + 1, Size), Encoding);
      const FieldName Name = Count < Kind.Required.size() ? Kind.Required[Count] : FieldName{Kind.Extra, true};
      // Empty values are recorded with their offset but marked as not printed.
      Add(Kind.Name, Name.Label, Value, Encoding, At, Name.Printed && !Value.empty());
      ++Count;
      // The type/length byte is counted too, so a field of length 0 still moves forward and the
      // loop ends.
      At += 1 + Size;
    }
    // An overlong field breaks out with At still below End, so its one fault is not followed by
    // these two.
    if (!Ended && At >= End) {
      if (Count < Kind.Required.size()) {
        Fault("area-fields", Kind.Title, At,
              Format("it ends after %zu of its %zu fields", Count, Kind.Required.size()));
      }
      Fault("area-end", Kind.Title, End, "no end-of-fields marker (0xC1) before the checksum");
    }
    return Span;
  }

  void Add(const char *Area, const std::string &Label, const std::string &Value, FruEncoding Encoding, size_t Offset,
           bool Printed) {
    mOut.Fields.push_back({Area, Label, Value, Encoding, Offset, Printed});
  }

  // Walks the list record by record, numbering from 1 for the messages. Bad versions and checksums
  // are recorded and passed over; a header or data running past the image ends the walk, since the
  // next record cannot be found.
  void MultiRecords() {
    std::optional<size_t> At = Start(mMultiRecordByte, "multi-record area");
    for (size_t Number = 1; At; ++Number) {
      const std::string Where = Format("multi-record %zu", Number);
      // Start vouches for two bytes only, and later records have had no check at all, so each
      // five-byte header is tested here.
      if (*At + mMultiRecordHeader > mImage.size()) {
        Fault("record-length", Where, *At,
              Format("its 5-byte header at 0x%zX runs past the image's %zu bytes", *At, mImage.size()));
        return;
      }
      const std::span<const uint8_t> Header = mImage.subspan(*At, mMultiRecordHeader);
      if ((Header[1] & 0x0F) != mMultiRecordVersion) {
        Fault("record-version", Where, *At + 1,
              Format("format version 0x%X, not 0x2", static_cast<unsigned>(Header[1] & 0x0F)));
      }
      if (const uint8_t Total = Sum(Header); Total != 0) {
        Fault("record-checksum", Where, *At + 4,
              Format("header checksum 0x%02X makes the header sum to 0x%02X, not 0", static_cast<unsigned>(Header[4]),
                     static_cast<unsigned>(Total)));
      }
      const size_t Data = *At + mMultiRecordHeader, Size = Header[2];
      if (Data + Size > mImage.size()) {
        Fault("record-length", Where, *At + 2,
              Format("%zu bytes from 0x%zX run past the image's %zu bytes", Size, Data, mImage.size()));
        return;
      }
      // The data's checksum sits in the header and not behind the data, so it is added separately:
      // data 01 02 sums to 3 and needs 0xFD.
      if (const uint8_t Total = static_cast<uint8_t>(Sum(mImage.subspan(Data, Size)) + Header[3]); Total != 0) {
        Fault("record-checksum", Where, *At + 3,
              Format("record checksum 0x%02X makes the data sum to 0x%02X, not 0", static_cast<unsigned>(Header[3]),
                     static_cast<unsigned>(Total)));
      }
      if (Header[1] & 0x80) {
        return;  // the end of the list
      }
      // Records follow each other without gaps. Each step passes at least the five header bytes,
      // so the walk ends even if all lengths are 0.
      At = Data + Size;
      // The data check above lets a record end exactly at the image's end. That is fine for the
      // last record, but this one did not carry the flag.
      if (*At >= mImage.size()) {
        Fault("record-end", "multi-record area", *At, "the image ends before a record marked the end of the list");
        return;
      }
    }
  }

  std::span<const uint8_t> mImage;
  FruImage mOut;
};

const char *EncodingName(FruEncoding Encoding) {
  switch (Encoding) {
  case FruEncoding::Binary:
    return "binary";
  case FruEncoding::BcdPlus:
    return "bcd-plus";
  case FruEncoding::SixBitAscii:
    return "6-bit-ascii";
  // Text leaves the switch for the shared return below, which also serves a value outside the
  // enumeration.
  case FruEncoding::Text:
    break;
  }
  return "8-bit";
}

// An image without a device number goes by its description, which is the file name when it came
// from a file.
std::string DeviceName(const FruDevice &Device) {
  return Device.Id < 0 ? Device.Description : Format("FRU device %d", Device.Id);
}

}  // namespace

FruImage ReadFru(std::span<const uint8_t> Image) { return Reader(Image).Read(); }

std::string FruText(const std::vector<FruDevice> &Devices) {
  // Faults are collected apart from the fields, so that they follow the listings of all devices
  // instead of interrupting them.
  std::string Text, Faults;
  size_t Errors = 0, Warnings = 0;
  for (const FruDevice &Device : Devices) {
    Text += "FRU Device Description : " + Printable(Device.Description) +
            (Device.Id < 0 ? std::string() : Format(" (ID %d)", Device.Id)) + "\n";
    for (const FruField &Field : Device.Image.Fields) {
      if (Field.Printed) {
        Text += Format(" %-22s: ", Field.Label.c_str()) + Printable(Field.Value) + "\n";
      }
    }
    Text += "\n";
    for (const FruFault &Fault : Device.Image.Faults) {
      (Fault.Error ? Errors : Warnings)++;
      Faults += std::string(Fault.Error ? "error" : "warning") + ": " + Printable(DeviceName(Device)) + ", " +
                Fault.Where + ": " + Fault.Message + " [" + Fault.Rule + "]\n";
    }
  }
  // The totals line appears only when there is something to count, so an image without faults adds
  // nothing after its fields.
  if (Errors + Warnings > 0) {
    Faults +=
        Format("%zu error%s, %zu warning%s\n", Errors, Errors == 1 ? "" : "s", Warnings, Warnings == 1 ? "" : "s");
  }
  return Text + Faults;
}

// Unlike FruText it lists the unprinted fields as well, with the flag that tells them apart, and
// gives each one's encoding and offset.
nlohmann::ordered_json FruJson(const std::vector<FruDevice> &Devices) {
  nlohmann::ordered_json List = nlohmann::ordered_json::array();
  size_t Errors = 0, Warnings = 0;
  for (const FruDevice &Device : Devices) {
    // Created as arrays explicitly, because a default value would be null: a device without faults
    // gives [].
    nlohmann::ordered_json Fields = nlohmann::ordered_json::array(), Faults = nlohmann::ordered_json::array();
    for (const FruField &Field : Device.Image.Fields) {
      Fields.push_back({{"area", Field.Area},
                        {"label", Field.Label},
                        {"value", Field.Value},
                        {"encoding", EncodingName(Field.Encoding)},
                        {"offset", Field.Offset},
                        {"printed", Field.Printed}});
    }
    for (const FruFault &Fault : Device.Image.Faults) {
      (Fault.Error ? Errors : Warnings)++;
      Faults.push_back({{"severity", Fault.Error ? "error" : "warning"},
                        {"rule", Fault.Rule},
                        {"where", Fault.Where},
                        {"offset", Fault.Offset},
                        {"message", Fault.Message}});
    }
    // A negative id is written as null, so a reader of the JSON never meets -1.
    List.push_back({{"description", Device.Description},
                    {"id", Device.Id < 0 ? nlohmann::ordered_json() : nlohmann::ordered_json(Device.Id)},
                    {"fields", Fields},
                    {"faults", Faults}});
  }
  return {{"schema", mFruSchema}, {"devices", List}, {"errors", Errors}, {"warnings", Warnings}};
}

// Stops at the first error. Warnings do not count, and an empty list has no errors.
bool FruHasErrors(const std::vector<FruDevice> &Devices) {
  for (const FruDevice &Device : Devices) {
    for (const FruFault &Fault : Device.Image.Faults) {
      if (Fault.Error) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace cli
