// SPDX-License-Identifier: BSD-2-Clause-Patent
// The IPMI protocol over KCS (firmware/IpmiKcsDxe.cpp) against a model of a
// KCS BMC that answers inside each port write, as QEMU's does, and that can
// be told to be absent, to stop answering or to fall into the error state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "driver/platform/Guids.h"
#include "driver/platform/Ipmi.h"
#include "driver/platform/Library.h"
#include "firmware/FirmwareSupport.h"

extern "C" EFI_STATUS EFIAPI _ModuleEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

namespace {

using Bytes = std::vector<uint8_t>;

// Where the driver's Type 38 puts the interface; the model answers nowhere else.
constexpr uint16_t mData = 0xE00;
constexpr uint16_t mStatus = 0xE01;

class KcsBmc {
 public:
  enum class Fault { None, Absent, StopsAnswering, ErrorOnce };
  enum State : uint8_t { Idle = 0, Read = 1, Write = 2, Error = 3 };

  std::function<Bytes(const Bytes &)> Answer;
  Fault Mode = Fault::None;
  std::vector<Bytes> Requests;
  int Aborts = 0;
  int Transactions = 0;
  int StopAfter = 0;  // StopsAnswering: transactions answered before the BMC goes silent

  uint8_t In(uint16_t Port) {
    if (Mode == Fault::Absent || (Port != mData && Port != mStatus)) {
      return 0xFF;
    }
    if (Mode == Fault::StopsAnswering && Transactions >= StopAfter) {
      return Port == mStatus ? 0x02 : 0x00;  // input buffer never drained
    }
    if (Port == mStatus) {
      return static_cast<uint8_t>((mState << 6) | (mObf ? 1 : 0));
    }
    mObf = false;
    return mOut;
  }

  void Out(uint16_t Port, uint8_t Value) {
    if (Mode == Fault::Absent || (Port != mData && Port != mStatus) ||
        (Mode == Fault::StopsAnswering && Transactions >= StopAfter)) {
      return;
    }
    if (Port == mStatus) {
      Control(Value);
    } else {
      DataByte(Value);
    }
  }

 private:
  void Put(uint8_t Value) {
    mOut = Value;
    mObf = true;
  }
  void Control(uint8_t Code) {
    switch (Code) {
    case 0x60:  // get status / abort
      Aborts++;
      mState = Write;
      mAborting = true;
      Put(0);
      break;
    case 0x61:  // write start
      mState = Write;
      mRequest.clear();
      mLast = false;
      Put(0);
      break;
    case 0x62:  // write end: the next data byte is the last
      if (mState == Write) {
        mLast = true;
        Put(0);
      } else {
        mState = Error;
      }
      break;
    default:
      mState = Error;
    }
  }
  void DataByte(uint8_t Value) {
    if (mAborting) {
      mAborting = false;
      mState = Read;
      mResponse = {0x00};  // the status code; then the read phase as usual
      mAt = 0;
      Put(mResponse[0]);
      return;
    }
    if (mState == Write) {
      mRequest.push_back(Value);
      if (Mode == Fault::ErrorOnce && mRequest.size() == 1) {
        Mode = Fault::None;
        mState = Error;
        return;
      }
      if (!mLast) {
        Put(0);
        return;
      }
      Requests.push_back(mRequest);
      Transactions++;
      mResponse = Answer(mRequest);
      mAt = 0;
      mState = Read;
      Put(mResponse[0]);
      return;
    }
    if (mState == Read && Value == 0x68) {
      if (++mAt < mResponse.size()) {
        Put(mResponse[mAt]);
      } else {
        mState = Idle;
        Put(0);
      }
      return;
    }
    mState = Error;
  }

