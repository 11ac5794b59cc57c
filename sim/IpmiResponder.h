// SPDX-License-Identifier: BSD-2-Clause-Patent
// The simulated BMC at the level of IPMI messages: the same machine-file
// answers as the protocol-level model, reached by the commands the firmware's
// KCS transport sends for each protocol operation.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "driver/platform/Ipmi.h"
#include "sim/Bmc.h"
#include "sim/Config.h"

namespace sim {

// Request lengths (network function, command, data) of the commands whose
// answer the machine gives as a whole.
constexpr size_t mIpmiGetDeviceIdRequestLength = 2;
constexpr size_t mIpmiOemUuidByteRequestLength = 2 + 3 + 1;  // IANA number, byte index

// A peer on the wire can ask without end; a record of its calls must not grow so.
constexpr size_t mRecordedCallLimit = 1000;

class IpmiResponder {
 public:
  explicit IpmiResponder(const IpmiConfig &Config) : mConfig(Config) {}

  // Request: network function << 2 | LUN, command, data. Response: the same
  // with the network function + 1, the command, the completion code, data.
  Bytes Answer(const Bytes &Request);

  // The first mRecordedCallLimit calls; the rest are only counted.
  const std::vector<BmcCall> &Calls() const { return mCalls; }
  size_t UnrecordedCalls() const { return mUnrecordedCalls; }
  const std::optional<Bytes> &SystemGuid() const { return mSystemGuid; }

 private:
  Bytes Reply(const Bytes &Request, uint8_t Completion, const Bytes &Data = {}) const;
  Bytes ReadFruData(const Bytes &Request, BmcCall &Call);
  Bytes FruAreaInfo(const Bytes &Request, BmcCall &Call);
  Bytes GetAssetTag(const Bytes &Request, BmcCall &Call);
  Bytes SetSystemGuid(const Bytes &Request, BmcCall &Call);

  IpmiConfig mConfig;
  std::vector<BmcCall> mCalls;
  size_t mUnrecordedCalls = 0;
  std::optional<Bytes> mSystemGuid;
};

}  // namespace sim
