// SPDX-License-Identifier: BSD-2-Clause-Patent
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/platform/Library.h"

namespace {

struct PrintCase {
  const char *Name;
  std::string Expected;
  std::string Actual;
};

template <typename... Args>
std::string Print(const char *Format, Args... Values) {
  CHAR8 Buffer[128];
  AsciiSPrint(Buffer, sizeof(Buffer), Format, Values...);
  return Buffer;
}

TEST(AsciiSPrint, FormatsEveryConversionTheDriverUses) {
  const PrintCase Cases[] = {
      {"slot designation", "PCI-001A", Print("PCI-%04x", 26)},
      {"hex upper case for %x", "0x80AD", Print("0x%x", 0x80AD)},
      {"%X", "BEEF", Print("%X", 0xBEEFu)},
      {"64-bit %lx", "123456789ABCDEF0", Print("%lx", 0x123456789ABCDEF0ULL)},
      {"month", "03/05/2018", Print("%02d/%a/%a", 3, "05", "2018")},
      {"negative decimal", "-42", Print("%d", -42)},
      {"zero-padded negative", "-0042", Print("%05d", -42)},
      {"width pads with blanks", "   7", Print("%4d", 7)},
      {"left aligned", "ab  |", Print("%-4a|", "ab")},
      {"unsigned", "4294967295", Print("%u", 0xFFFFFFFFu)},
      {"status by name", "Not Found", Print("%r", EFI_NOT_FOUND)},
      {"status aborted", "Aborted", Print("%r", EFI_ABORTED)},
      {"success", "Success", Print("%r", EFI_SUCCESS)},
      {"unknown status in hex", "0x800000000000FFFF", Print("%r", (EFI_STATUS)0x800000000000FFFFULL)},
      {"board number", "(SbNo= 3)", Print("(SbNo= %d)", 3)},
      {"percent", "100%", Print("100%%")},
      {"character", "x=A", Print("x=%c", 'A')},
      {"null text", "<null string>", Print("%a", (const CHAR8 *)NULL)},
  };
  for (const PrintCase &Case : Cases) {
    EXPECT_EQ(Case.Actual, Case.Expected) << Case.Name;
  }
}

TEST(AsciiSPrint, NeverWritesPastTheBufferAndAlwaysTerminates) {
  CHAR8 Buffer[8];
  std::memset(Buffer, 'Z', sizeof(Buffer));
  UINTN Count = AsciiSPrint(Buffer, 5, "%a-%d", "abcdef", 123456);
  EXPECT_EQ(Count, 4u);
  EXPECT_STREQ(Buffer, "abcd");
  EXPECT_EQ(Buffer[5], 'Z') << "byte past the given size was written";

  EXPECT_EQ(AsciiSPrint(Buffer, 1, "anything"), 0u);
  EXPECT_EQ(Buffer[0], '\0');

  // The buffer size includes the NUL: "PCI-001A" needs 9 bytes.
  CHAR8 Exact[9];
  AsciiSPrint(Exact, sizeof(Exact), "PCI-%04x", 0x1A);
  EXPECT_STREQ(Exact, "PCI-001A");
}

TEST(BaseLib, BoundedCopiesRefuseWhatDoesNotFit) {
  CHAR8 Buffer[4] = {'Q', 'Q', 'Q', 'Q'};
  EXPECT_EQ(AsciiStrCpyS(Buffer, sizeof(Buffer), "abc"), EFI_SUCCESS);
  EXPECT_STREQ(Buffer, "abc");
  EXPECT_EQ(AsciiStrCpyS(Buffer, sizeof(Buffer), "abcd"), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Buffer[0], '\0');
  EXPECT_EQ(AsciiStrnCpyS(Buffer, sizeof(Buffer), "abcdef", 2), EFI_SUCCESS);
  EXPECT_STREQ(Buffer, "ab");
  EXPECT_EQ(AsciiStrnLenS("abc", 2), 2u);
}

TEST(BaseLib, BitFieldsAndComparisons) {
  EXPECT_EQ(BitFieldRead8(0xB4, 4, 7), 0xBu);
  EXPECT_EQ(BitFieldRead16(0x0520, 4, 9), 0x12u);
  EXPECT_EQ(BitFieldRead32(0x80000000u, 31, 31), 1u);
  EXPECT_EQ(BitFieldRead32(0xFFFFFFFFu, 0, 31), 0xFFFFFFFFu);
  EXPECT_EQ(BitFieldRead8(0xFF, 5, 3), 0u) << "reversed range reads nothing";
  EXPECT_LT(AsciiStrnCmp("Mar", "May", 3), 0);
  EXPECT_EQ(AsciiStrnCmp("Mar ", "Mar", 3), 0);
  EXPECT_NE(AsciiStrCmp("a", "ab"), 0);
  UINT8 Data[6] = {1, 2, 3, 4, 5, 6};
  CopyMem(Data + 1, Data, 4);  // overlapping
  EXPECT_EQ(std::string(Data, Data + 6), std::string("\x01\x01\x02\x03\x04\x06", 6));
}

// Copies and fills move eight bytes at a time with a byte tail: every length
// and offset around a word, overlapping either way, against the C library.
TEST(BaseLib, CopyAndFillMatchTheCLibraryAtEveryLengthAndOverlap) {
  for (size_t Length = 0; Length <= 34; Length++) {
    for (int Shift = -17; Shift <= 17; Shift++) {
      UINT8 Ours[80], Theirs[80];
      for (size_t Index = 0; Index < sizeof(Ours); Index++) {
        Ours[Index] = Theirs[Index] = static_cast<UINT8>(Index * 7 + 1);
      }
      const size_t From = 20, To = static_cast<size_t>(20 + Shift);
      CopyMem(Ours + To, Ours + From, Length);
      std::memmove(Theirs + To, Theirs + From, Length);
      ASSERT_EQ(std::string(Ours, Ours + sizeof(Ours)), std::string(Theirs, Theirs + sizeof(Theirs)))
          << "length " << Length << ", destination " << Shift << " from the source";
    }
    UINT8 Ours[48], Theirs[48];
    std::memset(Ours, 0x11, sizeof(Ours));
    std::memset(Theirs, 0x11, sizeof(Theirs));
    SetMem(Ours + 3, Length, 0xA5);
    std::memset(Theirs + 3, 0xA5, Length);
    ASSERT_EQ(std::string(Ours, Ours + sizeof(Ours)), std::string(Theirs, Theirs + sizeof(Theirs)))
        << "fill of " << Length;
  }
}

}  // namespace
