// SPDX-License-Identifier: BSD-2-Clause-Patent
// The framing of the OpenIPMI "VM" serial protocol, which QEMU's
// ipmi-bmc-extern speaks to an external BMC: a message is a message id, the
// IPMI message and a checksum, escaped and ended by 0xA0; a command (version,
// capabilities, reset, ...) is its bytes, escaped and ended by 0xA1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/Config.h"

namespace sim {

constexpr uint8_t mVmMsgChar = 0xA0;
constexpr uint8_t mVmCmdChar = 0xA1;
constexpr uint8_t mVmEscapeChar = 0xAA;
constexpr size_t mVmMaxIpmiMessage = 300;

constexpr uint8_t mVmCmdVersion = 0xFF;
constexpr uint8_t mVmCmdReset = 0x04;
constexpr uint8_t mVmCmdCapabilities = 0x08;

struct VmFrame {
  enum class KindOf { Message, Command, Rejected };
  KindOf Kind = KindOf::Rejected;
  uint8_t MessageId = 0;
  Bytes Payload;       // the IPMI message, or the command bytes
  std::string Reason;  // why a frame was rejected
};

class VmSerialDecoder {
 public:
  // Takes received bytes; every frame they complete is appended to Frames.
  void Feed(const uint8_t *Data, size_t Size, std::vector<VmFrame> &Frames);
  // Bytes of a frame that has not ended yet are held.
  bool MidFrame() const { return !mFrame.empty() || mEscape || mTooLong; }
  // Gives up the frame held so far, as a rejected frame (nothing when none is held).
  void DropUnfinished(std::vector<VmFrame> &Frames);

 private:
  void Reset();
  Bytes mFrame;
  bool mEscape = false;
  bool mTooLong = false;
};

uint8_t VmChecksum(const Bytes &Bytes, uint8_t Start = 0);
// Escapes and frames an IPMI message with its id and checksum.
Bytes VmEncodeMessage(uint8_t MessageId, const Bytes &Message);
Bytes VmEncodeCommand(const Bytes &Command);

}  // namespace sim
