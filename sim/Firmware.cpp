#include "sim/Firmware.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "driver/core/SmbiosPlatform.h"
#include "driver/platform/Hob.h"
#include "driver/platform/Ipmi.h"
#include "driver/platform/Library.h"
#include "sim/Bmc.h"
#include "sim/Format.h"
#include "sim/Pci.h"
#include "sim/Unsupported.h"

// The driver's mutable module state, gathered in one section by the linker.
extern "C" uint8_t __start_smbdrv_state[];
extern "C" uint8_t __stop_smbdrv_state[];

namespace sim {

namespace {

Firmware *gCurrent = nullptr;

// The image's state as the build left it; each load starts from this copy.
struct PristineImage {
  std::vector<uint8_t> State;
  PristineImage() : State(__start_smbdrv_state, __stop_smbdrv_state) {}
};
const PristineImage gPristineImage;

constexpr uint16_t mUartBase = SERIAL_PORT_BASE;
constexpr size_t mMaxStructureSize = 0x10000;  // a string set must end within this

}  // namespace

struct Firmware::Event {
  uint32_t Type = 0;
  EFI_TPL Tpl = 0;
  EFI_EVENT_NOTIFY Notify = nullptr;
  void *Context = nullptr;
  bool HasGroup = false;
  EFI_GUID Group{};
  bool Closed = false;
  unsigned Notified = 0;
};

struct Firmware::HandleEntry {
  std::vector<std::pair<EFI_GUID, void *>> Protocols;
};

Firmware &Firmware::Current() {
  if (gCurrent == nullptr) {
    throw std::logic_error("no simulated firmware is running");
  }
  return *gCurrent;
}

Firmware::Firmware(const Config &Machine) : mConfig(Machine) {
  if (gCurrent != nullptr) {
    throw std::logic_error("one simulated firmware at a time");
  }
  gCurrent = this;

  mBootServices.Hdr = {EFI_BOOT_SERVICES_SIGNATURE, Machine.UefiRevision, sizeof(EFI_BOOT_SERVICES), 0, 0};
  SetUnsupported(mBootServices.RaiseTPL);
  SetUnsupported(mBootServices.RestoreTPL);
  SetUnsupported(mBootServices.AllocatePages);
  SetUnsupported(mBootServices.FreePages);
  SetUnsupported(mBootServices.GetMemoryMap);
  SetUnsupported(mBootServices.AllocatePool);
  SetUnsupported(mBootServices.FreePool);
  SetUnsupported(mBootServices.CreateEvent);
  SetUnsupported(mBootServices.SetTimer);
  SetUnsupported(mBootServices.WaitForEvent);
  SetUnsupported(mBootServices.SignalEvent);
  SetUnsupported(mBootServices.CloseEvent);
  SetUnsupported(mBootServices.CheckEvent);
  SetUnsupported(mBootServices.InstallProtocolInterface);
  SetUnsupported(mBootServices.ReinstallProtocolInterface);
  SetUnsupported(mBootServices.UninstallProtocolInterface);
  SetUnsupported(mBootServices.HandleProtocol);
  SetUnsupported(mBootServices.RegisterProtocolNotify);
  SetUnsupported(mBootServices.LocateHandle);
  SetUnsupported(mBootServices.LocateDevicePath);
  SetUnsupported(mBootServices.InstallConfigurationTable);
  SetUnsupported(mBootServices.LoadImage);
  SetUnsupported(mBootServices.StartImage);
  SetUnsupported(mBootServices.Exit);
  SetUnsupported(mBootServices.UnloadImage);
  SetUnsupported(mBootServices.ExitBootServices);
  SetUnsupported(mBootServices.GetNextMonotonicCount);
  SetUnsupported(mBootServices.Stall);
  SetUnsupported(mBootServices.SetWatchdogTimer);
  SetUnsupported(mBootServices.ConnectController);
  SetUnsupported(mBootServices.DisconnectController);
  SetUnsupported(mBootServices.OpenProtocol);
  SetUnsupported(mBootServices.CloseProtocol);
  SetUnsupported(mBootServices.OpenProtocolInformation);
  SetUnsupported(mBootServices.ProtocolsPerHandle);
  SetUnsupported(mBootServices.LocateHandleBuffer);
  SetUnsupported(mBootServices.LocateProtocol);
  SetUnsupported(mBootServices.CalculateCrc32);
  SetUnsupported(mBootServices.CopyMem);
  SetUnsupported(mBootServices.SetMem);
  SetUnsupported(mBootServices.CreateEventEx);
  mBootServices.InstallMultipleProtocolInterfaces = &Firmware::UnsupportedInstallMultiple;
  mBootServices.UninstallMultipleProtocolInterfaces = &Firmware::UnsupportedUninstallMultiple;
  mBootServices.Reserved = nullptr;
  mBootServices.RaiseTPL = &Firmware::RaiseTpl;
  mBootServices.RestoreTPL = &Firmware::RestoreTpl;
  mBootServices.AllocatePool = &Firmware::AllocatePool;
  mBootServices.FreePool = &Firmware::FreePool;
  mBootServices.CreateEvent = &Firmware::CreateEvent;
  mBootServices.CreateEventEx = &Firmware::CreateEventEx;
  mBootServices.SignalEvent = &Firmware::SignalEvent;
  mBootServices.CloseEvent = &Firmware::CloseEvent;
  mBootServices.HandleProtocol = &Firmware::HandleProtocol;
  mBootServices.LocateHandleBuffer = &Firmware::LocateHandleBuffer;
  mBootServices.LocateProtocol = &Firmware::LocateProtocol;
  mBootServices.CopyMem = &Firmware::CopyMemService;
  mBootServices.SetMem = &Firmware::SetMemService;

  mRuntimeServices.Hdr = {0x56524553544e5552ULL, Machine.UefiRevision, sizeof(EFI_RUNTIME_SERVICES), 0, 0};

  mHobList = BuildHobList(Machine);
  mConfigurationTables.push_back({gEfiHobListGuid, mHobList.data()});

  mSystemTable.Hdr = {EFI_SYSTEM_TABLE_SIGNATURE, Machine.UefiRevision, sizeof(EFI_SYSTEM_TABLE), 0, 0};
  mSystemTable.FirmwareVendor = const_cast<CHAR16 *>(u"SmbiosPlatform simulator");
  mSystemTable.FirmwareRevision = 0x00010000;
  mSystemTable.RuntimeServices = &mRuntimeServices;
  mSystemTable.BootServices = &mBootServices;
  mSystemTable.NumberOfTableEntries = mConfigurationTables.size();
  mSystemTable.ConfigurationTable = mConfigurationTables.data();

  mImageHandle = InstallProtocol(nullptr, EFI_GUID{0x5B1B31A1, 0x9562, 0x11D2, {0x8E, 0x3F, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}},
                                 nullptr);

  if (Machine.SmbiosProtocol) {
    mSmbios.Add = &Firmware::SmbiosAdd;
    mSmbios.UpdateString = &Firmware::SmbiosUpdateString;
    mSmbios.Remove = &Firmware::SmbiosRemove;
    mSmbios.GetNext = &Firmware::SmbiosGetNext;
    mSmbios.MajorVersion = 2;
    mSmbios.MinorVersion = 7;
    InstallProtocol(nullptr, gEfiSmbiosProtocolGuid, &mSmbios);
  }

  SetUnsupported(mPcd.SetSku);
  SetUnsupported(mPcd.Get8);
  SetUnsupported(mPcd.Get16);
  SetUnsupported(mPcd.Get32);
  SetUnsupported(mPcd.Get64);
  SetUnsupported(mPcd.GetPtr);
  SetUnsupported(mPcd.GetBool);
  SetUnsupported(mPcd.GetSize);
  SetUnsupported(mPcd.Get8Ex);
  SetUnsupported(mPcd.Get16Ex);
  SetUnsupported(mPcd.Get32Ex);
  SetUnsupported(mPcd.Get64Ex);
  SetUnsupported(mPcd.GetPtrEx);
  SetUnsupported(mPcd.GetBoolEx);
  SetUnsupported(mPcd.GetSizeEx);
  SetUnsupported(mPcd.Set8);
  SetUnsupported(mPcd.Set16);
  SetUnsupported(mPcd.Set32);
  SetUnsupported(mPcd.Set64);
  SetUnsupported(mPcd.SetPtr);
  SetUnsupported(mPcd.SetBool);
  SetUnsupported(mPcd.Set8Ex);
  SetUnsupported(mPcd.Set16Ex);
  SetUnsupported(mPcd.Set32Ex);
  SetUnsupported(mPcd.Set64Ex);
  SetUnsupported(mPcd.SetPtrEx);
  SetUnsupported(mPcd.SetBoolEx);
  SetUnsupported(mPcd.CallbackOnSet);
  SetUnsupported(mPcd.CancelCallback);
  SetUnsupported(mPcd.GetNextToken);
  SetUnsupported(mPcd.GetNextTokenSpace);
  mPcd.Get32 = &Firmware::PcdGet32;
  mPcd.GetBool = &Firmware::PcdGetBool;
  InstallProtocol(nullptr, gPcdProtocolGuid, &mPcd);

  if (Machine.Ipmi) {
    mBmc = std::make_unique<Bmc>(*Machine.Ipmi);
    InstallProtocol(nullptr, gIpmiProtocolGuid, mBmc->Protocol());
  }

  mPci = std::make_unique<Pci>(mConfig);
  mPci->Install(*this);
}

Firmware::~Firmware() {
  for (auto &[Pointer, Block] : mPool) {
    delete[] static_cast<uint8_t *>(Pointer);
  }
  gCurrent = nullptr;
}

void Firmware::Violation(std::string Message) { mViolations.push_back(std::move(Message)); }

EFI_HANDLE Firmware::InstallProtocol(EFI_HANDLE Handle, const EFI_GUID &Guid, void *Interface) {
  HandleEntry *Entry = static_cast<HandleEntry *>(Handle);
  if (Entry == nullptr) {
    mHandles.push_back(std::make_unique<HandleEntry>());
    Entry = mHandles.back().get();
  }
  Entry->Protocols.emplace_back(Guid, Interface);
  return Entry;
}

EFI_STATUS Firmware::LoadAndStartDriver(uint32_t DebugMask) {
  // A fresh image: module state as built, with the patchable debug mask set.
  std::copy(gPristineImage.State.begin(), gPristineImage.State.end(), __start_smbdrv_state);
  gDebugPrintErrorLevel = DebugMask;
  return _ModuleEntryPoint(mImageHandle, &mSystemTable);
}

void Firmware::SignalEventGroup(const EFI_GUID &Group) {
  std::vector<Event *> Pending;
  for (auto &Entry : mEvents) {
    if (!Entry->Closed && Entry->HasGroup && Entry->Group == Group && Entry->Notify != nullptr) {
      Pending.push_back(Entry.get());
    }
  }
  // Higher TPL first; creation order within a TPL.
  std::stable_sort(Pending.begin(), Pending.end(), [](Event *A, Event *B) { return A->Tpl > B->Tpl; });
  for (Event *Entry : Pending) {
    if (Entry->Closed) {
      continue;  // closed by an earlier notification
    }
    EFI_TPL Saved = mTpl;
    mTpl = Entry->Tpl;
    Entry->Notified++;
    Entry->Notify(Entry, Entry->Context);
    mTpl = Saved;
  }
}

void Firmware::FinishRun() {
  for (auto &[Pointer, Block] : mPool) {
    Violation(Format("pool block of %zu bytes was never freed", Block.Size));
  }
}

EFI_STATUS Firmware::CheckTpl(EFI_TPL Limit, const char *Service) {
  if (mTpl > Limit) {
    Violation(Format("%s called at TPL %llu", Service, static_cast<unsigned long long>(mTpl)));
    return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

bool Firmware::TakeFault(std::vector<uint32_t> &Counters, uint32_t Nth) {
  return std::find(Counters.begin(), Counters.end(), Nth) != Counters.end();
}

void ReportUnsupportedCall() { Firmware::Current().Violation("the driver called a firmware service the platform does not offer it"); }

EFI_STATUS EFIAPI Firmware::UnsupportedInstallMultiple(EFI_HANDLE *, ...) {
  ReportUnsupportedCall();
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI Firmware::UnsupportedUninstallMultiple(EFI_HANDLE, ...) {
  ReportUnsupportedCall();
  return EFI_UNSUPPORTED;
}

EFI_TPL EFIAPI Firmware::RaiseTpl(EFI_TPL NewTpl) {
  Firmware &Self = Current();
  EFI_TPL Old = Self.mTpl;
  if (NewTpl < Old) {
    Self.Violation("RaiseTPL to a lower TPL");
  }
  Self.mTpl = NewTpl;
  return Old;
}

VOID EFIAPI Firmware::RestoreTpl(EFI_TPL OldTpl) {
  Firmware &Self = Current();
  if (OldTpl > Self.mTpl) {
    Self.Violation("RestoreTPL to a higher TPL");
  }
  Self.mTpl = OldTpl;
}

EFI_STATUS EFIAPI Firmware::AllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer) {
  Firmware &Self = Current();
  if (EFI_ERROR(Self.CheckTpl(TPL_NOTIFY, "AllocatePool"))) {
    return EFI_UNSUPPORTED;
  }
  if (Buffer == nullptr || PoolType >= EfiMaxMemoryType) {
    Self.Violation("AllocatePool with an invalid parameter");
    return EFI_INVALID_PARAMETER;
  }
  Self.mStats.PoolAlloc++;
  uint32_t Call = ++Self.mPoolCalls;
  if (Self.TakeFault(Self.mConfig.Faults.Pool, Call)) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Size > (64u << 20)) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Pool memory is not cleared: fill it, so a driver that relies on zeroes it did not write is seen.
  uint8_t *Block = new uint8_t[Size == 0 ? 1 : Size];
  std::memset(Block, 0xAF, Size == 0 ? 1 : Size);
  Self.mPool[Block] = {Size};
  *Buffer = Block;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Firmware::FreePool(VOID *Buffer) {
  Firmware &Self = Current();
  auto Found = Self.mPool.find(Buffer);
  if (Found == Self.mPool.end()) {
    Self.Violation("FreePool of memory that is not a pool block");
    return EFI_INVALID_PARAMETER;
  }
  Self.mStats.PoolFree++;
  delete[] static_cast<uint8_t *>(Buffer);
  Self.mPool.erase(Found);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Firmware::CreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                        VOID *NotifyContext, EFI_EVENT *Event) {
  return CreateEventEx(Type, NotifyTpl, NotifyFunction, NotifyContext, nullptr, Event);
}

EFI_STATUS EFIAPI Firmware::CreateEventEx(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                          const VOID *NotifyContext, const EFI_GUID *EventGroup,
                                          EFI_EVENT *EventOut) {
  Firmware &Self = Current();
  if (EFI_ERROR(Self.CheckTpl(TPL_NOTIFY, "CreateEventEx"))) {
    return EFI_UNSUPPORTED;
  }
  if (EventOut == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  bool Notifies = (Type & (EVT_NOTIFY_SIGNAL | EVT_NOTIFY_WAIT)) != 0;
  if (Notifies && (NotifyFunction == nullptr || NotifyTpl <= TPL_APPLICATION || NotifyTpl >= TPL_HIGH_LEVEL)) {
    Self.Violation("CreateEventEx with an invalid notification function or TPL");
    return EFI_INVALID_PARAMETER;
  }
  auto Entry = std::make_unique<Firmware::Event>();
  Entry->Type = Type;
  Entry->Tpl = NotifyTpl;
  Entry->Notify = NotifyFunction;
  Entry->Context = const_cast<VOID *>(NotifyContext);
  if (EventGroup != nullptr) {
    Entry->HasGroup = true;
    Entry->Group = *EventGroup;
  }
  *EventOut = Entry.get();
  Self.mEvents.push_back(std::move(Entry));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Firmware::SignalEvent(EFI_EVENT EventHandle) {
  Firmware &Self = Current();
  for (auto &Entry : Self.mEvents) {
    if (Entry.get() == EventHandle && !Entry->Closed) {
      if (Entry->HasGroup) {
        Self.SignalEventGroup(Entry->Group);
      } else if (Entry->Notify != nullptr) {
        EFI_TPL Saved = Self.mTpl;
        Self.mTpl = Entry->Tpl;
        Entry->Notify(Entry.get(), Entry->Context);
        Self.mTpl = Saved;
      }
      return EFI_SUCCESS;
    }
  }
  return EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI Firmware::CloseEvent(EFI_EVENT EventHandle) {
  Firmware &Self = Current();
  for (auto &Entry : Self.mEvents) {
    if (Entry.get() == EventHandle) {
      if (Entry->Closed) {
        Self.Violation("CloseEvent of an event already closed");
        return EFI_INVALID_PARAMETER;
      }
      Entry->Closed = true;
      return EFI_SUCCESS;
    }
  }
  Self.Violation("CloseEvent of something that is not an event");
  return EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI Firmware::HandleProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface) {
  Firmware &Self = Current();
  if (EFI_ERROR(Self.CheckTpl(TPL_NOTIFY, "HandleProtocol"))) {
    return EFI_UNSUPPORTED;
  }
  if (Protocol == nullptr || Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (auto &Entry : Self.mHandles) {
    if (Entry.get() != Handle) {
      continue;
    }
    for (auto &[Guid, Pointer] : Entry->Protocols) {
      if (Guid == *Protocol) {
        *Interface = Pointer;
        return EFI_SUCCESS;
      }
    }
    *Interface = nullptr;
    return EFI_UNSUPPORTED;
  }
  *Interface = nullptr;
  return EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI Firmware::LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, VOID *,
                                               UINTN *NoHandles, EFI_HANDLE **Buffer) {
  Firmware &Self = Current();
  if (EFI_ERROR(Self.CheckTpl(TPL_NOTIFY, "LocateHandleBuffer"))) {
    return EFI_UNSUPPORTED;
  }
  if (NoHandles == nullptr || Buffer == nullptr || (SearchType == ByProtocol && Protocol == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<EFI_HANDLE> Found;
  for (auto &Entry : Self.mHandles) {
    bool Match = SearchType == AllHandles;
    for (auto &[Guid, Pointer] : Entry->Protocols) {
      Match = Match || (SearchType == ByProtocol && Guid == *Protocol);
    }
    if (Match) {
      Found.push_back(Entry.get());
    }
  }
  *NoHandles = 0;
  *Buffer = nullptr;
  if (Found.empty()) {
    return EFI_NOT_FOUND;
  }
  VOID *Block = nullptr;
  EFI_STATUS Status = AllocatePool(EfiBootServicesData, Found.size() * sizeof(EFI_HANDLE), &Block);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  std::memcpy(Block, Found.data(), Found.size() * sizeof(EFI_HANDLE));
  *NoHandles = Found.size();
  *Buffer = static_cast<EFI_HANDLE *>(Block);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Firmware::LocateProtocol(EFI_GUID *Protocol, VOID *, VOID **Interface) {
  Firmware &Self = Current();
  if (EFI_ERROR(Self.CheckTpl(TPL_NOTIFY, "LocateProtocol"))) {
    return EFI_UNSUPPORTED;
  }
  if (Protocol == nullptr || Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (auto &Entry : Self.mHandles) {
    for (auto &[Guid, Pointer] : Entry->Protocols) {
      if (Guid == *Protocol) {
        *Interface = Pointer;
        return EFI_SUCCESS;
      }
    }
  }
  *Interface = nullptr;
  return EFI_NOT_FOUND;
}

VOID EFIAPI Firmware::CopyMemService(VOID *Destination, VOID *Source, UINTN Length) {
  std::memmove(Destination, Source, Length);
}

VOID EFIAPI Firmware::SetMemService(VOID *Buffer, UINTN Size, UINT8 Value) { std::memset(Buffer, Value, Size); }

EFI_STATUS EFIAPI Firmware::SmbiosAdd(const EFI_SMBIOS_PROTOCOL *This, EFI_HANDLE ProducerHandle,
                                      EFI_SMBIOS_HANDLE *SmbiosHandle, EFI_SMBIOS_TABLE_HEADER *Record) {
  Firmware &Self = Current();
  Self.mStats.SmbiosAdd++;
  if (This != &Self.mSmbios || SmbiosHandle == nullptr || Record == nullptr) {
    Self.Violation("SMBIOS Add with an invalid parameter");
    return EFI_INVALID_PARAMETER;
  }
  (void)ProducerHandle;
  const uint8_t *Bytes = reinterpret_cast<const uint8_t *>(Record);
  if (Record->Length < sizeof(EFI_SMBIOS_TABLE_HEADER)) {
    Self.Violation(Format("SMBIOS Add refused a Type %u record of Length %u", Record->Type, Record->Length));
    return EFI_INVALID_PARAMETER;
  }
  // The string set ends with a double NUL; an empty set is two NULs.
  size_t End = 0;
  for (size_t Offset = Record->Length; Offset + 1 < mMaxStructureSize; Offset++) {
    if (Bytes[Offset] == 0 && Bytes[Offset + 1] == 0) {
      End = Offset + 2;
      break;
    }
  }
  if (End == 0) {
    Self.Violation(Format("SMBIOS Add refused a Type %u record whose string set does not end", Record->Type));
    return EFI_INVALID_PARAMETER;
  }
  if (End != static_cast<size_t>(Record->Length) + 2 && Bytes[Record->Length] == 0) {
    Self.Violation(Format("SMBIOS Add refused a Type %u record whose string set starts with an empty string",
                          Record->Type));
    return EFI_INVALID_PARAMETER;
  }

  uint32_t Nth = ++Self.mAddsByType[Record->Type];
  for (const SmbiosAddFault &Fault : Self.mConfig.Faults.SmbiosAdd) {
    if (Fault.Type == Record->Type && Fault.Nth == Nth) {
      return EFI_OUT_OF_RESOURCES;
    }
  }

  auto InUse = [&Self](uint16_t Handle) { return Self.mHandleTaken.test(Handle); };
  uint16_t Handle = *SmbiosHandle;
  if (Handle == SMBIOS_HANDLE_PI_RESERVED) {
    // The lowest free handle; 0 stays unused so that a reference left at 0 never resolves.
    while (Self.mLowestFreeHandle < SMBIOS_HANDLE_PI_RESERVED && InUse(Self.mLowestFreeHandle)) {
      Self.mLowestFreeHandle++;
    }
    Handle = Self.mLowestFreeHandle;
    if (Handle >= SMBIOS_HANDLE_PI_RESERVED) {
      return EFI_OUT_OF_RESOURCES;
    }
  } else if (Handle >= SMBIOS_HANDLE_PI_RESERVED || InUse(Handle)) {
    return EFI_ALREADY_STARTED;
  }

  SmbiosRecord Entry;
  Entry.Handle = Handle;
  Entry.Data.assign(Bytes, Bytes + End);
  Entry.Data[2] = static_cast<uint8_t>(Handle & 0xFF);
  Entry.Data[3] = static_cast<uint8_t>(Handle >> 8);
  Self.mTable.push_back(std::move(Entry));
  Self.mHandleTaken.set(Handle);
  *SmbiosHandle = Handle;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Firmware::SmbiosUpdateString(const EFI_SMBIOS_PROTOCOL *, EFI_SMBIOS_HANDLE *,
                                               EFI_SMBIOS_STRING_NUMBER *, CHAR8 *) {
  Current().Violation("the driver called SMBIOS UpdateString");
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI Firmware::SmbiosRemove(const EFI_SMBIOS_PROTOCOL *, EFI_SMBIOS_HANDLE) {
  Current().Violation("the driver called SMBIOS Remove");
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI Firmware::SmbiosGetNext(const EFI_SMBIOS_PROTOCOL *, EFI_SMBIOS_HANDLE *, EFI_SMBIOS_TYPE *,
                                          EFI_SMBIOS_TABLE_HEADER **, EFI_HANDLE *) {
  Current().Violation("the driver called SMBIOS GetNext");
  return EFI_UNSUPPORTED;
}

UINT32 EFIAPI Firmware::PcdGet32(UINTN TokenNumber) {
  Firmware &Self = Current();
  switch (TokenNumber) {
  case PCD_TOKEN_MEMORY_SOCKET_LIST:
    return Self.mConfig.Pcd45;
  case PCD_TOKEN_MSB_POSITION_MASK:
    return Self.mConfig.Pcd53;
  default:
    Self.Violation(Format("PCD Get32 of token %llu, which is not a 32-bit token of this platform",
                          static_cast<unsigned long long>(TokenNumber)));
    return 0;
  }
}

BOOLEAN EFIAPI Firmware::PcdGetBool(UINTN TokenNumber) {
  Firmware &Self = Current();
  switch (TokenNumber) {
  case PCD_TOKEN_MEMORY_NODE_REPORT:
    return Self.mConfig.Pcd106 ? TRUE : FALSE;
  case PCD_TOKEN_OEM_UUID_BYTE:
    return Self.mConfig.Pcd122 ? TRUE : FALSE;
  default:
    Self.Violation(Format("PCD GetBool of token %llu, which is not a Boolean token of this platform",
                          static_cast<unsigned long long>(TokenNumber)));
    return FALSE;
  }
}

// The 16550 model: the driver's only port I/O.
uint8_t Firmware::PortRead(uint16_t Port) {
  if (Port < mUartBase || Port >= mUartBase + 8) {
    Violation(Format("port read of 0x%X", Port));
    return 0xFF;
  }
  unsigned Register = Port - mUartBase;
  bool Dlab = (mUartRegs[3] & 0x80) != 0;
  switch (Register) {
  case 0:
    return Dlab ? static_cast<uint8_t>(mUartDivisor & 0xFF) : 0;
  case 1:
    return Dlab ? static_cast<uint8_t>(mUartDivisor >> 8) : mUartRegs[1];
  case 2:
    return 0xC1;  // FIFOs enabled, no interrupt pending
  case 5:
    return 0x60;  // transmitter empty: the model sends at once
  case 6:
    return 0xB0;
  default:
    return mUartRegs[Register];
  }
}

void Firmware::PortWrite(uint16_t Port, uint8_t Value) {
  if (Port < mUartBase || Port >= mUartBase + 8) {
    Violation(Format("port write of 0x%X to 0x%X", Value, Port));
    return;
  }
  unsigned Register = Port - mUartBase;
  bool Dlab = (mUartRegs[3] & 0x80) != 0;
  if (Register == 0 && Dlab) {
    mUartDivisor = static_cast<uint16_t>((mUartDivisor & 0xFF00) | Value);
    return;
  }
  if (Register == 1 && Dlab) {
    mUartDivisor = static_cast<uint16_t>((mUartDivisor & 0x00FF) | (Value << 8));
    return;
  }
  if (Register == 0) {
    if (!mUartReady) {
      // 115200 baud from the 1.8432 MHz clock and 8 data bits, no parity, 1 stop bit.
      if (mUartDivisor != 1 || (mUartRegs[3] & 0x3F) != 0x03) {
        Violation("serial byte sent before the UART was set to 115200 8N1");
      }
      mUartReady = true;
    }
    mSerial.push_back(static_cast<char>(Value));
    return;
  }
  mUartRegs[Register] = Value;
}

}  // namespace sim

// The port I/O primitives of this host.
UINT8 IoRead8(UINT16 Port) { return sim::Firmware::Current().PortRead(Port); }
VOID IoWrite8(UINT16 Port, UINT8 Value) { sim::Firmware::Current().PortWrite(Port, Value); }
