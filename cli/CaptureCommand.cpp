// SPDX-License-Identifier: BSD-2-Clause-Patent
#include <cstdio>

#include "cli/Capture.h"
#include "cli/Commands.h"
#include "cli/Ipmitool.h"
#include "cli/Output.h"
#include "cli/RunOutput.h"
#include "driver/platform/Pcd.h"
#include "machine/InputFile.h"
#include "machine/Machine.h"

namespace cli {

namespace {

// A PCD token as --pcd and the machine file spell it.
std::string Token(unsigned Number) { return std::to_string(Number); }

}  // namespace

CLI::App *AddCaptureCommand(CLI::App &App, CaptureArgs &Args) {
  CLI::App *Command = App.add_subcommand("capture", "write a machine file from this live Linux system");
  Args.OutputOption =
      Command->add_option("-o,--output", Args.Output, "machine file to write (- for stdout, the default)")
          ->type_name("FILE");
  Args.SysfsOption =
      Command->add_option("--sysfs", Args.Sysfs, "sysfs tree to read PCI and the SMBIOS table from (default /sys)")
          ->type_name("DIR");
  Args.SmbiosOption =
      Command->add_option("--smbios", Args.Smbios, "SMBIOS table for memory: a dmidecode --dump-bin file")
          ->type_name("FILE");
  Command->add_option("--ipmitool", Args.Ipmitool, "ipmitool program")->type_name("PROGRAM");
  Command
      ->add_option("--ipmitool-args", Args.IpmitoolArgs,
                   "arguments for ipmitool, split as a shell splits them, e.g. \"-I lanplus -H ... -U ... -E\"")
      ->type_name("ARGS");
  Command->add_flag("--no-ipmi", Args.NoIpmi, "do not ask a BMC");
  Command
      ->add_option("--pcd", Args.Pcd,
                   "a PCD value, TOKEN=VALUE, the token by number or name (" + Token(PCD_TOKEN_MEMORY_SOCKET_LIST) +
                       " " PCD_NAME_MEMORY_SOCKET_LIST ", " + Token(PCD_TOKEN_MSB_POSITION_MASK) +
                       " " PCD_NAME_MSB_POSITION_MASK ": numbers; " + Token(PCD_TOKEN_MEMORY_NODE_REPORT) +
                       " " PCD_NAME_MEMORY_NODE_REPORT ", " + Token(PCD_TOKEN_OEM_UUID_BYTE) +
                       " " PCD_NAME_OEM_UUID_BYTE ": true/false)")
      ->type_name("TOKEN=VALUE");
  return Command;
}

namespace {

void ParsePcd(const std::string &Entry, CaptureOptions &Options) {
  size_t Equals = Entry.find('=');
  std::string Token = Entry.substr(0, Equals), Value = Equals == std::string::npos ? "" : Entry.substr(Equals + 1);
  // A PCD's name stands for its number, which the machine file is written with.
  for (auto [Name, Number] : {std::pair{PCD_NAME_MEMORY_SOCKET_LIST, PCD_FIXED_TOKEN_MEMORY_SOCKET_LIST},
                              std::pair{PCD_NAME_MSB_POSITION_MASK, PCD_FIXED_TOKEN_MSB_POSITION_MASK},
                              std::pair{PCD_NAME_MEMORY_NODE_REPORT, PCD_FIXED_TOKEN_MEMORY_NODE_REPORT},
                              std::pair{PCD_NAME_OEM_UUID_BYTE, PCD_FIXED_TOKEN_OEM_UUID_BYTE}}) {
    if (Token == Name) {
      Token = cli::Token(Number);
    }
  }
  if (Token == cli::Token(PCD_TOKEN_MEMORY_NODE_REPORT) || Token == cli::Token(PCD_TOKEN_OEM_UUID_BYTE)) {
    if (Value != "true" && Value != "false") {
      throw CommandError("--pcd " + Entry + ": expected true or false");
    }
    Options.Pcd[Token] = Value == "true";
  } else if (Token == cli::Token(PCD_TOKEN_MEMORY_SOCKET_LIST) || Token == cli::Token(PCD_TOKEN_MSB_POSITION_MASK)) {
    bool Ok = false;
    uint64_t Number = machine::ParseNumberText(Value, Ok);
    if (!Ok || Number > 0xFFFFFFFFu) {
      throw CommandError("--pcd " + Entry + ": expected a 32-bit number");
    }
    // As the loader reads it whichever way it was given (16, 0x10): "0x00000010".
    char Hex[16];
    std::snprintf(Hex, sizeof(Hex), "0x%08llX", static_cast<unsigned long long>(Number));
    Options.Pcd[Token] = Hex;
  } else {
    throw CommandError("--pcd " + Entry + ": the tokens are " + cli::Token(PCD_TOKEN_MEMORY_SOCKET_LIST) + ", " +
                       cli::Token(PCD_TOKEN_MSB_POSITION_MASK) + ", " + cli::Token(PCD_TOKEN_MEMORY_NODE_REPORT) +
                       " and " + cli::Token(PCD_TOKEN_OEM_UUID_BYTE) +
                       ", or by name " PCD_NAME_MEMORY_SOCKET_LIST ", " PCD_NAME_MSB_POSITION_MASK
                       ", " PCD_NAME_MEMORY_NODE_REPORT " and " PCD_NAME_OEM_UUID_BYTE);
  }
}

// A machine file larger than the loader takes would be refused by every
// command: say which section makes it so.
void RefuseOversized(const nlohmann::ordered_json &Machine, size_t Size) {
  if (Size <= machine::mMaxMachineFile) {
    return;
  }
  std::string Largest;
  size_t LargestSize = 0;
  for (const auto &[Name, Section] : Machine.items()) {
    size_t SectionSize = Section.dump().size();
    if (SectionSize > LargestSize) {
      Largest = Name;
      LargestSize = SectionSize;
    }
  }
  throw CommandError("capture: the machine file would be " + std::to_string(Size) + " bytes, more than the " +
                     std::to_string(machine::mMaxMachineFile) + " a machine file may have; its \"" + Largest +
                     "\" section is " + std::to_string(LargestSize) + " bytes" +
                     (Largest == "pci" ? " (give --sysfs a tree with fewer PCI functions)" : ""));
}

}  // namespace

int CaptureCommand(const CaptureArgs &Args) {
  CaptureOptions Options;
  Options.Sysfs = FileArgument(Args.SysfsOption, Args.Sysfs);
  if (!FileArgument(Args.SmbiosOption, Args.Smbios).empty()) {
    Options.Smbios = Args.Smbios;
  }
  Options.Ipmitool = Args.Ipmitool;
  Options.IpmitoolArgs = Args.IpmitoolArgs;
  Options.NoIpmi = Args.NoIpmi;
  for (const std::string &Entry : Args.Pcd) {
    ParsePcd(Entry, Options);
  }
  if (!Options.NoIpmi) {
    IpmitoolCommandLine Line;
    std::string Error;
    if (!PrepareIpmitool(Options.IpmitoolArgs, Line, Error)) {
      throw CommandError(Error);
    }
  }

  OutputSet Outputs;
  Outputs.Input(Args.Smbios);
  size_t File = Outputs.Add(FileArgument(Args.OutputOption, Args.Output, true), "--output");
  CaptureResult Result = Capture(Options);
  for (const std::string &Warning : Result.ReadWarnings) {
    PrintMessage(Warning);
  }
  if (!Result.Machine.contains("ipmi")) {
    Result.Warnings.push_back(
        std::string(Args.NoIpmi ? "--no-ipmi" : "no answer from the BMC") +
        ": the machine has no \"ipmi\" section, and without a BMC the driver adds no structure "
        "at all (no Types 0 to 3, nor any other); capture where ipmitool reaches the BMC (as root, "
        "or with --ipmitool-args \"-I lanplus -H HOST -U USER -E\"), or add an \"ipmi\" "
        "section by hand (`smbios-platform machine` shows one)");
  }
  for (const std::string &Warning : Result.Warnings) {
    PrintMessage("capture: " + Warning);
  }
  std::string Text = JsonDocument(Result.Machine);
  RefuseOversized(Result.Machine, Text.size());
  // The file must load: what capture writes is a machine file like any other.
  try {
    machine::LoadMachineText(Text, Args.Output == mStdoutName ? "<capture>" : Args.Output, ".");
  } catch (const machine::LoadError &Error) {
    throw CommandError(std::string("capture: the captured machine does not load: ") + Error.what());
  }
  Outputs.Set(File, std::move(Text));
  Outputs.Commit();
  return mExitSuccess;
}

}  // namespace cli
