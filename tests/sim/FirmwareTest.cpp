// SPDX-License-Identifier: BSD-2-Clause-Patent
// The simulated firmware must behave like real firmware where the driver
// relies on it, and must catch a driver that misuses it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/platform/Guids.h"
#include "driver/platform/Library.h"
#include "driver/platform/PciIo.h"
#include "sim/Firmware.h"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Plays the driver's part against the simulated firmware: the tests call boot services, protocols
// and library functions and check what comes back. SetUp builds the firmware from Machine, starts
// the driver and looks up the SMBIOS protocol, which Add then uses to hand over raw records.
// Results are read in two places, the status of the call and the list from Violations(), because a
// misuse can be answered with an ordinary error and still has to be recorded. Leaks join that list
// at FinishRun, so it must run before they are checked.
class SimulatedFirmware : public ::testing::Test {
 protected:
  void SetUp() override {
    // Faults go into Machine before the firmware is built from it. This pair makes the second add
    // of a type 9 record fail; the first and third succeed.
    Machine.Faults.SmbiosAdd.push_back({9, 2});
    // The second pool call fails in each test of this fixture, so a test that needs two live
    // blocks has to allow for a null one.
    Machine.Faults.Pool.push_back(2);
    Platform = std::make_unique<sim::Firmware>(Machine);
    ASSERT_EQ(Platform->LoadAndStartDriver(), EFI_SUCCESS);
    VOID *Interface = nullptr;
    ASSERT_EQ(gBS->LocateProtocol(&gEfiSmbiosProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
    Smbios = static_cast<EFI_SMBIOS_PROTOCOL *>(Interface);
  }
  EFI_STATUS Add(std::vector<uint8_t> Bytes, EFI_SMBIOS_HANDLE *Handle) {
    // Bytes is a copy, so the padding never reaches the caller's vector. The filler is not zero,
    // so reading past the record cannot find another terminator, and a copy that ran on would show
    // in its size.
    Bytes.resize(Bytes.size() + 8, 0x55);  // what follows the record in the caller's buffer
    return Smbios->Add(Smbios, nullptr, Handle, reinterpret_cast<EFI_SMBIOS_TABLE_HEADER *>(Bytes.data()));
  }
  sim::Config Machine;
  std::unique_ptr<sim::Firmware> Platform;
  EFI_SMBIOS_PROTOCOL *Smbios = nullptr;
};

// The notify functions are plain functions and cannot reach the fixture, so they report through
// globals. A test that counts sets gNotified to zero first.
unsigned gNotified = 0;
EFI_TPL gNotifiedAt = 0;
VOID EFIAPI CountingNotify(EFI_EVENT, VOID *) {
  gNotified++;
  // RaiseTPL returns the level it replaces, so going to the highest level and straight back
  // reveals the level the notification runs at.
  gNotifiedAt = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  gBS->RestoreTPL(gNotifiedAt);
}
// Closes the event while its own notification is still running, so the firmware must not rely on
// the event after this returns.
VOID EFIAPI ClosingNotify(EFI_EVENT Event, VOID *) {
  gNotified++;
  gBS->CloseEvent(Event);
}

TEST_F(SimulatedFirmware, EventGroupNotifiesOpenEventsAtTheirTpl) {
  gNotified = 0;
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(
      gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountingNotify, nullptr, &gEfiEventReadyToBootGuid, &Event),
      EFI_SUCCESS);
  Platform->SignalReadyToBoot();
  EXPECT_EQ(gNotified, 1u);
  EXPECT_EQ(gNotifiedAt, TPL_CALLBACK);
  // Any GUID other than the event's own group will do here; the count must stay at 1.
  Platform->SignalEventGroup(gEfiHobListGuid);  // another group
  EXPECT_EQ(gNotified, 1u);
  ASSERT_EQ(gBS->CloseEvent(Event), EFI_SUCCESS);
  Platform->SignalReadyToBoot();
  EXPECT_EQ(gNotified, 1u) << "a closed event never runs again";
  EXPECT_EQ(gBS->CloseEvent(Event), EFI_INVALID_PARAMETER);
  EXPECT_THAT(Platform->Violations(), Not(IsEmpty())) << "closing twice is a misuse";
}

TEST_F(SimulatedFirmware, ANotificationThatClosesItsEventRunsOnce) {
  gNotified = 0;
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(
      gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ClosingNotify, nullptr, &gEfiEventReadyToBootGuid, &Event),
      EFI_SUCCESS);
  Platform->SignalReadyToBoot();
  // Had the event survived its own closing, this signal would raise the count to 2 and close it a
  // second time, which is a violation.
  Platform->SignalReadyToBoot();
  EXPECT_EQ(gNotified, 1u);
  EXPECT_THAT(Platform->Violations(), IsEmpty());
}

