// SPDX-License-Identifier: BSD-2-Clause-Patent
// The simulated BMC on its own: what each operation answers, so that the
// driver's tests stand on a model that behaves like a real controller.
#include <gtest/gtest.h>

#include "sim/Bmc.h"
#include "sim/Firmware.h"

namespace {

struct BmcFixture : ::testing::Test {
  sim::Config Machine() {
    sim::Config Config;
    sim::IpmiConfig Ipmi;
    Ipmi.Fru[2] = sim::Bytes(16, 0xAB);
    Ipmi.DeviceId = sim::Bytes{0x1C, 0x01, 0x00, 0x20};
    Ipmi.UuidNode = sim::Bytes{1, 2, 3, 4, 5};
    Ipmi.AssetTag = sim::Bytes{'T', 'A', 'G', '-', '1'};
    Ipmi.SystemGuidCompletion = 0xCC;
    Config.Ipmi = Ipmi;
    return Config;
  }
};

TEST_F(BmcFixture, ReadFruDeliversExactlyTheBytesOrFails) {
  sim::Firmware Platform(Machine());
  IPMI_PROTOCOL *Ipmi = Platform.BmcModel()->Protocol();
  struct Case {
    UINT8 Device;
    UINT16 Offset;
    UINT8 Count;
    bool Succeeds;
  };
  const Case Cases[] = {
      {2, 0, 16, true}, {2, 8, 8, true}, {2, 9, 8, false}, {2, 16, 1, false}, {3, 0, 1, false}, {0xD0, 0, 8, false},
  };
  for (const Case &C : Cases) {
    UINT8 Buffer[32] = {};
    EFI_STATUS Status = Ipmi->ReadFru(Ipmi, C.Device, C.Offset, Buffer, C.Count);
    EXPECT_EQ(!EFI_ERROR(Status), C.Succeeds) << int(C.Device) << " @" << C.Offset << " x" << int(C.Count);
    if (C.Succeeds) {
      EXPECT_EQ(Buffer[C.Count - 1], 0xAB);
      EXPECT_EQ(Buffer[C.Count], 0) << "nothing past the count";
    }
  }
  EXPECT_EQ(Platform.BmcModel()->Calls().size(), std::size(Cases));
}

TEST_F(BmcFixture, SendCommandAnswersAsGivenAndUnknownCommandsWithC1) {
  sim::Firmware Platform(Machine());
  IPMI_PROTOCOL *Ipmi = Platform.BmcModel()->Protocol();
  UINT64 Reserved = 0;

  UINT8 GetDeviceId[2] = {0x18, 0x01};
  UINT8 Response[18] = {};
  UINT32 Length = sizeof(Response);
  EXPECT_EQ(Ipmi->SendCommand(Ipmi, GetDeviceId, 2, 0, 0, Response, &Length, 0, &Reserved), EFI_SUCCESS);
  EXPECT_EQ(Length, 4u) << "the answer as given, however short";
  EXPECT_EQ(Response[3], 0x20);

  Length = 3;
  EXPECT_TRUE(EFI_ERROR(Ipmi->SendCommand(Ipmi, GetDeviceId, 2, 0, 0, Response, &Length, 0, &Reserved)))
      << "no room for the answer";
  EXPECT_EQ(Length, 4u) << "the length it needed";

  UINT8 Chassis[2] = {0x00 << 2, 0x01};
  Length = sizeof(Response);
  EXPECT_EQ(Ipmi->SendCommand(Ipmi, Chassis, 2, 0, 0, Response, &Length, 0, &Reserved), EFI_SUCCESS);
  ASSERT_EQ(Length, 3u);
  EXPECT_EQ(Response[0], 0x04) << "response network function";
  EXPECT_EQ(Response[2], 0xC1);

  UINT8 WithData[3] = {0x18, 0x01, 0x00};
  Length = sizeof(Response);
  EXPECT_EQ(Ipmi->SendCommand(Ipmi, WithData, 3, 0, 0, Response, &Length, 0, &Reserved), EFI_SUCCESS);
  ASSERT_EQ(Length, 3u);
  EXPECT_EQ(Response[2], 0xC7) << "a request longer than the command takes";

  UINT8 OemRequest[6] = {0xB8, 0xFC, 0xA2, 0x02, 0x00, 0x7A};
  Length = 7;
  EXPECT_TRUE(EFI_ERROR(Ipmi->SendCommand(Ipmi, OemRequest, 6, 0, 0, Response, &Length, 0, &Reserved)))
      << "no OEM answer was given";
  EXPECT_EQ(Platform.BmcModel()->Calls().back().Data, sim::Bytes(OemRequest, OemRequest + 6));
  EXPECT_TRUE(Platform.Violations().empty());
}

TEST_F(BmcFixture, StorageDeliversTheNodeOnlyAtItsPlace) {
  sim::Firmware Platform(Machine());
  IPMI_PROTOCOL *Ipmi = Platform.BmcModel()->Protocol();
  UINT8 Buffer[8] = {};
  UINT8 Count = 6;
  EXPECT_EQ(Ipmi->ReadBmcStorage(Ipmi, 0, 0x2330, Buffer, &Count), EFI_SUCCESS);
  EXPECT_EQ(Count, 5) << "the count delivered";
  Count = 6;
  EXPECT_TRUE(EFI_ERROR(Ipmi->ReadBmcStorage(Ipmi, 0, 0x2331, Buffer, &Count)));
  Count = 6;
  EXPECT_TRUE(EFI_ERROR(Ipmi->ReadBmcStorage(Ipmi, 1, 0x2330, Buffer, &Count)));
}

TEST_F(BmcFixture, AssetTagReportsItsTotalAndPlacesAtMostTheCount) {
  sim::Firmware Platform(Machine());
  IPMI_PROTOCOL *Ipmi = Platform.BmcModel()->Protocol();
  struct Case {
    UINT8 Offset, Count;
    UINT8 Delivered;
    const char *Bytes;
  };
  const Case Cases[] = {{0, 0, 0, ""}, {0, 3, 3, "TAG"}, {3, 16, 2, "-1"}, {5, 16, 0, ""}, {200, 1, 0, ""}};
  for (const Case &C : Cases) {
    UINT8 Buffer[20] = {};
    UINT8 Count = C.Count;
    UINT8 Total = 0;
    EXPECT_EQ(Ipmi->ReadAssetTag(Ipmi, C.Offset, &Count, Buffer, &Total), EFI_SUCCESS);
    EXPECT_EQ(Total, 5);
    EXPECT_EQ(Count, C.Delivered) << int(C.Offset);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(Buffer)), C.Bytes);
  }
}

TEST_F(BmcFixture, WriteSystemGuidKeepsTheGuidAndReportsTheCompletionCode) {
  sim::Firmware Platform(Machine());
  IPMI_PROTOCOL *Ipmi = Platform.BmcModel()->Protocol();
  UINT8 Guid[16];
  for (UINT8 Index = 0; Index < 16; Index++) {
    Guid[Index] = Index;
  }
  UINT8 Completion = 0;
  Ipmi->WriteSystemGuid(Ipmi, Guid, &Completion);
  EXPECT_EQ(Completion, 0xCC);
  ASSERT_TRUE(Platform.BmcModel()->SystemGuid().has_value());
  EXPECT_EQ(*Platform.BmcModel()->SystemGuid(), sim::Bytes(Guid, Guid + 16));
}

}  // namespace
