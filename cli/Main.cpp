// smbios-platform: runs the driver in the simulated firmware and shows what it
// produced; decodes and checks SMBIOS dumps.
#include <CLI/CLI.hpp>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

#include "cli/BmcServer.h"
#include "cli/CliDocs.h"
#include "cli/Commands.h"
#include "cli/DumpFile.h"
#include "cli/HtmlReport.h"
#include "cli/Output.h"
#include "cli/Report.h"
#include "cli/ReportInput.h"
#include "cli/Signals.h"
#include "driver/inventory/Inventory.h"
#include "driver/memory/MemoryInfo.h"
#include "driver/platform/Board.h"
#include "driver/platform/Library.h"
#include "host/Format.h"
#include "machine/InputFile.h"
#include "machine/Machine.h"
#include "sim/Run.h"
#include "smbios/Check.h"
#include "smbios/DecodeOptions.h"
#include "smbios/Sysfs.h"
#include "smbios/Table.h"

namespace {

using cli::CommandError;
using cli::mExitBadInput;
using cli::mExitFaults;
using cli::mExitSuccess;

constexpr const char *mTool = "smbios-platform";

sim::Config LoadMachine(const std::string &Path) {
  if (Path.empty()) {
    return machine::DefaultMachine();
  }
  return machine::LoadMachineFile(Path);
}

uint32_t ParseMask(const std::string &Text) {
  bool Ok = false;
  std::string Digits = Text.rfind("0x", 0) == 0 || Text.rfind("0X", 0) == 0 ? Text : "0x" + Text;
  uint64_t Value = machine::ParseNumberText(Digits, Ok);
  if (!Ok || Value > 0xFFFFFFFFu) {
    throw CommandError("--debug-mask: expected a 32-bit hex value, got \"" + Text + "\"");
  }
  return static_cast<uint32_t>(Value);
}

// Standard output alone, written and checked like any output.
void WriteStdout(std::string Text) {
  cli::OutputSet Outputs;
  Outputs.Set(Outputs.Add(cli::mStdoutName, "stdout"), std::move(Text));
  Outputs.Commit();
}

std::string OutputPath(const CLI::Option *Option, const std::string &Value) {
  return cli::FileArgument(Option, Value, true);
}

// The driver's debug level mask as built, as --debug-mask takes and shows it.
std::string BuiltMaskText() { return host::Format("0x%08X", DEBUG_PRINT_ERROR_LEVEL_DEFAULT); }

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
    cli::PrintMessage(host::Format("the driver logged %zu error%s, the first: %s (all of them: --log -)", Count,
                                   Count == 1 ? "" : "s", First.c_str()));
  }
}

struct RunArgs {
  std::string Machine, Dump, Json, Log, DebugMask = BuiltMaskText();
  unsigned Signals = 1;
  bool Quiet = false;
  CLI::Option *MachineOption = nullptr, *DumpOption = nullptr, *JsonOption = nullptr, *LogOption = nullptr;
};

CLI::App *AddRun(CLI::App &App, RunArgs &Args) {
  CLI::App *Run = App.add_subcommand("run", "run the driver; no file: the embedded default machine");
  Args.MachineOption = Run->add_option("machine", Args.Machine, "machine file (JSON)");
  Args.DumpOption =
      Run->add_option("--dump", Args.Dump, "write the SMBIOS table as a dmidecode-compatible dump (- for stdout)");
  Args.JsonOption = Run->add_option("--json", Args.Json, "write the run as JSON (- for stdout)");
  Args.LogOption = Run->add_option("--log", Args.Log, "write the debug console output (- for stdout)");
  Run->add_option("--debug-mask", Args.DebugMask, "debug level mask, hex (default " + BuiltMaskText() + ", as built)");
  Run->add_option("--signal", Args.Signals, "signal ReadyToBoot N times (1 to 1000)")->check(CLI::Range(1u, 1000u));
  Run->add_flag("--quiet", Args.Quiet, "no decoded text on stdout");
  return Run;
}

