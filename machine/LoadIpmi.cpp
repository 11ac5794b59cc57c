#include <map>

#include "machine/FruEncoder.h"
#include "machine/InputFile.h"
#include "machine/Machine.h"

namespace machine {

namespace {

constexpr size_t mMaxFruField = 63;  // what the type/length byte's 6 bits count

const char *const mFieldForms = "a text or {\"hex\": \"...\"}";

class FruFieldReader : public Reader {
 public:
  explicit FruFieldReader(FruField &Field) : mField(Field) { mField.TypeCode = 0; }
  std::span<const std::string_view> Keys() const override { return mKeys; }
  std::unique_ptr<Reader> Read(const Value &Member) override {
    if (Member.Key() == Hex) {
      mField.Data = Member.Hex();
      mHasHex = true;
    } else {
      mField.TypeCode = static_cast<uint8_t>(Member.Number(0, 3));
    }
    return nullptr;
  }
  void End() override {
    if (!mHasHex) {
      Fail(mFieldForms);
    }
    if (mField.Data.size() > mMaxFruField) {
      Fail("a FRU field of at most 63 bytes");
    }
  }

 private:
  enum { Hex, TypeCode };
  static constexpr std::string_view mKeys[] = {"hex", "type_code"};
  FruField &mField;
  bool mHasHex = false;
};

// A field: a text (type code 3, 8-bit characters) or {"hex": "...",
// "type_code": N} for raw bytes (type code 0 unless given).
std::unique_ptr<Reader> ReadField(const Value &Member, FruField &Field) {
  if (Member.IsObject()) {
    return std::make_unique<FruFieldReader>(Field);
  }
  if (!Member.IsString()) {
    Member.Fail(mFieldForms);
  }
  Field = FruField::Text(Member.ByteString());
  if (Field.Data.size() > mMaxFruField) {
    Member.Fail("a FRU field of at most 63 bytes");
  }
  return nullptr;
}

class CustomFieldsReader : public Reader {
 public:
  explicit CustomFieldsReader(std::vector<FruField> &Fields) : mFields(Fields) {}
  std::unique_ptr<Reader> Read(const Value &Member) override { return ReadField(Member, mFields.emplace_back()); }

 private:
  std::vector<FruField> &mFields;
};

std::optional<unsigned> AreaSize(const Value &Member) {
  uint64_t Bytes = Member.Number(8, 2040);
  if (Bytes % 8 != 0) {
    Member.Fail("an area size in bytes that is a multiple of 8");
  }
  return static_cast<unsigned>(Bytes);
}

class InternalUseReader : public Reader {
 public:
  explicit InternalUseReader(FruInternalUse &Area) : mArea(Area) {}
  std::span<const std::string_view> Keys() const override { return mKeys; }
  std::unique_ptr<Reader> Read(const Value &Member) override {
    switch (Member.Key()) {
    case ModelFlag:
      mArea.ModelFlag = Member.U8();
      break;
    case Data:
      mArea.Data = Member.Hex();
      break;
    default:
      mArea.Size = AreaSize(Member);
      break;
    }
    return nullptr;
  }

 private:
  enum { ModelFlag, Data, Size };
  static constexpr std::string_view mKeys[] = {"model_flag", "data", "size"};
  FruInternalUse &mArea;
};

class ChassisReader : public Reader {
 public:
  explicit ChassisReader(FruChassis &Area) : mArea(Area) {}
  std::span<const std::string_view> Keys() const override { return mKeys; }
  std::unique_ptr<Reader> Read(const Value &Member) override {
    switch (Member.Key()) {
    case Type:
      mArea.Type = Member.U8();
      return nullptr;
    case PartNumber:
      return ReadField(Member, mArea.PartNumber);
    case SerialNumber:
      return ReadField(Member, mArea.SerialNumber);
    case Custom:
      return Member.Array<CustomFieldsReader>(mArea.Custom);
    default:
      mArea.Size = AreaSize(Member);
      return nullptr;
    }
  }

 private:
  enum { Type, PartNumber, SerialNumber, Custom, Size };
  static constexpr std::string_view mKeys[] = {"type", "part_number", "serial_number", "custom", "size"};
  FruChassis &mArea;
};

class BoardReader : public Reader {
 public:
  explicit BoardReader(FruBoard &Area) : mArea(Area) {}
  std::span<const std::string_view> Keys() const override { return mKeys; }
  std::unique_ptr<Reader> Read(const Value &Member) override {
    switch (Member.Key()) {
    case Language:
      mArea.Language = Member.U8();
      return nullptr;
    case MfgMinutes:
      mArea.MfgMinutes = static_cast<uint32_t>(Member.Number(0, 0xFFFFFF));
      return nullptr;
    case Manufacturer:
      return ReadField(Member, mArea.Manufacturer);
    case ProductName:
      return ReadField(Member, mArea.ProductName);
    case SerialNumber:
      return ReadField(Member, mArea.SerialNumber);
    case PartNumber:
      return ReadField(Member, mArea.PartNumber);
    case FileId:
      return ReadField(Member, mArea.FileId);
    case Custom:
      return Member.Array<CustomFieldsReader>(mArea.Custom);
    default:
      mArea.Size = AreaSize(Member);
      return nullptr;
    }
  }

