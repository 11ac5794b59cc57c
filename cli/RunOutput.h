// SPDX-License-Identifier: BSD-2-Clause-Patent
// What a run produced, in the tool's output forms, and the JSON writer every
// output shares.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "sim/Run.h"
#include "smbios/Table.h"

namespace cli {

smbios::Table RunTable(const sim::RunResult &Result);
nlohmann::ordered_json RunJson(const sim::RunResult &Result);
std::string HexString(const std::vector<uint8_t> &Bytes);

// A JSON document as the tool writes it (indented by 2, a newline at the end).
// Strings taken from tables are bytes with no character set: each byte is
// written as the character of its number, so one >= 0x80 is \u00XX and
// nothing is lost; the machine loader reads such a character back as that byte.
std::string JsonDocument(const nlohmann::ordered_json &Value);

}  // namespace cli
