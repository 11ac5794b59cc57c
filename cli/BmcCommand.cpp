// SPDX-License-Identifier: BSD-2-Clause-Patent
// bmc: the machine's BMC served to QEMU's ipmi-bmc-extern.
#include <cmath>
#include <memory>
#include <optional>

#include "cli/BmcServer.h"
#include "cli/CliDocs.h"
#include "cli/Commands.h"
#include "cli/Output.h"
#include "cli/RunOutput.h"
#include "cli/Signals.h"

namespace cli {

namespace {

// "none, garbage, ... or close-mid-message".
std::string Kinds() {
  const std::vector<std::string> Names = MisbehaviourNames();
  std::string Text;
  for (size_t I = 0; I < Names.size(); ++I) {
    // The last name gets " or " before it and the others ", ", so the text follows the name table
    // as it grows.
    Text += (I == 0 ? "" : I + 1 == Names.size() ? " or " : ", ") + Names[I];
  }
  return Text;
}

// CLI11 writes into these fields while parsing, after AddBmcCommand has returned, so the struct
// must outlive that function at a fixed address.
struct BmcArgs {
  std::string Machine, Record, Misbehave = "none";
  BmcServeOptions Options;
  CLI::Option *MachineOption = nullptr, *RecordOption = nullptr;
};

int ServeMachineBmc(BmcArgs &Args) {
  const double Timeout = Args.Options.TimeoutSeconds;
  // NaN makes both comparisons false, so only isfinite catches it. The lower bound is stricter
  // here than in ServeBmc, which takes anything above 0.
  if (!std::isfinite(Timeout) || Timeout < 0.1 || Timeout > 3600) {
    throw CommandError("--timeout: expected seconds from 0.1 to 3600, got " + std::to_string(Timeout));
  }
  if (!ParseMisbehaviour(Args.Misbehave, Args.Options.Misbehave)) {
    throw CommandError("--misbehave: expected " + Kinds());
  }
  sim::Config Machine = LoadMachine(FileArgument(Args.MachineOption, Args.Machine));
  if (!Machine.Ipmi) {
    throw CommandError((Args.Machine.empty() ? std::string("the default machine") : Args.Machine) +
                       ": has no \"ipmi\" section to serve");
  }
  OutputSet Outputs;
  Outputs.Input(Args.Machine);
  std::optional<size_t> Record;
  std::string RecordPath = FileArgument(Args.RecordOption, Args.Record, true);
  if (!RecordPath.empty()) {
    Record = Outputs.Add(RecordPath, "--record");
  }
  nlohmann::ordered_json Served;
  std::string Error;
  // A signal ends the session as its peer closing it would: the record is
  // written and the socket removed, and the exit status still tells it.
  SetStopOnRequest(true);
  const bool Ok = ServeBmc(*Machine.Ipmi, Args.Options, Served, Error);
  // Read before the error check, but used only for the exit status: a stopped session still goes
  // on to write its record below.
  const int Stopped = StopSignal();
  if (!Ok) {
    // Thrown before Outputs.Set and Commit, so a server that could not start sets no record.
    throw CommandError(Error);
  }
  if (Record) {
    Outputs.Set(*Record, JsonDocument(Served));
  }
  Outputs.Commit();
  // The shell's convention for a process ended by a signal: SIGTERM, number 15, gives 143.
  return Stopped != 0 ? 128 + Stopped : mExitSuccess;
}

}  // namespace

Command AddBmcCommand(CLI::App &App) {
  // Shared because the options hold references into it and the returned callback uses it later.
  auto Args = std::make_shared<BmcArgs>();
  CLI::App *Bmc = App.add_subcommand("bmc", "serve the machine's BMC to QEMU's ipmi-bmc-extern over a Unix socket");
  Args->MachineOption =
      Bmc->add_option("machine", Args->Machine, "machine file (JSON); no file: the embedded default machine")
          ->type_name("FILE");
  Bmc->add_option("--socket", Args->Options.SocketPath, "Unix socket to listen on")->type_name("FILE")->required();
  Bmc->add_option("--timeout", Args->Options.TimeoutSeconds, "seconds the session may last (0.1 to 3600)")
      ->type_name("SECONDS");
  Args->RecordOption = Bmc->add_option("--record", Args->Record, "write what the BMC was asked as JSON (- for stdout)")
                           ->type_name("FILE");
  CLI::Option *Misbehave =
      Bmc->add_option("--misbehave", Args->Misbehave, "how the BMC breaks the protocol: " + Kinds())->type_name("KIND");
  CompleteWith(Misbehave, MisbehaviourNames());
  Bmc->add_option("--misbehave-after", Args->Options.MisbehaveAfter, "requests answered normally first")
      ->type_name("N");
  // Capturing the pointer by value keeps the arguments alive for as long as the command can run.
  return {Bmc, [Args] { return ServeMachineBmc(*Args); }};
}

}  // namespace cli