 private:
  enum { Language, MfgMinutes, Manufacturer, ProductName, SerialNumber, PartNumber, FileId, Custom, Size };
  static constexpr std::string_view mKeys[] = {"language",     "mfg_minutes",   "manufacturer",
                                               "product_name", "serial_number", "part_number",
                                               "fru_file_id",  "custom",        "size"};
  FruBoard &mArea;
};

class ProductReader : public Reader {
 public:
  explicit ProductReader(FruProduct &Area) : mArea(Area) {}
  std::span<const std::string_view> Keys() const override { return mKeys; }
  std::unique_ptr<Reader> Read(const Value &Member) override {
    switch (Member.Key()) {
    case Language:
      mArea.Language = Member.U8();
      return nullptr;
    case Manufacturer:
      return ReadField(Member, mArea.Manufacturer);
    case Name:
      return ReadField(Member, mArea.Name);
    case PartNumber:
      return ReadField(Member, mArea.PartNumber);
    case Version:
      return ReadField(Member, mArea.Version);
    case SerialNumber:
      return ReadField(Member, mArea.SerialNumber);
    case AssetTag:
      return ReadField(Member, mArea.AssetTag);
    case FileId:
      return ReadField(Member, mArea.FileId);
    case Custom:
      return Member.Array<CustomFieldsReader>(mArea.Custom);
    default:
      mArea.Size = AreaSize(Member);
      return nullptr;
    }
  }

 private:
  enum { Language, Manufacturer, Name, PartNumber, Version, SerialNumber, AssetTag, FileId, Custom, Size };
  static constexpr std::string_view mKeys[] = {"language",      "manufacturer", "name",        "part_number", "version",
                                               "serial_number", "asset_tag",    "fru_file_id", "custom",      "size"};
  FruProduct &mArea;
};

// The image encoded from named fields once all are read.
class FruFieldsReader : public Reader {
 public:
  explicit FruFieldsReader(sim::Bytes &Image) : mImage(Image) {}
  std::span<const std::string_view> Keys() const override { return mKeys; }
  std::unique_ptr<Reader> Read(const Value &Member) override {
    switch (Member.Key()) {
    case FormatVersion:
      mFields.FormatVersion = Member.U8();
      return nullptr;
    case InternalUse:
      return Member.Object<InternalUseReader>(mFields.InternalUse.emplace());
    case Chassis:
      return Member.Object<ChassisReader>(mFields.Chassis.emplace());
    case Board:
      return Member.Object<BoardReader>(mFields.Board.emplace());
    default:
      return Member.Object<ProductReader>(mFields.Product.emplace());
    }
  }
  void End() override {
    try {
      mImage = EncodeFru(mFields);
    } catch (const FruEncodeError &Error) {
      Fail(std::string("FRU fields that can be encoded: ") + Error.what());
    }
  }

 private:
  enum { FormatVersion, InternalUse, Chassis, Board, Product };
  static constexpr std::string_view mKeys[] = {"format_version", "internal_use", "chassis", "board", "product"};
  sim::Bytes &mImage;
  FruImage mFields;
};

const char *const mImageForms = "a hex FRU image, {\"file\": PATH} or {\"fields\": {...}}";

// {"file": PATH} or {"fields": {...}}; the file is read once the object is
// known to be the first form.
class FruImageReader : public Reader {
 public:
  explicit FruImageReader(sim::Bytes &Image) : mImage(Image) {}
  std::span<const std::string_view> Keys() const override { return mKeys; }
  std::unique_ptr<Reader> Read(const Value &Member) override {
    if (Member.Key() == File) {
      mFile = Member.FilePath();
      return nullptr;
    }
    mHasFields = true;
    return Member.Object<FruFieldsReader>(mImage);
  }
  void End() override {
    if (mFile.empty() == !mHasFields) {
      Fail(mImageForms);
    }
    if (mHasFields) {
      return;
    }
    std::string Bytes;
    try {
      Bytes = ReadInputFile(mFile, mMaxFruImage);
    } catch (const LoadError &Error) {
      std::string Where = Path();
      AppendKey(Where, mKeys[File]);
      FailAt(Where, std::string("a readable file (") + Error.what() + ")");
    }
    mImage.assign(Bytes.begin(), Bytes.end());
  }

