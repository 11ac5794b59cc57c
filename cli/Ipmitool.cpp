// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "cli/Ipmitool.h"

#include <algorithm>
#include <cstring>

#include "cli/CaptureBytes.h"
#include "cli/ShellWords.h"
#include "cli/Signals.h"
#include "machine/InputFile.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace cli {

namespace {

// ipmitool's options that take a value (its getopt string), and the secret ones among them.
constexpr const char *mValueOptions = "dIHpUfzSDeCkyLAPmbtBTloONR";
// All three letters are also in mValueOptions, so the walker always hands them over with a value.
constexpr const char *mSecretOptions = "Pky";
// Neither letter is in mValueOptions, so they reach Visit as flags, with an empty Value.
constexpr const char *mPromptOptions = "aY";

// Walks the options before the first word that is not one: Visit(Index, Letter, Value, Glued)
// for each option letter (Value empty for a flag).
template <typename VisitFn>
void WalkOptions(const std::vector<std::string> &Args, VisitFn Visit) {
  for (size_t I = 0; I < Args.size(); I++) {
    const std::string &Arg = Args[I];
    if (Arg.size() < 2 || Arg[0] != '-' || Arg == "--") {
      continue;
    }
    // One word may hold several letters: -vPsecret visits v as a flag, then P with the glued value
    // "secret".
    for (size_t At = 1; At < Arg.size(); At++) {
      const char Letter = Arg[At];
      if (std::strchr(mValueOptions, Letter) == nullptr) {
        Visit(I, Letter, std::string(), false);
        continue;
      }
      // The rest of the word is the value if there is any, otherwise the next word is. A value
      // option that ends the last word has no value and is not visited.
      if (At + 1 < Arg.size()) {
        Visit(I, Letter, Arg.substr(At + 1), true);
      } else if (I + 1 < Args.size()) {
        Visit(I, Letter, Args[I + 1], false);
        // Steps over the value, so that one starting with a dash is not read as options.
        I++;
      }
      break;
    }
  }
}

}  // namespace

std::vector<std::string> SecretsOf(const std::vector<std::string> &Args) {
  std::vector<std::string> Secrets;
  WalkOptions(Args, [&](size_t, char Letter, const std::string &Value, bool) {
    if (std::strchr(mSecretOptions, Letter) != nullptr && !Value.empty()) {
      Secrets.push_back(Value);
    }
  });
  return Secrets;
}

std::string ScrubSecrets(std::string Text, const std::vector<std::string> &Secrets) {
  // The longest first, so that a secret inside another is not half masked.
  std::vector<std::string> Sorted = Secrets;
  // With the secrets "abc" and "abcd", the text "abcd" becomes "***"; masking "abc" first would
  // leave "***d".
  std::sort(Sorted.begin(), Sorted.end(),
            [](const std::string &A, const std::string &B) { return A.size() > B.size(); });
  for (const std::string &Secret : Sorted) {
    // An empty secret starts at npos and skips the loop; searching for it would match at every
    // position and never finish.
    for (size_t At = Secret.empty() ? std::string::npos : Text.find(Secret); At != std::string::npos;
         At = Text.find(Secret, At)) {
      Text.replace(At, Secret.size(), "***");
      // Goes on after the mask, so a secret such as "*" is not found again in the stars just
      // written.
      At += 3;
    }
  }
  return Text;
}

