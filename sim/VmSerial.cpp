// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "sim/VmSerial.h"

namespace sim {

namespace {

void AppendEscaped(Bytes &Out, uint8_t Byte) {
  if (Byte == mVmMsgChar || Byte == mVmCmdChar || Byte == mVmEscapeChar) {
    Out.push_back(mVmEscapeChar);
    Out.push_back(static_cast<uint8_t>(Byte | 0x10));
    return;
  }
  Out.push_back(Byte);
}

VmFrame Rejected(std::string Reason) {
  VmFrame Frame;
  Frame.Kind = VmFrame::KindOf::Rejected;
  Frame.Reason = std::move(Reason);
  return Frame;
}

}  // namespace

uint8_t VmChecksum(const Bytes &Data, uint8_t Start) {
  uint8_t Sum = Start;
  for (uint8_t Byte : Data) {
    Sum = static_cast<uint8_t>(Sum + Byte);
  }
  return Sum;
}

void VmSerialDecoder::Reset() {
  mFrame.clear();
  mEscape = false;
  mTooLong = false;
}

void VmSerialDecoder::DropUnfinished(std::vector<VmFrame> &Frames) {
  if (MidFrame()) {
    Frames.push_back(Rejected("an unfinished frame, abandoned before the next bytes came"));
    Reset();
  }
}

void VmSerialDecoder::Feed(const uint8_t *Data, size_t Size, std::vector<VmFrame> &Frames) {
  // Message id, the IPMI message, the checksum.
  constexpr size_t mMaxFrame = mVmMaxIpmiMessage + 2;
  for (size_t Index = 0; Index < Size; Index++) {
    uint8_t Byte = Data[Index];
    if (Byte == mVmMsgChar || Byte == mVmCmdChar) {
      bool IsMessage = Byte == mVmMsgChar;
      if (mEscape) {
        Frames.push_back(Rejected("an escape was not followed by a byte"));
      } else if (mTooLong) {
        Frames.push_back(Rejected("a frame longer than 300 bytes"));
      } else if (IsMessage && mFrame.size() < 4) {
        Frames.push_back(Rejected("a message shorter than id, network function, command and checksum"));
      } else if (IsMessage && VmChecksum(mFrame) != 0) {
        Frames.push_back(Rejected("a message with a bad checksum"));
      } else if (!IsMessage && mFrame.empty()) {
        Frames.push_back(Rejected("an empty command"));
      } else {
        VmFrame Frame;
        if (IsMessage) {
          Frame.Kind = VmFrame::KindOf::Message;
          Frame.MessageId = mFrame[0];
          Frame.Payload.assign(mFrame.begin() + 1, mFrame.end() - 1);
        } else {
          Frame.Kind = VmFrame::KindOf::Command;
          Frame.Payload = mFrame;
        }
        Frames.push_back(std::move(Frame));
      }
      Reset();
      continue;
    }
    if (Byte == mVmEscapeChar) {
      mEscape = true;
      continue;
    }
    if (mEscape) {
      Byte = static_cast<uint8_t>(Byte & ~0x10);
      mEscape = false;
    }
    if (mTooLong) {
      continue;
    }
    if (mFrame.size() >= mMaxFrame) {
      mTooLong = true;
      mFrame.clear();
      continue;
    }
    mFrame.push_back(Byte);
  }
}

Bytes VmEncodeMessage(uint8_t MessageId, const Bytes &Message) {
  Bytes Out;
  AppendEscaped(Out, MessageId);
  for (uint8_t Byte : Message) {
    AppendEscaped(Out, Byte);
  }
  AppendEscaped(Out, static_cast<uint8_t>(-VmChecksum(Message, MessageId)));
  Out.push_back(mVmMsgChar);
  return Out;
}

Bytes VmEncodeCommand(const Bytes &Command) {
  Bytes Out;
  for (uint8_t Byte : Command) {
    AppendEscaped(Out, Byte);
  }
  Out.push_back(mVmCmdChar);
  return Out;
}

}  // namespace sim
