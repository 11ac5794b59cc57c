// SPDX-License-Identifier: BSD-2-Clause-Patent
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
    if (Member.Key() == mKeys("hex")) {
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
  static constexpr KeyTable mKeys{"hex", "type_code"};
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
    case mKeys("model_flag"):
      mArea.ModelFlag = Member.U8();
      break;
    case mKeys("data"):
      mArea.Data = Member.Hex();
      break;
    default:
      mArea.Size = AreaSize(Member);
      break;
    }
    return nullptr;
  }

 private:
  static constexpr KeyTable mKeys{"model_flag", "data", "size"};
  FruInternalUse &mArea;
};

class ChassisReader : public Reader {
 public:
  explicit ChassisReader(FruChassis &Area) : mArea(Area) {}
  std::span<const std::string_view> Keys() const override { return mKeys; }
  std::unique_ptr<Reader> Read(const Value &Member) override {
    switch (Member.Key()) {
    case mKeys("type"):
      mArea.Type = Member.U8();
      return nullptr;
    case mKeys("part_number"):
      return ReadField(Member, mArea.PartNumber);
    case mKeys("serial_number"):
      return ReadField(Member, mArea.SerialNumber);
    case mKeys("custom"):
      return Member.Array<CustomFieldsReader>(mArea.Custom);
    default:
      mArea.Size = AreaSize(Member);
      return nullptr;
    }
  }

 private:
  static constexpr KeyTable mKeys{"type", "part_number", "serial_number", "custom", "size"};
  FruChassis &mArea;
};

class BoardReader : public Reader {
 public:
  explicit BoardReader(FruBoard &Area) : mArea(Area) {}
  std::span<const std::string_view> Keys() const override { return mKeys; }
  std::unique_ptr<Reader> Read(const Value &Member) override {
    switch (Member.Key()) {
    case mKeys("language"):
      mArea.Language = Member.U8();
      return nullptr;
    case mKeys("mfg_minutes"):
      mArea.MfgMinutes = static_cast<uint32_t>(Member.Number(0, 0xFFFFFF));
      return nullptr;
    case mKeys("manufacturer"):
      return ReadField(Member, mArea.Manufacturer);
    case mKeys("product_name"):
      return ReadField(Member, mArea.ProductName);
    case mKeys("serial_number"):
      return ReadField(Member, mArea.SerialNumber);
    case mKeys("part_number"):
      return ReadField(Member, mArea.PartNumber);
    case mKeys("fru_file_id"):
      return ReadField(Member, mArea.FileId);
    case mKeys("custom"):
      return Member.Array<CustomFieldsReader>(mArea.Custom);
    default:
      mArea.Size = AreaSize(Member);
      return nullptr;
    }
  }

 private:
  static constexpr KeyTable mKeys{"language",    "mfg_minutes", "manufacturer", "product_name", "serial_number",
                                  "part_number", "fru_file_id", "custom",       "size"};
  FruBoard &mArea;
};

class ProductReader : public Reader {
 public:
  explicit ProductReader(FruProduct &Area) : mArea(Area) {}
  std::span<const std::string_view> Keys() const override { return mKeys; }
  std::unique_ptr<Reader> Read(const Value &Member) override {
    switch (Member.Key()) {
    case mKeys("language"):
      mArea.Language = Member.U8();
      return nullptr;
    case mKeys("manufacturer"):
      return ReadField(Member, mArea.Manufacturer);
    case mKeys("name"):
      return ReadField(Member, mArea.Name);
    case mKeys("part_number"):
      return ReadField(Member, mArea.PartNumber);
    case mKeys("version"):
      return ReadField(Member, mArea.Version);
    case mKeys("serial_number"):
      return ReadField(Member, mArea.SerialNumber);
    case mKeys("asset_tag"):
      return ReadField(Member, mArea.AssetTag);
    case mKeys("fru_file_id"):
      return ReadField(Member, mArea.FileId);
    case mKeys("custom"):
      return Member.Array<CustomFieldsReader>(mArea.Custom);
    default:
      mArea.Size = AreaSize(Member);
      return nullptr;
    }
  }

 private:
  static constexpr KeyTable mKeys{"language",      "manufacturer", "name",        "part_number", "version",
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
    case mKeys("format_version"):
      mFields.FormatVersion = Member.U8();
      return nullptr;
    case mKeys("internal_use"):
      return Member.Object<InternalUseReader>(mFields.InternalUse.emplace());
    case mKeys("chassis"):
      return Member.Object<ChassisReader>(mFields.Chassis.emplace());
    case mKeys("board"):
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
  static constexpr KeyTable mKeys{"format_version", "internal_use", "chassis", "board", "product"};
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
    if (Member.Key() == mKeys("file")) {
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
      AppendKey(Where, "file");
      FailAt(Where, std::string("a readable file (") + Error.what() + ")");
    }
    mImage.assign(Bytes.begin(), Bytes.end());
  }

 private:
  static constexpr KeyTable mKeys{"file", "fields"};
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
    case mKeys("hex"):
      mIpmi.AssetTag = Member.Hex();
      mForms++;
      break;
    case mKeys("text"): {
      std::string Bytes = Member.ByteString();
      mIpmi.AssetTag = sim::Bytes(Bytes.begin(), Bytes.end());
      mForms++;
      break;
    }
    case mKeys("total"):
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
  static constexpr KeyTable mKeys{"hex", "text", "total", "chunk_total"};
  sim::IpmiConfig &mIpmi;
  unsigned mForms = 0;
};

class IpmiSectionReader : public Reader {
 public:
  explicit IpmiSectionReader(sim::IpmiConfig &Ipmi) : mIpmi(Ipmi) {}
  std::span<const std::string_view> Keys() const override { return mKeys; }
  std::unique_ptr<Reader> Read(const Value &Member) override {
    switch (Member.Key()) {
    case mKeys("fru"):
      return Member.Object<FruMapReader>(mIpmi.Fru);
    case mKeys("device_id"):
      mIpmi.DeviceId = Member.Hex();
      return nullptr;
    case mKeys("uuid_node"):
      mIpmi.UuidNode = Member.Hex();
      return nullptr;
    case mKeys("oem_uuid"):
      mIpmi.OemUuid = Member.Hex();
      return nullptr;
    case mKeys("asset_tag"):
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

  static constexpr KeyTable mKeys{"fru", "device_id", "uuid_node", "oem_uuid", "asset_tag", "system_guid_completion"};
  sim::IpmiConfig &mIpmi;
};

}  // namespace

std::unique_ptr<Reader> IpmiReader(const Value &Section, sim::IpmiConfig &Ipmi) {
  return Section.Object<IpmiSectionReader>(Ipmi);
}

}  // namespace machine
