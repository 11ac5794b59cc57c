// SPDX-License-Identifier: BSD-2-Clause-Patent
// The Linux guest's framed report: what the reader accepts and what it
// refuses, with the reason it gives.
#include <gtest/gtest.h>

#include "tests/qemu/GuestReport.h"

namespace {

using qemu::GuestItem;

std::vector<uint8_t> Of(const std::string &Text) { return std::vector<uint8_t>(Text.begin(), Text.end()); }

TEST(GuestReport, Crc32IsZlibs) {
  // The check values of the reflected CRC-32 (busybox crc32, zlib).
  EXPECT_EQ(qemu::Crc32(reinterpret_cast<const uint8_t *>("123456789"), 9), 0xCBF43926u);
  EXPECT_EQ(qemu::Crc32(reinterpret_cast<const uint8_t *>("hello"), 5), 0x3610A686u);
  EXPECT_EQ(qemu::Crc32(nullptr, 0), 0u);
}

TEST(GuestReport, FramesReadBackAmongOtherText) {
  std::vector<uint8_t> Large(1000);
  for (size_t I = 0; I < Large.size(); I++) {
    Large[I] = static_cast<uint8_t>(I * 7);
  }
  std::string Serial = "console noise\r\n" + qemu::FrameGuestItem("dmi/table", {0, Large}) + "more noise\n" +
                       qemu::FrameGuestItem("ipmi/mc-info.err", {1, {}}) + "@@DONE\r\n";
  qemu::GuestReport Report = qemu::ReadGuestReport(Serial);
  EXPECT_TRUE(Report.Problems.empty()) << Report.Problems.front();
  EXPECT_TRUE(Report.Done);
  ASSERT_NE(Report.Find("dmi/table"), nullptr);
  EXPECT_EQ(Report.Find("dmi/table")->Bytes, Large);
  ASSERT_NE(Report.Find("ipmi/mc-info.err"), nullptr);
  EXPECT_EQ(Report.Find("ipmi/mc-info.err")->Status, 1);
  EXPECT_TRUE(Report.Find("ipmi/mc-info.err")->Bytes.empty());
  EXPECT_EQ(Report.Find("absent"), nullptr);
}

// The guest's own lines: od's output with CR LF, as a tty without raw mode gives it.
TEST(GuestReport, ReadsOdLinesWithCarriageReturns) {
  qemu::GuestReport Report = qemu::ReadGuestReport(
      "@@BEGIN id/bios_vendor 0\r\n 56 4f 52 4e 54 45 4b 0a\r\n"
      "@@END id/bios_vendor 23cbc762 8\r\n");
  ASSERT_TRUE(Report.Problems.empty()) << Report.Problems.front();
  EXPECT_EQ(Report.Text("id/bios_vendor"), "VORNTEK\n");
  EXPECT_FALSE(Report.Done);
}

// The kernel ends each sysfs attribute with one line feed; a value of its own
// may end in line feeds or carriage returns, which are the value's.
TEST(GuestReport, AttributesLoseTheKernelsLineFeedAlone) {
  const std::pair<std::string, std::string> Cases[] = {
      {"VORNTEK\n", "VORNTEK"}, {"Board\n\n", "Board\n"}, {"Rev A\r\n", "Rev A\r"}, {"\n", ""}, {"", ""}};
  for (const auto &[File, Value] : Cases) {
    qemu::GuestReport Report = qemu::ReadGuestReport(qemu::FrameGuestItem("id/board_name", {0, Of(File)}));
    EXPECT_EQ(Report.Attribute("id/board_name"), Value) << File;
  }
  EXPECT_EQ(qemu::GuestReport().Attribute("id/board_name"), std::nullopt);
}

struct Refusal {
  const char *Name;
  std::string Serial;
  const char *Reason;  // a piece of the problem the reader reports
};

std::string Good() { return qemu::FrameGuestItem("x", {0, Of("abc")}); }

std::string Replaced(std::string Text, const std::string &From, const std::string &To) {
  Text.replace(Text.find(From), From.size(), To);
  return Text;
}

class GuestReportRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(GuestReportRefuses, TheFrameWithItsReason) {
  qemu::GuestReport Report = qemu::ReadGuestReport(GetParam().Serial);
  EXPECT_EQ(Report.Find("x"), nullptr);
  ASSERT_FALSE(Report.Problems.empty());
  EXPECT_NE(Report.Problems[0].find(GetParam().Reason), std::string::npos) << Report.Problems[0];
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GuestReportRefuses,
    ::testing::Values(Refusal{"BadCrc", Replaced(Good(), "352441c2", "352441c3"), "CRC-32 mismatch"},
                      Refusal{"LostByte", Replaced(Good(), " 61 62 63", " 61 63"), "2 bytes arrived, 3 were sent"},
                      Refusal{"NotHex", Replaced(Good(), " 61 62 63", " 61 6g 63"), "not hex bytes"},
                      Refusal{"ThreeDigits", Replaced(Good(), " 61 62 63", " 616 2 63"), "not hex bytes"},
                      Refusal{"OtherName", Replaced(Good(), "@@END x", "@@END y"), "malformed @@END"},
                      Refusal{"ShortCrc", Replaced(Good(), "352441c2", "52441c2"), "malformed @@END"},
                      Refusal{"NoStatus", Replaced(Good(), "@@BEGIN x 0", "@@BEGIN x"), "malformed @@BEGIN"},
                      Refusal{"BadName", Replaced(Good(), "@@BEGIN x", "@@BEGIN x y"), "malformed @@BEGIN"},
                      Refusal{"CutShort", Good().substr(0, Good().find("@@END")), "ends inside its frame"},
                      Refusal{"EndAlone", "@@END x 00000000 0\n", "outside a frame"},
                      Refusal{"NoEnd", Good().substr(0, Good().find("@@END")) + "@@BEGIN y 0\n@@END y 00000000 0\n",
                              "no @@END before the next"}),
    [](const ::testing::TestParamInfo<Refusal> &Info) { return std::string(Info.param.Name); });

TEST(GuestReport, AnItemSentTwiceKeepsTheFirst) {
  qemu::GuestReport Report = qemu::ReadGuestReport(Good() + qemu::FrameGuestItem("x", {0, Of("other")}));
  ASSERT_EQ(Report.Problems.size(), 1u);
  EXPECT_NE(Report.Problems[0].find("sent twice"), std::string::npos);
  ASSERT_NE(Report.Find("x"), nullptr);
  EXPECT_EQ(Report.Text("x"), "abc");
}

TEST(GuestReport, NameLimits) {
  std::string Longest(qemu::mGuestNameMax, 'a');
  EXPECT_NE(qemu::ReadGuestReport(qemu::FrameGuestItem(Longest, {0, {}})).Find(Longest), nullptr);
  std::string TooLong(qemu::mGuestNameMax + 1, 'a');
  EXPECT_EQ(qemu::ReadGuestReport(qemu::FrameGuestItem(TooLong, {0, {}})).Items.size(), 0u);
}

}  // namespace
