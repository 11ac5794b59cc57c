// SPDX-License-Identifier: BSD-2-Clause-Patent
// machine: the embedded default machine file, as a start for one's own.
#include "cli/Commands.h"
#include "machine/Machine.h"

namespace cli {

Command AddMachineCommand(CLI::App &App) {
  CLI::App *Machine = App.add_subcommand("machine", "print the embedded default machine file");
  return {Machine, [] {
            WriteStdout(machine::DefaultMachineText());
            return mExitSuccess;
          }};
}

}  // namespace cli