  uint8_t mState = Idle;
  bool mObf = false;
  uint8_t mOut = 0;
  bool mLast = false;
  bool mAborting = false;
  Bytes mRequest, mResponse;
  size_t mAt = 0;
};

KcsBmc *gBmc;

// A BMC's answer: netfn + 1, the command, then completion code and data.
Bytes Reply(const Bytes &Request, Bytes Rest) {
  Bytes Out = {static_cast<uint8_t>(Request[0] | 0x04), Request[1]};
  Out.insert(Out.end(), Rest.begin(), Rest.end());
  return Out;
}

// Read FRU Data from Image, refusing pieces above Limit with 0xCA. A read
// from the end of the image on is refused with 0xC9; one that starts inside
// and runs past the end gets the bytes up to it (PastEnd 0, as QEMU's BMC
// answers) or is refused with PastEnd.
Bytes FruAnswer(const Bytes &Request, const Bytes &Image, size_t Limit = 255, uint8_t PastEnd = 0) {
  if (Request.size() != 6 || Request[0] != 0x28 || Request[1] != 0x11) {
    return Reply(Request, {0xC1});
  }
  size_t Offset = Request[3] | (Request[4] << 8);
  size_t Count = Request[5];
  if (Count > Limit) {
    return Reply(Request, {0xCA});
  }
  if (Offset >= Image.size()) {
    return Reply(Request, {0xC9});
  }
  if (Offset + Count > Image.size()) {
    if (PastEnd != 0) {
      return Reply(Request, {PastEnd});
    }
    Count = Image.size() - Offset;
  }
  Bytes Rest = {0x00, static_cast<uint8_t>(Count)};
  Rest.insert(Rest.end(), Image.begin() + Offset, Image.begin() + Offset + Count);
  return Reply(Request, Rest);
}

EFI_STATUS EFIAPI Stall(UINTN) { return EFI_SUCCESS; }

struct Installed {
  EFI_GUID Guid{};
  IPMI_PROTOCOL *Ipmi = nullptr;
  int Count = 0;
} gInstalled;

EFI_STATUS EFIAPI InstallProtocolInterface(EFI_HANDLE *, EFI_GUID *Guid, EFI_INTERFACE_TYPE, VOID *Interface) {
  gInstalled.Guid = *Guid;
  gInstalled.Ipmi = static_cast<IPMI_PROTOCOL *>(Interface);
  gInstalled.Count++;
  return EFI_SUCCESS;
}

const IPMI_KCS_COUNTERS *gCounters;

// Pool of the loads of one test, freed at its end (an image is never unloaded).
std::vector<void *> gPool;
bool gPoolFails = false;

EFI_STATUS EFIAPI AllocatePool(EFI_MEMORY_TYPE, UINTN Size, VOID **Buffer) {
  if (gPoolFails) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Buffer = std::malloc(Size);
  gPool.push_back(*Buffer);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI InstallConfigurationTable(EFI_GUID *Guid, VOID *Table) {
  EXPECT_TRUE(*Guid == gIpmiKcsCountersGuid);
  gCounters = static_cast<const IPMI_KCS_COUNTERS *>(Table);
  return EFI_SUCCESS;
}

const Bytes mDeviceId = {0x1C, 0x01, 0x00, 0x20, 0x00, 0x00, 0x00, 0x02, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00};

class KcsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gBmc = &Bmc;
    gInstalled = {};
    std::memset(&BootServices, 0, sizeof(BootServices));
    BootServices.Stall = Stall;
    BootServices.InstallProtocolInterface = InstallProtocolInterface;
    BootServices.InstallConfigurationTable = InstallConfigurationTable;
    BootServices.AllocatePool = AllocatePool;
    gCounters = nullptr;
    gPoolFails = false;
    std::memset(&SystemTable, 0, sizeof(SystemTable));
    SystemTable.BootServices = &BootServices;
    Bmc.Answer = [this](const Bytes &Request) {
      if (Request.size() == 2 && Request[0] == 0x18 && Request[1] == 0x01) {
        return mDeviceId;
      }
      return Handler ? Handler(Request) : Reply(Request, {0xC1});
    };
  }
  void TearDown() override {
    gBmc = nullptr;
    for (void *Block : gPool) {
      std::free(Block);
    }
    gPool.clear();
  }

  // Loads the image; the BMC answers Get Device ID there.
  IPMI_PROTOCOL *Load() {
    EFI_STATUS Status = _ModuleEntryPoint(reinterpret_cast<EFI_HANDLE>(1), &SystemTable);
    if (EFI_ERROR(Status)) {
      return nullptr;
    }
    Bmc.Requests.clear();
    return gInstalled.Ipmi;
  }

  KcsBmc Bmc;
  std::function<Bytes(const Bytes &)> Handler;
  EFI_BOOT_SERVICES BootServices;
  EFI_SYSTEM_TABLE SystemTable;
};