int RunCommand(const RunArgs &Args) {
  sim::RunOptions Options;
  Options.DebugMask = ParseMask(Args.DebugMask);
  Options.Signals = Args.Signals;
  sim::Config Machine = LoadMachine(cli::FileArgument(Args.MachineOption, Args.Machine));

  // Every output is created before the run: exit 2 means nothing ran.
  cli::OutputSet Outputs;
  Outputs.Input(Args.Machine);
  std::optional<size_t> Dump, Json, Log, Text;
  std::string DumpPath = OutputPath(Args.DumpOption, Args.Dump);
  std::string JsonPath = OutputPath(Args.JsonOption, Args.Json);
  std::string LogPath = OutputPath(Args.LogOption, Args.Log);
  if (!DumpPath.empty()) {
    Dump = Outputs.Add(DumpPath, "--dump");
  }
  if (!JsonPath.empty()) {
    Json = Outputs.Add(JsonPath, "--json");
  }
  if (!LogPath.empty()) {
    Log = Outputs.Add(LogPath, "--log");
  }
  if (!Args.Quiet && DumpPath != cli::mStdoutName && JsonPath != cli::mStdoutName && LogPath != cli::mStdoutName) {
    Text = Outputs.Add(cli::mStdoutName, "the decoded table");
  }

  sim::RunResult Result = sim::Run(Machine, Options);
  smbios::Table Table = cli::RunTable(Result);
  if (Dump) {
    std::vector<uint8_t> Bytes = smbios::WriteDump(Table);
    Outputs.Set(*Dump, std::string(Bytes.begin(), Bytes.end()));
  }
  if (Json) {
    Outputs.Set(*Json, cli::JsonDocument(cli::RunJson(Result)));
  }
  if (Log) {
    Outputs.Set(*Log, Result.Serial);
  }
  if (Text) {
    Outputs.Set(*Text, smbios::Decode(Table));
  }
  Outputs.Commit();
  for (const std::string &Violation : Result.Violations) {
    cli::PrintMessage("driver fault: " + Violation);
  }
  if (!Log) {
    SayLoggedErrors(Result.Serial);
  }
  return mExitSuccess;
}

struct DecodeArgs {
  std::string Dump, FromDump, OemString, Handle, Sysfs = "/sys";
  std::vector<std::string> Types, Strings;
  bool Quiet = false, Raw = false;
  CLI::Option *StringOption = nullptr, *OemStringOption = nullptr, *HandleOption = nullptr;
  CLI::Option *DumpOption = nullptr, *FromDumpOption = nullptr;
};

std::string Joined(const std::vector<std::string_view> &Names) {
  std::string Text;
  for (std::string_view Name : Names) {
    Text.append(Text.empty() ? "" : ", ").append(Name);
  }
  return Text;
}

std::string TypeKeywordList() {
  std::vector<std::string_view> Names;
  for (const smbios::TypeKeyword &K : smbios::TypeKeywords()) {
    Names.push_back(K.Name);
  }
  return Joined(Names);
}

std::string StringKeywordList() {
  std::vector<std::string_view> Names;
  for (const smbios::StringKeyword &K : smbios::StringKeywords()) {
    Names.push_back(K.Name);
  }
  return Joined(Names);
}

CLI::App *AddDecode(CLI::App &App, DecodeArgs &Args) {
  CLI::App *Decode = App.add_subcommand(
      "decode", "decode a dump (ours or dmidecode --dump-bin's) as dmidecode does; no file: this machine's table");
  Args.DumpOption =
      Decode->add_option("dump", Args.Dump, "dump file; none: /sys/firmware/dmi/tables")->type_name("DUMP");
  Args.FromDumpOption = Decode->add_option("--from-dump", Args.FromDump, "dump file (as dmidecode names it)")
                            ->excludes(Args.DumpOption)
                            ->type_name("FILE");
  Decode
      ->add_option("-t,--type", Args.Types,
                   "only the structures of these types: numbers separated by commas, or a keyword (" +
                       TypeKeywordList() + "); repeatable")
      ->type_name("TYPE")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false);
  Args.StringOption = Decode
                          ->add_option("-s,--string", Args.Strings,
                                       "only the value of this field, one line per structure: " + StringKeywordList())
                          ->type_name("KEYWORD")
                          ->expected(1)
                          ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
                          ->allow_extra_args(false);
  Args.HandleOption =
      Decode->add_option("-H,--handle", Args.Handle, "only the structure with this handle (0 to 0xFFFF)")
          ->type_name("HANDLE");
  Args.OemStringOption =
      Decode->add_option("--oem-string", Args.OemString, "only OEM string N (1 to 255) of Type 11, or count")
          ->type_name("N");
  Decode->add_flag("-q,--quiet", Args.Quiet, "no summary, handles, references, inactive or undecoded structures");
  Decode->add_flag("-u,--dump", Args.Raw, "each structure's bytes and strings in hex instead of its fields");
  Decode->add_option("--sysfs", Args.Sysfs, "with no file: the sysfs tree to read the table from (default /sys)")
      ->type_name("DIR");
  return Decode;
}

