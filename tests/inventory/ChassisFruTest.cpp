// SPDX-License-Identifier: BSD-2-Clause-Patent
// FRU device 2: the product, chassis and internal-use areas, seen through the
// structures that use them (Types 0, 1 and 3) and the reads the driver made.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "machine/FruEncoder.h"
#include "tests/inventory/FruMachine.h"

namespace {

using namespace fru_machine;
using ::testing::HasSubstr;
using ::testing::Not;

// Device 2 as an encoded image, for cases the field form cannot say.
machine::FruImage ChassisImage() {
  machine::FruImage Image;
  Image.InternalUse = machine::FruInternalUse{0x15, {}, std::nullopt};
  machine::FruChassis Chassis;
  Chassis.PartNumber = machine::FruField::Text("CPN");
  Chassis.SerialNumber = machine::FruField::Text("CSN-1");
  Chassis.Custom = {machine::FruField::Text("Rev. A")};
  Image.Chassis = Chassis;
  machine::FruProduct Product;
  Product.Manufacturer = machine::FruField::Text("VORNTEK");
  Product.Name = machine::FruField::Text("KORAVELINE 2800E");
  Product.PartNumber = machine::FruField::Text("KV-SYS01");
  Product.Version = machine::FruField::Text("Rev. 01");
  Product.SerialNumber = machine::FruField::Text("PSN-1");
  Image.Product = Product;
  return Image;
}

sim::RunResult RunImage(const sim::Bytes &Image) {
  Json Bmc = Ipmi();
  Bmc["fru"]["2"] = HexOf(Image);
  return RunIpmi(Bmc);
}

std::string ProductName(const sim::RunResult &Result) { return Only(Result, 1).String(2); }
std::string ChassisSerial(const sim::RunResult &Result) { return Only(Result, 3).String(3); }
std::string Vendor(const sim::RunResult &Result) { return Only(Result, 0).String(1); }

TEST(ChassisFru, AreaLengthsUpTo200AreReadAndLongerOnesRefused) {
  struct Case {
    const char *Area;
    unsigned Size;
    const char *Refusal;  // nullptr: accepted
  };
  const Case Cases[] = {
      {"product", 200, nullptr},
      {"product", 208, "FRU (Product Info) may be broken. ProductAreaLength= 0xD0\n"},
      {"chassis", 200, nullptr},
      {"chassis", 208, "FRU (Chassis Info) may be broken. ChassisAreaLength= 0xD0\n"},
      {"internal_use", 304, "FRU (Internal Use) may be broken. InternalUseAreaLength= 0x130\n"},
  };
  for (const Case &C : Cases) {
    Json Bmc = Ipmi();
    Area(Bmc, C.Area)["size"] = C.Size;
    sim::RunResult Result = RunIpmi(Bmc);
    EXPECT_SOUND_RUN(Result);
    std::string Where = std::string(C.Area) + " " + std::to_string(C.Size);
    bool ReadWhole = false;
    for (auto [Offset, Count] : FruReads(Result, 2)) {
      ReadWhole |= Count == static_cast<int64_t>(C.Size) - 2;
    }
    if (C.Refusal == nullptr) {
      EXPECT_TRUE(ReadWhole) << Where << ": the bytes after the first two are read in one go";
      EXPECT_THAT(Result.Serial, Not(HasSubstr("may be broken"))) << Where;
      EXPECT_EQ(ProductName(Result), "KORAVELINE 2800E") << Where;
      EXPECT_EQ(ChassisSerial(Result), "CSN-1") << Where;
    } else {
      EXPECT_FALSE(ReadWhole) << Where;
      EXPECT_THAT(Result.Serial, HasSubstr(C.Refusal)) << Where;
    }
  }
}

TEST(ChassisFru, ALengthByteOfZeroIsRefusedForEveryArea) {
  struct Case {
    size_t HeaderByte;
    const char *Refusal;
  };
  const Case Cases[] = {
      {4, "FRU (Product Info) may be broken. ProductAreaLength= 0x0\n"},
      {2, "FRU (Chassis Info) may be broken. ChassisAreaLength= 0x0\n"},
      {1, "FRU (Internal Use) may be broken. InternalUseAreaLength= 0x0\n"},
  };
  for (const Case &C : Cases) {
    sim::Bytes Image = machine::EncodeFru(ChassisImage());
    Image[Image[C.HeaderByte] * 8 + 1] = 0;
    sim::RunResult Result = RunImage(Image);
    EXPECT_SOUND_RUN(Result);
    EXPECT_THAT(Result.Serial, HasSubstr(C.Refusal));
  }
}

// Everything read before the failing step stays; everything after it keeps
// its default (chassis type 2, model flag 0, empty texts).
TEST(ChassisFru, AFailingStepKeepsWhatWasReadBeforeIt) {
  struct Case {
    const char *Name;
    Json Change;
    const char *Message;
    bool ProductRead, ChassisRead, FlagRead;
  };
  Json NoDevice = Ipmi();
  NoDevice["fru"].erase("2");
  Json VersionZero = Ipmi();
  Area(VersionZero, "internal_use")["model_flag"] = "0x15";
  VersionZero["fru"]["2"]["fields"]["format_version"] = "0x10";
  Json ProductBroken = Ipmi();
  Area(ProductBroken, "internal_use")["model_flag"] = "0x15";
  Area(ProductBroken, "product")["size"] = 208;
  Json ChassisBroken = Ipmi();
  Area(ChassisBroken, "internal_use")["model_flag"] = "0x15";
  Area(ChassisBroken, "chassis")["size"] = 208;
  Json InternalBroken = Ipmi();
  Area(InternalBroken, "internal_use")["model_flag"] = "0x15";
  Area(InternalBroken, "internal_use")["size"] = 304;
  const Case Cases[] = {
      {"no FRU device 2", NoDevice, "FRU (Product Info): Can't read Common Header.\n", false, false, false},
      {"header version 0x10", VersionZero, "FRU (Product Info): Common Header Format Version is 0.\n", false, false,
       false},
      {"product refused", ProductBroken, "ProductAreaLength= 0xD0", false, false, false},
      {"chassis refused", ChassisBroken, "ChassisAreaLength= 0xD0", true, false, false},
      {"internal use refused", InternalBroken, "InternalUseAreaLength= 0x130", true, true, false},
  };
  for (const Case &C : Cases) {
    sim::RunResult Result = RunIpmi(C.Change);
    EXPECT_SOUND_RUN(Result);
    EXPECT_THAT(Result.Serial, HasSubstr(C.Message)) << C.Name;
    EXPECT_EQ(ProductName(Result), C.ProductRead ? "KORAVELINE 2800E" : "n/a") << C.Name;
    EXPECT_EQ(Only(Result, 1).String(5), C.ProductRead ? "KV-SYS01" : "n/a") << C.Name;
    EXPECT_EQ(ChassisSerial(Result), C.ChassisRead ? "CSN-1" : "n/a") << C.Name;
    EXPECT_EQ(ByteAt(Only(Result, 3), 0x05), C.ChassisRead ? 0x17 : 0x02) << C.Name;
    EXPECT_EQ(Vendor(Result), C.FlagRead ? "Tarvo Systems, Inc." : "VORNTEK") << C.Name;
  }
  sim::RunResult Zero = RunIpmi(VersionZero);
  EXPECT_EQ(FruReads(Zero, 2).size(), 1u) << "nothing is read after a header of version 0";
}

// The internal-use body is read with an 8-bit count, which wraps for areas
// above 257 bytes; the model flag (byte 5) is read all the same. An image that
// ends right after the bytes asked for still gives the flag.
TEST(ChassisFru, TheInternalUseAreaIsReadWithAnEightBitCount) {
  struct Case {
    unsigned Size;
    bool Cut;  // the image ends right after the bytes read
    int64_t Count;
  };
  const Case Cases[] = {
      {256, false, 254}, {264, false, 6}, {264, true, 6}, {296, false, 38}, {296, true, 38},
  };
  for (const Case &C : Cases) {
    // Internal use last, so that cutting the image leaves the other areas whole.
    machine::FruImage Others = ChassisImage();
    Others.InternalUse.reset();
    sim::Bytes Image = machine::EncodeFru(Others);
    size_t Offset = Image.size();
    Image[1] = static_cast<uint8_t>(Offset / 8);
    machine::FruImage Alone;
    Alone.InternalUse = machine::FruInternalUse{0x15, {}, C.Size};
    sim::Bytes Use = machine::EncodeFru(Alone);
    Use.erase(Use.begin(), Use.begin() + 8);
    if (C.Cut) {
      Use.resize(2 + static_cast<size_t>(C.Count));
    }
    Image.insert(Image.end(), Use.begin(), Use.end());
    std::string Where = std::to_string(C.Size) + (C.Cut ? " bytes, image cut" : " bytes");

    sim::RunResult Result = RunImage(Image);
    EXPECT_SOUND_RUN(Result);
    EXPECT_THAT(Result.Serial, HasSubstr("FRUInitializeChassis: : InternalUseArea.ModelFlag = 0x15.\n")) << Where;
    EXPECT_THAT(Result.Serial, Not(HasSubstr("Can't read Internal Use Area"))) << Where;
    EXPECT_EQ(Vendor(Result), "Tarvo Systems, Inc.") << Where;
    std::vector<std::pair<int64_t, int64_t>> Reads = FruReads(Result, 2);
    ASSERT_FALSE(Reads.empty()) << Where;
    EXPECT_EQ(Reads.back(), (std::pair<int64_t, int64_t>{static_cast<int64_t>(Offset) + 2, C.Count}))
        << Where << ": one read of the body, the last of device 2";
    EXPECT_EQ(Reads[Reads.size() - 2], (std::pair<int64_t, int64_t>{static_cast<int64_t>(Offset), 2})) << Where;
  }
}

TEST(ChassisFru, FieldsAreTakenAsTheyStand) {
  struct Case {
    const char *Name;
    Json Field;  // the product name
    std::string Expected;
  };
  const Case Cases[] = {
      {"8-bit text", "KORAVELINE 2800E", "KORAVELINE 2800E"},
      {"binary type code, taken as characters", {{"hex", "4B 56 2D 31"}}, "KV-1"},
      {"a NUL cuts the text", {{"hex", "41 42 00 43"}, {"type_code", 3}}, "AB"},
      {"empty field: n/a", "", "n/a"},
      {"63 characters", std::string(63, 'N'), std::string(63, 'N')},
  };
  for (const Case &C : Cases) {
    Json Bmc = Ipmi();
    Area(Bmc, "product")["name"] = C.Field;
    sim::RunResult Result = RunIpmi(Bmc);
    EXPECT_SOUND_RUN(Result);
    EXPECT_EQ(ProductName(Result), C.Expected) << C.Name;
    EXPECT_EQ(Only(Result, 1).String(3), "Rev. 01") << C.Name << ": the next field is unaffected";
  }
}

TEST(ChassisFru, AnEmptySerialNumberGivesNotAvailable) {
  Json Bmc = Ipmi();
  Area(Bmc, "product")["serial_number"] = "";
  sim::RunResult Result = RunIpmi(Bmc);
  EXPECT_SOUND_RUN(Result);
  EXPECT_EQ(Only(Result, 1).String(4), "n/a");
  EXPECT_EQ(Only(Result, 1).String(5), "KV-SYS01");
}

// With no custom field, the end-of-fields byte 0xC1 is taken as a field of
// one byte: the custom info is the byte after it.
TEST(ChassisFru, EndOfFieldsAfterTheSerialNumberIsReadAsAOneByteField) {
  machine::FruImage Padded = ChassisImage();
  Padded.Chassis->Custom.clear();
  // 3 header bytes, part number 4, serial 7, 0xC1, checksum: exactly 16, so
  // the byte after 0xC1 is the area's checksum.
  machine::FruImage Full = Padded;
  Full.Chassis->SerialNumber = machine::FruField::Text("CSN-01");
  sim::Bytes FullImage = machine::EncodeFru(Full);
  size_t ChassisStart = FullImage[2] * 8;
  ASSERT_EQ(FullImage[ChassisStart + 1], 2) << "a 16-byte chassis area";
  ASSERT_EQ(FullImage[ChassisStart + 14], 0xC1);
  uint8_t Checksum = FullImage[ChassisStart + 15];
  ASSERT_NE(Checksum, 0);

  sim::RunResult WithPadding = RunImage(machine::EncodeFru(Padded));
  EXPECT_SOUND_RUN(WithPadding);
  EXPECT_EQ(Only(WithPadding, 3).String(2), "n/a") << "the byte after 0xC1 is padding, 0";

  sim::RunResult WithChecksum = RunImage(FullImage);
  EXPECT_SOUND_RUN(WithChecksum);
  EXPECT_EQ(Only(WithChecksum, 3).String(2), std::string(1, static_cast<char>(Checksum)));
  EXPECT_EQ(Only(WithChecksum, 3).String(3), "CSN-01");
}

// A field whose length runs past the bytes read is cut there; the fields
// after it are empty rather than taken from beyond the area.
TEST(ChassisFru, AFieldRunningPastTheAreaIsCutAndLaterFieldsAreEmpty) {
  machine::FruImage Image = ChassisImage();
  Image.Product->Manufacturer = machine::FruField::Text("V");
  Image.Product->Name = machine::FruField::Text("NAMEPART");
  Image.Product->PartNumber = {};
  Image.Product->Version = {};
  Image.Product->SerialNumber = {};
  sim::Bytes Bytes = machine::EncodeFru(Image);
  size_t Product = Bytes[4] * 8;
  ASSERT_EQ(Bytes[Product + 1], 3) << "a 24-byte product area";
  ASSERT_EQ(Bytes[Product + 5], 0xC8) << "the name's type/length byte";
  Bytes[Product + 5] = 0xFF;  // 63 bytes: past the area's end
  sim::RunResult Result = RunImage(Bytes);
  EXPECT_SOUND_RUN(Result);
  EXPECT_EQ(ProductName(Result), "NAMEPART\xC0\xC0\xC0\xC0\xC0\xC1") << "up to the padding's first NUL";
  EXPECT_EQ(Only(Result, 1).String(3), "n/a");
  EXPECT_EQ(Only(Result, 1).String(4), "n/a");
  EXPECT_EQ(Only(Result, 1).String(5), "n/a");
  EXPECT_EQ(ChassisSerial(Result), "CSN-1") << "the chassis area is still read";
}

// The chassis area is read into the buffer the product area was read into:
// a field cut at the end of the chassis bytes must not go on into what the
// product area left behind.
TEST(ChassisFru, AFieldIsCutAtTheLastByteReadAndNothingBeyondIsTaken) {
  machine::FruImage Image = ChassisImage();
  Image.Chassis->PartNumber = {};
  Image.Chassis->SerialNumber = machine::FruField::Text("S");
  Image.Chassis->Custom = {machine::FruField::Text("REVABCDEFGHIJKL")};
  Image.Product->Name = machine::FruField::Text(std::string(60, 'P'));
  sim::Bytes Bytes = machine::EncodeFru(Image);
  size_t Chassis = Bytes[2] * 8;
  ASSERT_EQ(Bytes[Chassis + 1], 3) << "a 24-byte chassis area";
  ASSERT_EQ(Bytes[Chassis + 6], 0xCF);
  ASSERT_EQ(Bytes[Chassis + 22], 0xC1);
  Bytes[Chassis + 6] = 0xFF;  // 63 bytes, 17 of them in the area
  Bytes[Chassis + 22] = 'M';
  Bytes[Chassis + 23] = 'N';
  sim::RunResult Result = RunImage(Bytes);
  EXPECT_SOUND_RUN(Result);
  EXPECT_EQ(Only(Result, 3).String(2), "REVABCDEFGHIJKLMN");
  EXPECT_EQ(ChassisSerial(Result), "S");
  EXPECT_EQ(ProductName(Result), std::string(60, 'P'));
}

// The cut must hold at the very end of the bytes read too: a type/length
// byte that is the last byte read.
TEST(ChassisFru, ATypeLengthByteAtTheEndGivesAnEmptyField) {
  // Product area of 8 bytes: version, length, language, manufacturer "ABC",
  // then a name type/length byte claiming 5 bytes as the last byte read.
  sim::Bytes Image = {0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0xFE, 0x01, 0x01, 0x00, 0xC3, 'A', 'B', 'C', 0xC5};
  sim::RunResult Result = RunImage(Image);
  EXPECT_SOUND_RUN(Result);
  EXPECT_EQ(Only(Result, 3).String(1), "ABC");
  EXPECT_EQ(ProductName(Result), "n/a");
}

// An offset of 0 means the FRU has no such area; it is passed over instead
// of being read from the common header.
TEST(ChassisFru, AnAreaWithOffsetZeroIsMissingAndTheOthersAreStillRead) {
  struct Case {
    const char *Area;
    const char *Message;
  };
  const Case Cases[] = {
      {"product", "FRU (Product Info): Product Info Area is not present.\n"},
      {"chassis", "FRU (Chassis Info): Chassis Info Area is not present.\n"},
      {"internal_use", "FRU (Internal Use): Internal Use Area is not present.\n"},
  };
  for (const Case &C : Cases) {
    Json Bmc = Ipmi();
    Area(Bmc, "internal_use")["model_flag"] = "0x15";
    Bmc["fru"]["2"]["fields"].erase(C.Area);
    sim::RunResult Result = RunIpmi(Bmc);
    EXPECT_SOUND_RUN(Result);
    std::string Name = C.Area;
    EXPECT_THAT(Result.Serial, HasSubstr(C.Message)) << Name;
    EXPECT_EQ(ProductName(Result), Name == "product" ? "n/a" : "KORAVELINE 2800E") << Name;
    EXPECT_EQ(ChassisSerial(Result), Name == "chassis" ? "n/a" : "CSN-1") << Name;
    EXPECT_EQ(ByteAt(Only(Result, 3), 0x05), Name == "chassis" ? 0x02 : 0x17) << Name;
    EXPECT_EQ(Vendor(Result), Name == "internal_use" ? "VORNTEK" : "Tarvo Systems, Inc.") << Name;
  }
}

TEST(ChassisFru, AnAreaPastTheEndOfTheImageCannotBeRead) {
  sim::Bytes Image = machine::EncodeFru(ChassisImage());
  size_t Product = Image[4] * 8;
  Image.resize(Product + 10);  // the product area's length byte is there, its bytes are not
  sim::RunResult Result = RunImage(Image);
  EXPECT_SOUND_RUN(Result);
  EXPECT_THAT(Result.Serial, HasSubstr("FRU (Product Info): Can't read Product Info Area.\n"));
  EXPECT_EQ(ProductName(Result), "n/a");
  EXPECT_EQ(ByteAt(Only(Result, 3), 0x05), 0x02);
}

// Reads that fail part way: each area's own message; the internal-use
// length read is the one logged at the error level.
TEST(ChassisFru, ReadsPastTheImageAreLoggedPerArea) {
  struct Case {
    const char *Name;
    size_t HeaderByte;
    size_t Keep;  // bytes of the area left in the image
    const char *Line;
  };
  const Case Cases[] = {
      {"chassis length", 2, 0, "FRU (Chassis Info): Can't read Chassis Info Area.\n"},
      {"chassis bytes", 2, 4, "FRU (Chassis Info): Can't read Chassis Info Area.\n"},
      {"internal-use length", 1, 1,
       "E:FRUInitializeChassis: Read FRU (Length of CHASSIS Internal Use Area): Device Error.\n"},
      {"internal-use bytes", 1, 4, "FRU (Internal Use): Can't read Internal Use Area.\n"},
  };
  for (const Case &C : Cases) {
    machine::FruImage Image = ChassisImage();
    sim::Bytes Bytes = machine::EncodeFru(Image);
    // Move the area to the end of the image, then cut it short.
    size_t Start = Bytes[C.HeaderByte] * 8;
    size_t Length = Bytes[Start + 1] * 8;
    sim::Bytes Area(Bytes.begin() + Start, Bytes.begin() + Start + Length);
    Bytes.resize((Bytes.size() + 7) / 8 * 8);
    Bytes[C.HeaderByte] = static_cast<uint8_t>(Bytes.size() / 8);
    Bytes.insert(Bytes.end(), Area.begin(), Area.begin() + C.Keep);
    sim::RunResult Result = RunImage(Bytes);
    EXPECT_SOUND_RUN(Result);
    EXPECT_THAT(Result.Serial, HasSubstr(C.Line)) << C.Name;
    EXPECT_EQ(ProductName(Result), "KORAVELINE 2800E") << C.Name << ": the product area was read before";
  }
  // At the level mask as built, only the error-level line is printed.
  sim::Bytes Bytes = machine::EncodeFru(ChassisImage());
  Bytes[1] = static_cast<uint8_t>(Bytes.size() / 8);
  Json Bmc = Ipmi();
  Bmc["fru"]["2"] = HexOf(Bytes);
  sim::RunResult AsBuilt = testing_support::RunMachineText(Machine(Bmc));
  EXPECT_EQ(AsBuilt.Serial.rfind(
                "E:FRUInitializeChassis: Read FRU (Length of CHASSIS Internal Use Area): Device Error.\n", 0),
            0u)
      << AsBuilt.Serial;
  EXPECT_THAT(AsBuilt.Serial, Not(HasSubstr("Bios Infomation"))) << "info-level lines are not printed";
}

TEST(ChassisFru, ChassisTypeIsTakenWhole) {
  for (int Type : {0x01, 0x17, 0x80, 0xFF}) {
    Json Bmc = Ipmi();
    Area(Bmc, "chassis")["type"] = Type;
    sim::RunResult Result = RunIpmi(Bmc);
    EXPECT_SOUND_RUN(Result);
    EXPECT_EQ(ByteAt(Only(Result, 3), 0x05), Type);
  }
}

}  // namespace
