// SPDX-License-Identifier: BSD-2-Clause-Patent
// The boot services of the simulated firmware: TPLs, events and event
// groups, pool memory with its accounting, and the protocol services over the
// handle database. Every member the driver is not offered is a misuse.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "driver/platform/SystemTable.h"
#include "sim/Config.h"
#include "sim/HandleDatabase.h"
#include "sim/RunRecorder.h"

namespace sim {

class BootServices {
 public:
  BootServices(const Config &Machine, RunRecorder &Report, HandleDatabase &Handles);
  ~BootServices();
  BootServices(const BootServices &) = delete;
  BootServices &operator=(const BootServices &) = delete;

  EFI_BOOT_SERVICES *Table() { return &mTable; }
  // Every open event in Group is notified, higher TPL first, creation order
  // within a TPL, each at its own TPL.
  void SignalEventGroup(const EFI_GUID &Group);
  // Reports every pool block still allocated.
  void ReportLeaks();
  uint64_t LivePoolBlocks() const { return mPool.size(); }
  // The size asked of every AllocatePool call, in order, granted or not.
  const std::vector<size_t> &PoolRequests() const { return mPoolRequests; }

 private:
  struct Event {
    uint32_t Type = 0;
    EFI_TPL Tpl = 0;
    EFI_EVENT_NOTIFY Notify = nullptr;
    void *Context = nullptr;
    bool HasGroup = false;
    EFI_GUID Group{};
    bool Closed = false;
    unsigned Notified = 0;
  };

  static BootServices &Current();
  EFI_STATUS CheckTpl(EFI_TPL Limit, const char *Service);
  void Notify(Event &Entry);
  Event *FindEvent(EFI_EVENT Handle);

  static EFI_TPL EFIAPI RaiseTpl(EFI_TPL NewTpl);
  static VOID EFIAPI RestoreTpl(EFI_TPL OldTpl);
  static EFI_STATUS EFIAPI AllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer);
  static EFI_STATUS EFIAPI FreePool(VOID *Buffer);
  static EFI_STATUS EFIAPI CreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                       VOID *NotifyContext, EFI_EVENT *Event);
  static EFI_STATUS EFIAPI CreateEventEx(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                         const VOID *NotifyContext, const EFI_GUID *EventGroup, EFI_EVENT *Event);
  static EFI_STATUS EFIAPI SignalEvent(EFI_EVENT Event);
  static EFI_STATUS EFIAPI CloseEvent(EFI_EVENT Event);
  static EFI_STATUS EFIAPI HandleProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface);
  static EFI_STATUS EFIAPI LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, VOID *SearchKey,
                                              UINTN *NoHandles, EFI_HANDLE **Buffer);
  static EFI_STATUS EFIAPI LocateProtocol(EFI_GUID *Protocol, VOID *Registration, VOID **Interface);
  static VOID EFIAPI CopyMem(VOID *Destination, VOID *Source, UINTN Length);
  static VOID EFIAPI SetMem(VOID *Buffer, UINTN Size, UINT8 Value);

  const Config &mConfig;
  RunRecorder &mReport;
  HandleDatabase &mHandles;
  EFI_BOOT_SERVICES mTable{};
  EFI_TPL mTpl = TPL_APPLICATION;
  std::vector<std::unique_ptr<Event>> mEvents;
  struct PoolBlock {
    void *Pointer;
    size_t Size;
  };
  // Live blocks in the order they were allocated: a driver holds a few at a
  // time and frees the newest first, so a search from the end is short and
  // no bookkeeping node is allocated per block.
  std::vector<PoolBlock> mPool;
  uint32_t mPoolCalls = 0;
  std::vector<size_t> mPoolRequests;
};

}  // namespace sim