bool PrepareIpmitool(const std::string &Text, IpmitoolCommandLine &Line, std::string &Error) {
  std::vector<std::string> Args;
  if (!SplitArguments(Text, Args, Error)) {
    Error = "--ipmitool-args: " + Error;
    return false;
  }
  // Clears what an earlier call left in Line. If splitting fails, Line is not touched.
  Line = {};
  // Taken before the -P and -k values leave the arguments, so that messages can still be masked
  // with them.
  Line.Secrets = SecretsOf(Args);
  std::string Prompt;
  WalkOptions(Args, [&](size_t, char Letter, const std::string &Value, bool) {
    if (Value.empty() && std::strchr(mPromptOptions, Letter) != nullptr) {
      Prompt = std::string("-") + Letter;
    }
  });
  if (!Prompt.empty()) {
    Error = "--ipmitool-args: " + Prompt +
            " (prompt on the terminal) cannot work: ipmitool runs without one; give the password with -E "
            "(IPMI_PASSWORD) or -f FILE, the Kg key with -K (IPMI_KGKEY)";
    return false;
  }
  // The password and Kg key go to ipmitool in its environment (-E, -K), off its command line.
  std::vector<bool> Drop(Args.size(), false);
  // Replacements and drops are noted by index and made after the walk, since erasing a word during
  // it would shift the indexes that follow.
  std::vector<std::pair<size_t, std::string>> Replace;
  WalkOptions(Args, [&](size_t I, char Letter, const std::string &Value, bool Glued) {
    // For the value "secret", -Psecret has 2 + 6 = 8 characters and passes; -vPsecret has 9 and
    // stays as written.
    if ((Letter != 'P' && Letter != 'k') || Args[I].size() != (Glued ? 2 + Value.size() : 2)) {
      return;  // only a -P or -k standing alone (with its value glued or next)
    }
    // Given twice, the last one counts, as ipmitool itself takes it: one entry per name.
    const std::string Name = Letter == 'P' ? "IPMI_PASSWORD=" : "IPMI_KGKEY=";
    auto Same = [&Name](const std::string &Entry) { return Entry.compare(0, Name.size(), Name) == 0; };
    Line.Environment.erase(std::remove_if(Line.Environment.begin(), Line.Environment.end(), Same),
                           Line.Environment.end());
    Line.Environment.push_back(Name + Value);
    Replace.emplace_back(I, Letter == 'P' ? "-E" : "-K");
    if (!Glued) {
      // I + 1 exists here: the walker reports an unglued value only when a next word holds it.
      Drop[I + 1] = true;
    }
  });
  for (const auto &[I, Flag] : Replace) {
    Args[I] = Flag;
  }
  for (size_t I = 0; I < Args.size(); I++) {
    if (!Drop[I]) {
      Line.Args.push_back(Args[I]);
    }
  }
  return true;
}

std::string DescribeArguments(const std::vector<std::string> &Args) {
  std::vector<std::string> Shown = Args;
  WalkOptions(Args, [&](size_t I, char Letter, const std::string &Value, bool Glued) {
    if (std::strchr(mSecretOptions, Letter) != nullptr && !Value.empty()) {
      if (Glued) {
        // Keeps the letters before the value: -vPsecret is 9 characters long, less 6 leaves -vP,
        // shown as -vP***. The walk reads Args while the masks go into Shown, so the lengths stay
        // those of the real words.
        Shown[I] = Args[I].substr(0, Args[I].size() - Value.size()) + "***";
      } else {
        Shown[I + 1] = "***";
      }
    }
  });
  std::string Text;
  for (const std::string &Arg : Shown) {
    // An empty argument counts as not plain and shows as '', or it would vanish from the message.
    const bool Plain = !Arg.empty() && Arg.find_first_of(" \t\n'\"\\") == std::string::npos;
    Text += (Text.empty() ? "" : " ") + (Plain ? Arg : "'" + Arg + "'");
  }
  return Text;
}

