// SPDX-License-Identifier: BSD-2-Clause-Patent
// fru: the FRU images of a machine file, of an image file, or of the BMC, as
// `ipmitool fru print` prints them, with their faults.
#include <stdlib.h>

#include <memory>
#include <optional>

#include "cli/Capture.h"
#include "cli/Commands.h"
#include "cli/FruPrint.h"
#include "cli/Ipmitool.h"
#include "cli/Output.h"
#include "cli/RunOutput.h"
#include "cli/Signals.h"
#include "driver/inventory/Inventory.h"
#include "host/Format.h"
#include "machine/InputFile.h"
#include "machine/Machine.h"

namespace cli {

namespace {

namespace fs = std::filesystem;

// Gathers FRU images from one of four sources, decodes each with ReadFru and prints them as text
// or JSON. AddFruCommand binds the options to one FruArgs, and PrintFru later picks the source
// from it: the BMC, the default machine, a machine file or a bare image file. FromMachine and
// FromBmc both turn the chosen device ids into a list of FruDevice, so that the printing and the
// exit code do not depend on the source. Failures to get an image are thrown as errors, while
// faults inside an image are part of the output.
struct FruArgs {
  std::string Input, Ipmitool = "ipmitool", IpmitoolArgs;
  std::vector<std::string> Devices;
  bool Bmc = false, Json = false;
  CLI::Option *InputOption = nullptr;
};

// The FRU devices the driver reads.
constexpr uint8_t mDriverDevices[] = {FRU_DEVICE_ID_CHASSIS, FRU_DEVICE_ID_SYSTEM_BOARD_BASE + 0,
                                      FRU_DEVICE_ID_SYSTEM_BOARD_BASE + 1, FRU_DEVICE_ID_SYSTEM_BOARD_BASE + 2,
                                      FRU_DEVICE_ID_SYSTEM_BOARD_BASE + 3};
// Ties the list to the board count: raising FRU_SYSTEM_BOARD_COUNT without adding an id above
// stops the build.
static_assert(std::size(mDriverDevices) == 1 + FRU_SYSTEM_BOARD_COUNT);

// What the driver reads a device for.
std::string Description(uint8_t Id) {
  if (Id == FRU_DEVICE_ID_CHASSIS) {
    return "Chassis and product";
  }
  if (Id >= FRU_DEVICE_ID_SYSTEM_BOARD_BASE && Id < FRU_DEVICE_ID_SYSTEM_BOARD_BASE + FRU_SYSTEM_BOARD_COUNT) {
    // With the boards at 0xD0 to 0xD3, id 0xD2 becomes "System board 2".
    return host::Format("System board %u", Id - FRU_DEVICE_ID_SYSTEM_BOARD_BASE);
  }
  return "FRU device";
}

// Keeps the order and the duplicates of the options. FromBmc therefore reads a repeated id twice,
// while FromMachine lists it once, in the order of the machine's own container.
std::vector<uint8_t> ParseDevices(const std::vector<std::string> &Texts) {
  std::vector<uint8_t> Ids;
  for (const std::string &Text : Texts) {
    bool Ok = false;
    const uint64_t Value = machine::ParseNumberText(Text, Ok);
    // The range is tested on the 64-bit value, before the cast below could wrap 256 to 0.
    if (!Ok || Value > 0xFE) {
      throw CommandError("fru: --device: expected a FRU device id from 0 to 254, got \"" + Text + "\"");
    }
    Ids.push_back(static_cast<uint8_t>(Value));
  }
  return Ids;
}

// An empty list means no --device was given, so every id is wanted.
bool Wanted(const std::vector<uint8_t> &Ids, uint8_t Id) {
  return Ids.empty() || std::find(Ids.begin(), Ids.end(), Id) != Ids.end();
}

// A machine file starts, after blanks, with its object or a comment; anything else is an image.
bool IsMachineText(const std::string &Head) {
  const size_t First = Head.find_first_not_of(" \t\r\n");
  return First != std::string::npos && (Head[First] == '{' || Head[First] == '/');
}

std::vector<FruDevice> FromMachine(const sim::Config &Machine, const std::string &Name,
                                   const std::vector<uint8_t> &Ids) {
  if (!Machine.Ipmi) {
    throw CommandError(Name + ": has no \"ipmi\" section, so no FRU images");
  }
  // The ids are checked before an image is decoded, so one absent device fails the command instead
  // of being left out in silence.
  for (uint8_t Id : Ids) {
    if (Machine.Ipmi->Fru.count(Id) == 0) {
      throw CommandError(Name + ": has no FRU device " + std::to_string(Id) + " (--device)");
    }
  }
  std::vector<FruDevice> Devices;
  for (const auto &[Id, Image] : Machine.Ipmi->Fru) {
    if (Wanted(Ids, Id)) {
      Devices.push_back({Description(Id), Id, ReadFru(Image)});
    }
  }
  return Devices;
}

// A device that yields no image is skipped; the command fails only when none is left. Without ids
// it asks for those in mDriverDevices.
std::vector<FruDevice> FromBmc(const FruArgs &Args, const std::vector<uint8_t> &Ids) {
  CaptureOptions Options;
  Options.Ipmitool = Args.Ipmitool;
  Options.IpmitoolArgs = Args.IpmitoolArgs;
  IpmitoolCommandLine Line;
  std::string Error;
  // The arguments are prepared before the scratch folder is made, so a bad command line leaves no
  // folder behind.
  if (!PrepareIpmitool(Options.IpmitoolArgs, Line, Error)) {
    throw CommandError(Error);
  }
  std::vector<std::string> Warnings;
  Ipmitool Tool(Options, Line, Warnings);
  // ipmitool writes each image to a file: in a folder of our own under $TMPDIR.
  const char *Temp = getenv("TMPDIR");
  // mkdtemp overwrites the six X's in place, so Scratch must be a writable string and holds the
  // real path afterwards. An empty TMPDIR counts as unset.
  std::string Scratch = std::string(Temp != nullptr && *Temp != '\0' ? Temp : "/tmp") + "/smbios-fru-XXXXXX";
  if (mkdtemp(Scratch.data()) == nullptr) {
    throw CommandError("fru: no scratch directory for ipmitool's images under " +
                       Scratch.substr(0, Scratch.rfind('/')));
  }
  const int Slot = RememberTemporary(Scratch.c_str(), true);
  std::vector<FruDevice> Devices;
  for (uint8_t Id : Ids.empty() ? std::vector<uint8_t>(std::begin(mDriverDevices), std::end(mDriverDevices)) : Ids) {
    if (std::optional<std::vector<uint8_t>> Image = Tool.Fru(Id, Scratch)) {
      Devices.push_back({Description(Id), Id, ReadFru(*Image)});
    }
  }
  std::error_code Ignored;
  fs::remove_all(Scratch, Ignored);
  // The slot is given up after the removal, so the folder stays registered while it is being
  // deleted.
  ForgetTemporary(Slot);
  // Printed before the check for an empty list, so the warnings are seen even when the command
  // then fails.
  for (const std::string &Warning : Warnings) {
    PrintMessage("fru: " + Warning);
  }
  if (Devices.empty()) {
    throw CommandError("fru: no FRU device answered through ipmitool");
  }
  return Devices;
}

int PrintFru(const FruArgs &Args) {
  const std::string Path = FileArgument(Args.InputOption, Args.Input);
  const std::vector<uint8_t> Ids = ParseDevices(Args.Devices);
  OutputSet Outputs;
  Outputs.Input(Path);
  const size_t Text = Outputs.Add(mStdoutName, "the FRU images");
  std::vector<FruDevice> Devices;
  // --bmc excludes an input file, so it must be tested before the case of no path, which means the
  // default machine.
  if (Args.Bmc) {
    Devices = FromBmc(Args, Ids);
  } else if (Path.empty()) {
    Devices = FromMachine(machine::DefaultMachine(), "the default machine", Ids);
  } else if (IsMachineText(machine::ReadInputFilePrefix(Path, machine::mMaxMachineFile, 64))) {
    Devices = FromMachine(machine::LoadMachineFile(Path), Path, Ids);
  } else {
    if (!Ids.empty()) {
      throw CommandError("fru: --device picks devices of a machine file or the BMC, not of an image file");
    }
    const std::string Image = machine::ReadInputFile(Path, machine::mMaxFruImage);
    // Id -1 marks an image that has no device number; the printers then leave the number out or
    // write null.
    Devices.push_back({fs::path(Path).filename().string(), -1,
                       ReadFru({reinterpret_cast<const uint8_t *>(Image.data()), Image.size()})});
  }
  // Reached only after every source has been read and decoded, so an error thrown above gets to
  // neither Set nor Commit.
  Outputs.Set(Text, Args.Json ? JsonDocument(FruJson(Devices)) : FruText(Devices));
  Outputs.Commit();
  // Warnings alone still exit with success.
  return FruHasErrors(Devices) ? mExitFaults : mExitSuccess;
}

}  // namespace

// CLI11 stores references to the fields of *Args and fills them while parsing. The returned
// callback holds the shared pointer, which keeps those fields alive after this function returns.
Command AddFruCommand(CLI::App &App) {
  auto Args = std::make_shared<FruArgs>();
  CLI::App *Fru =
      App.add_subcommand("fru", "print FRU images as ipmitool fru print does, with their faults; exit 1 on errors");
  Args->InputOption =
      Fru->add_option("input", Args->Input,
                      "machine file or FRU image file (- for stdin); none: the embedded default machine")
          ->type_name("FILE");
  CLI::Option *Bmc =
      Fru->add_flag("--bmc", Args->Bmc, "read the images from the BMC through ipmitool (devices 2 and 0xD0 to 0xD3)");
  Args->InputOption->excludes(Bmc);
  // TakeAll collects the values of repeated options, while expected(1) and no extra arguments keep
  // each use to one value. In "--device 2 board.bin" the file name therefore stays the positional
  // input.
  Fru->add_option("--device", Args->Devices, "only this FRU device id (0 to 254)")
      ->type_name("N")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false);
  Fru->add_option("--ipmitool", Args->Ipmitool, "ipmitool program, with --bmc")->type_name("PROGRAM");
  Fru->add_option("--ipmitool-args", Args->IpmitoolArgs,
                  "arguments for ipmitool, with --bmc, split as a shell splits them, e.g. \"-I lanplus -H ... -E\"")
      ->type_name("ARGS");
  Fru->add_flag("--json", Args->Json, "print the fields and faults as JSON");
  return {Fru, [Args] { return PrintFru(*Args); }};
}

}  // namespace cli
