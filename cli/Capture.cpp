// SPDX-License-Identifier: BSD-2-Clause-Patent
// Reads a live machine into a machine file: PCI from sysfs, the BMC through
// ipmitool, memory from the firmware's own SMBIOS table, PCD from options.
#include "cli/Capture.h"

#include "cli/DumpFile.h"
#include "driver/platform/Pcd.h"
#include "machine/InputFile.h"
#include "machine/Machine.h"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Bytes = std::vector<uint8_t>;

namespace cli {

namespace {

// A dump read as decode reads it: a fault in the table is a warning, the structures before it
// kept. Source names it in messages.
smbios::Table TableOfDump(const Bytes &Data, const std::string &Source, std::string &Error,
                          std::vector<std::string> &Warnings) {
  smbios::Dump Dump;
  if (!smbios::ReadDump(Data, Dump, Error)) {
    Error = Source + ": not a valid SMBIOS dump: " + Error;
    return {};
  }
  Error.clear();
  for (const std::string &Warning : Dump.Warnings) {
    Warnings.push_back(Source + ": warning: " + Warning);
  }
  return std::move(Dump.Tbl);
}

}  // namespace

smbios::Table ReadSmbiosFile(const fs::path &Path, std::string &Error, std::vector<std::string> &Warnings) {
  Bytes Data;
  try {
    // A file that begins with an anchor is a dump, refused as decode refuses it.
    if (IsDumpFile(Path)) {
      return TableOfDump(ReadDumpFile(Path), Path.string(), Error, Warnings);
    }
    Data = ReadDumpFile(Path);
  } catch (const machine::LoadError &Refused) {
    Error = Refused.what();
    return {};
  }
  Error.clear();
  smbios::Table Table;
  std::string SplitError;
  const bool Whole = smbios::SplitStructures(Data, Table.Structures, SplitError);
  if (Table.Structures.empty()) {
    Error = Path.string() + ": neither a dump (no entry point) nor a table (" +
            (SplitError.empty() ? "no structure" : SplitError) + ")";
  } else if (!Whole) {
    Warnings.push_back(Path.string() + ": warning: " + SplitError);
  }
  return Table;
}

CaptureResult Capture(const CaptureOptions &Options) {
  CaptureResult Result;
  Json &Machine = Result.Machine;
  Machine = Json::object();
  Machine["schema"] = machine::mMachineSchema;

  Json Pcd;
  Pcd[std::to_string(PCD_TOKEN_MEMORY_SOCKET_LIST)] = "0x76543210";
  Pcd[std::to_string(PCD_TOKEN_MSB_POSITION_MASK)] = 0;
  Pcd[std::to_string(PCD_TOKEN_MEMORY_NODE_REPORT)] = true;
  Pcd[std::to_string(PCD_TOKEN_OEM_UUID_BYTE)] = false;
  for (const auto &[Token, Value] : Options.Pcd) {
    Pcd[Token] = Value;
  }
  Machine["pcd"] = Pcd;

  if (!Options.NoIpmi) {
    Json Ipmi = CaptureIpmi(Options, Result.Warnings);
    if (!Ipmi.is_null()) {
      Machine["ipmi"] = Ipmi;
    }
  }

  Json Pci = CapturePci(Options.Sysfs, Result.Warnings);
  if (!Pci.is_null()) {
    Machine["pci"] = Pci;
  }

  std::string Error;
  smbios::Table Table;
  if (Options.Smbios) {
    Table = ReadSmbiosFile(*Options.Smbios, Error, Result.ReadWarnings);
    if (!Error.empty()) {
      throw std::invalid_argument("--smbios: " + Error);  // named by the user: no table is no capture
    }
  } else {
    // The running system's pair, entry point and table, as decode reads it.
    const std::string Source = (Options.Sysfs / "firmware" / "dmi" / "tables").string();
    try {
      uint64_t Address = 0;
      Table = TableOfDump(ReadSysfsDump(Options.Sysfs, Address), Source, Error, Result.ReadWarnings);
    } catch (const machine::LoadError &Refused) {
      Error = Refused.what();
    }
  }
  if (!Error.empty()) {
    Result.Warnings.push_back("memory: " + Error + "; left out");
  } else {
    Json Memory = CaptureMemory(Table, Result.Warnings);
    if (!Memory.is_null()) {
      Machine["memory"] = Memory;
    }
  }
  return Result;
}

}  // namespace cli
