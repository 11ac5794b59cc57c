// A firmware for the driver to run in: boot services with an event-group
// model and a handle database, pool accounting, a recording SMBIOS service,
// the PCD protocol, the HOB list, the 16550 debug UART and the BMC behind the
// IPMI protocol. Every table is the real binary layout the driver calls.
#pragma once

#include <cstdint>
#include <bitset>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/platform/Guids.h"
#include "driver/platform/Library.h"
#include "driver/platform/Pcd.h"
#include "driver/platform/Smbios.h"
#include "driver/platform/SystemTable.h"
#include "sim/Config.h"

namespace sim {

class Bmc;
class Pci;

struct SmbiosRecord {
  uint16_t Handle = 0;
  Bytes Data;  // formatted area (handle filled in) and string set
};

struct Stats {
  uint64_t SmbiosAdd = 0;
  uint64_t PoolAlloc = 0;
  uint64_t PoolFree = 0;
  uint64_t PciConfigReads = 0;
  uint64_t IpmiCalls = 0;
};

struct RunOptions {
  uint32_t DebugMask = DEBUG_PRINT_ERROR_LEVEL_DEFAULT;  // the image's debug level mask
  unsigned Signals = 1;             // times ReadyToBoot is signalled
};

class Firmware {
 public:
  explicit Firmware(const Config &Machine);
  ~Firmware();
  Firmware(const Firmware &) = delete;
  Firmware &operator=(const Firmware &) = delete;

  // Loads a fresh driver image and calls its entry point.
  EFI_STATUS LoadAndStartDriver(uint32_t DebugMask = DEBUG_PRINT_ERROR_LEVEL_DEFAULT);
  // Signals an event group: every open event in it is notified at its TPL.
  void SignalEventGroup(const EFI_GUID &Group);
  void SignalReadyToBoot() { SignalEventGroup(gEfiEventReadyToBootGuid); }
  // Checks what must hold once the driver is done (no pool block left).
  void FinishRun();

  const std::vector<SmbiosRecord> &Table() const { return mTable; }
  const std::string &Serial() const { return mSerial; }
  const Stats &Counters() const { return mStats; }
  // Every way the driver misused a service: refused records, bad frees,
  // leaks, unknown PCD tokens, port I/O outside the UART. Empty for a sound run.
  const std::vector<std::string> &Violations() const { return mViolations; }
  Bmc *BmcModel() const { return mBmc.get(); }
  const Config &Machine() const { return mConfig; }
  uint64_t LivePoolBlocks() const { return mPool.size(); }

  // For the parts of the simulator (BMC, PCI, HOB list).
  static Firmware &Current();
  void Violation(std::string Message);
  Stats &MutableCounters() { return mStats; }
  EFI_HANDLE InstallProtocol(EFI_HANDLE Handle, const EFI_GUID &Guid, void *Interface);
  uint8_t PortRead(uint16_t Port);
  void PortWrite(uint16_t Port, uint8_t Value);

 private:
  struct Event;
  struct HandleEntry;
  struct PoolBlock {
    size_t Size;
  };

  // Boot services.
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
  static EFI_STATUS EFIAPI LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol,
                                              VOID *SearchKey, UINTN *NoHandles, EFI_HANDLE **Buffer);
  static EFI_STATUS EFIAPI LocateProtocol(EFI_GUID *Protocol, VOID *Registration, VOID **Interface);
  static VOID EFIAPI CopyMemService(VOID *Destination, VOID *Source, UINTN Length);
  static VOID EFIAPI SetMemService(VOID *Buffer, UINTN Size, UINT8 Value);

  // SMBIOS protocol.
  static EFI_STATUS EFIAPI SmbiosAdd(const EFI_SMBIOS_PROTOCOL *This, EFI_HANDLE ProducerHandle,
                                     EFI_SMBIOS_HANDLE *SmbiosHandle, EFI_SMBIOS_TABLE_HEADER *Record);
  static EFI_STATUS EFIAPI SmbiosUpdateString(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE *SmbiosHandle,
                                              EFI_SMBIOS_STRING_NUMBER *StringNumber, CHAR8 *String);
  static EFI_STATUS EFIAPI SmbiosRemove(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE SmbiosHandle);
  static EFI_STATUS EFIAPI SmbiosGetNext(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE *SmbiosHandle,
                                         EFI_SMBIOS_TYPE *Type, EFI_SMBIOS_TABLE_HEADER **Record,
                                         EFI_HANDLE *ProducerHandle);

  // PCD protocol.
  static UINT32 EFIAPI PcdGet32(UINTN TokenNumber);
  static BOOLEAN EFIAPI PcdGetBool(UINTN TokenNumber);

  static EFI_STATUS EFIAPI UnsupportedInstallMultiple(EFI_HANDLE *Handle, ...);
  static EFI_STATUS EFIAPI UnsupportedUninstallMultiple(EFI_HANDLE Handle, ...);
  EFI_STATUS CheckTpl(EFI_TPL Limit, const char *Service);
  bool TakeFault(std::vector<uint32_t> &Counters, uint32_t Nth);

  Config mConfig;
  EFI_SYSTEM_TABLE mSystemTable{};
  EFI_BOOT_SERVICES mBootServices{};
  EFI_RUNTIME_SERVICES mRuntimeServices{};
  std::vector<EFI_CONFIGURATION_TABLE> mConfigurationTables;
  EFI_SMBIOS_PROTOCOL mSmbios{};
  PCD_PROTOCOL mPcd{};
  std::vector<uint64_t> mHobList;  // 8-byte aligned storage of the HOB list
  std::unique_ptr<Bmc> mBmc;
  std::unique_ptr<Pci> mPci;

  std::vector<std::unique_ptr<HandleEntry>> mHandles;
  std::vector<std::unique_ptr<Event>> mEvents;
  EFI_HANDLE mImageHandle = nullptr;
  EFI_TPL mTpl = TPL_APPLICATION;
  std::map<void *, PoolBlock> mPool;
  uint32_t mPoolCalls = 0;
  std::map<uint8_t, uint32_t> mAddsByType;
  std::vector<SmbiosRecord> mTable;
  std::bitset<0x10000> mHandleTaken;  // handles in mTable
  uint16_t mLowestFreeHandle = 1;     // never falls: nothing is removed
  std::string mSerial;
  std::vector<std::string> mViolations;
  Stats mStats;

  // 16550 model.
  uint8_t mUartRegs[8]{};
  uint16_t mUartDivisor = 0;
  bool mUartReady = false;
};

// Builds the HOB list the configuration table points at.
std::vector<uint64_t> BuildHobList(const Config &Machine);

}  // namespace sim
