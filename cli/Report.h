// What a run produced, in the tool's output forms.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "sim/Run.h"
#include "smbios/Check.h"
#include "smbios/Table.h"

namespace cli {

smbios::Table RunTable(const sim::RunResult &Result);
nlohmann::ordered_json RunJson(const sim::RunResult &Result);
std::string HexString(const std::vector<uint8_t> &Bytes);

// The check command's output: one line per finding (or per driver violation) and a summary,
// or the same as data.
std::string FindingsText(const std::vector<smbios::Finding> &Findings, const std::vector<std::string> &Violations);
nlohmann::ordered_json FindingsJson(const std::vector<smbios::Finding> &Findings,
                                    const std::vector<std::string> &Violations);

}  // namespace cli
