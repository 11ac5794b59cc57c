// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "sim/PcdDatabase.h"

#include <stdexcept>

#include "host/Format.h"
#include "sim/Unsupported.h"

namespace sim {

using host::Format;

namespace {

// The PCD protocol's members take no This: the one database in use.
PcdDatabase *gCurrent = nullptr;

}  // namespace

PcdDatabase::PcdDatabase(const Config &Machine, RunRecorder &Report) : mConfig(Machine), mReport(Report) {
  if (gCurrent != nullptr) {
    throw std::logic_error("one simulated PCD database at a time");
  }
  gCurrent = this;
  // The getters answer values, SetSku nothing, the rest a status.
  void *ValueEntry = reinterpret_cast<void *>(&UnsupportedValueEntry);
  FillUnsupported(&mProtocol, sizeof(mProtocol) / sizeof(void *));
  FillUnsupported(&mProtocol.SetSku, 1, ValueEntry);
  FillUnsupported(&mProtocol.Get8, (offsetof(PCD_PROTOCOL, Set8) - offsetof(PCD_PROTOCOL, Get8)) / sizeof(void *),
                  ValueEntry);
  mProtocol.Get32 = &PcdDatabase::Get32;
  mProtocol.GetBool = &PcdDatabase::GetBool;
}

PcdDatabase::~PcdDatabase() { gCurrent = nullptr; }

UINT32 EFIAPI PcdDatabase::Get32(UINTN TokenNumber) {
  PcdDatabase &Self = *gCurrent;
  switch (TokenNumber) {
  case PCD_TOKEN_MEMORY_SOCKET_LIST:
    return Self.mConfig.Pcd45;
  case PCD_TOKEN_MSB_POSITION_MASK:
    return Self.mConfig.Pcd53;
  default:
    Self.mReport.Violation(Format("PCD Get32 of token %llu, which is not a 32-bit token of this platform",
                                  static_cast<unsigned long long>(TokenNumber)));
    return 0;
  }
}

BOOLEAN EFIAPI PcdDatabase::GetBool(UINTN TokenNumber) {
  PcdDatabase &Self = *gCurrent;
  switch (TokenNumber) {
  case PCD_TOKEN_MEMORY_NODE_REPORT:
    return Self.mConfig.Pcd106 ? TRUE : FALSE;
  case PCD_TOKEN_OEM_UUID_BYTE:
    return Self.mConfig.Pcd122 ? TRUE : FALSE;
  default:
    Self.mReport.Violation(Format("PCD GetBool of token %llu, which is not a Boolean token of this platform",
                                  static_cast<unsigned long long>(TokenNumber)));
    return FALSE;
  }
}

}  // namespace sim
