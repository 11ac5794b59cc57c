// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "cli/CliDocs.h"

#include <algorithm>
#include <map>
#include <vector>

namespace cli {

namespace {

std::map<const CLI::Option *, std::vector<std::string>> &ValueWords() {
  static std::map<const CLI::Option *, std::vector<std::string>> mWords;
  return mWords;
}

constexpr const char *mRepeatable = " (repeatable)";

bool Repeatable(const CLI::Option &Option) {
  return !(Option.get_positional() && !Option.nonpositional()) &&
         (Option.get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll || Option.get_expected_max() > 1);
}

// Options in the order they were defined, without hidden ones (group "").
std::vector<const CLI::Option *> VisibleOptions(const CLI::App &App) {
  std::vector<const CLI::Option *> Options;
  for (const CLI::Option *Option : App.get_options()) {
    if (!Option->get_group().empty()) {
      Options.push_back(Option);
    }
  }
  return Options;
}

std::vector<const CLI::App *> Commands(const CLI::App &App) {
  std::vector<const CLI::App *> Subs;
  for (const CLI::App *Sub : App.get_subcommands({})) {
    if (!Sub->get_group().empty()) {
      Subs.push_back(Sub);
    }
  }
  return Subs;
}

// A flag expects no value.
bool TakesValue(const CLI::Option &Option) { return Option.get_expected_max() > 0; }

// All the names of a named option, "-o, --output".
std::vector<std::string> Names(const CLI::Option &Option) {
  std::vector<std::string> Result;
  for (const std::string &Short : Option.get_snames()) {
    Result.push_back("-" + Short);
  }
  for (const std::string &Long : Option.get_lnames()) {
    Result.push_back("--" + Long);
  }
  return Result;
}

// How the completion fills in a value of Option: its keywords, a file, a folder, or nothing
// (a number, a mask, free text).
std::string ValueCompletion(const CLI::Option &Option) {
  const auto Found = ValueWords().find(&Option);
  if (Found != ValueWords().end()) {
    std::string List;
    for (const std::string &Word : Found->second) {
      List += (List.empty() ? "" : " ") + Word;
    }
    return "COMPREPLY=($(compgen -W \"" + List + "\" -- \"$cur\"))";
  }
  const std::string Type = Option.get_type_name();
  if (Type == "FILE" || Type == "PROGRAM") {
    return "COMPREPLY=($(compgen -f -- \"$cur\"))";
  }
  if (Type == "DIR") {
    return "COMPREPLY=($(compgen -d -- \"$cur\"))";
  }
  return "COMPREPLY=()";
}

// A word that is no option: the command's file argument, when it has one.
std::string ArgumentCompletion(const CLI::App &Command) {
  for (const CLI::Option *Option : Command.get_options()) {
    if (Option->get_positional() && !Option->nonpositional()) {
      return ValueCompletion(*Option);
    }
  }
  return "COMPREPLY=()";
}

// Text in roff: backslashes escaped, a line never starting with a control character.
std::string Roff(const std::string &Text) {
  std::string Out;
  for (char C : Text) {
    if (C == '\\') {
      Out += "\\e";
    } else if (C == '-') {
      Out += "\\-";
    } else {
      Out += C;
    }
  }
  if (!Out.empty() && (Out[0] == '.' || Out[0] == '\'')) {
    Out.insert(0, "\\&");
  }
  return Out;
}

std::string Upper(std::string Text) {
  std::transform(Text.begin(), Text.end(), Text.begin(), [](unsigned char C) { return std::toupper(C); });
  return Text;
}

std::string Metavar(const CLI::Option &Option) {
  std::string Type = Option.get_type_name();
  return Type.empty() ? "VALUE" : Type;
}

// "run [machine] [--dump TEXT] ..." for the synopsis.
std::string Synopsis(const std::string &Tool, const CLI::App &Command) {
  std::string Line = ".B " + Tool + " " + Command.get_name() + "\n";
  for (const CLI::Option *Option : VisibleOptions(Command)) {
    if (Option == Command.get_help_ptr()) {
      continue;
    }
    std::string Part;
    if (Option->get_positional() && !Option->nonpositional()) {
      Part = "\\fI" + Roff(Option->get_name(true)) + "\\fR";
    } else {
      Part = "\\fB" + Roff(Names(*Option).back()) + "\\fR";
      if (TakesValue(*Option)) {
        Part += " \\fI" + Roff(Metavar(*Option)) + "\\fR";
      }
    }
    Line += (Option->get_required() ? Part : "[" + Part + "]") + (Repeatable(*Option) ? "...\n" : "\n");
  }
  return Line;
}

void OptionEntries(std::string &Page, const CLI::App &Command) {
  for (const CLI::Option *Option : VisibleOptions(Command)) {
    Page += ".TP\n";
    if (Option->get_positional() && !Option->nonpositional()) {
      Page += "\\fI" + Roff(Option->get_name(true)) + "\\fR";
    } else {
      std::string Joined;
      for (const std::string &Name : Names(*Option)) {
        Joined += (Joined.empty() ? "" : ", ") + ("\\fB" + Roff(Name) + "\\fR");
      }
      Page += Joined;
      if (TakesValue(*Option)) {
        Page += " \\fI" + Roff(Metavar(*Option)) + "\\fR";
      }
    }
    Page += "\n" + Roff(Option->get_description()) + (Option->get_required() ? " (required)" : "") + "\n";
  }
}

constexpr const char *mManTail = R"(.SH EXIT STATUS
.TP
.B 0
success; for \fBdiff\fR, the tables are equal
.TP
.B 1
\fBcheck\fR found errors (or warnings, with \fB\-\-strict\fR), or the driver misused a firmware service; \fBdiff\fR found differences
.TP
.B 2
bad input (usage, a file that cannot be read or is not valid, an output that cannot be created: nothing is run), or an output that could not be written completely (no partial file is left)
.TP
.B 141
standard output or an output file is a pipe whose reader has gone (as for a program ended by SIGPIPE); nothing is printed
.PP
Every failure is one line on standard error, starting with the tool's name.
.SH FILES
.TP
.IR /sys/firmware/dmi/tables/smbios_entry_point ", " /sys/firmware/dmi/tables/DMI
the running system's SMBIOS entry point and table, which \fBdecode\fR reads when it is given no file, and \fBcapture\fR for memory (under \fB\-\-sysfs\fR \fIDIR\fR instead of \fI/sys\fR)
.TP
.I /sys/bus/pci/devices
the PCI functions and configuration spaces \fBcapture\fR reads
.TP
.I /dev/ipmi0
the BMC \fBcapture\fR and \fBfru \-\-bmc\fR ask through \fBipmitool\fR(1), unless \fB\-\-ipmitool\-args\fR names another
.TP
.IR $TMPDIR/smbios\-capture\-XXXXXX ", " $TMPDIR/smbios\-fru\-XXXXXX
where ipmitool writes the FRU images it reads (\fI/tmp\fR without \fBTMPDIR\fR), removed once they are read
.TP
.I /usr/share/bash\-completion/completions/smbios\-platform
the completion of commands, options and their values for \fBbash\fR(1), under the prefix the tool is installed in
.SH EXAMPLES
Run the driver on the embedded default machine and show the table it writes:
.PP
.RS
.B smbios-platform run
.RE
.PP
Write the table as a dump, read it with dmidecode, and check it:
.PP
.RS
.nf
.B smbios-platform run \-\-quiet \-\-dump t.bin
.B dmidecode \-\-from\-dump t.bin
.B smbios-platform check t.bin
.fi
.RE
.PP
The FRU images the BMC holds, as \fBipmitool fru print\fR prints them, and their faults:
.PP
.RS
.B smbios-platform fru \-\-bmc
.RE
.PP
One HTML page of the table:
.PP
.RS
.B smbios-platform report t.bin \-o t.html
.RE
.PP
What the driver would write on this server, against what its firmware wrote:
.PP
.RS
.nf
.B smbios-platform capture \-o server.json
.B smbios-platform run server.json \-\-quiet \-\-dump driver.bin
.B dmidecode \-\-dump\-bin firmware.bin
.B smbios-platform diff firmware.bin driver.bin
.fi
.RE
.SH SEE ALSO
.BR dmidecode (8),
.BR ipmitool (1)
.PP
The documentation (as Markdown), the JSON schemas of the tool's outputs and machine files, and example
machine files are in
.IR /usr/share/doc/smbios-platform/ .
)";

}  // namespace

