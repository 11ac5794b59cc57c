// SPDX-License-Identifier: BSD-2-Clause-Patent
// The memory-information HOB as the memory initialisation phase leaves it,
// the queries the memory records share on it, and the DIMM slot names.
#pragma once

#include "driver/platform/Uefi.h"

#define SMBIOS_MEMORY_MAX_NODES 8
#define SMBIOS_MEMORY_MAX_DIMMS 24
#define SMBIOS_MEMORY_MAX_NODE_RANGES 4
#define SMBIOS_MEMORY_MAX_DIMM_RANGES 4
#define SMBIOS_MEMORY_PART_NUMBER_SIZE 20

// Node record flags.
#define SMBIOS_MEMORY_NODE_IN_USE 0x80
#define SMBIOS_MEMORY_NODE_PRESENT 0x01

// DIMM record flags.
#define SMBIOS_MEMORY_DIMM_IN_USE 0x80
#define SMBIOS_MEMORY_DIMM_INSTALLED 0x01
#define SMBIOS_MEMORY_DIMM_REPORTED_EMPTY 0x02
#define SMBIOS_MEMORY_DIMM_STATE_SHIFT 2
#define SMBIOS_MEMORY_DIMM_STATE_MASK 0x0C
#define SMBIOS_MEMORY_DIMM_STATE_NOT_COUNTED 1  // size kept out of the array's installed total

#pragma pack(push, 1)
struct SMBIOS_MEMORY_RANGE {
  UINT32 BaseMb;
  UINT32 SizeMb;
};

struct SMBIOS_MEMORY_DIMM {
  UINT8 DimmIndex;
  UINT8 Flags;
  UINT8 TotalWidth;
  UINT8 DataWidth;
  UINT8 SizeGb;
  UINT8 RangeCount;
  UINT16 Speed;
  UINT16 ManufacturerId;
  UINT8 Attributes;
  UINT8 ModuleType;
  CHAR8 PartNumber[SMBIOS_MEMORY_PART_NUMBER_SIZE];  // NUL-padded; 20 characters leave no terminator
  UINT8 DramType;
  SMBIOS_MEMORY_RANGE Range[SMBIOS_MEMORY_MAX_DIMM_RANGES];
};

struct SMBIOS_MEMORY_NODE {
  UINT8 NodeId;
  UINT8 Flags;
  UINT8 DimmCount;
  UINT8 RangeCount;
  UINT16 ConfiguredSpeed;
  UINT8 Reserved[2];
  SMBIOS_MEMORY_DIMM Dimm[SMBIOS_MEMORY_MAX_DIMMS];
  SMBIOS_MEMORY_RANGE Range[SMBIOS_MEMORY_MAX_NODE_RANGES];
};

struct SMBIOS_MEMORY_INFO {
  SMBIOS_MEMORY_NODE Node[SMBIOS_MEMORY_MAX_NODES];
  UINT8 NodeCount;
};
#pragma pack(pop)

static_assert(sizeof(SMBIOS_MEMORY_RANGE) == 8);
static_assert(offsetof(SMBIOS_MEMORY_RANGE, SizeMb) == 4);

static_assert(sizeof(SMBIOS_MEMORY_DIMM) == 65);
static_assert(offsetof(SMBIOS_MEMORY_DIMM, Flags) == 1);
static_assert(offsetof(SMBIOS_MEMORY_DIMM, TotalWidth) == 2);
static_assert(offsetof(SMBIOS_MEMORY_DIMM, DataWidth) == 3);
static_assert(offsetof(SMBIOS_MEMORY_DIMM, SizeGb) == 4);
static_assert(offsetof(SMBIOS_MEMORY_DIMM, RangeCount) == 5);
static_assert(offsetof(SMBIOS_MEMORY_DIMM, Speed) == 6);
static_assert(offsetof(SMBIOS_MEMORY_DIMM, ManufacturerId) == 8);
static_assert(offsetof(SMBIOS_MEMORY_DIMM, Attributes) == 10);
static_assert(offsetof(SMBIOS_MEMORY_DIMM, ModuleType) == 11);
static_assert(offsetof(SMBIOS_MEMORY_DIMM, PartNumber) == 12);
static_assert(offsetof(SMBIOS_MEMORY_DIMM, DramType) == 32);
static_assert(offsetof(SMBIOS_MEMORY_DIMM, Range) == 33);

static_assert(sizeof(SMBIOS_MEMORY_NODE) == 1600);
static_assert(offsetof(SMBIOS_MEMORY_NODE, Flags) == 1);
static_assert(offsetof(SMBIOS_MEMORY_NODE, DimmCount) == 2);
static_assert(offsetof(SMBIOS_MEMORY_NODE, RangeCount) == 3);
static_assert(offsetof(SMBIOS_MEMORY_NODE, ConfiguredSpeed) == 4);
static_assert(offsetof(SMBIOS_MEMORY_NODE, Dimm) == 8);
static_assert(offsetof(SMBIOS_MEMORY_NODE, Range) == 1568);