TEST_F(KcsTest, InstallsTheProtocolOnlyWhenTheBmcAnswers) {
  Bmc.Mode = KcsBmc::Fault::Absent;
  EXPECT_TRUE(EFI_ERROR(_ModuleEntryPoint(reinterpret_cast<EFI_HANDLE>(1), &SystemTable)));
  EXPECT_EQ(gInstalled.Count, 0);

  // Pool for what it keeps of the FRU devices is needed too.
  Bmc.Mode = KcsBmc::Fault::None;
  gPoolFails = true;
  EXPECT_EQ(_ModuleEntryPoint(reinterpret_cast<EFI_HANDLE>(1), &SystemTable), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(gInstalled.Count, 0);

  gPoolFails = false;
  IPMI_PROTOCOL *Ipmi = Load();
  ASSERT_NE(Ipmi, nullptr);
  EXPECT_EQ(gInstalled.Count, 1);
  EXPECT_TRUE(gInstalled.Guid == gIpmiProtocolGuid);
}

TEST_F(KcsTest, SendCommandCarriesRequestAndResponseUnchanged) {
  IPMI_PROTOCOL *Ipmi = Load();
  ASSERT_NE(Ipmi, nullptr);
  UINT8 Request[] = {0x18, 0x01};
  UINT8 Response[32];
  UINT32 Length = sizeof(Response);
  UINT64 Reserved = 7;
  ASSERT_FALSE(EFI_ERROR(Ipmi->SendCommand(Ipmi, Request, sizeof(Request), 0, 0, Response, &Length, 0, &Reserved)));
  EXPECT_EQ(Bytes(Response, Response + Length), mDeviceId);
  EXPECT_EQ(Reserved, 0u);
  ASSERT_EQ(Bmc.Requests.size(), 1u);
  EXPECT_EQ(Bmc.Requests[0], Bytes({0x18, 0x01}));

  // A response longer than the buffer: the transaction completes, the caller learns it did not fit.
  Length = 4;
  EXPECT_EQ(Ipmi->SendCommand(Ipmi, Request, sizeof(Request), 0, 0, Response, &Length, 0, &Reserved),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Length, 4u);
  Length = sizeof(Response);
  EXPECT_FALSE(EFI_ERROR(Ipmi->SendCommand(Ipmi, Request, sizeof(Request), 0, 0, Response, &Length, 0, &Reserved)));
}

TEST_F(KcsTest, ReadFruReadsInPiecesAsLargeAsTheBmcTakes) {
  Bytes Image(300);
  for (size_t Index = 0; Index < Image.size(); Index++) {
    Image[Index] = static_cast<uint8_t>(Index * 7 + 3);
  }
  struct Case {
    size_t Limit;
    UINT16 Offset;
    UINT8 Count;
  };
  for (const Case &C : {Case{255, 0, 8}, Case{255, 10, 200}, Case{64, 5, 250}, Case{8, 5, 100}, Case{1, 290, 10}}) {
    SCOPED_TRACE(::testing::Message() << "limit " << C.Limit << " offset " << C.Offset << " count " << int(C.Count));
    Handler = [&Image, &C](const Bytes &Request) { return FruAnswer(Request, Image, C.Limit); };
    IPMI_PROTOCOL *Ipmi = Load();
    ASSERT_NE(Ipmi, nullptr);
    Bytes Buffer(C.Count, 0xEE);
    ASSERT_FALSE(EFI_ERROR(Ipmi->ReadFru(Ipmi, 0xD1, C.Offset, Buffer.data(), C.Count)));
    EXPECT_EQ(Buffer, Bytes(Image.begin() + C.Offset, Image.begin() + C.Offset + C.Count));
    size_t Refused = 0, Pieces = 0;
    for (const Bytes &Request : Bmc.Requests) {
      EXPECT_EQ(Request[2], 0xD1);
      (Request[5] > C.Limit ? Refused : Pieces)++;
    }
    // A piece size refused is halved: at most eight refusals, then pieces of
    // at least half what the BMC takes.
    EXPECT_LE(Refused, 8u);
    EXPECT_LE(Pieces, (C.Count + C.Limit / 2 - 1) / std::max<size_t>(C.Limit / 2, 1) + 1);
  }
}

TEST_F(KcsTest, ReadFruKeepsWhatItReadOfADeviceForLaterReads) {
  Bytes Board(200), Other(120);
  for (size_t Index = 0; Index < Board.size(); Index++) {
    Board[Index] = static_cast<uint8_t>(Index * 5 + 1);
  }
  for (size_t Index = 0; Index < Other.size(); Index++) {
    Other[Index] = static_cast<uint8_t>(0xA0 ^ Index);
  }
  // The reads of a board area: the common header, the area's length, the
  // area; another device in between.
  struct Read {
    UINT8 Device;
    UINT16 Offset;
    UINT8 Count;
  };
  const Read Reads[] = {{0xD0, 0, 8},    {0xD0, 8, 2}, {0xD1, 0, 8},   {0xD0, 8, 72},
                        {0xD0, 80, 120}, {0xD0, 0, 8}, {0xD1, 100, 20}};
  struct Case {
    const char *Name;
    uint8_t PastEnd;
    size_t Transactions;
  };
  // A BMC that answers a read past the end with what it has: one read per
  // device. One that refuses it: the first read ahead is refused, then each
  // read asks for what is wanted alone.
  for (const Case &C : {Case{"shorter answer at the end", 0, 2}, Case{"0xC9 past the end", 0xC9, 8},
                        Case{"0xCB past the end", 0xCB, 8}}) {
    SCOPED_TRACE(C.Name);
    Handler = [&](const Bytes &Request) {
      return FruAnswer(Request, Request.size() > 2 && Request[2] == 0xD1 ? Other : Board, 255, C.PastEnd);
    };
    IPMI_PROTOCOL *Ipmi = Load();
    ASSERT_NE(Ipmi, nullptr);
    for (const Read &R : Reads) {
      const Bytes &Image = R.Device == 0xD1 ? Other : Board;
      Bytes Buffer(R.Count, 0xEE);
      ASSERT_FALSE(EFI_ERROR(Ipmi->ReadFru(Ipmi, R.Device, R.Offset, Buffer.data(), R.Count)));
      EXPECT_EQ(Buffer, Bytes(Image.begin() + R.Offset, Image.begin() + R.Offset + R.Count));
    }
    EXPECT_EQ(Bmc.Requests.size(), C.Transactions);
    // Past the end of the device: refused, and nothing kept is handed out.
    UINT8 Buffer[8];
    EXPECT_TRUE(EFI_ERROR(Ipmi->ReadFru(Ipmi, 0xD0, 196, Buffer, sizeof(Buffer))));
    ASSERT_NE(gCounters, nullptr);
    EXPECT_EQ(gCounters->Transactions, Bmc.Requests.size() + 1) << "every transaction since the load counted";
  }
  // A later boot reads afresh.
  Handler = [&](const Bytes &Request) { return FruAnswer(Request, Board); };
  IPMI_PROTOCOL *Ipmi = Load();
  ASSERT_NE(Ipmi, nullptr);
  UINT8 Buffer[8];
  ASSERT_FALSE(EFI_ERROR(Ipmi->ReadFru(Ipmi, 0xD0, 0, Buffer, sizeof(Buffer))));
  EXPECT_EQ(Bmc.Requests.size(), 1u);
}

TEST_F(KcsTest, ReadFruRefusesAnswersThatDoNotMatchTheRequest) {
  const Bytes Image(300, 0x5A);
  struct Case {
    const char *Name;
    std::function<Bytes(const Bytes &)> Answer;
  };
  const Case Cases[] = {
      {"completion code", [](const Bytes &R) { return Reply(R, {0xCC}); }},
      {"count above the request",
       [](const Bytes &R) {
         Bytes A = Reply(R, {0x00, static_cast<uint8_t>(R[5] + 1)});
         A.resize(A.size() + R[5] + 1, 0x5A);
         return R[5] == 255 ? Reply(R, {0xCA}) : A;
       }},
      {"fewer bytes than the count says",
       [&Image](const Bytes &R) {
         Bytes A = FruAnswer(R, Image);
         A.pop_back();
         return A;
       }},
      {"no data",
       [](const Bytes &R) {
         return Reply(R, {0x00, 0x00});
       }},
      {"answer to another command",
       [&Image](const Bytes &R) {
         Bytes A = FruAnswer(R, Image);
         A[1] = 0x12;
         return A;
       }},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Handler = C.Answer;
    IPMI_PROTOCOL *Ipmi = Load();
    ASSERT_NE(Ipmi, nullptr);
    UINT8 Buffer[16];
    EXPECT_TRUE(EFI_ERROR(Ipmi->ReadFru(Ipmi, 2, 0, Buffer, sizeof(Buffer))));
  }
}

TEST_F(KcsTest, ReadBmcStorageReadsFruDeviceZero) {
  Bytes Storage(0x2400, 0);
  const Bytes Node = {0x00, 0x19, 0x99, 0x7E, 0x42, 0x0A};
  std::copy(Node.begin(), Node.end(), Storage.begin() + 0x2330);
  Handler = [&Storage](const Bytes &Request) { return FruAnswer(Request, Storage); };
  IPMI_PROTOCOL *Ipmi = Load();
  ASSERT_NE(Ipmi, nullptr);
  UINT8 Buffer[6];
  UINT8 Count = sizeof(Buffer);
  ASSERT_FALSE(EFI_ERROR(Ipmi->ReadBmcStorage(Ipmi, 0, 0x2330, Buffer, &Count)));
  EXPECT_EQ(Count, 6);
  EXPECT_EQ(Bytes(Buffer, Buffer + 6), Node);
  ASSERT_EQ(Bmc.Requests.size(), 1u);
  EXPECT_EQ(Bmc.Requests[0], Bytes({0x28, 0x11, 0x00, 0x30, 0x23, 0xFF})) << "a whole piece, read ahead";

  Count = sizeof(Buffer);
  EXPECT_TRUE(EFI_ERROR(Ipmi->ReadBmcStorage(Ipmi, 0, 0x23FE, Buffer, &Count)));
  EXPECT_EQ(Count, 0);
}

TEST_F(KcsTest, ReadAssetTagUsesDcmiGetAssetTag) {
  std::string Tag = "ASSET-TAG-0123456789";
  // Refuses to read from the end of the tag on, as some BMCs do (an empty tag then has only its total).
  Handler = [&Tag](const Bytes &Request) {
    if (Request.size() != 5 || Request[0] != 0xB0 || Request[1] != 0x06 || Request[2] != 0xDC) {
      return Reply(Request, {0xC1});
    }
    size_t Offset = Request[3];
    if (Request[4] != 0 && Offset >= Tag.size()) {
      return Reply(Request, {0xC9});
    }
    size_t Count = std::min<size_t>(Request[4], Tag.size() - std::min(Offset, Tag.size()));
    Bytes Rest = {0x00, 0xDC, static_cast<uint8_t>(Tag.size())};
    Rest.insert(Rest.end(), Tag.begin() + Offset, Tag.begin() + Offset + Count);
    return Reply(Request, Rest);
  };
  IPMI_PROTOCOL *Ipmi = Load();
  ASSERT_NE(Ipmi, nullptr);
  UINT8 Buffer[32];
  UINT8 Count = 0, Total = 0;
  ASSERT_FALSE(EFI_ERROR(Ipmi->ReadAssetTag(Ipmi, 0, &Count, Buffer, &Total)));
  EXPECT_EQ(Total, Tag.size());
  EXPECT_EQ(Count, 0);
  Count = 16;
  ASSERT_FALSE(EFI_ERROR(Ipmi->ReadAssetTag(Ipmi, 0, &Count, Buffer, &Total)));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(Buffer), Count), Tag.substr(0, 16));
  Count = 16;
  ASSERT_FALSE(EFI_ERROR(Ipmi->ReadAssetTag(Ipmi, 16, &Count, Buffer, &Total)));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(Buffer), Count), Tag.substr(16));
  EXPECT_EQ(Bmc.Requests, (std::vector<Bytes>{{0xB0, 0x06, 0xDC, 0, 16}, {0xB0, 0x06, 0xDC, 16, 16}}))
      << "the first piece came with the total";

  // An empty tag: the read of the first piece is refused, the total alone is asked.
  Tag.clear();
  Ipmi = Load();
  ASSERT_NE(Ipmi, nullptr);
  Count = 0;
  Total = 0xEE;
  ASSERT_FALSE(EFI_ERROR(Ipmi->ReadAssetTag(Ipmi, 0, &Count, Buffer, &Total)));
  EXPECT_EQ(Total, 0);
  EXPECT_EQ(Bmc.Requests, (std::vector<Bytes>{{0xB0, 0x06, 0xDC, 0, 16}, {0xB0, 0x06, 0xDC, 0, 0}}));

  Handler = [](const Bytes &Request) { return Reply(Request, {0xC1}); };  // no DCMI, as in QEMU
  Ipmi = Load();
  ASSERT_NE(Ipmi, nullptr);
  Count = 0;
  EXPECT_TRUE(EFI_ERROR(Ipmi->ReadAssetTag(Ipmi, 0, &Count, Buffer, &Total)));
  EXPECT_EQ(Bmc.Requests.size(), 1u) << "no second try of a command the BMC does not know";
  Count = 16;
  EXPECT_TRUE(EFI_ERROR(Ipmi->ReadAssetTag(Ipmi, 0, &Count, Buffer, &Total)));
  EXPECT_EQ(Count, 0);
}

