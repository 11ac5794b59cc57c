// The simulated BMC at the level of IPMI messages: the same machine-file
// answers as the protocol-level model, reached by the commands the firmware's
// KCS transport sends for each protocol operation.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/Bmc.h"
#include "sim/Config.h"

namespace sim {

// Commands, as the KCS transport maps the protocol's operations onto them.
constexpr uint8_t mIpmiNetFnApp = 0x06;
constexpr uint8_t mIpmiNetFnStorage = 0x0A;
constexpr uint8_t mIpmiNetFnGroup = 0x2C;
constexpr uint8_t mIpmiNetFnOem = 0x2E;
constexpr uint8_t mIpmiCmdGetDeviceId = 0x01;
constexpr uint8_t mIpmiCmdGetFruAreaInfo = 0x10;
constexpr uint8_t mIpmiCmdReadFruData = 0x11;
constexpr uint8_t mIpmiCmdDcmiGetAssetTag = 0x06;
constexpr uint8_t mIpmiDcmiGroup = 0xDC;
constexpr uint8_t mIpmiCmdOemUuidByte = 0xFC;
constexpr uint8_t mIpmiCmdOemSetSystemGuid = 0xFD;
constexpr uint16_t mIpmiUuidNodeOffset = 0x2330;  // in FRU device 0, the BMC's own storage

// Request lengths (network function, command, data) of the commands whose
// answer the machine gives as a whole.
constexpr size_t mIpmiGetDeviceIdRequestLength = 2;
constexpr size_t mIpmiOemUuidByteRequestLength = 2 + 3 + 1;  // IANA number, byte index

// A peer on the wire can ask without end; a record of its calls must not grow so.
constexpr size_t mRecordedCallLimit = 1000;

constexpr uint8_t mIpmiCcNormal = 0x00;
constexpr uint8_t mIpmiCcInvalidCommand = 0xC1;
constexpr uint8_t mIpmiCcRequestLengthInvalid = 0xC7;
constexpr uint8_t mIpmiCcParameterOutOfRange = 0xC9;
constexpr uint8_t mIpmiCcNotPresent = 0xCB;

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