static_assert(sizeof(SMBIOS_MEMORY_INFO) == 12801);
static_assert(offsetof(SMBIOS_MEMORY_INFO, NodeCount) == 12800);

// Counts as the walks use them: never beyond what the layout holds, so a
// producer that over-counts cannot lead a walk past its records.
UINT8 MemoryNodeCount(const SMBIOS_MEMORY_INFO *Info);
UINT8 MemoryDimmCount(const SMBIOS_MEMORY_NODE *Node);
UINT8 MemoryNodeRangeCount(const SMBIOS_MEMORY_NODE *Node);
UINT8 MemoryDimmRangeCount(const SMBIOS_MEMORY_DIMM *Dimm);

// A node record with both the in-use and the present bit, among the first NodeCount.
BOOLEAN IsMemoryNodePresent(const SMBIOS_MEMORY_INFO *Info, UINT8 NodeId);
// Whether a record belongs to the walk over the board whose nodes are
// FirstNode and SecondNode: one of those ids and in use.
BOOLEAN IsBoardNodeRecord(const SMBIOS_MEMORY_NODE *Node, UINT8 FirstNode, UINT8 SecondNode);
// The board's node count: 1, plus 1 when its second node is present; 2
// whenever CoverBothNodes.
UINT8 BoardNodeCount(const SMBIOS_MEMORY_INFO *Info, UINT8 SecondNode, BOOLEAN CoverBothNodes);

// DIMM slot names follow from the node and the slot index: h is the node's
// place on its board (0 or 1), c = index / 6 the channel, s = index % 6 the
// position; device set 4h + c + 1, "DIMM-" h ('A' + c) s, "Bank" (4h + c).
// Computed rather than tabled: 192 rows of names would cost the image 3.4 KB.
#define DIMM_LOCATION_NODES 8
#define DIMM_DEVICE_LOCATOR_SIZE 9  // "DIMM-0A0" and its NUL
#define DIMM_BANK_LOCATOR_SIZE 6    // "Bank0" and its NUL
#define DIMM_SLOTS_PER_CHANNEL 6

struct DIMM_LOCATION {
  UINT8 DeviceSet;
  CHAR8 DeviceLocator[DIMM_DEVICE_LOCATOR_SIZE];
  CHAR8 BankLocator[DIMM_BANK_LOCATOR_SIZE];
};

// The names of slot DimmIndex of node NodeId; FALSE (Location untouched) for
// a node above 7 or an index above 23.
constexpr BOOLEAN DimmLocationOf(UINT8 NodeId, UINT16 DimmIndex, DIMM_LOCATION *Location) {
  if (NodeId >= DIMM_LOCATION_NODES || DimmIndex >= SMBIOS_MEMORY_MAX_DIMMS) {
    return FALSE;
  }
  const UINT8 Half = NodeId % 2;  // the board's first or second node
  const UINT8 Channel = (UINT8)(DimmIndex / DIMM_SLOTS_PER_CHANNEL);
  const UINT8 Position = (UINT8)(DimmIndex % DIMM_SLOTS_PER_CHANNEL);
  const UINT8 Bank = (UINT8)(4 * Half + Channel);
  Location->DeviceSet = (UINT8)(Bank + 1);
  const CHAR8 Device[DIMM_DEVICE_LOCATOR_SIZE] = {
      'D', 'I', 'M', 'M', '-', (CHAR8)('0' + Half), (CHAR8)('A' + Channel), (CHAR8)('0' + Position), '\0'};
  const CHAR8 BankName[DIMM_BANK_LOCATOR_SIZE] = {'B', 'a', 'n', 'k', (CHAR8)('0' + Bank), '\0'};
  for (UINT32 Char = 0; Char < DIMM_DEVICE_LOCATOR_SIZE; Char++) {
    Location->DeviceLocator[Char] = Device[Char];
  }
  for (UINT32 Char = 0; Char < DIMM_BANK_LOCATOR_SIZE; Char++) {
    Location->BankLocator[Char] = BankName[Char];
  }
  return TRUE;
}

// The names of slot DimmIndex of node NodeId: stores its device set and copies
// its locators, without their NULs, to the start of the caller's buffers,
// which the caller zero-fills beforehand and sizes at least
// DIMM_DEVICE_LOCATOR_SIZE and DIMM_BANK_LOCATOR_SIZE. EFI_NOT_FOUND (and
// nothing written) for a node above 7 or an index above 23.
EFI_STATUS GetDimmLocation(UINT8 NodeId, UINT16 DimmIndex, UINT8 *DeviceSet, CHAR8 **DeviceLocator,
                           CHAR8 **BankLocator);
