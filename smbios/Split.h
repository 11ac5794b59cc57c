// The table walk shared by the dump reader and SplitStructures (internal).
#pragma once

#include "smbios/Table.h"

namespace smbios::detail {

struct WalkResult {
  std::vector<Structure> Structures;  // without a Type 127 that ended the walk
  std::optional<Structure> End;
  std::optional<Structure> Cut;  // header and formatted area of a structure cut short
  size_t Read = 0;               // structures walked, counting End and Cut
  size_t Occupied = 0;           // bytes the walked structures take
  std::string Fault;             // empty unless a structure was broken
};

// Walks Bytes structure by structure: up to Count structures (0: no limit), the end of the
// bytes, a Type 127 or the first broken structure. Messages are only built for faults: the
// walk is the whole cost of reading a sound table.
WalkResult Walk(std::span<const uint8_t> Bytes, size_t Count);

// The handle WriteDump gives the end structure.
uint16_t EndHandle(const Table& Tbl);

}  // namespace smbios::detail
