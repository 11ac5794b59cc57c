// SPDX-License-Identifier: BSD-2-Clause-Patent
// machine: the embedded default machine file, as a start for one's own, or
// a file with its bases laid in.
#include <memory>
#include <string>

#include "cli/Commands.h"
#include "machine/Machine.h"
#include "machine/Resolve.h"

namespace cli {

Command AddMachineCommand(CLI::App &App) {
  CLI::App *Machine = App.add_subcommand("machine", "print the embedded default machine file");
  auto File = std::make_shared<std::string>();
  CLI::Option *Resolve =
      Machine
          ->add_option("--resolve", *File, "print the whole machine FILE describes (its bases laid in) as plain JSON")
          ->type_name("FILE");
  return {Machine, [File, Resolve] {
            const std::string Path = FileArgument(Resolve, *File);
            WriteStdout(Path.empty() ? machine::DefaultMachineText() : machine::ResolveMachineFile(Path));
            return mExitSuccess;
          }};
}

}  // namespace cli
