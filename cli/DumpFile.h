// SPDX-License-Identifier: BSD-2-Clause-Patent
// Dump files as the commands read them: only the bytes the readers look at.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace cli {

// A dump's bytes: what its entry point's table occupies, up to the file's end, so that a huge
// or sparse file costs what its table holds. Refuses (machine::LoadError) what
// machine::ReadInputFile refuses, a file larger than the largest 3.x dump, and a file not
// anchored "_SM3_" larger than the largest 2.x one.
std::vector<uint8_t> ReadDumpFile(const std::filesystem::path &Path);

// The running system's table as Linux publishes it under Sysfs/firmware/dmi/tables (the entry
// point as the firmware wrote it, and the DMI file), joined into a dump as smbios::JoinSysfsTable
// joins them. Of the DMI file only what its entry point announces is read (as ReadDumpFile reads
// a dump), so a huge or sparse file costs what its table holds. Address gets the table's physical
// address. Refuses (machine::LoadError) a missing or unreadable entry point, one of no known
// kind, and what machine::ReadInputFile refuses.
std::vector<uint8_t> ReadSysfsDump(const std::filesystem::path &Sysfs, uint64_t &Address);

// How many bytes of the DMI file the readers look at behind this entry point (as
// smbios::DumpBytesNeeded says for a dump); 0 for an entry point of no known kind.
uint64_t SysfsTableBytesNeeded(std::span<const uint8_t> EntryPoint);

// A dump begins with its entry point's anchor ("_SM_", "_SM3_", "_DMI_").
bool IsDumpFile(const std::filesystem::path &Path);
// Raw table bytes (as the DMI file holds them, no entry point) begin with a structure's type,
// a byte no text begins with: below 0x20 and no blank. Any other file that is no dump is text.
bool IsRawTableFile(const std::filesystem::path &Path);

}  // namespace cli
