// SPDX-License-Identifier: BSD-2-Clause-Patent
// Type 8 rows that the built-in table does not have, written through the
// driver's own record path in a running simulated firmware.
#include <gtest/gtest.h>

#include "driver/platform/Guids.h"
#include "driver/platform/Library.h"
#include "driver/slots/Slots.h"
#include "sim/Firmware.h"
#include "tests/support/TestSupport.h"

namespace {

class PortRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Platform.LoadAndStartDriver(0x80000044), EFI_SUCCESS);
    VOID *Interface = nullptr;
    ASSERT_EQ(gBS->LocateProtocol(&gEfiSmbiosProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
    Smbios = static_cast<EFI_SMBIOS_PROTOCOL *>(Interface);
  }
  sim::Config Machine;
  sim::Firmware Platform{Machine};
  EFI_SMBIOS_PROTOCOL *Smbios = nullptr;
};

TEST_F(PortRecords, OnlyPresentDesignatorsTakeStringNumbers) {
  const PORT_CONNECTOR_ROW Table[] = {
      {NULL, 0x00, "REAR#0", 0x0B, 0x1F},
      {NULL, 0x00, NULL, 0x00, 0x10},
      {"INT", 0x12, NULL, 0x00, 0x110},  // port type keeps its low 8 bits
      {NULL, 0, NULL, 0, 0},
  };
  ASSERT_EQ(InstallPortConnectorRecords(Smbios, Table), EFI_SUCCESS);
  const auto &Added = Platform.Table();
  ASSERT_EQ(Added.size(), 3u);
  auto Bytes = [](const sim::SmbiosRecord &R) {
    std::vector<uint8_t> B = R.Data;
    B[2] = B[3] = 0;
    return B;
  };
  EXPECT_EQ(Bytes(Added[0]),
            (std::vector<uint8_t>{8, 9, 0, 0, 0, 0, 1, 0x0B, 0x1F, 'R', 'E', 'A', 'R', '#', '0', 0, 0}));
  EXPECT_EQ(Bytes(Added[1]), (std::vector<uint8_t>{8, 9, 0, 0, 0, 0, 0, 0, 0x10, 0, 0}));
  EXPECT_EQ(Bytes(Added[2]), (std::vector<uint8_t>{8, 9, 0, 0, 1, 0x12, 0, 0, 0x10, 'I', 'N', 'T', 0, 0}));
  EXPECT_TRUE(Platform.Violations().empty());
}

TEST_F(PortRecords, ATableWithOnlyTheEndingRowAddsNothing) {
  const PORT_CONNECTOR_ROW Table[] = {{"PCH", 0, "USB#0", 0x12, 0}};
  EXPECT_EQ(InstallPortConnectorRecords(Smbios, Table), EFI_SUCCESS);
  EXPECT_TRUE(Platform.Table().empty());
}

TEST_F(PortRecords, NoSmbiosProtocolIsAProtocolError) {
  EXPECT_EQ(InstallPortConnectorInfoType8(nullptr), EFI_PROTOCOL_ERROR);
  EXPECT_EQ(Platform.Serial(), "Port Connector Information\nE:SMBIOS Protocol not exist!\n");
  EXPECT_TRUE(Platform.Table().empty());
}

}  // namespace
