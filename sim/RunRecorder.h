// SPDX-License-Identifier: BSD-2-Clause-Patent
// What one run leaves for its report besides the table: the counters and
// every way the driver misused a firmware service. Each model of the
// simulated firmware is handed the recorder it reports to.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sim {

struct Stats {
  uint64_t SmbiosAdd = 0;
  uint64_t PoolAlloc = 0;
  uint64_t PoolFree = 0;
  uint64_t PciConfigReads = 0;
  uint64_t IpmiCalls = 0;
};

class RunRecorder {
 public:
  void Violation(std::string Message) { mViolations.push_back(std::move(Message)); }
  Stats &Counters() { return mStats; }
  const Stats &Counters() const { return mStats; }
  const std::vector<std::string> &Violations() const { return mViolations; }

 private:
  Stats mStats;
  std::vector<std::string> mViolations;
};

}  // namespace sim
