// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "sim/SmbiosRecorder.h"

#include <stdexcept>

#include "host/Format.h"

namespace sim {

using host::Format;

namespace {

SmbiosRecorder *gCurrent = nullptr;

constexpr size_t mMaxStructureSize = 0x10000;  // a string set must end within this
constexpr UINT8 mSmbiosMajorVersion = 2;
constexpr UINT8 mSmbiosMinorVersion = 7;

}  // namespace

SmbiosRecorder::SmbiosRecorder(const Config &Machine, RunRecorder &Report) : mConfig(Machine), mReport(Report) {
  if (gCurrent != nullptr) {
    throw std::logic_error("one simulated SMBIOS service at a time");
  }
  gCurrent = this;
  mProtocol.Add = &SmbiosRecorder::Add;
  mProtocol.UpdateString = &SmbiosRecorder::UpdateString;
  mProtocol.Remove = &SmbiosRecorder::Remove;
  mProtocol.GetNext = &SmbiosRecorder::GetNext;
  mProtocol.MajorVersion = mSmbiosMajorVersion;
  mProtocol.MinorVersion = mSmbiosMinorVersion;
}

SmbiosRecorder::~SmbiosRecorder() { gCurrent = nullptr; }

SmbiosRecorder &SmbiosRecorder::Current() { return *gCurrent; }

EFI_STATUS SmbiosRecorder::AssignHandle(uint16_t Asked, uint16_t *Handle) {
  if (Asked == SMBIOS_HANDLE_PI_RESERVED) {
    // The lowest free handle; 0 stays unused so that a reference left at 0 never resolves.
    while (mLowestFreeHandle < SMBIOS_HANDLE_PI_RESERVED && mHandleTaken.test(mLowestFreeHandle)) {
      mLowestFreeHandle++;
    }
    if (mLowestFreeHandle >= SMBIOS_HANDLE_PI_RESERVED) {
      return EFI_OUT_OF_RESOURCES;
    }
    *Handle = mLowestFreeHandle;
    return EFI_SUCCESS;
  }
  if (Asked >= SMBIOS_HANDLE_PI_RESERVED || mHandleTaken.test(Asked)) {
    return EFI_ALREADY_STARTED;
  }
  *Handle = Asked;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SmbiosRecorder::Add(const EFI_SMBIOS_PROTOCOL *This, EFI_HANDLE ProducerHandle,
                                      EFI_SMBIOS_HANDLE *SmbiosHandle, EFI_SMBIOS_TABLE_HEADER *Record) {
  SmbiosRecorder &Self = Current();
  Self.mReport.Counters().SmbiosAdd++;
  if (This != &Self.mProtocol || SmbiosHandle == nullptr || Record == nullptr) {
    Self.mReport.Violation("SMBIOS Add with an invalid parameter");
    return EFI_INVALID_PARAMETER;
  }
  (void)ProducerHandle;
  const uint8_t *Bytes = reinterpret_cast<const uint8_t *>(Record);
  if (Record->Length < sizeof(EFI_SMBIOS_TABLE_HEADER)) {
    Self.mReport.Violation(Format("SMBIOS Add refused a Type %u record of Length %u", Record->Type, Record->Length));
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
    Self.mReport.Violation(Format("SMBIOS Add refused a Type %u record whose string set does not end", Record->Type));
    return EFI_INVALID_PARAMETER;
  }
  if (End != static_cast<size_t>(Record->Length) + 2 && Bytes[Record->Length] == 0) {
    Self.mReport.Violation(
        Format("SMBIOS Add refused a Type %u record whose string set starts with an empty string", Record->Type));
    return EFI_INVALID_PARAMETER;
  }

  uint32_t Nth = ++Self.mAddsByType[Record->Type];
  for (const SmbiosAddFault &Fault : Self.mConfig.Faults.SmbiosAdd) {
    if (Fault.Type == Record->Type && Fault.Nth == Nth) {
      return EFI_OUT_OF_RESOURCES;
    }
  }

  uint16_t Handle = 0;
  EFI_STATUS Status = Self.AssignHandle(*SmbiosHandle, &Handle);
  if (EFI_ERROR(Status)) {
    return Status;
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

EFI_STATUS EFIAPI SmbiosRecorder::UpdateString(const EFI_SMBIOS_PROTOCOL *, EFI_SMBIOS_HANDLE *,
                                               EFI_SMBIOS_STRING_NUMBER *, CHAR8 *) {
  Current().mReport.Violation("the driver called SMBIOS UpdateString");
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI SmbiosRecorder::Remove(const EFI_SMBIOS_PROTOCOL *, EFI_SMBIOS_HANDLE) {
  Current().mReport.Violation("the driver called SMBIOS Remove");
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI SmbiosRecorder::GetNext(const EFI_SMBIOS_PROTOCOL *, EFI_SMBIOS_HANDLE *, EFI_SMBIOS_TYPE *,
                                          EFI_SMBIOS_TABLE_HEADER **, EFI_HANDLE *) {
  Current().mReport.Violation("the driver called SMBIOS GetNext");
  return EFI_UNSUPPORTED;
}

}  // namespace sim