// The running system's table, as Linux publishes it.
std::vector<uint8_t> SysfsDumpBytes(const std::string &Sysfs, uint64_t &Address) {
  const std::filesystem::path Dir = std::filesystem::path(Sysfs) / "firmware" / "dmi" / "tables";
  const std::filesystem::path EntryFile = Dir / "smbios_entry_point", TableFile = Dir / "DMI";
  std::error_code Ignored;
  if (!std::filesystem::exists(EntryFile, Ignored)) {
    throw cli::CommandError(EntryFile.string() + ": no SMBIOS table published here (give a dump file)");
  }
  const std::string Entry = machine::ReadInputFile(EntryFile, smbios::mDumpTableOffset);
  const std::string TableBytes = machine::ReadInputFile(TableFile, smbios::mMaxDump3File - smbios::mDumpTableOffset);
  std::vector<uint8_t> Bytes;
  std::string Error;
  if (!smbios::JoinSysfsTable({reinterpret_cast<const uint8_t *>(Entry.data()), Entry.size()},
                              {reinterpret_cast<const uint8_t *>(TableBytes.data()), TableBytes.size()}, Bytes, Address,
                              Error)) {
    throw cli::CommandError(EntryFile.string() + ": " + Error);
  }
  return Bytes;
}

int DecodeCommand(const DecodeArgs &Args) {
  smbios::DecodeOptions Options;
  Options.Quiet = Args.Quiet;
  Options.Raw = Args.Raw;
  std::string Error;
  if (!Args.Types.empty()) {
    Options.Types.emplace();
    for (const std::string &Type : Args.Types) {
      if (!smbios::AddTypes(Type, *Options.Types, Error)) {
        throw cli::CommandError("decode: -t: " + Error + " (type keywords: " + TypeKeywordList() + ")");
      }
    }
  }
  std::optional<smbios::StringQuery> Query;
  if (Args.StringOption->count() > 1 || Args.StringOption->count() + Args.OemStringOption->count() > 1) {
    throw cli::CommandError("decode: only one string can be asked for (-s or --oem-string, once)");
  }
  if (Args.StringOption->count() > 0) {
    Query.emplace();
    Query->Keyword = smbios::FindStringKeyword(Args.Strings.front());
    if (!Query->Keyword) {
      throw cli::CommandError("decode: -s: unknown keyword \"" + Args.Strings.front() +
                              "\" (one of: " + StringKeywordList() + ")");
    }
  }
  if (Args.OemStringOption->count() > 0) {
    Query.emplace();
    if (!smbios::ParseOemString(Args.OemString, *Query, Error)) {
      throw cli::CommandError("decode: --oem-string: " + Error);
    }
  }
  if (Args.HandleOption->count() > 0) {
    uint16_t Handle = 0;
    if (!smbios::ParseHandle(Args.Handle, Handle, Error)) {
      throw cli::CommandError("decode: -H: " + Error);
    }
    Options.Handle = Handle;
  }
  if (int(Query.has_value()) + int(Options.Types.has_value()) + int(Options.Handle.has_value()) > 1) {
    throw cli::CommandError("decode: options -s/--oem-string, -t and -H exclude one another");
  }

  const std::string Given = cli::FileArgument(Args.DumpOption, Args.Dump);
  const std::string Path = Given.empty() ? cli::FileArgument(Args.FromDumpOption, Args.FromDump) : Given;
  std::vector<uint8_t> Bytes;
  std::string Source = Path;
  if (Path.empty()) {
    uint64_t Address = 0;
    Bytes = SysfsDumpBytes(Args.Sysfs, Address);
    Options.TableAddress = Address;
    Source = (std::filesystem::path(Args.Sysfs) / "firmware" / "dmi" / "tables").string();
  } else {
    Bytes = cli::ReadDumpFile(Path);
  }
  smbios::Dump Dump;
  if (!smbios::ReadDump(Bytes, Dump, Error)) {
    throw cli::CommandError(Source + ": not a valid SMBIOS dump: " + Error);
  }
  // As dmidecode is: quiet (and -s, --oem-string) says nothing of the table's faults.
  const bool Quiet = Options.Quiet || Query;
  for (const std::string &Warning : Quiet ? std::vector<std::string>() : Dump.Warnings) {
    cli::PrintMessage(Source + ": warning: " + Warning);
  }
  if (Query) {
    std::vector<std::string> Messages;
    std::string Text = smbios::QueryString(Dump, *Query, Messages);
    for (const std::string &Message : Messages) {
      cli::PrintMessage(Message);
    }
    WriteStdout(std::move(Text));
    return mExitSuccess;
  }
  WriteStdout(smbios::Decode(Dump, Options));
  return mExitSuccess;
}

