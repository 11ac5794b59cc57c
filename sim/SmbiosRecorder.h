// SPDX-License-Identifier: BSD-2-Clause-Patent
// The SMBIOS protocol of the simulated firmware: Add checks each structure
// as the PI SMBIOS service would, assigns its handle and keeps a copy; the
// other members are misuses for this driver.
#pragma once

#include <bitset>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "driver/platform/Smbios.h"
#include "sim/Config.h"
#include "sim/RunRecorder.h"

namespace sim {

struct SmbiosRecord {
  uint16_t Handle = 0;
  Bytes Data;  // formatted area (handle filled in) and string set
};

class SmbiosRecorder {
 public:
  SmbiosRecorder(const Config &Machine, RunRecorder &Report);
  ~SmbiosRecorder();
  SmbiosRecorder(const SmbiosRecorder &) = delete;
  SmbiosRecorder &operator=(const SmbiosRecorder &) = delete;

  EFI_SMBIOS_PROTOCOL *Protocol() { return &mProtocol; }
  const std::vector<SmbiosRecord> &Table() const { return mTable; }
  // The records, handed over at the end of a run instead of copied.
  std::vector<SmbiosRecord> TakeTable() { return std::move(mTable); }

 private:
  static SmbiosRecorder &Current();
  static EFI_STATUS EFIAPI Add(const EFI_SMBIOS_PROTOCOL *This, EFI_HANDLE ProducerHandle,
                               EFI_SMBIOS_HANDLE *SmbiosHandle, EFI_SMBIOS_TABLE_HEADER *Record);
  static EFI_STATUS EFIAPI UpdateString(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE *SmbiosHandle,
                                        EFI_SMBIOS_STRING_NUMBER *StringNumber, CHAR8 *String);
  static EFI_STATUS EFIAPI Remove(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE SmbiosHandle);
  static EFI_STATUS EFIAPI GetNext(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE *SmbiosHandle,
                                   EFI_SMBIOS_TYPE *Type, EFI_SMBIOS_TABLE_HEADER **Record, EFI_HANDLE *ProducerHandle);
  // The handle a new structure gets: the lowest free one for 0xFFFE, else
  // the one asked for if it is free.
  EFI_STATUS AssignHandle(uint16_t Asked, uint16_t *Handle);

  const Config &mConfig;
  RunRecorder &mReport;
  EFI_SMBIOS_PROTOCOL mProtocol{};
  std::map<uint8_t, uint32_t> mAddsByType;
  std::vector<SmbiosRecord> mTable;
  std::bitset<0x10000> mHandleTaken;  // handles in mTable
  uint16_t mLowestFreeHandle = 1;     // never falls: nothing is removed
};

}  // namespace sim
