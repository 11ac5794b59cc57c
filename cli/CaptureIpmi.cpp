// SPDX-License-Identifier: BSD-2-Clause-Patent
// The "ipmi" section: what the driver asks the BMC, asked through ipmitool.
#include <algorithm>
#include <cstdlib>

#include "cli/Capture.h"
#include "cli/CaptureBytes.h"
#include "cli/Ipmitool.h"
#include "cli/ShellWords.h"
#include "cli/Signals.h"
#include "driver/inventory/Inventory.h"
#include "driver/platform/Pcd.h"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Bytes = std::vector<uint8_t>;

namespace cli {

namespace {

// FRU devices the driver reads, the BMC storage it reads the UUID node from.
constexpr uint8_t mFruDevices[] = {FRU_DEVICE_ID_CHASSIS, FRU_DEVICE_ID_SYSTEM_BOARD_BASE + 0,
                                   FRU_DEVICE_ID_SYSTEM_BOARD_BASE + 1, FRU_DEVICE_ID_SYSTEM_BOARD_BASE + 2,
                                   FRU_DEVICE_ID_SYSTEM_BOARD_BASE + 3};
static_assert(std::size(mFruDevices) == 1 + FRU_SYSTEM_BOARD_COUNT);
constexpr unsigned mBmcStorageOffset = IPMI_UUID_NODE_OFFSET;
constexpr unsigned mUuidNodeSize = IPMI_UUID_NODE_SIZE;
constexpr uint8_t mDcmiGroup = IPMI_DCMI_GROUP_ID;
// A response's first byte: the request's network function plus one, LUN 0.
constexpr uint8_t ResponseOf(uint8_t NetFn) { return IPMI_NETFN_LUN(NetFn + 1, 0); }
constexpr unsigned mAssetTagPiece = 16;

}  // namespace

Json CaptureIpmi(const CaptureOptions &Options, std::vector<std::string> &Warnings) {
  IpmitoolCommandLine Line;
  std::string Error;
  if (!PrepareIpmitool(Options.IpmitoolArgs, Line, Error)) {
    throw std::invalid_argument(Error);
  }
  Ipmitool Tool(Options, Line, Warnings);
  Json Ipmi = Json::object();
  size_t WarningsBefore = Warnings.size();

  // Get Device ID: the whole response as the IPMI protocol hands it over.
  std::optional<Bytes> DeviceId = Tool.Raw({IPMI_NETFN_APP, IPMI_APP_GET_DEVICE_ID}, "Get Device ID");
  if (!DeviceId) {
    // No BMC answers at all: nothing else will either.
    std::string Reason = Warnings.size() > WarningsBefore ? Warnings.back() : std::string("no answer");
    if (Reason.size() > 10 && Reason.compare(Reason.size() - 10, 10, "; left out") == 0) {
      Reason.erase(Reason.size() - 10);
    }
    Warnings.resize(WarningsBefore);
    std::vector<std::string> Given;
    SplitArguments(Options.IpmitoolArgs, Given, Error);
    std::string Through = "ipmitool" + (Given.empty() ? std::string() : " " + DescribeArguments(Given));
    Warnings.push_back(
        ScrubSecrets("ipmi: no BMC answers through " + Through + " (" + Reason + "); left out", Line.Secrets));
    return nullptr;
  }

  // ipmitool writes each FRU image to a file: in a folder of our own under $TMPDIR.
  const char *Temp = std::getenv("TMPDIR");
  std::string Scratch = std::string(Temp != nullptr && *Temp != '\0' ? Temp : "/tmp") + "/smbios-capture-XXXXXX";
  Json Fru = Json::object();
  if (mkdtemp(Scratch.data()) != nullptr) {
    const int ScratchSlot = RememberTemporary(Scratch.c_str(), true);
    for (uint8_t Device : mFruDevices) {
      if (std::optional<Bytes> Image = Tool.Fru(Device, Scratch)) {
        Fru[Device == FRU_DEVICE_ID_CHASSIS ? std::to_string(Device) : HexNumber(Device, 2)] = HexText(*Image);
      }
    }
    std::error_code Ignored;
    fs::remove_all(Scratch, Ignored);
    ForgetTemporary(ScratchSlot);
  } else {
    Warnings.push_back("ipmi: no scratch directory for the FRU images; FRU left out");
  }
  if (!Fru.empty()) {
    Ipmi["fru"] = Fru;
  }
  Bytes Response = {ResponseOf(IPMI_NETFN_APP), IPMI_APP_GET_DEVICE_ID, IPMI_COMPLETION_CODE_NORMAL};
  Response.insert(Response.end(), DeviceId->begin(), DeviceId->end());
  Ipmi["device_id"] = HexText(Response);

  // The UUID node: Read FRU Data of the BMC's storage device, where the driver reads it.
  std::optional<Bytes> Node = Tool.Raw(
      {IPMI_NETFN_STORAGE, IPMI_STORAGE_READ_FRU_DATA, IPMI_UUID_NODE_DEVICE,
       static_cast<uint8_t>(mBmcStorageOffset & 0xFF), static_cast<uint8_t>(mBmcStorageOffset >> 8), mUuidNodeSize},
      "UUID node (FRU device " + std::to_string(IPMI_UUID_NODE_DEVICE) + " at " + HexNumber(mBmcStorageOffset, 4) +
          ")");
  if (Node && Node->size() == mUuidNodeSize + 1 && (*Node)[0] == mUuidNodeSize) {
    Ipmi["uuid_node"] = HexText(Bytes(Node->begin() + 1, Node->end()));
  } else if (Node) {
    Warnings.push_back("UUID node: the BMC delivered " + std::to_string(Node->size() - (Node->empty() ? 0 : 1)) +
                       " bytes, not 6; left out");
  }

  // The OEM UUID byte request, to the maker the device id names.
  uint8_t Iana[3] = {DeviceId->size() >= 9 ? (*DeviceId)[6] : uint8_t{0},
                     DeviceId->size() >= 9 ? (*DeviceId)[7] : uint8_t{0},
                     DeviceId->size() >= 9 ? (*DeviceId)[8] : uint8_t{0}};
  if (std::optional<Bytes> Oem =
          Tool.Raw({IPMI_NETFN_OEM_GROUP, IPMI_OEM_UUID_BYTE, Iana[0], Iana[1], Iana[2], IPMI_OEM_UUID_BYTE_SELECTOR},
                   "OEM UUID byte request")) {
    Bytes Whole = {ResponseOf(IPMI_NETFN_OEM_GROUP), IPMI_OEM_UUID_BYTE, IPMI_COMPLETION_CODE_NORMAL};
    Whole.insert(Whole.end(), Oem->begin(), Oem->end());
    Ipmi["oem_uuid"] = HexText(Whole);
  }

  // DCMI Get Asset Tag in pieces of 16 up to the total it reports.
  if (std::optional<Bytes> First =
          Tool.Raw({IPMI_NETFN_GROUP, IPMI_DCMI_GET_ASSET_TAG, mDcmiGroup, 0x00, mAssetTagPiece}, "DCMI asset tag")) {
    if (First->size() >= 2 && (*First)[0] == mDcmiGroup) {
      unsigned Total = (*First)[1];
      Bytes Tag(First->begin() + 2, First->end());
      while (Tag.size() < Total) {
        uint8_t Count = static_cast<uint8_t>(std::min<size_t>(mAssetTagPiece, Total - Tag.size()));
        std::optional<Bytes> Piece =
            Tool.Raw({IPMI_NETFN_GROUP, IPMI_DCMI_GET_ASSET_TAG, mDcmiGroup, static_cast<uint8_t>(Tag.size()), Count},
                     "DCMI asset tag");
        if (!Piece || Piece->size() <= 2) {
          break;
        }
        Tag.insert(Tag.end(), Piece->begin() + 2, Piece->end());
      }
      Tag.resize(std::min<size_t>(Tag.size(), Total));
      Json AssetTag;
      AssetTag["hex"] = HexText(Tag);
      if (Tag.size() != Total) {
        AssetTag["total"] = Total;
      }
      Ipmi["asset_tag"] = AssetTag;
    } else {
      Warnings.push_back("DCMI asset tag: an answer without the DCMI group; left out");
    }
  }
  return Ipmi;
}

}  // namespace cli
