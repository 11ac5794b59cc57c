// SPDX-License-Identifier: BSD-2-Clause-Patent
// The ReadyToBoot notification: locates the SMBIOS and IPMI protocols, reads
// the chassis inventory and runs every builder in a fixed order. A failing
// builder is logged and the sequence goes on; nothing added is ever removed.
#include "driver/core/SmbiosPlatform.h"

#include "driver/identity/Identity.h"
#include "driver/inventory/Inventory.h"
#include "driver/memory/Memory.h"
#include "driver/onboard/OnBoard.h"
#include "driver/platform/Board.h"
#include "driver/platform/Guids.h"
#include "driver/platform/Library.h"
#include "driver/record/Record.h"
#include "driver/slots/Slots.h"

// The build setting SMBIOS_HANDLES: TRUE when the driver gives its records
// their handles itself. A build that does not say (EDK II's) leaves it to the
// firmware.
#ifndef SMBIOS_DRIVER_HANDLES
#define SMBIOS_DRIVER_HANDLES FALSE
#endif

// The build setting SMBIOS_PROFILE: 1 in the profiling images only, never
// in the shipped one. The notification then times itself, each install step,
// each Add and each BMC exchange with the TSC and writes the figures to the
// debug port, whatever the level mask, once it is done. It then runs the
// builders a second time against an Add that keeps nothing, and reports that
// pass too: what the driver's own code costs once it has run before (under an
// emulator, code running for the first time costs far more than it does later).
#ifndef SMBIOS_DRIVER_PROFILE
#define SMBIOS_DRIVER_PROFILE 0
#endif

