#include "sim/IpmiResponder.h"

#include <algorithm>

namespace sim {

Bytes IpmiResponder::Reply(const Bytes &Request, uint8_t Completion, const Bytes &Data) const {
  Bytes Response = {static_cast<uint8_t>(Request[0] | 0x04), Request[1], Completion};
  Response.insert(Response.end(), Data.begin(), Data.end());
  return Response;
}

Bytes IpmiResponder::Answer(const Bytes &Request) {
  if (Request.size() < 2) {
    return {};
  }
  const uint8_t NetFn = Request[0] >> 2;
  const uint8_t Command = Request[1];
  BmcCall Call{"", {{"netfn", NetFn}, {"command", Command}}, Bytes(Request.begin(), Request.end()), EFI_SUCCESS};
  Bytes Response;
  const std::optional<Bytes> *Given = nullptr;
  size_t GivenLength = 0;
  if (NetFn == mIpmiNetFnApp && Command == mIpmiCmdGetDeviceId) {
    Call.Op = "GetDeviceId";
    Given = &mConfig.DeviceId;
    GivenLength = mIpmiGetDeviceIdRequestLength;
  } else if (NetFn == mIpmiNetFnOem && Command == mIpmiCmdOemUuidByte) {
    Call.Op = "OemUuidByte";
    Given = &mConfig.OemUuid;
    GivenLength = mIpmiOemUuidByteRequestLength;
  } else if (NetFn == mIpmiNetFnStorage && Command == mIpmiCmdReadFruData) {
    Call.Op = "ReadFruData";
    Response = ReadFruData(Request, Call);
  } else if (NetFn == mIpmiNetFnStorage && Command == mIpmiCmdGetFruAreaInfo) {
    Call.Op = "GetFruInventoryAreaInfo";
    Response = FruAreaInfo(Request, Call);
  } else if (NetFn == mIpmiNetFnGroup && Command == mIpmiCmdDcmiGetAssetTag) {
    Call.Op = "DcmiGetAssetTag";
    Response = GetAssetTag(Request, Call);
  } else if (NetFn == mIpmiNetFnOem && Command == mIpmiCmdOemSetSystemGuid) {
    Call.Op = "OemSetSystemGuid";
    Response = SetSystemGuid(Request, Call);
  } else {
    Call.Op = "Unknown";
    Response = Reply(Request, mIpmiCcInvalidCommand);
  }
  if (Given != nullptr && Request.size() != GivenLength) {
    Response = Reply(Request, mIpmiCcRequestLengthInvalid);
  } else if (Given != nullptr) {
    // The machine's answer as given, whatever its length or completion code.
    Response = Given->has_value() ? **Given : Reply(Request, mIpmiCcInvalidCommand);
  }
  if (Response.size() >= 3 && Response[2] != mIpmiCcNormal) {
    Call.Status = EFI_DEVICE_ERROR;
  }
  Call.Args.push_back({"completion", Response.size() >= 3 ? Response[2] : -1});
  if (mCalls.size() < mRecordedCallLimit) {
    mCalls.push_back(std::move(Call));
  } else {
    mUnrecordedCalls++;
  }
  return Response;
}

// Read FRU Data: device id, offset (low byte first), count. The bytes asked
// for, fewer where the image ends first (the count returned says how many),
// or a refusal: a device that is not there, or a read from the end on. Device 0 at 0x2330 is the BMC's storage of the UUID
// node, which delivers what it holds, at most the count.
Bytes IpmiResponder::ReadFruData(const Bytes &Request, BmcCall &Call) {
  if (Request.size() != 6) {
    return Reply(Request, mIpmiCcRequestLengthInvalid);
  }
  const uint8_t Device = Request[2];
  const uint16_t Offset = static_cast<uint16_t>(Request[3] | (Request[4] << 8));
  const uint8_t Count = Request[5];
  Call.Args.insert(Call.Args.end(), {{"device", Device}, {"offset", Offset}, {"count", Count}});
  const Bytes *Source = nullptr;
  size_t Delivered = Count;
  if (Device == 0 && Offset == mIpmiUuidNodeOffset && mConfig.UuidNode) {
    Source = &*mConfig.UuidNode;
    Delivered = std::min<size_t>(Count, Source->size());
    Bytes Data = {static_cast<uint8_t>(Delivered)};
    Data.insert(Data.end(), Source->begin(), Source->begin() + static_cast<std::ptrdiff_t>(Delivered));
    return Reply(Request, mIpmiCcNormal, Data);
  }
  auto It = mConfig.Fru.find(Device);
  if (It == mConfig.Fru.end()) {
    return Reply(Request, mIpmiCcNotPresent);
  }
  if (Count != 0 ? Offset >= It->second.size() : Offset > It->second.size()) {
    return Reply(Request, mIpmiCcParameterOutOfRange);
  }
  Delivered = std::min<size_t>(Count, It->second.size() - Offset);
  Bytes Data = {static_cast<uint8_t>(Delivered)};
  Data.insert(Data.end(), It->second.begin() + Offset,
              It->second.begin() + Offset + static_cast<std::ptrdiff_t>(Delivered));
  return Reply(Request, mIpmiCcNormal, Data);
}

Bytes IpmiResponder::FruAreaInfo(const Bytes &Request, BmcCall &Call) {
  if (Request.size() != 3) {
    return Reply(Request, mIpmiCcRequestLengthInvalid);
  }
  Call.Args.push_back({"device", Request[2]});
  auto It = mConfig.Fru.find(Request[2]);
  if (It == mConfig.Fru.end()) {
    return Reply(Request, mIpmiCcNotPresent);
  }
  size_t Size = std::min<size_t>(It->second.size(), 0xFFFF);
  return Reply(Request, mIpmiCcNormal, {static_cast<uint8_t>(Size & 0xFF), static_cast<uint8_t>(Size >> 8), 0x00});
}

// DCMI Get Asset Tag: group 0xDC, offset, count (at most 16). The answer
// carries the group, the total length, then the bytes from the offset on.
Bytes IpmiResponder::GetAssetTag(const Bytes &Request, BmcCall &Call) {
  if (Request.size() != 5 || Request[2] != mIpmiDcmiGroup) {
    return Reply(Request, mIpmiCcRequestLengthInvalid);
  }
  const uint8_t Offset = Request[3];
  const uint8_t Count = Request[4];
  Call.Args.insert(Call.Args.end(), {{"offset", Offset}, {"count", Count}});
  if (Count > 16) {
    return Reply(Request, mIpmiCcParameterOutOfRange);
  }
  if (!mConfig.AssetTag) {
    return Reply(Request, mIpmiCcInvalidCommand);
  }
  const Bytes &Tag = *mConfig.AssetTag;
  const uint8_t Total = mConfig.AssetTagTotalFor(Count);
  Bytes Data = {mIpmiDcmiGroup, Total};
  if (Count != 0 && Offset < Tag.size()) {
    size_t Delivered = std::min<size_t>(Count, Tag.size() - Offset);
    Data.insert(Data.end(), Tag.begin() + Offset, Tag.begin() + Offset + static_cast<std::ptrdiff_t>(Delivered));
  }
  Call.Args.push_back({"delivered", static_cast<int64_t>(Data.size() - 2)});
  Call.Args.push_back({"total", Total});
  return Reply(Request, mIpmiCcNormal, Data);
}

// OEM set system GUID: the maker's IANA number (3 bytes), then 16 GUID bytes.
Bytes IpmiResponder::SetSystemGuid(const Bytes &Request, BmcCall &Call) {
  if (Request.size() != 2 + 3 + 16) {
    return Reply(Request, mIpmiCcRequestLengthInvalid);
  }
  mSystemGuid = Bytes(Request.begin() + 5, Request.end());
  Call.Args.push_back({"guid_completion", mConfig.SystemGuidCompletion});
  return Reply(Request, mConfig.SystemGuidCompletion, Bytes(Request.begin() + 2, Request.begin() + 5));
}

}  // namespace sim