 private:
  enum { File, Fields };
  static constexpr std::string_view mKeys[] = {"file", "fields"};
  sim::Bytes &mImage;
  std::filesystem::path mFile;  // never empty once given
  bool mHasFields = false;
};

// FRU images by device id: "2" or "0xD0", one key per device.
class FruMapReader : public Reader {
 public:
  explicit FruMapReader(std::map<uint8_t, sim::Bytes> &Fru) : mFru(Fru) {}
  std::unique_ptr<Reader> Read(const Value &Member) override {
    const std::string &Key = Member.KeyText();
    bool Ok = false;
    uint64_t Id = ParseNumberText(Key, Ok);
    if (!Ok || Id > 0xFF) {
      Member.Fail("a FRU device id from 0 to 255 as the key (\"2\" or \"0xD0\")");
    }
    if (auto [It, New] = mKeys.emplace(Id, Key); !New) {
      Member.Fail("one key per FRU device (\"" + It->second + "\" names device " + std::to_string(Id) + " too)");
    }
    sim::Bytes &Image = mFru[static_cast<uint8_t>(Id)];
    if (Member.IsString()) {
      Image = Member.Hex();
      return nullptr;
    }
    if (!Member.IsObject()) {
      Member.Fail(mImageForms);
    }
    return std::make_unique<FruImageReader>(Image);
  }

 private:
  std::map<uint8_t, sim::Bytes> &mFru;
  std::map<uint64_t, std::string> mKeys;  // device id -> the key that named it
};

constexpr size_t mMaxAssetTag = 255;  // its length is one byte

// {"text"|"hex": ..., "total": N, "chunk_total": M}: a BMC whose reported
// total is not the tag's byte count, or changes once bytes are read.
class AssetTagReader : public Reader {
 public:
  explicit AssetTagReader(sim::IpmiConfig &Ipmi) : mIpmi(Ipmi) {}
  std::span<const std::string_view> Keys() const override { return mKeys; }
  std::unique_ptr<Reader> Read(const Value &Member) override {
    switch (Member.Key()) {
    case Hex:
      mIpmi.AssetTag = Member.Hex();
      mForms++;
      break;
    case Text: {
      std::string Bytes = Member.ByteString();
      mIpmi.AssetTag = sim::Bytes(Bytes.begin(), Bytes.end());
      mForms++;
      break;
    }
    case Total:
      mIpmi.AssetTagTotal = Member.U8();
      break;
    default:
      mIpmi.AssetTagChunkTotal = Member.U8();
      break;
    }
    return nullptr;
  }
  void End() override {
    if (mForms != 1) {
      Fail("a text, {\"hex\": \"...\"} or {\"text\": \"...\"}, with an optional \"total\" and \"chunk_total\"");
    }
    if (mIpmi.AssetTag->size() > mMaxAssetTag) {
      Fail("an asset tag of at most 255 bytes");
    }
  }

 private:
  enum { Hex, Text, Total, ChunkTotal };
  static constexpr std::string_view mKeys[] = {"hex", "text", "total", "chunk_total"};
  sim::IpmiConfig &mIpmi;
  unsigned mForms = 0;
};

class IpmiSectionReader : public Reader {
 public:
  explicit IpmiSectionReader(sim::IpmiConfig &Ipmi) : mIpmi(Ipmi) {}
  std::span<const std::string_view> Keys() const override { return mKeys; }
  std::unique_ptr<Reader> Read(const Value &Member) override {
    switch (Member.Key()) {
    case Fru:
      return Member.Object<FruMapReader>(mIpmi.Fru);
    case DeviceId:
      mIpmi.DeviceId = Member.Hex();
      return nullptr;
    case UuidNode:
      mIpmi.UuidNode = Member.Hex();
      return nullptr;
    case OemUuid:
      mIpmi.OemUuid = Member.Hex();
      return nullptr;
    case AssetTag:
      return ReadAssetTag(Member);
    default:
      mIpmi.SystemGuidCompletion = Member.U8();
      return nullptr;
    }
  }

 private:
  std::unique_ptr<Reader> ReadAssetTag(const Value &Member) {
    if (Member.IsObject()) {
      return std::make_unique<AssetTagReader>(mIpmi);
    }
    if (!Member.IsString()) {
      Member.Fail("a text or {\"hex\": \"...\"}");
    }
    std::string Text = Member.ByteString();
    if (Text.size() > mMaxAssetTag) {
      Member.Fail("an asset tag of at most 255 bytes");
    }
    mIpmi.AssetTag = sim::Bytes(Text.begin(), Text.end());
    return nullptr;
  }

  enum { Fru, DeviceId, UuidNode, OemUuid, AssetTag, SystemGuidCompletion };
  static constexpr std::string_view mKeys[] = {"fru",      "device_id", "uuid_node",
                                               "oem_uuid", "asset_tag", "system_guid_completion"};
  sim::IpmiConfig &mIpmi;
};

}  // namespace

std::unique_ptr<Reader> IpmiReader(const Value &Section, sim::IpmiConfig &Ipmi) {
  return Section.Object<IpmiSectionReader>(Ipmi);
}

}  // namespace machine
