// SPDX-License-Identifier: BSD-2-Clause-Patent
// The simulated baseboard management controller behind the IPMI protocol
// table. Every call is recorded for the run's report.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "driver/platform/Ipmi.h"
#include "sim/Config.h"
#include "sim/RunRecorder.h"

namespace sim {

struct BmcCall {
  std::string Op;                                     // "ReadFru", "SendCommand", ...
  std::vector<std::pair<std::string, int64_t>> Args;  // e.g. {"device", 2}, {"offset", 0}, {"count", 8}
  Bytes Data;  // the byte-string argument: the request of SendCommand, the GUID of WriteSystemGuid
  EFI_STATUS Status = 0;
};

class Bmc {
 public:
  Bmc(const IpmiConfig &Config, RunRecorder &Report);
  IPMI_PROTOCOL *Protocol() { return &mInstance.Protocol; }
  const std::vector<BmcCall> &Calls() const { return mCalls; }
  const std::optional<Bytes> &SystemGuid() const { return mSystemGuid; }

 private:
  struct Instance {
    IPMI_PROTOCOL Protocol;  // first: the driver's This points here
    Bmc *Owner;
  };
  static Bmc &From(IPMI_PROTOCOL *This);
  EFI_STATUS Record(BmcCall Call);

  static EFI_STATUS EFIAPI SendCommand(IPMI_PROTOCOL *This, UINT8 *Request, UINT32 RequestLength, UINTN Reserved1,
                                       UINTN Reserved2, UINT8 *Response, UINT32 *ResponseLength, UINTN Reserved3,
                                       UINT64 *Reserved4);
  static EFI_STATUS EFIAPI ReadBmcStorage(IPMI_PROTOCOL *This, UINT8 Device, UINT16 Offset, UINT8 *Buffer,
                                          UINT8 *Count);
  static EFI_STATUS EFIAPI ReadFru(IPMI_PROTOCOL *This, UINT8 FruDeviceId, UINT16 Offset, UINT8 *Buffer, UINT8 Count);
  static EFI_STATUS EFIAPI ReadAssetTag(IPMI_PROTOCOL *This, UINT8 Offset, UINT8 *Count, UINT8 *Buffer, UINT8 *Total);
  static EFI_STATUS EFIAPI WriteSystemGuid(IPMI_PROTOCOL *This, UINT8 *Guid, UINT8 *CompletionCode);
  __attribute__((no_sanitize("function"))) static EFI_STATUS EFIAPI Unused();

  Instance mInstance;
  const IpmiConfig &mConfig;  // the firmware's, which outlives its BMC
  RunRecorder &mReport;
  std::vector<BmcCall> mCalls;
  std::optional<Bytes> mSystemGuid;
  bool mRunaway = false;
};

}  // namespace sim
