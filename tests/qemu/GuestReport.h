// SPDX-License-Identifier: BSD-2-Clause-Patent
// The Linux guest's report: what it read, framed on a serial port. Each item
//   @@BEGIN <name> <exit status>
//   hex bytes, space-separated, any number per line (od -An -v -tx1)
//   @@END <name> <CRC-32 in 8 hex digits> <byte count>
// and @@DONE when the guest has said everything. Anything outside a frame
// (the port is shared with nothing, but a line may be cut) is ignored.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qemu {

struct GuestItem {
  int Status = 0;  // the exit status of what produced the bytes
  std::vector<uint8_t> Bytes;
};

struct GuestReport {
  std::map<std::string, GuestItem> Items;  // the items whose frame checked out
  std::vector<std::string> Problems;       // frames that did not: why
  bool Done = false;                       // @@DONE seen

  const GuestItem *Find(const std::string &Name) const;
  std::string Text(const std::string &Name) const;  // the item's bytes as text; "" when absent
  // A sysfs attribute's value: the item's bytes less the one line feed the
  // kernel ends the attribute with (a value may end in line feeds of its own).
  std::optional<std::string> Attribute(const std::string &Name) const;
};

// Item names: 1 to 96 of [A-Za-z0-9_.:/-].
constexpr size_t mGuestNameMax = 96;

GuestReport ReadGuestReport(std::string_view Serial);

// One item's frame as the guest writes it (16 bytes a line, as od does).
std::string FrameGuestItem(const std::string &Name, const GuestItem &Item);

// The CRC-32 of zlib and busybox's crc32 (reflected, polynomial 0xEDB88320).
uint32_t Crc32(const uint8_t *Data, size_t Size);

}  // namespace qemu
