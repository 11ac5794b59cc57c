// SPDX-License-Identifier: BSD-2-Clause-Patent
// smbios-platform diff: two SMBIOS tables compared structure by structure,
// in the decoder's field names and values.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "smbios/Table.h"

namespace cli {

struct StructureChange {
  // Renumbered: a Type 41 whose Type Instance alone differs (a device of its type came or went).
  enum class Kind { Added, Removed, Changed, Renumbered } What = Kind::Changed;
  uint8_t Type = 0;
  std::string Identity;            // how the structure was matched, e.g. "Type 17 DIMM-0A0 / Bank0 in Type 16 #1"
  std::vector<std::string> Lines;  // added/removed: its fields; changed: "Field: old -> new", "- line", "+ line"
};

// Structures are matched by type and identity: Type 41 by PCI location, then designation,
// with the Type 10 right before it shown in its change; Type 9 by designation (and slot ID);
// Type 17 by its locators (and array); Type 19 by range; Type 20 by its device (and range);
// Type 2 by serial number; the rest by order within their type. Handles are ignored; a
// reference is compared by the identity of the structure it points at.
std::vector<StructureChange> DiffTables(const smbios::Table &A, const smbios::Table &B);

// "N added, N removed, N changed" and ", N renumbered" when there are any (inline: the report
// page says it too, without linking the diff).
inline std::string CountLine(const std::vector<StructureChange> &Changes) {
  size_t Counts[4] = {0, 0, 0, 0};
  for (const StructureChange &Change : Changes) {
    Counts[static_cast<size_t>(Change.What)]++;
  }
  std::string Line = std::to_string(Counts[0]) + " added, " + std::to_string(Counts[1]) + " removed, " +
                     std::to_string(Counts[2]) + " changed";
  if (Counts[3] != 0) {
    Line += ", " + std::to_string(Counts[3]) + " renumbered";
  }
  return Line;
}

std::string DiffText(const std::vector<StructureChange> &Changes);
nlohmann::ordered_json DiffJson(const std::vector<StructureChange> &Changes);

}  // namespace cli
