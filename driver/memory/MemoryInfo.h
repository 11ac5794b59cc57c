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

// DIMM slot names: one row per node and slot index.
#define DIMM_LOCATION_ROWS 192
#define DIMM_DEVICE_LOCATOR_SIZE 9  // "DIMM-0A0" and its NUL
#define DIMM_BANK_LOCATOR_SIZE 6    // "Bank0" and its NUL

struct DIMM_LOCATION {
  UINT8 NodeId;
  UINT8 DimmIndex;
  UINT8 DeviceSet;
  CHAR8 DeviceLocator[DIMM_DEVICE_LOCATOR_SIZE];
  CHAR8 BankLocator[DIMM_BANK_LOCATOR_SIZE];
};

struct DIMM_LOCATION_TABLE {
  DIMM_LOCATION Row[DIMM_LOCATION_ROWS];
};

constexpr DIMM_LOCATION_TABLE BuildDimmLocationTable() {
  DIMM_LOCATION_TABLE Table{};
  for (UINT32 Index = 0; Index < DIMM_LOCATION_ROWS; Index++) {
    DIMM_LOCATION &Row = Table.Row[Index];
    UINT8 Node = (UINT8)(Index / SMBIOS_MEMORY_MAX_DIMMS);
    UINT8 Slot = (UINT8)(Index % SMBIOS_MEMORY_MAX_DIMMS);
    UINT8 Half = Node % 2;  // the board's first or second node
    UINT8 Channel = Slot / 6;
    UINT8 Position = Slot % 6;
    Row.NodeId = Node;
    Row.DimmIndex = Slot;
    Row.DeviceSet = (UINT8)(4 * Half + Channel + 1);
    const CHAR8 Device[] = {
        'D', 'I', 'M', 'M', '-', (CHAR8)('0' + Half), (CHAR8)('A' + Channel), (CHAR8)('0' + Position), '\0'};
    for (UINT32 Char = 0; Char < DIMM_DEVICE_LOCATOR_SIZE; Char++) {
      Row.DeviceLocator[Char] = Device[Char];
    }
    const CHAR8 Bank[] = {'B', 'a', 'n', 'k', (CHAR8)('0' + 4 * Half + Channel), '\0'};
    for (UINT32 Char = 0; Char < DIMM_BANK_LOCATOR_SIZE; Char++) {
      Row.BankLocator[Char] = Bank[Char];
    }
  }
  return Table;
}

inline constexpr DIMM_LOCATION_TABLE mDimmLocationTable = BuildDimmLocationTable();

// Finds the row of NodeId and DimmIndex: stores its device set and copies
// its locators, without their NULs, to the start of the caller's buffers,
// which the caller zero-fills beforehand and sizes at least
// DIMM_DEVICE_LOCATOR_SIZE and DIMM_BANK_LOCATOR_SIZE. EFI_NOT_FOUND (and
// nothing written) when no row matches.
EFI_STATUS GetDimmLocation(UINT8 NodeId, UINT16 DimmIndex, UINT8 *DeviceSet, CHAR8 **DeviceLocator,
                           CHAR8 **BankLocator);