TEST_F(KcsTest, WriteSystemGuidIsAnOemGroupCommandAndAlwaysGivesACompletionCode) {
  uint8_t Completion = 0x00;
  Handler = [&Completion](const Bytes &Request) { return Reply(Request, {Completion}); };
  IPMI_PROTOCOL *Ipmi = Load();
  ASSERT_NE(Ipmi, nullptr);
  UINT8 Guid[16];
  for (int Index = 0; Index < 16; Index++) {
    Guid[Index] = static_cast<UINT8>(0xA0 + Index);
  }
  UINT8 Code = 0x55;
  EXPECT_FALSE(EFI_ERROR(Ipmi->WriteSystemGuid(Ipmi, Guid, &Code)));
  EXPECT_EQ(Code, 0x00);
  Bytes Expected = {0xB8, 0xFD, static_cast<uint8_t>(SMBIOS_BMC_IANA & 0xFF),
                    static_cast<uint8_t>((SMBIOS_BMC_IANA >> 8) & 0xFF), static_cast<uint8_t>(SMBIOS_BMC_IANA >> 16)};
  Expected.insert(Expected.end(), Guid, Guid + 16);
  EXPECT_EQ(Bmc.Requests.back(), Expected);

  Completion = 0xC1;
  Ipmi->WriteSystemGuid(Ipmi, Guid, &Code);
  EXPECT_EQ(Code, 0xC1);

  Bmc.Mode = KcsBmc::Fault::StopsAnswering;
  Bmc.StopAfter = Bmc.Transactions;
  Code = 0x00;
  EXPECT_TRUE(EFI_ERROR(Ipmi->WriteSystemGuid(Ipmi, Guid, &Code)));
  EXPECT_EQ(Code, 0xFF);
}

