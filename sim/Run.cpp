// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "sim/Run.h"

namespace sim {

RunResult Run(const Config &Machine, const RunOptions &Options) {
  Firmware Platform(Machine, Firmware::Borrow{});  // Machine outlives the run
  RunResult Result;
  Result.EntryStatus = Platform.LoadAndStartDriver(Options.DebugMask);
  for (unsigned Index = 0; Index < Options.Signals; Index++) {
    Platform.SignalReadyToBoot();
  }
  Platform.FinishRun();
  Result.Table = Platform.TakeTable();
  Result.Serial = Platform.Serial();
  Result.Counters = Platform.Counters();
  if (Platform.BmcModel() != nullptr) {
    Result.BmcCalls = Platform.BmcModel()->Calls();
    Result.SystemGuid = Platform.BmcModel()->SystemGuid();
  }
  Result.Violations = Platform.Violations();
  return Result;
}

}  // namespace sim