void CompleteWith(const CLI::Option *Option, std::vector<std::string> Values) {
  ValueWords()[Option] = std::move(Values);
}

void MarkRepeatable(CLI::App &App) {
  for (CLI::App *Command : App.get_subcommands({})) {
    MarkRepeatable(*Command);
  }
  for (CLI::Option *Option : App.get_options()) {
    const std::string Description = Option->get_description();
    if (Repeatable(*Option) && Description.find(mRepeatable) == std::string::npos) {
      Option->description(Description + mRepeatable);
    }
  }
}

std::string ManPage(const CLI::App &App, const std::string &Tool, const std::string &Summary,
                    const std::string &Version) {
  std::string Page = ".TH " + Upper(Tool) + " 1 \"\" \"" + Tool + " " + Version + "\" \"User Commands\"\n";
  Page += ".SH NAME\n" + Tool + " \\- " + Roff(Summary) + "\n";
  Page += ".SH SYNOPSIS\n";
  for (const CLI::App *Command : Commands(App)) {
    Page += Synopsis(Tool, *Command) + ".br\n";
  }
  Page += ".B " + Tool + "\n";
  for (const CLI::Option *Option : VisibleOptions(App)) {
    Page += "[\\fB" + Roff(Names(*Option).back()) + "\\fR]\n";
  }
  Page += ".SH DESCRIPTION\n" + Roff(App.get_description()) + "\n";
  Page += ".SH OPTIONS\n";
  OptionEntries(Page, App);
  Page += ".SH COMMANDS\n";
  for (const CLI::App *Command : Commands(App)) {
    Page += ".SS " + Command->get_name() + "\n" + Roff(Command->get_description()) + "\n";
    OptionEntries(Page, *Command);
  }
  return Page + mManTail;
}

