// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "sim/BootServices.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "host/Format.h"
#include "sim/Unsupported.h"

namespace sim {

using host::Format;

namespace {

// The boot services take no This: the one table in use.
BootServices *gCurrent = nullptr;

constexpr size_t mLargestPoolBlock = 64u << 20;
constexpr uint8_t mPoolFill = 0xAF;

}  // namespace

BootServices::BootServices(const Config &Machine, RunRecorder &Report, HandleDatabase &Handles)
    : mConfig(Machine), mReport(Report), mHandles(Handles) {
  if (gCurrent != nullptr) {
    throw std::logic_error("one simulated boot services table at a time");
  }
  gCurrent = this;
  mTable.Hdr = {EFI_BOOT_SERVICES_SIGNATURE, Machine.UefiRevision, sizeof(EFI_BOOT_SERVICES), 0, 0};
  FillUnsupported(&mTable.RaiseTPL, (sizeof(mTable) - offsetof(EFI_BOOT_SERVICES, RaiseTPL)) / sizeof(void *));
  mTable.Reserved = nullptr;
  mTable.RaiseTPL = &BootServices::RaiseTpl;
  mTable.RestoreTPL = &BootServices::RestoreTpl;
  mTable.AllocatePool = &BootServices::AllocatePool;
  mTable.FreePool = &BootServices::FreePool;
  mTable.CreateEvent = &BootServices::CreateEvent;
  mTable.CreateEventEx = &BootServices::CreateEventEx;
  mTable.SignalEvent = &BootServices::SignalEvent;
  mTable.CloseEvent = &BootServices::CloseEvent;
  mTable.HandleProtocol = &BootServices::HandleProtocol;
  mTable.LocateHandleBuffer = &BootServices::LocateHandleBuffer;
  mTable.LocateProtocol = &BootServices::LocateProtocol;
  mTable.CopyMem = &BootServices::CopyMem;
  mTable.SetMem = &BootServices::SetMem;
}

BootServices::~BootServices() {
  for (auto &[Pointer, Size] : mPool) {
    delete[] static_cast<uint8_t *>(Pointer);
  }
  gCurrent = nullptr;
}

BootServices &BootServices::Current() { return *gCurrent; }

void BootServices::Notify(Event &Entry) {
  EFI_TPL Saved = mTpl;
  mTpl = Entry.Tpl;
  Entry.Notified++;
  Entry.Notify(&Entry, Entry.Context);
  mTpl = Saved;
}

void BootServices::SignalEventGroup(const EFI_GUID &Group) {
  std::vector<Event *> Pending;
  for (auto &Entry : mEvents) {
    if (!Entry->Closed && Entry->HasGroup && Entry->Group == Group && Entry->Notify != nullptr) {
      Pending.push_back(Entry.get());
    }
  }
  std::stable_sort(Pending.begin(), Pending.end(), [](Event *A, Event *B) { return A->Tpl > B->Tpl; });
  for (Event *Entry : Pending) {
    if (!Entry->Closed) {  // not closed by an earlier notification
      Notify(*Entry);
    }
  }
}

void BootServices::ReportLeaks() {
  for (auto &[Pointer, Size] : mPool) {
    mReport.Violation(Format("pool block of %zu bytes was never freed", Size));
  }
}

EFI_STATUS BootServices::CheckTpl(EFI_TPL Limit, const char *Service) {
  if (mTpl > Limit) {
    mReport.Violation(Format("%s called at TPL %llu", Service, static_cast<unsigned long long>(mTpl)));
    return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

BootServices::Event *BootServices::FindEvent(EFI_EVENT Handle) {
  for (auto &Entry : mEvents) {
    if (Entry.get() == Handle) {
      return Entry.get();
    }
  }
  return nullptr;
}

EFI_TPL EFIAPI BootServices::RaiseTpl(EFI_TPL NewTpl) {
  BootServices &Self = Current();
  EFI_TPL Old = Self.mTpl;
  if (NewTpl < Old) {
    Self.mReport.Violation("RaiseTPL to a lower TPL");
  }
  Self.mTpl = NewTpl;
  return Old;
}

VOID EFIAPI BootServices::RestoreTpl(EFI_TPL OldTpl) {
  BootServices &Self = Current();
  if (OldTpl > Self.mTpl) {
    Self.mReport.Violation("RestoreTPL to a higher TPL");
  }
  Self.mTpl = OldTpl;
}

EFI_STATUS EFIAPI BootServices::AllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer) {
  BootServices &Self = Current();
  if (EFI_ERROR(Self.CheckTpl(TPL_NOTIFY, "AllocatePool"))) {
    return EFI_UNSUPPORTED;
  }
  if (Buffer == nullptr || PoolType >= EfiMaxMemoryType) {
    Self.mReport.Violation("AllocatePool with an invalid parameter");
    return EFI_INVALID_PARAMETER;
  }
  Self.mReport.Counters().PoolAlloc++;
  uint32_t Call = ++Self.mPoolCalls;
  Self.mPoolRequests.push_back(Size);
  const std::vector<uint32_t> &Faults = Self.mConfig.Faults.Pool;
  if (std::find(Faults.begin(), Faults.end(), Call) != Faults.end() || Size > mLargestPoolBlock) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Pool memory is not cleared: fill it, so a driver that relies on zeroes it did not write is seen.
  size_t Storage = Size == 0 ? 1 : Size;
  uint8_t *Block = new uint8_t[Storage];
  std::memset(Block, mPoolFill, Storage);
  Self.mPool.push_back({Block, Size});
  *Buffer = Block;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BootServices::FreePool(VOID *Buffer) {
  BootServices &Self = Current();
  auto Found = std::find_if(Self.mPool.rbegin(), Self.mPool.rend(),
                            [Buffer](const PoolBlock &Block) { return Block.Pointer == Buffer; });
  if (Found == Self.mPool.rend()) {
    Self.mReport.Violation("FreePool of memory that is not a pool block");
    return EFI_INVALID_PARAMETER;
  }
  Self.mReport.Counters().PoolFree++;
  delete[] static_cast<uint8_t *>(Buffer);
  Self.mPool.erase(std::next(Found).base());
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BootServices::CreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                            VOID *NotifyContext, EFI_EVENT *Event) {
  return CreateEventEx(Type, NotifyTpl, NotifyFunction, NotifyContext, nullptr, Event);
}

EFI_STATUS EFIAPI BootServices::CreateEventEx(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                              const VOID *NotifyContext, const EFI_GUID *EventGroup,
                                              EFI_EVENT *EventOut) {
  BootServices &Self = Current();
  if (EFI_ERROR(Self.CheckTpl(TPL_NOTIFY, "CreateEventEx"))) {
    return EFI_UNSUPPORTED;
  }
  if (EventOut == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  bool Notifies = (Type & (EVT_NOTIFY_SIGNAL | EVT_NOTIFY_WAIT)) != 0;
  if (Notifies && (NotifyFunction == nullptr || NotifyTpl <= TPL_APPLICATION || NotifyTpl >= TPL_HIGH_LEVEL)) {
    Self.mReport.Violation("CreateEventEx with an invalid notification function or TPL");
    return EFI_INVALID_PARAMETER;
  }
  auto Entry = std::make_unique<BootServices::Event>();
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

EFI_STATUS EFIAPI BootServices::SignalEvent(EFI_EVENT EventHandle) {
  BootServices &Self = Current();
  Event *Entry = Self.FindEvent(EventHandle);
  if (Entry == nullptr || Entry->Closed) {
    return EFI_INVALID_PARAMETER;
  }
  if (Entry->HasGroup) {
    Self.SignalEventGroup(Entry->Group);
  } else if (Entry->Notify != nullptr) {
    EFI_TPL Saved = Self.mTpl;
    Self.mTpl = Entry->Tpl;
    Entry->Notify(Entry, Entry->Context);
    Self.mTpl = Saved;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BootServices::CloseEvent(EFI_EVENT EventHandle) {
  BootServices &Self = Current();
  Event *Entry = Self.FindEvent(EventHandle);
  if (Entry == nullptr) {
    Self.mReport.Violation("CloseEvent of something that is not an event");
    return EFI_INVALID_PARAMETER;
  }
  if (Entry->Closed) {
    Self.mReport.Violation("CloseEvent of an event already closed");
    return EFI_INVALID_PARAMETER;
  }
  Entry->Closed = true;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BootServices::HandleProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface) {
  BootServices &Self = Current();
  if (EFI_ERROR(Self.CheckTpl(TPL_NOTIFY, "HandleProtocol"))) {
    return EFI_UNSUPPORTED;
  }
  if (Protocol == nullptr || Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Self.mHandles.Find(Handle, *Protocol, Interface);
}

EFI_STATUS EFIAPI BootServices::LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, VOID *,
                                                   UINTN *NoHandles, EFI_HANDLE **Buffer) {
  BootServices &Self = Current();
  if (EFI_ERROR(Self.CheckTpl(TPL_NOTIFY, "LocateHandleBuffer"))) {
    return EFI_UNSUPPORTED;
  }
  if (NoHandles == nullptr || Buffer == nullptr || (SearchType == ByProtocol && Protocol == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<EFI_HANDLE> Found;
  if (SearchType == AllHandles) {
    Found = Self.mHandles.All();
  } else if (SearchType == ByProtocol) {
    Found = Self.mHandles.WithProtocol(*Protocol);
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

EFI_STATUS EFIAPI BootServices::LocateProtocol(EFI_GUID *Protocol, VOID *, VOID **Interface) {
  BootServices &Self = Current();
  if (EFI_ERROR(Self.CheckTpl(TPL_NOTIFY, "LocateProtocol"))) {
    return EFI_UNSUPPORTED;
  }
  if (Protocol == nullptr || Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Self.mHandles.Locate(*Protocol, Interface);
}

VOID EFIAPI BootServices::CopyMem(VOID *Destination, VOID *Source, UINTN Length) {
  std::memmove(Destination, Source, Length);
}

VOID EFIAPI BootServices::SetMem(VOID *Buffer, UINTN Size, UINT8 Value) { std::memset(Buffer, Value, Size); }

}  // namespace sim