TEST_F(SimulatedFirmware, RefusesAnInvalidNotificationTpl) {
  EFI_EVENT Event = nullptr;
  // Notifications must run above the level of ordinary code, and TPL_APPLICATION is that level.
  EXPECT_EQ(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_APPLICATION, CountingNotify, nullptr, &gEfiEventReadyToBootGuid,
                               &Event),
            EFI_INVALID_PARAMETER);
}

TEST_F(SimulatedFirmware, SmbiosAddCopiesAndAssignsUniqueHandles) {
  // Eleven formatted bytes and two NULs for an empty string section make 13. The handle bytes 0xAA
  // and 0xBB are placeholders that the stored copy must replace.
  std::vector<uint8_t> Record = {32, 11, 0xAA, 0xBB, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // The reserved value asks the firmware to choose a handle, which it writes back through the
  // pointer.
  EFI_SMBIOS_HANDLE First = SMBIOS_HANDLE_PI_RESERVED, Second = SMBIOS_HANDLE_PI_RESERVED;
  ASSERT_EQ(Add(Record, &First), EFI_SUCCESS);
  ASSERT_EQ(Add(Record, &Second), EFI_SUCCESS);
  EXPECT_NE(First, Second);
  EXPECT_NE(First, SMBIOS_HANDLE_PI_RESERVED);
  ASSERT_EQ(Platform->Table().size(), 2u);
  EXPECT_EQ(Platform->Table()[0].Data.size(), 13u) << "copied up to the double NUL, nothing after it";
  EXPECT_EQ(Platform->Table()[1].Data[2] | (Platform->Table()[1].Data[3] << 8), Second)
      << "the copy carries its assigned handle";
  // A handle that is not the reserved value asks for exactly that one, and First already belongs
  // to a record.
  EFI_SMBIOS_HANDLE Taken = First;
  EXPECT_EQ(Add(Record, &Taken), EFI_ALREADY_STARTED);
}

TEST_F(SimulatedFirmware, SmbiosAddRefusesMalformedRecords) {
  struct Case {
    const char *Name;
    std::vector<uint8_t> Bytes;
  };
  // The first record claims 3 bytes, less than its own 4-byte header. In the second the strings
  // start after 4 bytes with a NUL followed by 'A', which is neither a string nor the closing
  // double NUL.
  const Case Cases[] = {
      {"length below 4", {1, 3, 0, 0, 0, 0}},
      {"empty string first", {8, 4, 0, 0, 0, 'A', 0, 0}},
  };
  for (const Case &C : Cases) {
    // A fresh reserved handle for each case, so a refusal can only come from the record's bytes.
    EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
    EXPECT_EQ(Add(C.Bytes, &Handle), EFI_INVALID_PARAMETER) << C.Name;
  }
  EXPECT_TRUE(Platform->Table().empty());
  EXPECT_EQ(Platform->Violations().size(), 2u);
}

TEST_F(SimulatedFirmware, FaultInjectionFailsTheNthAddOfATypeAndTheNthPoolCall) {
  std::vector<uint8_t> Slot = {9, 4, 0, 0, 0, 0};
  EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
  EXPECT_EQ(Add(Slot, &Handle), EFI_SUCCESS);
  // The add before wrote the assigned handle here. Passing it on would ask for a handle in use and
  // give EFI_ALREADY_STARTED instead of the injected fault.
  Handle = SMBIOS_HANDLE_PI_RESERVED;
  EXPECT_EQ(Add(Slot, &Handle), EFI_OUT_OF_RESOURCES);
  Handle = SMBIOS_HANDLE_PI_RESERVED;
  EXPECT_EQ(Add(Slot, &Handle), EFI_SUCCESS);

  VOID *First = AllocatePool(16);
  VOID *Second = AllocatePool(16);
  VOID *Third = AllocatePool(16);
  EXPECT_NE(First, nullptr);
  EXPECT_EQ(Second, nullptr);
  EXPECT_NE(Third, nullptr);
  FreePool(First);
  Platform->FinishRun();
  // Exactly one entry: Third is still live, First was freed, and neither the failed allocation nor
  // the injected faults count as misuse. Third is freed only after this check.
  EXPECT_THAT(Platform->Violations(), ::testing::ElementsAre(HasSubstr("never freed")));
  FreePool(Third);
}

TEST_F(SimulatedFirmware, FreeingWhatIsNotAPoolBlockIsCaught) {
  UINT8 Local[4];
  EXPECT_EQ(gBS->FreePool(Local), EFI_INVALID_PARAMETER);
  EXPECT_THAT(Platform->Violations(), ::testing::ElementsAre(HasSubstr("not a pool block")));
}

TEST_F(SimulatedFirmware, UnknownPcdTokensAndServicesAreMisuse) {
  VOID *Interface = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(&gPcdProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
  PCD_PROTOCOL *Pcd = static_cast<PCD_PROTOCOL *>(Interface);
  EXPECT_EQ(Pcd->Get32(PCD_TOKEN_MEMORY_SOCKET_LIST), 0x76543210u);
  EXPECT_EQ(Pcd->GetBool(PCD_TOKEN_MEMORY_NODE_REPORT), TRUE);
  EXPECT_THAT(Platform->Violations(), IsEmpty());
  // This call and the next must leave two violations between them, although the unknown token
  // still reads as 0.
  Pcd->Get32(PCD_TOKEN_OEM_UUID_BYTE);
  EXPECT_EQ(Pcd->Get8(45), 0);
  EXPECT_EQ(Platform->Violations().size(), 2u);
}

TEST_F(SimulatedFirmware, LocateHandleBufferReturnsAPoolArray) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  ASSERT_EQ(gBS->LocateHandleBuffer(ByProtocol, &gEfiSmbiosProtocolGuid, nullptr, &Count, &Handles), EFI_SUCCESS);
  EXPECT_EQ(Count, 1u);
  VOID *Interface = nullptr;
  EXPECT_EQ(gBS->HandleProtocol(Handles[0], &gEfiSmbiosProtocolGuid, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, Smbios);
  // A real handle without the protocol gives EFI_UNSUPPORTED; something that is no handle gives
  // EFI_INVALID_PARAMETER, as HandlesAnswerInCreationOrder shows.
  EXPECT_EQ(gBS->HandleProtocol(Handles[0], &gEfiPciIoProtocolGuid, &Interface), EFI_UNSUPPORTED);
  // The one live block is the handle array, which the caller owns and must free.
  EXPECT_EQ(Platform->LivePoolBlocks(), 1u);
  FreePool(Handles);
  EXPECT_EQ(gBS->LocateHandleBuffer(ByProtocol, &gEfiPciIoProtocolGuid, nullptr, &Count, &Handles), EFI_NOT_FOUND);
}

// The handle database answers in handle creation order, whatever order the
// protocols went on in: a protocol added to an older handle later still finds
// that handle first.
TEST_F(SimulatedFirmware, HandlesAnswerInCreationOrder) {
  static const EFI_GUID Probe = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
  // Only the addresses matter: they serve as two interfaces that can be told apart.
  int First = 0, Second = 0;
  // A null handle asks for a new one, so these two calls fix the creation order before Probe is
  // installed in the opposite order.
  EFI_HANDLE Older = Platform->InstallProtocol(nullptr, gEfiHobListGuid, nullptr);
  EFI_HANDLE Newer = Platform->InstallProtocol(nullptr, gEfiHobListGuid, nullptr);
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  EXPECT_EQ(Platform->InstallProtocol(Newer, Probe, &Second), Newer);
  EXPECT_EQ(Platform->InstallProtocol(Older, Probe, &First), Older);

  ASSERT_EQ(gBS->LocateHandleBuffer(ByProtocol, const_cast<EFI_GUID *>(&Probe), nullptr, &Count, &Handles),
            EFI_SUCCESS);
  ASSERT_EQ(Count, 2u);
  EXPECT_EQ(Handles[0], Older);
  EXPECT_EQ(Handles[1], Newer);
  FreePool(Handles);
  VOID *Interface = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(const_cast<EFI_GUID *>(&Probe), nullptr, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &First);
  EXPECT_EQ(gBS->HandleProtocol(Newer, const_cast<EFI_GUID *>(&Probe), &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &Second);
  int NotAHandle = 0;
  EXPECT_EQ(gBS->HandleProtocol(&NotAHandle, const_cast<EFI_GUID *>(&Probe), &Interface), EFI_INVALID_PARAMETER);
  // The failed lookup must also clear the pointer, which still held &Second from the call before.
  EXPECT_EQ(Interface, nullptr);
  EXPECT_THAT(Platform->Violations(), IsEmpty());
}

// A root bridge finds a function by its address; where a machine lists one
// address twice, the first listing answers, and an address not listed reads
// all ones.
TEST(SimulatedPci, RootBridgeReadsTheFirstListingOfAnAddress) {
  sim::Config Machine;
  sim::RootBridgeConfig Bridge;
  Bridge.BusRanges = {{0, 0x7F}};
  // Each function is filled with one repeated byte, so a 32-bit read shows which listing answered:
  // 0x11111111 for the first 00:02.0, 0x33333333 for the second.
  Bridge.Functions.push_back({0, 2, 0, sim::Bytes(64, 0x11)});
  Bridge.Functions.push_back({3, 0, 1, sim::Bytes(64, 0x22)});
  Bridge.Functions.push_back({0, 2, 0, sim::Bytes(64, 0x33)});
  Machine.Pci.RootBridges.push_back(Bridge);
  sim::Firmware Platform(Machine);
  ASSERT_EQ(Platform.LoadAndStartDriver(), EFI_SUCCESS);
  VOID *Interface = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(&gEfiPciRootBridgeIoProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
  auto *Io = static_cast<EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *>(Interface);
  struct {
    uint8_t Bus, Device, Function;
    uint32_t Expected;
  } Cases[] = {{0, 2, 0, 0x11111111}, {3, 0, 1, 0x22222222}, {3, 0, 0, 0xFFFFFFFF}, {0, 3, 0, 0xFFFFFFFF}};
  for (const auto &C : Cases) {
    uint32_t Value = 0;
    // Bus, device and function sit in bytes 3, 2 and 1 above the register, so 03:00.1 becomes
    // 0x03000100. The unlisted 00:03.0 would catch bus and device being swapped.
    UINT64 Address = ((UINT64)C.Bus << 24) | ((UINT64)C.Device << 16) | ((UINT64)C.Function << 8);
    ASSERT_EQ(Io->Pci.Read(Io, EfiPciWidthUint32, Address, 1, &Value), EFI_SUCCESS);
    EXPECT_EQ(Value, C.Expected) << int(C.Bus) << ":" << int(C.Device) << "." << int(C.Function);
  }
}

TEST_F(SimulatedFirmware, EachLoadStartsFromTheBuiltImage) {
  EXPECT_EQ(gDebugPrintErrorLevel, 0x80000004u);
  gDebugPrintErrorLevel = 0;
  // The old firmware is destroyed before the next is built, so the two never exist together. The
  // value 0 written above must not carry over into the new load.
  Platform.reset();
  sim::Firmware Again(Machine);
  ASSERT_EQ(Again.LoadAndStartDriver(), EFI_SUCCESS);
  EXPECT_EQ(gDebugPrintErrorLevel, 0x80000004u);
}

TEST_F(SimulatedFirmware, TheHobListHoldsAHandoffHobAndEnds) {
  const auto *Hob = static_cast<const EFI_HOB_GENERIC_HEADER *>(GetHobList());
  ASSERT_NE(Hob, nullptr);
  EXPECT_EQ(Hob->HobType, EFI_HOB_TYPE_HANDOFF);
  // A GUID that is absent makes the search walk the whole list, so a null answer also shows that
  // the list has an end.
  EXPECT_EQ(GetFirstGuidHob(&gSmbiosMemoryInfoHobGuid), nullptr) << "no memory section, no memory HOB";
}

}  // namespace
