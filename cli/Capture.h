// SPDX-License-Identifier: BSD-2-Clause-Patent
// smbios-platform capture: a machine file from a live Linux system, each
// section read where a real server keeps it.
#pragma once

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "smbios/Table.h"

namespace cli {

struct CaptureOptions {
  std::filesystem::path Sysfs = "/sys";
  // A `dmidecode --dump-bin` file (or our own dump) instead of the sysfs table.
  std::optional<std::filesystem::path> Smbios;
  std::string Ipmitool = "ipmitool";
  // Passed to ipmitool before each command, e.g. "-I lanplus -H ... -U ... -P ...".
  std::string IpmitoolArgs;
  bool NoIpmi = false;
  int IpmitoolTimeoutSeconds = 15;
  // PCD tokens given on the command line ("45" -> value); the rest keep their defaults.
  std::map<std::string, nlohmann::ordered_json> Pcd;
};

struct CaptureResult {
  nlohmann::ordered_json Machine;
  std::vector<std::string> Warnings;      // one line each, the password scrubbed
  std::vector<std::string> ReadWarnings;  // the table reader's, worded as decode prints them
};

CaptureResult Capture(const CaptureOptions &Options);

// The sections, one at a time.
nlohmann::ordered_json CapturePci(const std::filesystem::path &Sysfs, std::vector<std::string> &Warnings);
nlohmann::ordered_json CaptureIpmi(const CaptureOptions &Options, std::vector<std::string> &Warnings);
nlohmann::ordered_json CaptureMemory(const smbios::Table &Table, std::vector<std::string> &Warnings);

// The table a real machine's firmware wrote, as --smbios names it: a dump file
// (it begins with an anchor) or raw table bytes as /sys/firmware/dmi/tables/DMI
// holds them (no anchor). Read leniently, as decode reads: faults in the table
// are Warnings ("PATH: warning: ..."), the structures before them kept. Error
// (empty on success) when a dump is refused or no structure can be read.
smbios::Table ReadSmbiosFile(const std::filesystem::path &Path, std::string &Error, std::vector<std::string> &Warnings);

// A sysfs PCI function name, "DDDD:BB:DD.F" with a domain of 4 to 8 hex digits.
bool ParsePciName(const std::string &Text, unsigned &Segment, unsigned &Bus, unsigned &Device, unsigned &Function);

}  // namespace cli
