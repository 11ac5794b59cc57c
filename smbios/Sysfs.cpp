// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "smbios/Sysfs.h"

#include <algorithm>
#include <string_view>

#include "smbios/Table.h"

namespace smbios {
namespace {

constexpr size_t mTableOffset = mDumpTableOffset;

// Where each kind keeps its table address and the checksum over it.
struct Layout {
  std::string_view Anchor;
  size_t Length, AddressAt, AddressWidth, ChecksumAt, ChecksumFrom, ChecksumLength;
};
constexpr Layout mLayouts[] = {
    {"_SM3_", 0x18, 0x10, 8, 0x05, 0x00, 0x18},
    {"_SM_", 0x1F, 0x18, 4, 0x15, 0x10, 0x0F},
    {"_DMI_", 0x0F, 0x08, 4, 0x05, 0x00, 0x0F},
};

}  // namespace

bool JoinSysfsTable(std::span<const uint8_t> EntryPoint, std::span<const uint8_t> TableBytes,
                    std::vector<uint8_t> &Dump, uint64_t &Address, std::string &Error) {
  const std::string_view Head(reinterpret_cast<const char *>(EntryPoint.data()), EntryPoint.size());
  const Layout *Kind = nullptr;
  for (const Layout &L : mLayouts) {
    if (Head.substr(0, L.Anchor.size()) == L.Anchor) {
      Kind = &L;
    }
  }
  if (!Kind) {
    Error = "the entry point has no _SM_, _SM3_ or _DMI_ anchor";
    return false;
  }
  if (EntryPoint.size() < Kind->Length) {
    Error = "the entry point is " + std::to_string(EntryPoint.size()) + " bytes, shorter than its kind's " +
            std::to_string(Kind->Length);
    return false;
  }
  Dump.assign(mTableOffset, 0);
  std::copy_n(EntryPoint.begin(), std::min(EntryPoint.size(), mTableOffset), Dump.begin());
  Address = 0;
  for (size_t I = 0; I < Kind->AddressWidth; ++I) {
    Address |= uint64_t{Dump[Kind->AddressAt + I]} << (8 * I);
    Dump[Kind->AddressAt + I] = I == 0 ? static_cast<uint8_t>(mTableOffset) : 0;
  }
  // The checksum byte makes its range sum to zero again.
  const size_t Checked = Kind->Anchor == "_SM3_" ? std::min<size_t>(Dump[0x06], mTableOffset) : Kind->ChecksumLength;
  uint8_t Sum = 0;
  for (size_t I = Kind->ChecksumFrom; I < Kind->ChecksumFrom + Checked; ++I) {
    if (I != Kind->ChecksumAt) {
      Sum = static_cast<uint8_t>(Sum + Dump[I]);
    }
  }
  Dump[Kind->ChecksumAt] = static_cast<uint8_t>(-Sum);
  // A 2.x entry point's own checksum covers the intermediate one as well, over the
  // length its byte 0x05 gives.
  if (Kind->Anchor == "_SM_") {
    const size_t Covered = std::min<size_t>(Dump[0x05], mTableOffset);
    uint8_t Outer = 0;
    for (size_t I = 0; I < Covered; ++I) {
      if (I != 0x04) {
        Outer = static_cast<uint8_t>(Outer + Dump[I]);
      }
    }
    Dump[0x04] = static_cast<uint8_t>(-Outer);
  }
  Dump.insert(Dump.end(), TableBytes.begin(), TableBytes.end());
  return true;
}

}  // namespace smbios
