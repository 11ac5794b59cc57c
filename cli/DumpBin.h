// SPDX-License-Identifier: BSD-2-Clause-Patent
// A table saved as `dmidecode --dump-bin` saves it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "smbios/Table.h"

namespace cli {

// The file dmidecode's --dump-bin writes for the table behind the entry point at the start of
// Dump (Entry, as smbios::ReadDump read it): the entry point's own bytes at offset 0 with the
// table address set to 0x20 and its checksums made good, zeros up to 0x20, then the table as
// the entry point bounds it (a 2.x or legacy table's announced length, a 3.x table's maximum
// size), as far as Dump holds it. False, saying why in Error, for an entry point that
// smbios::JoinSysfsTable refuses.
bool DmidecodeDumpBin(std::span<const uint8_t> Dump, const smbios::EntryPoint &Entry, std::vector<uint8_t> &Out,
                      std::string &Error);

}  // namespace cli
