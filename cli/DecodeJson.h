// SPDX-License-Identifier: BSD-2-Clause-Patent
// decode --json: the structures decode shows, as data.
#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "smbios/DecodeOptions.h"
#include "smbios/Table.h"

namespace cli {

// The dump's entry point and version, the reader's warnings, and each block decode shows:
// its header, title, lines as decode prints them, and its string set.
nlohmann::ordered_json DecodeJson(const smbios::Dump &D, const std::vector<smbios::DecodedBlock> &Blocks);

}  // namespace cli