TEST_F(KcsTest, ABmcThatStopsAnsweringGivesAFailureNotAHang) {
  IPMI_PROTOCOL *Ipmi = Load();
  ASSERT_NE(Ipmi, nullptr);
  Bmc.Mode = KcsBmc::Fault::StopsAnswering;
  Bmc.StopAfter = Bmc.Transactions;
  UINT8 Request[] = {0x18, 0x01};
  UINT8 Response[32];
  UINT32 Length = sizeof(Response);
  EXPECT_TRUE(EFI_ERROR(Ipmi->SendCommand(Ipmi, Request, sizeof(Request), 0, 0, Response, &Length, 0, nullptr)));
  UINT8 Buffer[8];
  EXPECT_TRUE(EFI_ERROR(Ipmi->ReadFru(Ipmi, 2, 0, Buffer, sizeof(Buffer))));
}

TEST_F(KcsTest, AnInterfaceInTheErrorStateIsRecoveredAndTheRequestRetried) {
  IPMI_PROTOCOL *Ipmi = Load();
  ASSERT_NE(Ipmi, nullptr);
  Bmc.Mode = KcsBmc::Fault::ErrorOnce;
  UINT8 Request[] = {0x18, 0x01};
  UINT8 Response[32];
  UINT32 Length = sizeof(Response);
  ASSERT_FALSE(EFI_ERROR(Ipmi->SendCommand(Ipmi, Request, sizeof(Request), 0, 0, Response, &Length, 0, nullptr)));
  EXPECT_EQ(Bytes(Response, Response + Length), mDeviceId);
  EXPECT_EQ(Bmc.Aborts, 1);
}

}  // namespace

// Port I/O of this test program: the KCS model.
UINT8 IoRead8(UINT16 Port) { return gBmc != nullptr ? gBmc->In(Port) : 0xFF; }
VOID IoWrite8(UINT16 Port, UINT8 Value) {
  if (gBmc != nullptr) {
    gBmc->Out(Port, Value);
  }
}
