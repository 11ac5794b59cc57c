// SPDX-License-Identifier: BSD-2-Clause-Patent
// The record writer, against a recording SMBIOS protocol double.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/platform/Library.h"
#include "driver/record/Record.h"

namespace {

std::vector<std::vector<uint8_t>> gAdded;
EFI_SMBIOS_HANDLE gNextHandle = 0x40;

EFI_STATUS EFIAPI RecordingAdd(const EFI_SMBIOS_PROTOCOL *, EFI_HANDLE, EFI_SMBIOS_HANDLE *Handle,
                               EFI_SMBIOS_TABLE_HEADER *Record) {
  EXPECT_EQ(*Handle, SMBIOS_HANDLE_PI_RESERVED);
  const uint8_t *Bytes = reinterpret_cast<const uint8_t *>(Record);
  size_t End = Record->Length;
  while (!(Bytes[End] == 0 && Bytes[End + 1] == 0)) {
    End++;
  }
  gAdded.emplace_back(Bytes, Bytes + End + 2);
  *Handle = gNextHandle++;
  return EFI_SUCCESS;
}

class RecordWriter : public ::testing::Test {
 protected:
  void SetUp() override { gAdded.clear(); }
  EFI_SMBIOS_PROTOCOL Smbios{RecordingAdd, nullptr, nullptr, nullptr, 2, 7};
};

std::string Tail(const std::vector<uint8_t> &Bytes, size_t From) {
  return std::string(Bytes.begin() + From, Bytes.end());
}

TEST_F(RecordWriter, StructureWithoutStringsEndsWithTwoNuls) {
  UINT8 Buffer[6];
  SMBIOS_RECORD_WRITER Writer;
  SmbiosRecordInit(&Writer, Buffer, sizeof(Buffer), 0x7E, 4);
  EFI_SMBIOS_HANDLE Handle = 0;
  ASSERT_EQ(SmbiosRecordAdd(&Smbios, &Writer, &Handle), EFI_SUCCESS);
  ASSERT_EQ(gAdded.size(), 1u);
  EXPECT_EQ(gAdded[0], (std::vector<uint8_t>{0x7E, 4, 0, 0, 0, 0}));
  EXPECT_EQ(Handle, 0x40) << "the handle variable holds what the service assigned";
}

TEST_F(RecordWriter, NumbersStringsInOrderAndReplacesEmptyInventoryTexts) {
  UINT8 Buffer[64];
  SMBIOS_RECORD_WRITER Writer;
  SmbiosRecordInit(&Writer, Buffer, sizeof(Buffer), 1, 8);
  EXPECT_EQ(SmbiosRecordAddString(&Writer, "VORNTEK"), 1);
  EXPECT_EQ(SmbiosRecordAddTextOrNotAvailable(&Writer, "ignored", 0), 2) << "empty inventory text keeps its number";
  EXPECT_EQ(SmbiosRecordAddText(&Writer, "ABCDEF", 3), 3);
  EXPECT_EQ(SmbiosRecordPrintString(&Writer, "PCI-%04x", 0x1A), 4);
  EFI_SMBIOS_HANDLE Handle;
  ASSERT_EQ(SmbiosRecordAdd(&Smbios, &Writer, &Handle), EFI_SUCCESS);
  EXPECT_EQ(Tail(gAdded.at(0), 8), std::string("VORNTEK\0n/a\0ABC\0PCI-001A\0\0", 26));
}

TEST_F(RecordWriter, NeverPutsAnEmptyStringIntoTheSet) {
  UINT8 Buffer[32];
  SMBIOS_RECORD_WRITER Writer;
  SmbiosRecordInit(&Writer, Buffer, sizeof(Buffer), 17, 4);
  EXPECT_EQ(SmbiosRecordAddString(&Writer, ""), 0);
  EXPECT_EQ(SmbiosRecordAddText(&Writer, "\0PART", 5), 0) << "a text that starts with NUL is empty";
  EXPECT_EQ(SmbiosRecordAddText(&Writer, "AB\0CD", 5), 1) << "a NUL inside a text ends it";
  EFI_SMBIOS_HANDLE Handle;
  ASSERT_EQ(SmbiosRecordAdd(&Smbios, &Writer, &Handle), EFI_SUCCESS);
  EXPECT_EQ(Tail(gAdded.at(0), 4), std::string("AB\0\0", 4));
}

TEST_F(RecordWriter, ExactPoolSizeUsesTheLastByteForTheEndingNul) {
  const CHAR8 *Text = "DIMM-A1";
  UINTN Size = 4 + SmbiosStringSize(Text) + 1;
  std::vector<UINT8> Storage(Size, 0xEE);
  SMBIOS_RECORD_WRITER Writer;
  SmbiosRecordInit(&Writer, Storage.data(), Storage.size(), 17, 4);
  EXPECT_EQ(SmbiosRecordAddString(&Writer, Text), 1);
  EFI_SMBIOS_HANDLE Handle;
  ASSERT_EQ(SmbiosRecordAdd(&Smbios, &Writer, &Handle), EFI_SUCCESS);
  EXPECT_EQ(SmbiosRecordSize(&Writer), Size);
  EXPECT_EQ(Storage.back(), 0);
}

TEST_F(RecordWriter, ARecordThatDoesNotFitIsNeverHandedOver) {
  struct Case {
    const char *Name;
    UINTN Capacity;
    const CHAR8 *Text;
  };
  const Case Cases[] = {
      {"formatted area alone does not fit", 5, nullptr},
      {"string does not fit", 10, "0123456789"},
      {"string fits but not the ending NUL", 4 + 4, "abc"},
  };
  for (const Case &C : Cases) {
    std::vector<UINT8> Storage(C.Capacity + 16, 0xEE);
    SMBIOS_RECORD_WRITER Writer;
    SmbiosRecordInit(&Writer, Storage.data(), C.Capacity, 9, 4);
    if (C.Text != nullptr) {
      EXPECT_EQ(SmbiosRecordAddString(&Writer, C.Text), 0) << C.Name;
    }
    EFI_SMBIOS_HANDLE Handle;
    EXPECT_EQ(SmbiosRecordAdd(&Smbios, &Writer, &Handle), EFI_BUFFER_TOO_SMALL) << C.Name;
    for (size_t Index = C.Capacity; Index < Storage.size(); Index++) {
      ASSERT_EQ(Storage[Index], 0xEE) << C.Name << ": wrote past the storage";
    }
  }
  EXPECT_TRUE(gAdded.empty());
}

// Storage that held something before: a field the builder leaves alone must
// read 0, and the writer stops at the capacity it was given.
TEST_F(RecordWriter, StartingClearsTheStorageUpToItsCapacity) {
  struct Case {
    const char *Name;
    UINTN Capacity;
    UINT8 Length;
  };
  const Case Cases[] = {
      {"formatted area and room for strings", 40, 0x12},
      {"formatted area and its two NULs exactly", 0x14, 0x12},
      {"formatted area does not fit: still cleared", 8, 0x12},
  };
  for (const Case &C : Cases) {
    std::vector<UINT8> Storage(C.Capacity + 8, 0xA5);
    SMBIOS_RECORD_WRITER Writer;
    SmbiosRecordInit(&Writer, Storage.data(), C.Capacity, 17, C.Length);
    const bool Fits = (UINTN)C.Length + 2 <= C.Capacity;
    for (size_t Index = 0; Index < C.Capacity; Index++) {
      UINT8 Expected = 0;
      if (Fits && Index == 0) {
        Expected = 17;
      } else if (Fits && Index == 1) {
        Expected = C.Length;
      }
      ASSERT_EQ(Storage[Index], Expected) << C.Name << ": byte " << Index;
    }
    for (size_t Index = C.Capacity; Index < Storage.size(); Index++) {
      ASSERT_EQ(Storage[Index], 0xA5) << C.Name << ": wrote past the storage";
    }
  }
}

TEST_F(RecordWriter, AStructureWithUnsetFieldsCarriesZerosNotOldBytes) {
  UINT8 Buffer[SmbiosRecordBufferSize(0x0B, SmbiosStringSize("ONE"))];
  SetMem(Buffer, sizeof(Buffer), 0x5A);
  SMBIOS_RECORD_WRITER Writer;
  SmbiosRecordInit(&Writer, Buffer, sizeof(Buffer), 32, 0x0B);
  Buffer[0x0A] = 0x07;  // the only field set
  EXPECT_EQ(SmbiosRecordAddString(&Writer, "ONE"), 1);
  EFI_SMBIOS_HANDLE Handle;
  ASSERT_EQ(SmbiosRecordAdd(&Smbios, &Writer, &Handle), EFI_SUCCESS);
  EXPECT_EQ(gAdded.at(0), (std::vector<uint8_t>{32, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0x07, 'O', 'N', 'E', 0, 0}));
}

TEST_F(RecordWriter, APrintedStringThatWouldBeCutShortOverflows) {
  UINT8 Buffer[12];
  SMBIOS_RECORD_WRITER Writer;
  SmbiosRecordInit(&Writer, Buffer, sizeof(Buffer), 9, 4);
  EXPECT_EQ(SmbiosRecordPrintString(&Writer, "PCI-%04x", 0x1FFF), 0);
  EFI_SMBIOS_HANDLE Handle;
  EXPECT_EQ(SmbiosRecordAdd(&Smbios, &Writer, &Handle), EFI_BUFFER_TOO_SMALL);
  EXPECT_TRUE(gAdded.empty());
}

// Handles the writer gives itself: a table double that holds handles, walks
// them with GetNext and answers a taken handle as the PI service does.
struct HandleTable {
  std::vector<EFI_SMBIOS_HANDLE> Handles;
  std::vector<EFI_SMBIOS_HANDLE> Asked;  // the handle each Add was called with
  EFI_STATUS FailNext = EFI_SUCCESS;
} gTable;

EFI_STATUS EFIAPI TableAdd(const EFI_SMBIOS_PROTOCOL *, EFI_HANDLE, EFI_SMBIOS_HANDLE *Handle,
                           EFI_SMBIOS_TABLE_HEADER *) {
  gTable.Asked.push_back(*Handle);
  if (EFI_ERROR(gTable.FailNext)) {
    EFI_STATUS Status = gTable.FailNext;
    gTable.FailNext = EFI_SUCCESS;
    return Status;
  }
  auto Taken = [](EFI_SMBIOS_HANDLE H) {
    return std::find(gTable.Handles.begin(), gTable.Handles.end(), H) != gTable.Handles.end();
  };
  if (*Handle == SMBIOS_HANDLE_PI_RESERVED) {
    EFI_SMBIOS_HANDLE Free = 0;
    while (Taken(Free)) {
      Free++;
    }
    *Handle = Free;
  } else if (Taken(*Handle)) {
    return EFI_ALREADY_STARTED;
  }
  gTable.Handles.push_back(*Handle);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TableGetNext(const EFI_SMBIOS_PROTOCOL *, EFI_SMBIOS_HANDLE *Handle, EFI_SMBIOS_TYPE *,
                               EFI_SMBIOS_TABLE_HEADER **, EFI_HANDLE *) {
  size_t Next = 0;
  if (*Handle != SMBIOS_HANDLE_PI_RESERVED) {
    auto At = std::find(gTable.Handles.begin(), gTable.Handles.end(), *Handle);
    if (At == gTable.Handles.end()) {
      return EFI_NOT_FOUND;
    }
    Next = static_cast<size_t>(At - gTable.Handles.begin()) + 1;
  }
  if (Next >= gTable.Handles.size()) {
    *Handle = SMBIOS_HANDLE_PI_RESERVED;
    return EFI_NOT_FOUND;
  }
  *Handle = gTable.Handles[Next];
  return EFI_SUCCESS;
}

class OwnHandles : public ::testing::Test {
 protected:
  void TearDown() override { SmbiosRecordBeginHandles(&Smbios, FALSE); }
  // Adds one structure and gives the handle it got.
  EFI_STATUS AddOne(EFI_SMBIOS_HANDLE *Handle) {
    UINT8 Buffer[8];
    SMBIOS_RECORD_WRITER Writer;
    SmbiosRecordInit(&Writer, Buffer, sizeof(Buffer), 32, 4);
    return SmbiosRecordAdd(&Smbios, &Writer, Handle);
  }
  EFI_SMBIOS_PROTOCOL Smbios{TableAdd, nullptr, nullptr, TableGetNext, 2, 7};
};

TEST_F(OwnHandles, CountUpFromAboveTheHighestHandleInTheTable) {
  gTable = {{0x0003, 0x0020, 0x0007}, {}, EFI_SUCCESS};
  SmbiosRecordBeginHandles(&Smbios, TRUE);
  EFI_SMBIOS_HANDLE First = 0, Second = 0;
  ASSERT_EQ(AddOne(&First), EFI_SUCCESS);
  ASSERT_EQ(AddOne(&Second), EFI_SUCCESS);
  EXPECT_EQ(First, 0x21);
  EXPECT_EQ(Second, 0x22);
  EXPECT_EQ(gTable.Asked, (std::vector<EFI_SMBIOS_HANDLE>{0x21, 0x22})) << "no Add with 0xFFFE";

  // Without: every Add asks the service, which gives the lowest free handle.
  SmbiosRecordBeginHandles(&Smbios, FALSE);
  gTable.Asked.clear();
  ASSERT_EQ(AddOne(&First), EFI_SUCCESS);
  EXPECT_EQ(gTable.Asked, std::vector<EFI_SMBIOS_HANDLE>{SMBIOS_HANDLE_PI_RESERVED});
  EXPECT_EQ(First, 0x00);
}

TEST_F(OwnHandles, ATakenHandleIsRetriedWithTheServicesChoice) {
  gTable = {{0x0010}, {}, EFI_SUCCESS};
  SmbiosRecordBeginHandles(&Smbios, TRUE);
  gTable.Handles.push_back(0x11);  // another producer took the next handle after the walk
  EFI_SMBIOS_HANDLE Handle = 0;
  ASSERT_EQ(AddOne(&Handle), EFI_SUCCESS);
  EXPECT_EQ(Handle, 0x00);
  EXPECT_EQ(gTable.Asked, (std::vector<EFI_SMBIOS_HANDLE>{0x11, SMBIOS_HANDLE_PI_RESERVED}));
  ASSERT_EQ(AddOne(&Handle), EFI_SUCCESS);
  EXPECT_EQ(Handle, 0x12) << "counting goes on past the taken one";

  // A failed Add does not use its handle up.
  gTable.FailNext = EFI_OUT_OF_RESOURCES;
  EXPECT_EQ(AddOne(&Handle), EFI_OUT_OF_RESOURCES);
  ASSERT_EQ(AddOne(&Handle), EFI_SUCCESS);
  EXPECT_EQ(Handle, 0x13);
}

TEST_F(OwnHandles, EdgesOfTheHandleSpace) {
  // An empty table: handle 0 stays unused.
  gTable = {};
  SmbiosRecordBeginHandles(&Smbios, TRUE);
  EFI_SMBIOS_HANDLE Handle = 0;
  ASSERT_EQ(AddOne(&Handle), EFI_SUCCESS);
  EXPECT_EQ(Handle, 0x01);

  // At the last usable handle, the service chooses from then on.
  gTable = {{0xFEFE}, {}, EFI_SUCCESS};
  SmbiosRecordBeginHandles(&Smbios, TRUE);
  ASSERT_EQ(AddOne(&Handle), EFI_SUCCESS);
  EXPECT_EQ(Handle, 0xFEFF);
  ASSERT_EQ(AddOne(&Handle), EFI_SUCCESS);
  EXPECT_EQ(gTable.Asked.back(), SMBIOS_HANDLE_PI_RESERVED);

  gTable = {{0xFEFF}, {}, EFI_SUCCESS};
  SmbiosRecordBeginHandles(&Smbios, TRUE);
  ASSERT_EQ(AddOne(&Handle), EFI_SUCCESS);
  EXPECT_EQ(gTable.Asked, std::vector<EFI_SMBIOS_HANDLE>{SMBIOS_HANDLE_PI_RESERVED});
}

}  // namespace
