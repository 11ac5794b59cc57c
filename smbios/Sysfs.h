// SPDX-License-Identifier: BSD-2-Clause-Patent
// The running system's table as Linux publishes it (/sys/firmware/dmi/tables): the entry
// point as the firmware wrote it, and the table bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace smbios {

// A dump of the two files, as `dmidecode --dump-bin` would write it: the entry point at
// offset 0 with its table address set to 0x20 (its checksums kept right), the table at
// 0x20. Address gets the table's physical address as the entry point gave it. False, with
// the reason in Error, when the entry point is not a "_SM_", "_SM3_" or "_DMI_" one.
bool JoinSysfsTable(std::span<const uint8_t> EntryPoint, std::span<const uint8_t> TableBytes,
                    std::vector<uint8_t> &Dump, uint64_t &Address, std::string &Error);

}  // namespace smbios
