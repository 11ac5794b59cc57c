// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PCD protocol of the simulated firmware: the machine's four tokens, read
// as 32-bit or Boolean values; every other member is a misuse.
#pragma once

#include "driver/platform/Pcd.h"
#include "sim/Config.h"
#include "sim/RunRecorder.h"

namespace sim {

class PcdDatabase {
 public:
  PcdDatabase(const Config &Machine, RunRecorder &Report);
  ~PcdDatabase();
  PcdDatabase(const PcdDatabase &) = delete;
  PcdDatabase &operator=(const PcdDatabase &) = delete;

  PCD_PROTOCOL *Protocol() { return &mProtocol; }

 private:
  static UINT32 EFIAPI Get32(UINTN TokenNumber);
  static BOOLEAN EFIAPI GetBool(UINTN TokenNumber);

  const Config &mConfig;
  RunRecorder &mReport;
  PCD_PROTOCOL mProtocol{};
};

}  // namespace sim
