// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "cli/DumpFile.h"

#include <filesystem>
#include <span>
#include <string>

#include "machine/InputFile.h"
#include "machine/JsonReader.h"
#include "smbios/Sysfs.h"
#include "smbios/Table.h"

namespace cli {

std::vector<uint8_t> ReadDumpFile(const std::filesystem::path &Path) {
  const std::string Head = machine::ReadInputFilePrefix(Path, smbios::mMaxDump3File, smbios::mDumpTableOffset);
  const uint64_t Needed = smbios::DumpBytesNeeded({reinterpret_cast<const uint8_t *>(Head.data()), Head.size()});
  const bool Sm3 = Head.compare(0, 5, "_SM3_") == 0;
  std::error_code Error;
  const uintmax_t Size = std::filesystem::file_size(Path, Error);
  if (!Sm3 && !Error && Size > smbios::mMaxDump2File) {
    throw machine::LoadError(Path.string() + ": is larger than " + std::to_string(smbios::mMaxDump2File) +
                             " bytes, the most a 2.x entry point describes");
  }
  const std::string Bytes = machine::ReadInputFilePrefix(Path, smbios::mMaxDump3File, Needed);
  return {Bytes.begin(), Bytes.end()};
}

uint64_t SysfsTableBytesNeeded(std::span<const uint8_t> EntryPoint) {
  // The entry point moved to a dump's place: what a reader looks at there, less the entry point.
  std::vector<uint8_t> Head;
  uint64_t Address = 0;
  std::string Error;
  if (!smbios::JoinSysfsTable(EntryPoint, {}, Head, Address, Error)) {
    return 0;
  }
  return smbios::DumpBytesNeeded(Head) - smbios::mDumpTableOffset;
}

std::vector<uint8_t> ReadSysfsDump(const std::filesystem::path &Sysfs, uint64_t &Address) {
  const std::filesystem::path Dir = Sysfs / "firmware" / "dmi" / "tables";
  const std::filesystem::path EntryFile = Dir / "smbios_entry_point", TableFile = Dir / "DMI";
  std::error_code Ignored;
  if (!std::filesystem::exists(EntryFile, Ignored)) {
    throw machine::LoadError(EntryFile.string() + ": no SMBIOS table published here (give a dump file)");
  }
  const std::string Entry = machine::ReadInputFile(EntryFile, smbios::mDumpTableOffset);
  const std::span<const uint8_t> EntryBytes(reinterpret_cast<const uint8_t *>(Entry.data()), Entry.size());
  std::string Error;
  std::vector<uint8_t> Dump;
  if (!smbios::JoinSysfsTable(EntryBytes, {}, Dump, Address, Error)) {
    throw machine::LoadError(EntryFile.string() + ": " + Error);
  }
  const uint64_t Wanted = SysfsTableBytesNeeded(EntryBytes);
  const std::string Table =
      machine::ReadInputFilePrefix(TableFile, smbios::mMaxDump3File - smbios::mDumpTableOffset, Wanted);
  Dump.insert(Dump.end(), Table.begin(), Table.end());
  return Dump;
}

bool IsDumpFile(const std::filesystem::path &Path) {
  const std::string Head = machine::ReadInputFilePrefix(Path, smbios::mMaxDump3File, 5);
  return Head.rfind("_SM", 0) == 0 || Head == "_DMI_";
}

bool IsRawTableFile(const std::filesystem::path &Path) {
  const std::string Head = machine::ReadInputFilePrefix(Path, smbios::mMaxDump3File, 1);
  return !Head.empty() && static_cast<unsigned char>(Head[0]) < 0x20 && Head[0] != '\t' && Head[0] != '\n' &&
         Head[0] != '\r';
}

}  // namespace cli