struct CheckArgs {
  std::string Dump, Machine;
  bool Strict = false, Json = false;
  CLI::Option *DumpOption = nullptr, *MachineOption = nullptr;
};

CLI::App *AddCheck(CLI::App &App, CheckArgs &Args) {
  CLI::App *Check = App.add_subcommand("check", "check a dump or a run's table; exit 1 on errors");
  CLI::Option *Dump = Check->add_option("dump", Args.Dump, "dump file");
  CLI::Option *Machine = Check->add_option("--machine", Args.Machine, "run this machine file and check its table");
  Dump->excludes(Machine);
  Args.DumpOption = Dump;
  Args.MachineOption = Machine;
  Check->add_flag("--strict", Args.Strict, "exit 1 on warnings too");
  Check->add_flag("--json", Args.Json, "print the findings as JSON");
  return Check;
}

// Exit 1 on an error or a driver violation; on warnings only with --strict.
int CheckCommand(const CheckArgs &Args) {
  cli::FileArgument(Args.DumpOption, Args.Dump);
  cli::FileArgument(Args.MachineOption, Args.Machine);
  if (Args.Dump.empty() && Args.Machine.empty()) {
    throw CommandError("check: give a dump file or --machine FILE");
  }
  std::vector<smbios::Finding> Findings;
  std::vector<std::string> Violations;
  if (!Args.Dump.empty()) {
    std::string Error;
    if (!smbios::CheckDump(cli::ReadDumpFile(Args.Dump), Findings, Error)) {
      throw CommandError(Args.Dump + ": not a valid SMBIOS dump: " + Error);
    }
  } else {
    sim::RunResult Result = sim::Run(LoadMachine(Args.Machine));
    Findings = smbios::Check(cli::RunTable(Result));
    Violations = Result.Violations;
  }
  WriteStdout(Args.Json ? cli::JsonDocument(cli::FindingsJson(Findings, Violations))
                        : cli::FindingsText(Findings, Violations));
  const bool Errors = smbios::HasErrors(Findings) || !Violations.empty();
  return Errors || (Args.Strict && !Findings.empty()) ? mExitFaults : mExitSuccess;
}

struct ReportArgs {
  std::string Input, Output, Diff, Pcd, Machine;
  CLI::Option *InputOption = nullptr, *OutputOption = nullptr, *DiffOption = nullptr, *MachineOption = nullptr;
};

CLI::App *AddReport(CLI::App &App, ReportArgs &Args) {
  CLI::App *Report =
      App.add_subcommand("report", "write the table as one self-contained HTML page; a machine file is run first");
  Args.InputOption =
      Report->add_option("input", Args.Input, "dump or machine file (JSON); no file: the embedded default machine");
  Args.OutputOption = Report->add_option("-o,--output", Args.Output, "HTML file to write (- for stdout)")->required();
  Args.DiffOption =
      Report->add_option("--diff", Args.Diff, "dump or machine file to compare the table with, as diff does");
  Report->add_option("--pcd", Args.Pcd, "the socket list (45=VALUE) of the machine a dump came from: names its boards");
  Args.MachineOption = Report->add_option("--machine", Args.Machine,
                                          "the machine file of the machine a dump came from: names its boards");
  return Report;
}

int ReportCommand(const ReportArgs &Args) {
  cli::FileArgument(Args.InputOption, Args.Input);
  cli::FileArgument(Args.DiffOption, Args.Diff);
  cli::OutputSet Outputs;
  Outputs.Input(Args.Input);
  Outputs.Input(Args.Diff);
  size_t Page = Outputs.Add(OutputPath(Args.OutputOption, Args.Output), "--output");
  cli::ReportBoards Boards;
  Boards.Machine = cli::FileArgument(Args.MachineOption, Args.Machine);
  Outputs.Input(Args.Machine);
  if (!Args.Pcd.empty()) {
    Boards.SocketList = cli::ParseSocketListOption(Args.Pcd);
  }
  cli::HtmlReportInput Input = cli::ReportInputOf(Args.Input, Boards);
  if (!Args.Diff.empty()) {
    cli::HtmlReportInput Other = cli::ReportInputOf(Args.Diff);
    Input.ComparedWith = Other.Source;
    Input.Changes = cli::DiffTables(Input.Table, Other.Table);
  }
  cli::HtmlReport(Input, [&](std::string &Piece) { Outputs.Append(Page, Piece); });
  Outputs.Commit();
  return mExitSuccess;
}

