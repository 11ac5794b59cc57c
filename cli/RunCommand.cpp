// SPDX-License-Identifier: BSD-2-Clause-Patent
// run: the driver in the simulated firmware, and what it produced.
#include <memory>
#include <optional>

#include "cli/Commands.h"
#include "cli/Output.h"
#include "cli/RunOutput.h"
#include "driver/platform/Library.h"
#include "host/Format.h"
#include "machine/Machine.h"
#include "sim/Run.h"
#include "smbios/DecodeOptions.h"

namespace cli {

namespace {

struct RunArgs {
  std::string Machine, Dump, Json, Log, DebugMask;
  unsigned Signals = 1;
  bool Quiet = false;
  CLI::Option *MachineOption = nullptr, *DumpOption = nullptr, *JsonOption = nullptr, *LogOption = nullptr;
};

// The driver's debug level mask as built, as --debug-mask takes and shows it.
std::string BuiltMaskText() { return host::Format("0x%08X", DEBUG_PRINT_ERROR_LEVEL_DEFAULT); }

uint32_t ParseMask(const std::string &Text) {
  bool Ok = false;
  std::string Digits = Text.rfind("0x", 0) == 0 || Text.rfind("0X", 0) == 0 ? Text : "0x" + Text;
  uint64_t Value = machine::ParseNumberText(Digits, Ok);
  if (!Ok || Value > 0xFFFFFFFFu) {
    throw CommandError("--debug-mask: expected a 32-bit hex value, got \"" + Text + "\"");
  }
  return static_cast<uint32_t>(Value);
}

// A table that lacks what the user expected has its cause in the driver's log
// (no BMC: "Can't locate IpmiProtocol"); one line says so when --log is not given.
void SayLoggedErrors(const std::string &Serial) {
  size_t Count = 0;
  std::string First;
  for (size_t At = 0; At < Serial.size();) {
    size_t End = Serial.find('\n', At);
    End = End == std::string::npos ? Serial.size() : End;
    if (Serial.compare(At, 2, "E:") == 0) {
      if (Count++ == 0) {
        First = Serial.substr(At + 2, End - At - 2);
      }
    }
    At = End + 1;
  }
  if (Count > 0) {
    PrintMessage(host::Format("the driver logged %zu error%s, the first: %s (all of them: --log -)", Count,
                              Count == 1 ? "" : "s", First.c_str()));
  }
}

int RunMachine(const RunArgs &Args) {
  sim::RunOptions Options;
  Options.DebugMask = ParseMask(Args.DebugMask);
  Options.Signals = Args.Signals;
  sim::Config Machine = LoadMachine(FileArgument(Args.MachineOption, Args.Machine));

  // Every output is created before the run: exit 2 means nothing ran.
  OutputSet Outputs;
  Outputs.Input(Args.Machine);
  std::optional<size_t> Dump, Json, Log, Text;
  std::string DumpPath = FileArgument(Args.DumpOption, Args.Dump, true);
  std::string JsonPath = FileArgument(Args.JsonOption, Args.Json, true);
  std::string LogPath = FileArgument(Args.LogOption, Args.Log, true);
  if (!DumpPath.empty()) {
    Dump = Outputs.Add(DumpPath, "--dump");
  }
  if (!JsonPath.empty()) {
    Json = Outputs.Add(JsonPath, "--json");
  }
  if (!LogPath.empty()) {
    Log = Outputs.Add(LogPath, "--log");
  }
  if (!Args.Quiet && DumpPath != mStdoutName && JsonPath != mStdoutName && LogPath != mStdoutName) {
    Text = Outputs.Add(mStdoutName, "the decoded table");
  }

  sim::RunResult Result = sim::Run(Machine, Options);
  smbios::Table Table = RunTable(Result);
  if (Dump) {
    std::vector<uint8_t> Bytes = smbios::WriteDump(Table);
    Outputs.Set(*Dump, std::string(Bytes.begin(), Bytes.end()));
  }
  if (Json) {
    Outputs.Set(*Json, JsonDocument(RunJson(Result)));
  }
  if (Log) {
    Outputs.Set(*Log, Result.Serial);
  }
  if (Text) {
    Outputs.Set(*Text, smbios::Decode(Table));
  }
  Outputs.Commit();
  for (const std::string &Violation : Result.Violations) {
    PrintMessage("driver fault: " + Violation);
  }
  if (!Log) {
    SayLoggedErrors(Result.Serial);
  }
  return mExitSuccess;
}

}  // namespace

Command AddRunCommand(CLI::App &App) {
  auto Args = std::make_shared<RunArgs>();
  Args->DebugMask = BuiltMaskText();
  CLI::App *Run = App.add_subcommand("run", "run the driver; no file: the embedded default machine");
  Args->MachineOption =
      Run->add_option("machine", Args->Machine, "machine file (JSON; - for stdin)")->type_name("FILE");
  Args->DumpOption =
      Run->add_option("--dump", Args->Dump, "write the SMBIOS table as a dmidecode-compatible dump (- for stdout)")
          ->type_name("FILE");
  Args->JsonOption = Run->add_option("--json", Args->Json, "write the run as JSON (- for stdout)")->type_name("FILE");
  Args->LogOption =
      Run->add_option("--log", Args->Log, "write the debug console output (- for stdout)")->type_name("FILE");
  Run->add_option("--debug-mask", Args->DebugMask, "debug level mask, hex (default " + BuiltMaskText() + ", as built)")
      ->type_name("HEX");
  Run->add_option("--signal", Args->Signals, "signal ReadyToBoot N times (1 to 1000)")
      ->type_name("N")
      ->check(CLI::Range(1u, 1000u).description(""));
  Run->add_flag("--quiet", Args->Quiet, "no decoded text on stdout");
  return {Run, [Args] { return RunMachine(*Args); }};
}

}  // namespace cli
