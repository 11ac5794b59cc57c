// SPDX-License-Identifier: BSD-2-Clause-Patent
// machine: the embedded default machine file, as a start for one's own, or a
// machine file with its bases laid in.
#include <memory>

#include "cli/Commands.h"
#include "machine/Machine.h"
#include "machine/Resolve.h"

namespace cli {

Command AddMachineCommand(CLI::App &App) {
  auto Resolve = std::make_shared<std::string>();
  CLI::App *Machine = App.add_subcommand("machine", "print the embedded default machine file");
  CLI::Option *ResolveOption =
      Machine
          ->add_option("--resolve", *Resolve,
                       "print the whole machine FILE describes (its bases laid in) as plain JSON")
          ->type_name("FILE");
  return {Machine, [Resolve, ResolveOption] {
            const std::string File = FileArgument(ResolveOption, *Resolve);
            WriteStdout(File.empty() ? machine::DefaultMachineText() : machine::ResolveMachineFile(File));
            return mExitSuccess;
          }};
}

}  // namespace cli