struct BmcArgs {
  std::string Machine, Record, Misbehave = "none";
  cli::BmcServeOptions Options;
  CLI::Option *MachineOption = nullptr, *RecordOption = nullptr;
};

CLI::App *AddBmc(CLI::App &App, BmcArgs &Args) {
  CLI::App *Bmc = App.add_subcommand("bmc", "serve the machine's BMC to QEMU's ipmi-bmc-extern over a Unix socket");
  Args.MachineOption =
      Bmc->add_option("machine", Args.Machine, "machine file (JSON); no file: the embedded default machine");
  Bmc->add_option("--socket", Args.Options.SocketPath, "Unix socket to listen on")->required();
  Bmc->add_option("--timeout", Args.Options.TimeoutSeconds, "seconds the session may last (0.1 to 3600)");
  Args.RecordOption = Bmc->add_option("--record", Args.Record, "write what the BMC was asked as JSON (- for stdout)");
  Bmc->add_option("--misbehave", Args.Misbehave, "none, garbage, bad-checksum, long-frame or close-mid-message");
  Bmc->add_option("--misbehave-after", Args.Options.MisbehaveAfter, "requests answered normally first");
  return Bmc;
}

int BmcCommand(BmcArgs &Args) {
  const double Timeout = Args.Options.TimeoutSeconds;
  if (!std::isfinite(Timeout) || Timeout < 0.1 || Timeout > 3600) {
    throw CommandError("--timeout: expected seconds from 0.1 to 3600, got " + std::to_string(Timeout));
  }
  if (!cli::ParseMisbehaviour(Args.Misbehave, Args.Options.Misbehave)) {
    throw CommandError("--misbehave: expected none, garbage, bad-checksum, long-frame or close-mid-message");
  }
  sim::Config Machine = LoadMachine(cli::FileArgument(Args.MachineOption, Args.Machine));
  if (!Machine.Ipmi) {
    throw CommandError((Args.Machine.empty() ? std::string("the default machine") : Args.Machine) +
                       ": has no \"ipmi\" section to serve");
  }
  cli::OutputSet Outputs;
  Outputs.Input(Args.Machine);
  std::optional<size_t> Record;
  std::string RecordPath = OutputPath(Args.RecordOption, Args.Record);
  if (!RecordPath.empty()) {
    Record = Outputs.Add(RecordPath, "--record");
  }
  nlohmann::ordered_json Served;
  std::string Error;
  // A signal ends the session as its peer closing it would: the record is
  // written and the socket removed, and the exit status still tells it.
  cli::SetStopOnRequest(true);
  const bool Ok = cli::ServeBmc(*Machine.Ipmi, Args.Options, Served, Error);
  const int Stopped = cli::StopSignal();
  if (!Ok) {
    throw CommandError(Error);
  }
  if (Record) {
    Outputs.Set(*Record, cli::JsonDocument(Served));
  }
  Outputs.Commit();
  return Stopped != 0 ? 128 + Stopped : mExitSuccess;
}

// CLI11's messages, on one line after the tool's name.
int ParseFailure(const CLI::ParseError &Error) {
  std::string Text = Error.what();
  std::replace(Text.begin(), Text.end(), '\n', ' ');
  while (!Text.empty() && Text.back() == ' ') {
    Text.pop_back();
  }
  cli::PrintMessage(Text + " (--help for usage)");
  return mExitBadInput;
}

// The commands, in the order help lists them.
constexpr const char *mCommands[] = {"run", "decode", "check", "machine", "bmc", "report", "capture", "diff"};

// The command the first argument names: only it is set up. nullptr when it
// is an option (--help, --version: every command is set up to list them).
const char *ChosenCommand(int argc, char **argv) {
  if (argc < 2) {
    return nullptr;
  }
  for (const char *Name : mCommands) {
    if (std::strcmp(argv[1], Name) == 0) {
      return Name;
    }
  }
  return nullptr;
}

