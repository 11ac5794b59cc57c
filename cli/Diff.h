// smbios-platform diff: two SMBIOS tables compared structure by structure,
// in the decoder's field names and values.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "smbios/Table.h"

namespace cli {

struct StructureChange {
  enum class Kind { Added, Removed, Changed } What = Kind::Changed;
  uint8_t Type = 0;
  std::string Identity;            // how the structure was matched, e.g. "Type 17 DIMM-0A0 / Bank0 in Type 16 #1"
  std::vector<std::string> Lines;  // added/removed: its fields; changed: "Field: old -> new", "- line", "+ line"
};

// Structures are matched by type and identity: Type 17 by its locators and
// array, Type 20 by its device, Type 9 by designation and slot ID, Type 2 by serial number, the rest
// by order within their type. Handles are ignored; a reference is compared by
// the identity of the structure it points at.
std::vector<StructureChange> DiffTables(const smbios::Table &A, const smbios::Table &B);

std::string DiffText(const std::vector<StructureChange> &Changes);
nlohmann::ordered_json DiffJson(const std::vector<StructureChange> &Changes);

}  // namespace cli
