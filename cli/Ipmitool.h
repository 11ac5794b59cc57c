// SPDX-License-Identifier: BSD-2-Clause-Patent
// ipmitool as capture runs it: its command line with the secrets kept off it,
// and its answers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/Capture.h"
#include "cli/Process.h"

namespace cli {

// The values of -P, -k and -y (also glued: -Psecret, -vPsecret).
std::vector<std::string> SecretsOf(const std::vector<std::string> &Args);
// Every occurrence of a secret in Text as ***.
std::string ScrubSecrets(std::string Text, const std::vector<std::string> &Secrets);
// The arguments for messages: secrets as ***, quoted where a shell needs it.
std::string DescribeArguments(const std::vector<std::string> &Args);

// How ipmitool is run: the arguments, with -P and -k turned into -E and -K
// and their values put in its environment (IPMI_PASSWORD, IPMI_KGKEY), so
// they are not on its command line (one entry per name: of a -P or -k given
// twice the last counts, as ipmitool takes it); the secrets to mask. False with Error for
// arguments that cannot be split, or -a/-Y: ipmitool has no terminal to
// prompt on.
struct IpmitoolCommandLine {
  std::vector<std::string> Args, Environment, Secrets;
};
bool PrepareIpmitool(const std::string &Text, IpmitoolCommandLine &Line, std::string &Error);

// `ipmitool raw`'s answer: hex byte pairs between blanks and line ends.
bool ParseRawResponse(const std::string &Text, std::vector<uint8_t> &Data);

// Raw requests and FRU reads through ipmitool; each failure is a warning
// (secrets masked) and no answer.
class Ipmitool {
 public:
  Ipmitool(const CaptureOptions &Options, const IpmitoolCommandLine &Line, std::vector<std::string> &Warnings)
      : mOptions(Options), mLine(Line), mWarnings(Warnings) {}

  // The response data of a raw request (completion code 0), or nothing.
  std::optional<std::vector<uint8_t>> Raw(const std::vector<uint8_t> &Request, const std::string &What);
  // A whole FRU device as `ipmitool fru read` writes it.
  std::optional<std::vector<uint8_t>> Fru(uint8_t Device, const std::filesystem::path &Scratch);

  // What one call may print: a raw answer is a few hundred bytes, and an
  // ipmitool that keeps printing must not take the machine's memory.
  static constexpr size_t mMaxOutput = 4 << 20;

 private:
  ToolResult Run(const std::vector<std::string> &Command);
  void Warn(const std::string &What, const ToolResult &Result);

  const CaptureOptions &mOptions;
  const IpmitoolCommandLine &mLine;
  std::vector<std::string> &mWarnings;
};

}  // namespace cli