namespace {

// Its result is not looked at: whatever it failed to read keeps its default.
EFI_STATUS InitializeChassisInventoryStep(SMBIOS_PLATFORM_CONTEXT *Context) {
  FRUInitializeChassis(Context->Ipmi);
  return EFI_SUCCESS;
}

EFI_STATUS InstallBiosInfoStep(SMBIOS_PLATFORM_CONTEXT *Context) {
  return InstallBiosInfoType0(Context->Smbios, Context->Ipmi);
}

EFI_STATUS InstallSystemInfoStep(SMBIOS_PLATFORM_CONTEXT *Context) {
  return InstallSystemInfoType1(Context->Smbios, Context->Ipmi);
}

EFI_STATUS InstallChassisStep(SMBIOS_PLATFORM_CONTEXT *Context) {
  return InstallChassisType3(Context->Smbios, Context->Ipmi, &Context->ChassisHandle);
}

// A board is present when its FRU board area reads; each present board gets
// a Type 2 with the chassis handle, whether or not the Type 3 went in.
EFI_STATUS InstallBaseBoardsStep(SMBIOS_PLATFORM_CONTEXT *Context) {
  for (UINT8 SbNo = 0; SbNo < SYSTEM_BOARD_COUNT; SbNo++) {
    if (EFI_ERROR(FRUInitializeBoard(Context->Ipmi, SbNo))) {
      continue;
    }
    if (EFI_ERROR(InstallBaseBoardInfoType2(Context->Smbios, SbNo, Context->ChassisHandle))) {
      DebugPrint(DEBUG_ERROR, "SmbiosPlatformEntryPoint: Can't install BoardInfoType2 (SbNo= %d).\n", SbNo);
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS InstallPortConnectorStep(SMBIOS_PLATFORM_CONTEXT *Context) {
  return InstallPortConnectorInfoType8(Context->Smbios);
}

EFI_STATUS InstallSystemSlotsStep(SMBIOS_PLATFORM_CONTEXT *Context) { return SmBiosType9(Context->Smbios); }

EFI_STATUS InstallOnBoardDevicesStep(SMBIOS_PLATFORM_CONTEXT *Context) {
  return InstallOnBoardDevicesType10and41(Context->Smbios);
}

EFI_STATUS InstallSystemBootStep(SMBIOS_PLATFORM_CONTEXT *Context) {
  return InstallSystemBootInfoType32(Context->Smbios);
}

EFI_STATUS InstallIpmiDeviceStep(SMBIOS_PLATFORM_CONTEXT *Context) {
  return InstallIpmiDeviceInfoType38(Context->Smbios);
}

EFI_STATUS InstallMemoryStep(SMBIOS_PLATFORM_CONTEXT *Context) { return InstallMemoryInfo(Context->Smbios); }

// The order in which the structures go into the table.
constexpr SMBIOS_INSTALL_STEP mInstallSequence[] = {
    {InitializeChassisInventoryStep, NULL},
    {InstallBiosInfoStep, "BiosInfoType0"},
    {InstallSystemInfoStep, "SystemInfoType1"},
    {InstallChassisStep, "ChassisType3"},
    {InstallBaseBoardsStep, NULL},
    {InstallPortConnectorStep, "PortConnectorInfoType8"},
    {InstallSystemSlotsStep, "SystemSlotsType9"},
    {InstallOnBoardDevicesStep, "OnBoardDevicesType10and41"},
    {InstallSystemBootStep, "SystemBootInfoType32"},
    {InstallIpmiDeviceStep, "IpmiDeviceInfoType38"},
    {InstallMemoryStep, "MemoryInfo"},
};

#if SMBIOS_DRIVER_PROFILE

// Time spent in calls of one kind, in TSC ticks.
struct PROFILE_COUNTER {
  UINT64 Ticks;
  UINT32 Calls;
};

UINT64 ReadTsc() { return __builtin_ia32_rdtsc(); }

// Adds the time from its making to its end to a counter.
class PROFILE_TIMER {
 public:
  explicit PROFILE_TIMER(PROFILE_COUNTER *Counter) : mCounter(Counter), mStart(ReadTsc()) {}
  ~PROFILE_TIMER() {
    mCounter->Ticks += ReadTsc() - mStart;
    mCounter->Calls++;
  }

 private:
  PROFILE_COUNTER *mCounter;
  UINT64 mStart;
};

// The builders are handed timing copies of the two protocols; each entry
// they use calls the firmware's own with the firmware's own This.
DRIVER_STATE const EFI_SMBIOS_PROTOCOL *mFirmwareSmbios;
DRIVER_STATE IPMI_PROTOCOL *mFirmwareIpmi;
DRIVER_STATE EFI_SMBIOS_PROTOCOL mTimedSmbios;
DRIVER_STATE IPMI_PROTOCOL mTimedIpmi;
DRIVER_STATE PROFILE_COUNTER mAddTime;
DRIVER_STATE PROFILE_COUNTER mBmcTime;
// Per install step: its whole time, and the time inside Add and the BMC exchanges.
struct PROFILE_STEP {
  UINT64 Ticks;
  UINT64 AddTicks;
  UINT64 BmcTicks;
};
DRIVER_STATE PROFILE_STEP mStepTime[sizeof(mInstallSequence) / sizeof(mInstallSequence[0])];

// Times one step from its making to its end.
class PROFILE_STEP_TIMER {
 public:
  explicit PROFILE_STEP_TIMER(PROFILE_STEP *Step)
      : mStep(Step), mAddTicks(mAddTime.Ticks), mBmcTicks(mBmcTime.Ticks), mStart(ReadTsc()) {}
  ~PROFILE_STEP_TIMER() {
    mStep->Ticks = ReadTsc() - mStart;
    mStep->AddTicks = mAddTime.Ticks - mAddTicks;
    mStep->BmcTicks = mBmcTime.Ticks - mBmcTicks;
  }

 private:
  PROFILE_STEP *mStep;
  UINT64 mAddTicks;
  UINT64 mBmcTicks;
  UINT64 mStart;
};

EFI_STATUS EFIAPI TimedAdd(const EFI_SMBIOS_PROTOCOL *, EFI_HANDLE ProducerHandle, EFI_SMBIOS_HANDLE *SmbiosHandle,
                           EFI_SMBIOS_TABLE_HEADER *Record) {
  PROFILE_TIMER Timer(&mAddTime);
  return mFirmwareSmbios->Add(mFirmwareSmbios, ProducerHandle, SmbiosHandle, Record);
}

EFI_STATUS EFIAPI ForwardUpdateString(const EFI_SMBIOS_PROTOCOL *, EFI_SMBIOS_HANDLE *SmbiosHandle,
                                      EFI_SMBIOS_STRING_NUMBER *StringNumber, CHAR8 *String) {
  return mFirmwareSmbios->UpdateString(mFirmwareSmbios, SmbiosHandle, StringNumber, String);
}

EFI_STATUS EFIAPI ForwardRemove(const EFI_SMBIOS_PROTOCOL *, EFI_SMBIOS_HANDLE SmbiosHandle) {
  return mFirmwareSmbios->Remove(mFirmwareSmbios, SmbiosHandle);
}

EFI_STATUS EFIAPI ForwardGetNext(const EFI_SMBIOS_PROTOCOL *, EFI_SMBIOS_HANDLE *SmbiosHandle, EFI_SMBIOS_TYPE *Type,
                                 EFI_SMBIOS_TABLE_HEADER **Record, EFI_HANDLE *ProducerHandle) {
  return mFirmwareSmbios->GetNext(mFirmwareSmbios, SmbiosHandle, Type, Record, ProducerHandle);
}

EFI_STATUS EFIAPI TimedSendCommand(IPMI_PROTOCOL *, UINT8 *Request, UINT32 RequestLength, UINTN Reserved1,
                                   UINTN Reserved2, UINT8 *Response, UINT32 *ResponseLength, UINTN Reserved3,
                                   UINT64 *Reserved4) {
  PROFILE_TIMER Timer(&mBmcTime);
  return mFirmwareIpmi->SendCommand(mFirmwareIpmi, Request, RequestLength, Reserved1, Reserved2, Response,
                                    ResponseLength, Reserved3, Reserved4);
}

EFI_STATUS EFIAPI TimedReadBmcStorage(IPMI_PROTOCOL *, UINT8 Device, UINT16 Offset, UINT8 *Buffer, UINT8 *Count) {
  PROFILE_TIMER Timer(&mBmcTime);
  return mFirmwareIpmi->ReadBmcStorage(mFirmwareIpmi, Device, Offset, Buffer, Count);
}

EFI_STATUS EFIAPI TimedReadFru(IPMI_PROTOCOL *, UINT8 FruDeviceId, UINT16 Offset, UINT8 *Buffer, UINT8 Count) {
  PROFILE_TIMER Timer(&mBmcTime);
  return mFirmwareIpmi->ReadFru(mFirmwareIpmi, FruDeviceId, Offset, Buffer, Count);
}

EFI_STATUS EFIAPI TimedReadAssetTag(IPMI_PROTOCOL *, UINT8 Offset, UINT8 *Count, UINT8 *Buffer, UINT8 *Total) {
  PROFILE_TIMER Timer(&mBmcTime);
  return mFirmwareIpmi->ReadAssetTag(mFirmwareIpmi, Offset, Count, Buffer, Total);
}

EFI_STATUS EFIAPI TimedWriteSystemGuid(IPMI_PROTOCOL *, UINT8 *Guid, UINT8 *CompletionCode) {
  PROFILE_TIMER Timer(&mBmcTime);
  return mFirmwareIpmi->WriteSystemGuid(mFirmwareIpmi, Guid, CompletionCode);
}

DRIVER_STATE EFI_SMBIOS_HANDLE mNextDiscarded = 1;

// The second pass's Add: a handle for each record, nothing kept.
EFI_STATUS EFIAPI DiscardingAdd(const EFI_SMBIOS_PROTOCOL *, EFI_HANDLE, EFI_SMBIOS_HANDLE *SmbiosHandle,
                                EFI_SMBIOS_TABLE_HEADER *) {
  PROFILE_TIMER Timer(&mAddTime);
  if (*SmbiosHandle == SMBIOS_HANDLE_PI_RESERVED) {
    *SmbiosHandle = mNextDiscarded++;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DiscardingGetNext(const EFI_SMBIOS_PROTOCOL *, EFI_SMBIOS_HANDLE *, EFI_SMBIOS_TYPE *,
                                    EFI_SMBIOS_TABLE_HEADER **, EFI_HANDLE *) {
  return EFI_NOT_FOUND;
}

VOID ProfileProtocols(SMBIOS_PLATFORM_CONTEXT *Context) {
  mFirmwareSmbios = Context->Smbios;
  mTimedSmbios = *Context->Smbios;
  mTimedSmbios.Add = TimedAdd;
  mTimedSmbios.UpdateString = ForwardUpdateString;
  mTimedSmbios.Remove = ForwardRemove;
  mTimedSmbios.GetNext = ForwardGetNext;
  Context->Smbios = &mTimedSmbios;
  mFirmwareIpmi = Context->Ipmi;
  mTimedIpmi = *Context->Ipmi;
  mTimedIpmi.SendCommand = TimedSendCommand;
  mTimedIpmi.ReadBmcStorage = TimedReadBmcStorage;
  mTimedIpmi.ReadFru = TimedReadFru;
  mTimedIpmi.ReadAssetTag = TimedReadAssetTag;
  mTimedIpmi.WriteSystemGuid = TimedWriteSystemGuid;
  Context->Ipmi = &mTimedIpmi;
}

// One line, whatever the level mask: the figures are what this build is for.
VOID ProfileLine(const CHAR8 *Format, ...) {
  CHAR8 Buffer[DEBUG_MESSAGE_BUFFER_SIZE];
  va_list Marker;
  va_start(Marker, Format);
  UINTN Length = AsciiVSPrint(Buffer, sizeof(Buffer), Format, Marker);
  va_end(Marker);
  SerialPortWrite((const UINT8 *)Buffer, Length);
}

VOID ReportProfile(const CHAR8 *Pass, UINT64 NotificationTicks) {
  ProfileLine("PROFILE %anotification %lu add %lu %u bmc %lu %u\n", Pass, NotificationTicks, mAddTime.Ticks,
              mAddTime.Calls, mBmcTime.Ticks, mBmcTime.Calls);
  for (UINTN Index = 0; Index < sizeof(mInstallSequence) / sizeof(mInstallSequence[0]); Index++) {
    const PROFILE_STEP &Step = mStepTime[Index];
    ProfileLine("PROFILE %astep %u %a %lu add %lu bmc %lu\n", Pass, (UINT32)Index,
                mInstallSequence[Index].Name != NULL ? mInstallSequence[Index].Name : "-", Step.Ticks, Step.AddTicks,
                Step.BmcTicks);
  }
}

#endif  // SMBIOS_DRIVER_PROFILE

VOID RunInstallSequence(SMBIOS_PLATFORM_CONTEXT *Platform) {
  SmbiosRecordBeginHandles(Platform->Smbios, SMBIOS_DRIVER_HANDLES);
  for (UINTN Index = 0; Index < sizeof(mInstallSequence) / sizeof(mInstallSequence[0]); Index++) {
    const SMBIOS_INSTALL_STEP &Step = mInstallSequence[Index];
#if SMBIOS_DRIVER_PROFILE
    PROFILE_STEP_TIMER Timer(&mStepTime[Index]);
#endif
    EFI_STATUS StepStatus = Step.Install(Platform);
    if (EFI_ERROR(StepStatus) && Step.Name != NULL) {
      DebugPrint(DEBUG_ERROR, "SmbiosPlatformEntryPoint: Can't install %a.\n", Step.Name);
    }
  }
}

}  // namespace

VOID EFIAPI SmbiosPlatformEntryPoint(EFI_EVENT Event, VOID *Context) {
  (VOID) Context;
#if SMBIOS_DRIVER_PROFILE
  const UINT64 NotificationStart = ReadTsc();
#endif
  SMBIOS_PLATFORM_CONTEXT Platform = {NULL, NULL, 0};

  DebugPrint(DEBUG_INFO, "SmbiosPlatformEntryPoint: Install Smbios Types.\n");

  // Closed first, so the notification runs once whatever follows.
  EFI_STATUS Status = CloseEvent(Event);
  (VOID) Status;

  VOID *Interface = NULL;
  if (EFI_ERROR(LocateProtocolInterface(&gEfiSmbiosProtocolGuid, &Interface))) {
    DebugPrint(DEBUG_ERROR, "SmbiosPlatformEntryPoint: Can't locate SmbiosProtocol.\n");
    return;
  }
  Platform.Smbios = (EFI_SMBIOS_PROTOCOL *)Interface;

  Interface = NULL;
  if (EFI_ERROR(LocateProtocolInterface(&gIpmiProtocolGuid, &Interface))) {
    DebugPrint(DEBUG_ERROR, "SmbiosPlatformEntryPoint: Can't locate IpmiProtocol.\n");
    return;
  }
  Platform.Ipmi = (IPMI_PROTOCOL *)Interface;

#if SMBIOS_DRIVER_PROFILE
  ProfileProtocols(&Platform);
#endif
  RunInstallSequence(&Platform);
#if SMBIOS_DRIVER_PROFILE
  ReportProfile("", ReadTsc() - NotificationStart);
  mAddTime = {0, 0};
  mBmcTime = {0, 0};
  mTimedSmbios.Add = DiscardingAdd;
  mTimedSmbios.GetNext = DiscardingGetNext;
  const UINT64 SecondStart = ReadTsc();
  RunInstallSequence(&Platform);
  ReportProfile("second ", ReadTsc() - SecondStart);
#endif
}