// Blank or empty text is a valid answer of no bytes. On false, Data holds the pairs read before
// the bad one.
bool ParseRawResponse(const std::string &Text, std::vector<uint8_t> &Data) {
  Data.clear();
  size_t At = 0;
  auto Digit = [](char C) {
    return C >= '0' && C <= '9'   ? C - '0'
           : C >= 'a' && C <= 'f' ? C - 'a' + 10
           : C >= 'A' && C <= 'F' ? C - 'A' + 10
                                  : -1;
  };
  while (At < Text.size()) {
    const char C = Text[At];
    if (C == ' ' || C == '\n' || C == '\r' || C == '\t') {
      At++;
      continue;
    }
    // A pair must end at a blank or at the end of the text: "1a 2b" gives two bytes, "1a2b" is
    // refused.
    const bool Pair = At + 1 < Text.size() && Digit(Text[At]) >= 0 && Digit(Text[At + 1]) >= 0 &&
                      (At + 2 == Text.size() || std::strchr(" \n\r\t", Text[At + 2]) != nullptr);
    if (!Pair) {
      return false;
    }
    Data.push_back(static_cast<uint8_t>(Digit(Text[At]) << 4 | Digit(Text[At + 1])));
    At += 2;
  }
  return true;
}

std::optional<Bytes> Ipmitool::Raw(const Bytes &Request, const std::string &What) {
  std::vector<std::string> Command = {"raw"};
  for (uint8_t Byte : Request) {
    Command.push_back(HexNumber(Byte, 2));
  }
  ToolResult Result = Run(Command);
  if (Result.Status != 0) {
    Warn(What, Result);
    return std::nullopt;
  }
  Bytes Data;
  if (!ParseRawResponse(Result.Stdout, Data)) {
    mWarnings.push_back(What + ": ipmitool printed something other than response bytes; left out");
    return std::nullopt;
  }
  // An empty vector means that ipmitool succeeded and printed no bytes, which callers can tell
  // from nullopt.
  return Data;
}

std::optional<Bytes> Ipmitool::Fru(uint8_t Device, const fs::path &Scratch) {
  fs::path File = Scratch / ("fru-" + std::to_string(Device) + ".bin");
  std::string What = "FRU device " + HexNumber(Device, 2);
  // Registered before ipmitool can create the file and released only after its removal, so the
  // entry covers the file's whole life.
  const int Slot = RememberTemporary(File.c_str(), false);
  ToolResult Result = Run({"fru", "read", std::to_string(Device), File.string()});
  std::string Error;
  // Read even when ipmitool failed, with the verdict left until later, so that every return comes
  // after the file is removed.
  Bytes Image = ReadBinary(File, machine::mMaxFruImage, Error);
  std::error_code Ignored;
  fs::remove(File, Ignored);
  ForgetTemporary(Slot);
  // A read error is the reason given only if ipmitool succeeded; otherwise its own error output
  // tells more.
  if (Result.Status == 0 && !Error.empty()) {
    mWarnings.push_back(What + ": " + Error + "; left out");
    return std::nullopt;
  }
  // Success with an empty file also counts as no answer.
  if (Result.Status != 0 || Image.empty()) {
    Warn(What, Result);
    return std::nullopt;
  }
  return Image;
}

ToolResult Ipmitool::Run(const std::vector<std::string> &Command) {
  // The order matters: the program, then its options, then the command's words.
  std::vector<std::string> Args = {mOptions.Ipmitool};
  Args.insert(Args.end(), mLine.Args.begin(), mLine.Args.end());
  Args.insert(Args.end(), Command.begin(), Command.end());
  return RunTool(Args, mLine.Environment, mOptions.IpmitoolTimeoutSeconds, mMaxOutput);
}

void Ipmitool::Warn(const std::string &What, const ToolResult &Result) {
  std::string Reason = Result.Stderr.empty() ? "no answer" : Result.Stderr;
  Reason.erase(std::remove(Reason.begin(), Reason.end(), '\r'), Reason.end());
  std::replace(Reason.begin(), Reason.end(), '\n', ' ');
  while (!Reason.empty() && Reason.back() == ' ') {
    Reason.pop_back();
  }
  // Masks the finished message, because ipmitool's error output may repeat its arguments.
  mWarnings.push_back(ScrubSecrets(What + ": " + Reason + "; left out", mLine.Secrets));
}

}  // namespace cli