// CLI11 takes a word that names no subcommand for a stray argument; say what it is.
bool UnknownCommand(int argc, char **argv) {
  if (argc < 2 || argv[1][0] == '-' || ChosenCommand(argc, argv) != nullptr) {
    return false;
  }
  std::string Names;
  for (const char *Name : mCommands) {
    Names += (Names.empty() ? "" : ", ") + std::string(Name);
  }
  cli::PrintMessage(std::string("unknown command \"") + argv[1] + "\" (expected one of: " + Names + ")");
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  // A file-size limit is a write error to report, not a signal; a closed
  // pipe is seen as EPIPE, so that the other outputs are still written.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  cli::InstallSignalHandlers();

  CLI::App App{"Runs the SMBIOS platform driver in a simulated firmware and shows the table it builds."};
  App.set_version_flag("--version", std::string(mTool) + " " + SMBIOS_PLATFORM_VERSION);
  App.require_subcommand(1);
  if (UnknownCommand(argc, argv)) {
    return mExitBadInput;
  }
  const char *Chosen = ChosenCommand(argc, argv);
  auto Wanted = [Chosen](const char *Name) { return Chosen == nullptr || std::strcmp(Chosen, Name) == 0; };
  RunArgs Run;
  CLI::App *RunApp = Wanted("run") ? AddRun(App, Run) : nullptr;
  DecodeArgs Decode;
  CLI::App *DecodeApp = Wanted("decode") ? AddDecode(App, Decode) : nullptr;
  CheckArgs Check;
  CLI::App *CheckApp = Wanted("check") ? AddCheck(App, Check) : nullptr;
  CLI::App *MachineApp =
      Wanted("machine") ? App.add_subcommand("machine", "print the embedded default machine file") : nullptr;
  BmcArgs Bmc;
  CLI::App *BmcApp = Wanted("bmc") ? AddBmc(App, Bmc) : nullptr;
  ReportArgs Report;
  CLI::App *ReportApp = Wanted("report") ? AddReport(App, Report) : nullptr;
  cli::CaptureArgs Capture;
  CLI::App *CaptureApp = Wanted("capture") ? cli::AddCaptureCommand(App, Capture) : nullptr;
  cli::DiffArgs Diff;
  CLI::App *DiffApp = Wanted("diff") ? cli::AddDiffCommand(App, Diff) : nullptr;
  // The one that was given.
  auto Given = [](const CLI::App *Command) { return Command != nullptr && Command->parsed(); };

  // The build writes the manual page and the completion from this definition
  // (every command is set up: the first argument names none).
  if (argc == 2 && std::strcmp(argv[1], "--generate-man-page") == 0) {
    WriteStdout(cli::ManPage(App, mTool, SMBIOS_PLATFORM_VERSION));
    return mExitSuccess;
  }
  if (argc == 2 && std::strcmp(argv[1], "--generate-bash-completion") == 0) {
    WriteStdout(cli::BashCompletion(App, mTool));
    return mExitSuccess;
  }

  try {
    App.parse(argc, argv);
  } catch (const CLI::CallForHelp &Help) {
    return App.exit(Help);
  } catch (const CLI::CallForVersion &Version) {
    return App.exit(Version);
  } catch (const CLI::ParseError &Error) {
    return ParseFailure(Error);
  }

  try {
    if (Given(CaptureApp)) {
      return cli::CaptureCommand(Capture);
    }
    if (Given(DiffApp)) {
      return cli::DiffCommand(Diff);
    }
    if (Given(RunApp)) {
      return RunCommand(Run);
    }
    if (Given(DecodeApp)) {
      return DecodeCommand(Decode);
    }
    if (Given(CheckApp)) {
      return CheckCommand(Check);
    }
    if (Given(BmcApp)) {
      return BmcCommand(Bmc);
    }
    if (Given(ReportApp)) {
      return ReportCommand(Report);
    }
    if (Given(MachineApp)) {
      WriteStdout(machine::DefaultMachineText());
    }
    return mExitSuccess;
  } catch (const cli::ClosedPipe &) {
    return cli::mExitClosedPipe;
  } catch (const std::bad_alloc &) {
    cli::PrintMessage("out of memory");
  } catch (const std::exception &Error) {
    // Bad input, an unwritable output, or anything else: one line, exit 2.
    cli::PrintMessage(Error.what());
  }
  return mExitBadInput;
}