std::string BashCompletion(const CLI::App &App, const std::string &Tool) {
  std::string Function = "_";
  for (char C : Tool) {
    Function += (std::isalnum(static_cast<unsigned char>(C)) ? C : '_');
  }
  std::string Top, Values;
  for (const CLI::Option *Option : VisibleOptions(App)) {
    for (const std::string &Name : Names(*Option)) {
      Top += " " + Name;
    }
  }
  std::string CommandNames, Cases, Arguments;
  for (const CLI::App *Command : Commands(App)) {
    CommandNames += " " + Command->get_name();
    std::string Words;
    for (const CLI::Option *Option : VisibleOptions(*Command)) {
      for (const std::string &Name : Names(*Option)) {
        Words += " " + Name;
        if (TakesValue(*Option)) {
          Values += "    " + Command->get_name() + ":" + Name + ") " + ValueCompletion(*Option) + "; return ;;\n";
        }
      }
    }
    Cases += "    " + Command->get_name() + ") words=\"" + Words.substr(Words.empty() ? 0 : 1) + "\" ;;\n";
    Arguments += "      " + Command->get_name() + ") " + ArgumentCompletion(*Command) + " ;;\n";
  }
  std::string Script = "# bash completion for " + Tool + "\n";
  Script += Function + "() {\n";
  Script += "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"\" command=\"\" words=\"\" i\n";
  Script += "  ((COMP_CWORD > 0)) && prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n";
  Script += "  for ((i = 1; i < COMP_CWORD; i++)); do\n";
  Script += "    case \"${COMP_WORDS[i]}\" in\n";
  Script += "      -*) ;;\n";
  Script += "      *) command=\"${COMP_WORDS[i]}\"; break ;;\n";
  Script += "    esac\n";
  Script += "  done\n";
  Script += "  if [[ -z $command ]]; then\n";
  Script += "    COMPREPLY=($(compgen -W \"" + CommandNames.substr(1) + Top + "\" -- \"$cur\"))\n";
  Script += "    return\n";
  Script += "  fi\n";
  Script += "  # An option that takes a value: its keywords, a file or folder name, or what the user types.\n";
  Script += "  case \"$command:$prev\" in\n" + Values + "  esac\n";
  Script += "  case \"$command\" in\n" + Cases + "  esac\n";
  Script += "  if [[ $cur == -* ]]; then\n";
  Script += "    COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n";
  Script += "  else\n";
  Script += "    case \"$command\" in\n" + Arguments + "    esac\n";
  Script += "  fi\n";
  Script += "}\n";
  Script += "complete -o filenames -F " + Function + " " + Tool + "\n";
  return Script;
}

}  // namespace cli
