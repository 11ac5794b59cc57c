// SPDX-License-Identifier: BSD-2-Clause-Patent
// smbios-platform: runs the driver in the simulated firmware and shows what it
// produced; decodes and checks SMBIOS dumps. Main builds the command line from
// the commands' files and runs the one given.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstring>
#include <memory>
#include <new>

#include "cli/CliDocs.h"
#include "cli/Commands.h"
#include "cli/Output.h"
#include "cli/Signals.h"

namespace {

using cli::mExitBadInput;
using cli::mExitSuccess;

constexpr const char *mTool = "smbios-platform";
// The manual page's NAME line.
constexpr const char *mSummary =
    "run the SMBIOS platform driver in a simulated firmware; read, check and compare SMBIOS tables and FRU images";

cli::Command AddCapture(CLI::App &App) {
  auto Args = std::make_shared<cli::CaptureArgs>();
  return {cli::AddCaptureCommand(App, *Args), [Args] { return cli::CaptureCommand(*Args); }};
}

cli::Command AddDiff(CLI::App &App) {
  auto Args = std::make_shared<cli::DiffArgs>();
  return {cli::AddDiffCommand(App, *Args), [Args] { return cli::DiffCommand(*Args); }};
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

struct CommandEntry {
  const char *Name;
  cli::Command (*Add)(CLI::App &App);
};

// The commands, in the order help lists them.
constexpr CommandEntry mCommands[] = {
    {"run", cli::AddRunCommand},     {"decode", cli::AddDecodeCommand},
    {"check", cli::AddCheckCommand}, {"machine", cli::AddMachineCommand},
    {"bmc", cli::AddBmcCommand},     {"report", cli::AddReportCommand},
    {"capture", AddCapture},         {"diff", AddDiff},
    {"fru", cli::AddFruCommand},
};

// The command the first argument names: only it is set up. nullptr when it
// is an option (--help: every command is set up to list them).
const char *ChosenCommand(int argc, char **argv) {
  if (argc < 2) {
    return nullptr;
  }
  for (const CommandEntry &Entry : mCommands) {
    if (std::strcmp(argv[1], Entry.Name) == 0) {
      return Entry.Name;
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
  for (const CommandEntry &Entry : mCommands) {
    Names += (Names.empty() ? "" : ", ") + std::string(Entry.Name);
  }
  cli::PrintMessage(std::string("unknown command \"") + argv[1] + "\" (expected one of: " + Names + ")");
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  cli::OpenStandardFiles();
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
  // --version alone shows no command: none is set up.
  const bool VersionOnly = argc == 2 && std::strcmp(argv[1], "--version") == 0;
  std::vector<cli::Command> Commands;
  for (const CommandEntry &Entry : mCommands) {
    if (!VersionOnly && (Chosen == nullptr || std::strcmp(Chosen, Entry.Name) == 0)) {
      Commands.push_back(Entry.Add(App));
    }
  }

  cli::MarkRepeatable(App);

  // The build writes the manual page and the completion from this definition
  // (every command is set up: the first argument names none).
  if (argc == 2 && std::strcmp(argv[1], "--generate-man-page") == 0) {
    cli::WriteStdout(cli::ManPage(App, mTool, mSummary, SMBIOS_PLATFORM_VERSION));
    return mExitSuccess;
  }
  if (argc == 2 && std::strcmp(argv[1], "--generate-bash-completion") == 0) {
    cli::WriteStdout(cli::BashCompletion(App, mTool));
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
    for (const cli::Command &Command : Commands) {
      if (Command.App->parsed()) {
        return Command.Run();
      }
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
