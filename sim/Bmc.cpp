// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "sim/Bmc.h"

#include <algorithm>
#include <cstddef>

#include "sim/IpmiResponder.h"
#include "sim/Unsupported.h"

namespace sim {

namespace {

// What the model answers when the BMC refuses a request or has nothing to
// give: the completion code a real controller would send maps to this status.
constexpr EFI_STATUS mRefused = EFI_DEVICE_ERROR;

}  // namespace

Bmc::Bmc(const IpmiConfig &Config, RunRecorder &Report) : mInstance{}, mConfig(Config), mReport(Report) {
  mInstance.Owner = this;
  void **Entries = reinterpret_cast<void **>(&mInstance.Protocol);
  for (size_t Index = 0; Index < IPMI_PROTOCOL_ENTRIES; Index++) {
    Entries[Index] = reinterpret_cast<void *>(&Bmc::Unused);
  }
  mInstance.Protocol.SendCommand = &Bmc::SendCommand;
  mInstance.Protocol.ReadBmcStorage = &Bmc::ReadBmcStorage;
  mInstance.Protocol.ReadFru = &Bmc::ReadFru;
  mInstance.Protocol.ReadAssetTag = &Bmc::ReadAssetTag;
  mInstance.Protocol.WriteSystemGuid = &Bmc::WriteSystemGuid;
}

Bmc &Bmc::From(IPMI_PROTOCOL *This) { return *reinterpret_cast<Instance *>(This)->Owner; }

// A driver that keeps asking a BMC which never advances would hang the
// boot; past this many calls the model refuses every request and reports it.
constexpr size_t mRunawayCallLimit = 10000;

EFI_STATUS Bmc::Record(BmcCall Call) {
  mReport.Counters().IpmiCalls++;
  if (mCalls.size() >= mRunawayCallLimit) {
    if (!mRunaway) {
      mRunaway = true;
      mReport.Violation("the driver called the BMC more than 10000 times: a loop that does not end");
    }
    return EFI_DEVICE_ERROR;
  }
  EFI_STATUS Status = Call.Status;
  mCalls.push_back(std::move(Call));
  return Status;
}

// Raw command in KCS framing. The answer for a known request is the machine's
// response as given (any length, any completion code); a request the BMC does
// not know gets completion code 0xC1, one of the wrong length 0xC7. The response length is in: the room the
// caller has, out: the bytes placed. An answer longer than the room is not cut
// short: the call fails with the length it would have needed.
EFI_STATUS EFIAPI Bmc::SendCommand(IPMI_PROTOCOL *This, UINT8 *Request, UINT32 RequestLength, UINTN, UINTN,
                                   UINT8 *Response, UINT32 *ResponseLength, UINTN, UINT64 *) {
  Bmc &Self = From(This);
  BmcCall Call{"SendCommand", {}, {}, EFI_SUCCESS};
  if (Request == nullptr || RequestLength < 2 || ResponseLength == nullptr ||
      (Response == nullptr && *ResponseLength != 0)) {
    Self.mReport.Violation("SendCommand without a request of at least two bytes and a response buffer");
    Call.Status = EFI_INVALID_PARAMETER;
    return Self.Record(std::move(Call));
  }
  const uint8_t NetFn = Request[0] >> 2;
  const uint8_t Command = Request[1];
  Call.Data.assign(Request, Request + RequestLength);
  const uint32_t Room = *ResponseLength;
  Call.Args = {{"netfn", NetFn}, {"command", Command}, {"request_length", RequestLength}, {"response_length", Room}};

  const std::optional<Bytes> *Answer = nullptr;
  size_t AnswerLength = 0;
  if (NetFn == IPMI_NETFN_APP && Command == IPMI_APP_GET_DEVICE_ID) {
    Answer = &Self.mConfig.DeviceId;
    AnswerLength = mIpmiGetDeviceIdRequestLength;
  } else if (NetFn == IPMI_NETFN_OEM_GROUP && Command == IPMI_OEM_UUID_BYTE) {
    Answer = &Self.mConfig.OemUuid;
    AnswerLength = mIpmiOemUuidByteRequestLength;
  }

  Bytes Reply;
  const uint8_t ResponseNetFn = static_cast<uint8_t>(((NetFn | 1) << 2) | (Request[0] & 3));
  if (Answer == nullptr) {
    Reply = {ResponseNetFn, Command, IPMI_COMPLETION_CODE_INVALID_COMMAND};
  } else if (RequestLength != AnswerLength) {
    Reply = {ResponseNetFn, Command, IPMI_COMPLETION_CODE_REQUEST_LENGTH_INVALID};
  } else if (!Answer->has_value()) {
    Call.Status = mRefused;
    *ResponseLength = 0;
    Call.Args.push_back({"received", 0});
    return Self.Record(std::move(Call));
  } else {
    Reply = **Answer;
  }
  *ResponseLength = static_cast<uint32_t>(Reply.size());
  Call.Args.push_back({"received", static_cast<int64_t>(Reply.size())});
  if (Reply.size() > Room) {
    Call.Status = EFI_BUFFER_TOO_SMALL;
    return Self.Record(std::move(Call));
  }
  std::copy(Reply.begin(), Reply.end(), Response);
  return Self.Record(std::move(Call));
}

// Only the UUID node lives in the BMC's storage: device 0, offset 0x2330. It
// delivers at most the count wanted and reports how many it placed.
EFI_STATUS EFIAPI Bmc::ReadBmcStorage(IPMI_PROTOCOL *This, UINT8 Device, UINT16 Offset, UINT8 *Buffer, UINT8 *Count) {
  Bmc &Self = From(This);
  BmcCall Call{
      "ReadBmcStorage", {{"device", Device}, {"offset", Offset}, {"count", Count ? *Count : -1}}, {}, EFI_SUCCESS};
  if (Count == nullptr || (Buffer == nullptr && *Count != 0)) {
    Self.mReport.Violation("ReadBmcStorage without a count or a buffer");
    Call.Status = EFI_INVALID_PARAMETER;
    return Self.Record(std::move(Call));
  }
  if (Device != IPMI_UUID_NODE_DEVICE || Offset != IPMI_UUID_NODE_OFFSET || !Self.mConfig.UuidNode) {
    Call.Status = mRefused;
    return Self.Record(std::move(Call));
  }
  const Bytes &Node = *Self.mConfig.UuidNode;
  size_t Delivered = std::min<size_t>(*Count, Node.size());
  std::copy(Node.begin(), Node.begin() + static_cast<std::ptrdiff_t>(Delivered), Buffer);
  *Count = static_cast<UINT8>(Delivered);
  Call.Args.push_back({"delivered", static_cast<int64_t>(Delivered)});
  return Self.Record(std::move(Call));
}

// A FRU read delivers exactly Count bytes or fails: a device that is not
// there, or a read that runs past the end of its image, is refused.
EFI_STATUS EFIAPI Bmc::ReadFru(IPMI_PROTOCOL *This, UINT8 FruDeviceId, UINT16 Offset, UINT8 *Buffer, UINT8 Count) {
  Bmc &Self = From(This);
  BmcCall Call{"ReadFru", {{"device", FruDeviceId}, {"offset", Offset}, {"count", Count}}, {}, EFI_SUCCESS};
  if (Buffer == nullptr && Count != 0) {
    Self.mReport.Violation("ReadFru without a buffer");
    Call.Status = EFI_INVALID_PARAMETER;
    return Self.Record(std::move(Call));
  }
  auto It = Self.mConfig.Fru.find(FruDeviceId);
  if (It == Self.mConfig.Fru.end() || static_cast<size_t>(Offset) + Count > It->second.size()) {
    Call.Status = mRefused;
    return Self.Record(std::move(Call));
  }
  std::copy_n(It->second.begin() + Offset, Count, Buffer);
  return Self.Record(std::move(Call));
}

// The asset tag: count 0 asks for the total only. Otherwise it places the
// bytes from Offset on, at most Count of them, and reports how many. The total
// is the tag's byte count unless the machine overrides it (for the length
// query, the reads of bytes, or both); a BMC whose total is larger than its
// tag places nothing once the tag is exhausted.
EFI_STATUS EFIAPI Bmc::ReadAssetTag(IPMI_PROTOCOL *This, UINT8 Offset, UINT8 *Count, UINT8 *Buffer, UINT8 *Total) {
  Bmc &Self = From(This);
  BmcCall Call{"ReadAssetTag", {{"offset", Offset}, {"count", Count ? *Count : -1}}, {}, EFI_SUCCESS};
  if (Count == nullptr || Total == nullptr || (Buffer == nullptr && *Count != 0)) {
    Self.mReport.Violation("ReadAssetTag without a count, a total or a buffer");
    Call.Status = EFI_INVALID_PARAMETER;
    return Self.Record(std::move(Call));
  }
  if (!Self.mConfig.AssetTag) {
    Call.Status = mRefused;
    return Self.Record(std::move(Call));
  }
  const Bytes &Tag = *Self.mConfig.AssetTag;
  *Total = Self.mConfig.AssetTagTotalFor(*Count);
  size_t Delivered = 0;
  if (*Count != 0 && Offset < Tag.size()) {
    Delivered = std::min<size_t>(*Count, Tag.size() - Offset);
    std::copy_n(Tag.begin() + Offset, Delivered, Buffer);
  }
  *Count = static_cast<UINT8>(Delivered);
  Call.Args.push_back({"delivered", static_cast<int64_t>(Delivered)});
  Call.Args.push_back({"total", *Total});
  return Self.Record(std::move(Call));
}

// Keeps the GUID it was given and reports the machine's completion code.
EFI_STATUS EFIAPI Bmc::WriteSystemGuid(IPMI_PROTOCOL *This, UINT8 *Guid, UINT8 *CompletionCode) {
  Bmc &Self = From(This);
  BmcCall Call{"WriteSystemGuid", {}, {}, EFI_SUCCESS};
  if (Guid == nullptr || CompletionCode == nullptr) {
    Self.mReport.Violation("WriteSystemGuid without a GUID or a completion-code location");
    Call.Status = EFI_INVALID_PARAMETER;
    return Self.Record(std::move(Call));
  }
  Call.Data.assign(Guid, Guid + 16);
  Self.mSystemGuid = Call.Data;
  *CompletionCode = Self.mConfig.SystemGuidCompletion;
  Call.Args = {{"completion", Self.mConfig.SystemGuidCompletion}};
  Call.Status = Self.mConfig.SystemGuidCompletion == 0 ? EFI_SUCCESS : mRefused;
  return Self.Record(std::move(Call));
}

EFI_STATUS EFIAPI Bmc::Unused() {
  // No This to lead back to the model: reported to the running firmware.
  ReportUnsupportedCall("the driver called an IPMI protocol entry it does not use");
  return EFI_UNSUPPORTED;
}

}  // namespace sim
