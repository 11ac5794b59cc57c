// SPDX-License-Identifier: BSD-2-Clause-Patent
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
  if (NetFn == IPMI_NETFN_APP && Command == IPMI_APP_GET_DEVICE_ID) {
    Call.Op = "GetDeviceId";
    Given = &mConfig.DeviceId;
    GivenLength = mIpmiGetDeviceIdRequestLength;
  } else if (NetFn == IPMI_NETFN_OEM_GROUP && Command == IPMI_OEM_UUID_BYTE) {
    Call.Op = "OemUuidByte";
    Given = &mConfig.OemUuid;
    GivenLength = mIpmiOemUuidByteRequestLength;
  } else if (NetFn == IPMI_NETFN_STORAGE && Command == IPMI_STORAGE_READ_FRU_DATA) {
    Call.Op = "ReadFruData";
    Response = ReadFruData(Request, Call);
  } else if (NetFn == IPMI_NETFN_STORAGE && Command == IPMI_STORAGE_GET_FRU_AREA_INFO) {
    Call.Op = "GetFruInventoryAreaInfo";
    Response = FruAreaInfo(Request, Call);
  } else if (NetFn == IPMI_NETFN_GROUP && Command == IPMI_DCMI_GET_ASSET_TAG) {
    Call.Op = "DcmiGetAssetTag";
    Response = GetAssetTag(Request, Call);
  } else if (NetFn == IPMI_NETFN_OEM_GROUP && Command == IPMI_OEM_SET_SYSTEM_GUID) {
    Call.Op = "OemSetSystemGuid";
    Response = SetSystemGuid(Request, Call);
  } else {
    Call.Op = "Unknown";
    Response = Reply(Request, IPMI_COMPLETION_CODE_INVALID_COMMAND);
  }
  if (Given != nullptr && Request.size() != GivenLength) {
    Response = Reply(Request, IPMI_COMPLETION_CODE_REQUEST_LENGTH_INVALID);
  } else if (Given != nullptr) {
    // The machine's answer as given, whatever its length or completion code.
    Response = Given->has_value() ? **Given : Reply(Request, IPMI_COMPLETION_CODE_INVALID_COMMAND);
  }
  if (Response.size() >= 3 && Response[2] != IPMI_COMPLETION_CODE_NORMAL) {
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
// or a refusal: a device that is not there, or a read from the end on. Device 0 at 0x2330 is the BMC's storage of the
// UUID node, which delivers what it holds, at most the count.
Bytes IpmiResponder::ReadFruData(const Bytes &Request, BmcCall &Call) {
  if (Request.size() != 6) {
    return Reply(Request, IPMI_COMPLETION_CODE_REQUEST_LENGTH_INVALID);
  }
  const uint8_t Device = Request[2];
  const uint16_t Offset = static_cast<uint16_t>(Request[3] | (Request[4] << 8));
  const uint8_t Count = Request[5];
  Call.Args.insert(Call.Args.end(), {{"device", Device}, {"offset", Offset}, {"count", Count}});
  const Bytes *Source = nullptr;
  size_t Delivered = Count;
  if (Device == IPMI_UUID_NODE_DEVICE && Offset == IPMI_UUID_NODE_OFFSET && mConfig.UuidNode) {
    Source = &*mConfig.UuidNode;
    Delivered = std::min<size_t>(Count, Source->size());
    Bytes Data = {static_cast<uint8_t>(Delivered)};
    Data.insert(Data.end(), Source->begin(), Source->begin() + static_cast<std::ptrdiff_t>(Delivered));
    return Reply(Request, IPMI_COMPLETION_CODE_NORMAL, Data);
  }
  auto It = mConfig.Fru.find(Device);
  if (It == mConfig.Fru.end()) {
    return Reply(Request, IPMI_COMPLETION_CODE_NOT_PRESENT);
  }
  if (Count != 0 ? Offset >= It->second.size() : Offset > It->second.size()) {
    return Reply(Request, IPMI_COMPLETION_CODE_PARAMETER_OUT_OF_RANGE);
  }
  Delivered = std::min<size_t>(Count, It->second.size() - Offset);
  Bytes Data = {static_cast<uint8_t>(Delivered)};
  Data.insert(Data.end(), It->second.begin() + Offset,
              It->second.begin() + Offset + static_cast<std::ptrdiff_t>(Delivered));
  return Reply(Request, IPMI_COMPLETION_CODE_NORMAL, Data);
}

Bytes IpmiResponder::FruAreaInfo(const Bytes &Request, BmcCall &Call) {
  if (Request.size() != 3) {
    return Reply(Request, IPMI_COMPLETION_CODE_REQUEST_LENGTH_INVALID);
  }
  Call.Args.push_back({"device", Request[2]});
  auto It = mConfig.Fru.find(Request[2]);
  if (It == mConfig.Fru.end()) {
    return Reply(Request, IPMI_COMPLETION_CODE_NOT_PRESENT);
  }
  size_t Size = std::min<size_t>(It->second.size(), 0xFFFF);
  return Reply(Request, IPMI_COMPLETION_CODE_NORMAL,
               {static_cast<uint8_t>(Size & 0xFF), static_cast<uint8_t>(Size >> 8), 0x00});
}

// DCMI Get Asset Tag: group 0xDC, offset, count (at most 16). The answer
// carries the group, the total length, then the bytes from the offset on.
Bytes IpmiResponder::GetAssetTag(const Bytes &Request, BmcCall &Call) {
  if (Request.size() != 5 || Request[2] != IPMI_DCMI_GROUP_ID) {
    return Reply(Request, IPMI_COMPLETION_CODE_REQUEST_LENGTH_INVALID);
  }
  const uint8_t Offset = Request[3];
  const uint8_t Count = Request[4];
  Call.Args.insert(Call.Args.end(), {{"offset", Offset}, {"count", Count}});
  if (Count > 16) {
    return Reply(Request, IPMI_COMPLETION_CODE_PARAMETER_OUT_OF_RANGE);
  }
  if (!mConfig.AssetTag) {
    return Reply(Request, IPMI_COMPLETION_CODE_INVALID_COMMAND);
  }
  const Bytes &Tag = *mConfig.AssetTag;
  const uint8_t Total = mConfig.AssetTagTotalFor(Count);
  Bytes Data = {IPMI_DCMI_GROUP_ID, Total};
  if (Count != 0 && Offset < Tag.size()) {
    size_t Delivered = std::min<size_t>(Count, Tag.size() - Offset);
    Data.insert(Data.end(), Tag.begin() + Offset, Tag.begin() + Offset + static_cast<std::ptrdiff_t>(Delivered));
  }
  Call.Args.push_back({"delivered", static_cast<int64_t>(Data.size() - 2)});
  Call.Args.push_back({"total", Total});
  return Reply(Request, IPMI_COMPLETION_CODE_NORMAL, Data);
}

// OEM set system GUID: the maker's IANA number (3 bytes), then 16 GUID bytes.
Bytes IpmiResponder::SetSystemGuid(const Bytes &Request, BmcCall &Call) {
  if (Request.size() != 2 + 3 + 16) {
    return Reply(Request, IPMI_COMPLETION_CODE_REQUEST_LENGTH_INVALID);
  }
  mSystemGuid = Bytes(Request.begin() + 5, Request.end());
  Call.Args.push_back({"guid_completion", mConfig.SystemGuidCompletion});
  return Reply(Request, mConfig.SystemGuidCompletion, Bytes(Request.begin() + 2, Request.begin() + 5));
}

}  // namespace sim
