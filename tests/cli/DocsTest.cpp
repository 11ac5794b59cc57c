// SPDX-License-Identifier: BSD-2-Clause-Patent
// The manual page, the bash completion and the Debian package as a user gets
// them: the page and the completion name exactly what --help names, and the
// installed tool runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "tests/support/Shell.h"
#include "tests/support/TempDir.h"

namespace {

using ::testing::HasSubstr;
using testing_support::Quoted;
using testing_support::ReadFile;
using testing_support::Shell;
using testing_support::ShellResult;
using testing_support::TempDir;

const std::string mTool = SMBIOS_PLATFORM_TOOL;
const std::string mBuildDir = SMBIOS_BUILD_DIR;
const std::string mManPage = mBuildDir + "/cli/smbios-platform.1";
const std::string mCompletion = mBuildDir + "/cli/smbios-platform.bash";

using Names = std::set<std::string>;

// What one --help lists: its commands, options (every spelling) and positional arguments.
struct HelpText {
  Names Commands, Options, Positionals;
};

HelpText ParseHelp(const std::string &Text) {
  HelpText Help;
  std::istringstream Lines(Text);
  std::string Line, Section;
  while (std::getline(Lines, Line)) {
    if (!Line.empty() && Line[0] != ' ' && Line.back() == ':') {
      Section = Line;
      continue;
    }
    // An entry starts two blanks in; its continuation lines further.
    if (Line.size() < 3 || Line.compare(0, 2, "  ") != 0 || Line[2] == ' ') {
      continue;
    }
    std::string First = Line.substr(2, Line.find(' ', 2) - 2);
    if (Section == "Subcommands:") {
      Help.Commands.insert(First);
    } else if (Section == "Positionals:") {
      Help.Positionals.insert(First);
    } else if (Section == "Options:") {
      std::istringstream Spellings(First);
      std::string Name;
      while (std::getline(Spellings, Name, ',')) {
        Help.Options.insert(Name);
      }
    }
  }
  return Help;
}

// The page's entries of one section: option names in bold, positional arguments in italics.
HelpText ParseManSection(const std::string &Page, const std::string &Begin) {
  HelpText Entries;
  size_t Start = Page.find(Begin);
  if (Start == std::string::npos) {
    return Entries;
  }
  Start += Begin.size();
  size_t End = std::min(Page.find("\n.SS ", Start), Page.find("\n.SH ", Start));
  std::istringstream Lines(Page.substr(Start, End - Start));
  std::string Line;
  bool Entry = false;
  while (std::getline(Lines, Line)) {
    if (Line == ".TP") {
      Entry = true;
      continue;
    }
    if (!Entry) {
      continue;
    }
    Entry = false;
    auto Unescape = [](std::string Text) {
      for (size_t At; (At = Text.find("\\-")) != std::string::npos;) {
        Text.erase(At, 1);
      }
      return Text;
    };
    if (Line.find("\\fB") != std::string::npos) {
      for (size_t At = Line.find("\\fB"); At != std::string::npos; At = Line.find("\\fB", At + 1)) {
        Entries.Options.insert(Unescape(Line.substr(At + 3, Line.find("\\fR", At) - At - 3)));
      }
    } else if (Line.rfind("\\fI", 0) == 0) {
      Entries.Positionals.insert(Unescape(Line.substr(3, Line.find("\\fR") - 3)));
    }
  }
  return Entries;
}

Names ManCommands(const std::string &Page) {
  Names Commands;
  for (size_t At = Page.find("\n.SS "); At != std::string::npos; At = Page.find("\n.SS ", At + 1)) {
    Commands.insert(Page.substr(At + 5, Page.find('\n', At + 1) - At - 5));
  }
  return Commands;
}

// What the completion offers for the words typed so far (the last one being
// completed), in Dir's folder "files".
Names Complete(const std::string &Typed, const TempDir &Dir) {
  std::string Script =
      "source " + Quoted(mCompletion) +
      "\n"
      "f=$(complete -p smbios-platform | sed -n 's/.*-F \\([^ ]*\\).*/\\1/p')\n"
      "read -ra COMP_WORDS <<< " +
      Quoted("smbios-platform " + Typed) +
      "\n"
      "COMP_CWORD=${#COMP_WORDS[@]}\n" +
      (Typed.empty() || Typed.back() == ' ' ? "COMP_WORDS+=('')\n" : "COMP_CWORD=$((COMP_CWORD - 1))\n") +
      "\"$f\"\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
  std::filesystem::create_directories(Dir.File("files"));
  ShellResult Result = Shell("cd " + Quoted(Dir.File("files")) + " && bash -c " + Quoted(Script), Dir);
  EXPECT_EQ(Result.Status, 0) << Result.Stderr;
  EXPECT_EQ(Result.Stderr, "");
  Names Offered;
  std::istringstream Lines(Result.Stdout);
  for (std::string Line; std::getline(Lines, Line);) {
    if (!Line.empty()) {
      Offered.insert(Line);
    }
  }
  return Offered;
}

TEST(Docs, ManPageAndCompletionNameExactlyWhatHelpNames) {
  TempDir Dir;
  const std::string Page = ReadFile(mManPage);
  ASSERT_FALSE(Page.empty()) << mManPage;
  ShellResult Top = Shell(mTool + " --help", Dir);
  ASSERT_EQ(Top.Status, 0);
  HelpText TopHelp = ParseHelp(Top.Stdout);
  ASSERT_FALSE(TopHelp.Commands.empty()) << Top.Stdout;

  EXPECT_EQ(ManCommands(Page), TopHelp.Commands);
  EXPECT_EQ(ParseManSection(Page, "\n.SH OPTIONS\n").Options, TopHelp.Options);
  Names FirstWord = TopHelp.Commands;
  FirstWord.insert(TopHelp.Options.begin(), TopHelp.Options.end());
  EXPECT_EQ(Complete("", Dir), FirstWord);

  for (const std::string &Command : TopHelp.Commands) {
    SCOPED_TRACE(Command);
    ShellResult Help = Shell(mTool + " " + Command + " --help", Dir);
    ASSERT_EQ(Help.Status, 0);
    HelpText Expected = ParseHelp(Help.Stdout);
    ASSERT_THAT(Expected.Options, ::testing::Contains("--help"));
    HelpText Documented = ParseManSection(Page, "\n.SS " + Command + "\n");
    EXPECT_EQ(Documented.Options, Expected.Options);
    EXPECT_EQ(Documented.Positionals, Expected.Positionals);
    EXPECT_EQ(Complete(Command + " -", Dir), Expected.Options);
  }
}

TEST(Docs, CompletionCompletesCommandsOptionsAndFiles) {
  TempDir Dir;
  std::filesystem::create_directory(Dir.File("files"));
  Dir.Write("files/machine.json", "{}");
  Dir.Write("files/mask.txt", "");
  std::filesystem::create_directory(Dir.File("files/tree"));
  struct Case {
    std::string Typed;
    Names Offered;
  } Cases[] = {
      {"ca", {"capture"}},
      {"d", {"decode", "diff"}},
      {"--v", {"--version"}},
      {"run --de", {"--debug-mask"}},
      {"run --quiet --d", {"--debug-mask", "--dump"}},
      {"report --o", {"--output"}},
      {"run ma", {"machine.json", "mask.txt"}},  // an argument: a file
      {"run --json mac", {"machine.json"}},      // an option's value: a file
      {"--version run --dump ", {"machine.json", "mask.txt", "tree"}},
      {"xyz", {}},
      // A value with keywords offers them; a folder, folders; a number or free text, nothing.
      {"decode -t ", {"bios", "system", "baseboard", "chassis", "processor", "memory", "cache", "connector", "slot"}},
      {"decode -t me", {"memory"}},
      {"decode -s baseboard-s", {"baseboard-serial-number"}},
      {"bmc --misbehave ", {"none", "garbage", "bad-checksum", "long-frame", "close-mid-message"}},
      {"bmc --misbehave l", {"long-frame"}},
      {"capture --sysfs ", {"tree"}},
      {"run --signal ", {}},
      {"fru --device ", {}},
      {"capture --ipmitool-args ", {}},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Typed);
    EXPECT_EQ(Complete(Each.Typed, Dir), Each.Offered);
  }
}

// Help and the manual page say what a value is as a person would (FILE, N, HEX, KEYWORD...),
// never the parser's TEXT or UINT, and mark each option that may be given again.
TEST(Docs, HelpAndManualPageSayValuesInAPersonsWords) {
  TempDir Dir;
  const std::set<std::string> Words = {"FILE",   "DIR",     "N",    "HEX",     "KEYWORD", "TYPE",
                                       "HANDLE", "SECONDS", "KIND", "PROGRAM", "ARGS",    "TOKEN=VALUE"};
  const std::set<std::string> Repeatable = {"decode -t,--type", "capture --pcd", "fru --device"};
  std::set<std::string> Marked;
  for (const std::string &Command : ParseHelp(Shell(mTool + " --help", Dir).Stdout).Commands) {
    const std::string Help = Shell(mTool + " " + Command + " --help", Dir).Stdout;
    for (const char *Parser : {" TEXT", " UINT", " INT", " FLOAT", " in ["}) {
      EXPECT_EQ(Help.find(Parser), std::string::npos) << Command << ": " << Parser;
    }
    // Each entry: a line two blanks in, and the lines further in that go on with it.
    std::istringstream Lines(Help);
    std::vector<std::string> Entries;
    for (std::string Line; std::getline(Lines, Line);) {
      if (Line.compare(0, 2, "  ") == 0 && Line.size() > 2 && Line[2] != ' ') {
        Entries.push_back(Line);
      } else if (!Entries.empty() && Line.compare(0, 3, "   ") == 0) {
        Entries.back() += Line;
      }
    }
    for (const std::string &Entry : Entries) {
      std::istringstream Fields(Entry);
      std::string Name, Value;
      Fields >> Name >> Value;
      SCOPED_TRACE(Command + " " + Name);
      if (Value == "Excludes:" || Value == "REQUIRED" ||
          Value.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos) {
        Value.clear();  // a flag, or the description itself
      }
      EXPECT_TRUE(Value.empty() || Words.count(Value)) << Entry;
      if (Entry.find("(repeatable)") != std::string::npos) {
        Marked.insert(Command + " " + Name);
      }
    }
  }
  EXPECT_EQ(Marked, Repeatable);

  const std::string Page = ReadFile(mManPage);
  const size_t Name = Page.find(".SH NAME\n");
  ASSERT_NE(Name, std::string::npos);
  const std::string NameLine = Page.substr(Name + 9, Page.find('\n', Name + 9) - Name - 9);
  EXPECT_THAT(NameLine, ::testing::MatchesRegex("smbios-platform \\\\- [a-z].*[^.]")) << NameLine;
  EXPECT_THAT(Page, HasSubstr("[\\fB\\-\\-type\\fR \\fITYPE\\fR]...\n"));
  EXPECT_THAT(Page, HasSubstr("[\\fB\\-\\-string\\fR \\fIKEYWORD\\fR]\n"));
}

// As a user installs it: the tool runs from the prefix, man renders its page
// without a warning, the completion is where bash-completion looks.
TEST(Docs, InstallGivesToolManPageAndCompletion) {
  TempDir Dir;
  const std::string Prefix = Dir.File("prefix");
  ShellResult Install =
      Shell(std::string(SMBIOS_CMAKE) + " --install " + Quoted(mBuildDir) + " --prefix " + Quoted(Prefix), Dir);
  ASSERT_EQ(Install.Status, 0) << Install.Stderr << Install.Stdout;
  ShellResult Version = Shell(Quoted(Prefix + "/bin/smbios-platform") + " --version", Dir);
  EXPECT_EQ(Version.Status, 0);
  EXPECT_EQ(Version.Stdout, Shell(mTool + " --version", Dir).Stdout);

  ShellResult Man = Shell("MANWIDTH=80 man --warnings -l " + Quoted(Prefix + "/share/man/man1/smbios-platform.1"), Dir);
  EXPECT_EQ(Man.Status, 0);
  EXPECT_EQ(Man.Stderr, "") << "groff warns about the page";
  for (const char *Heading : {"NAME", "SYNOPSIS", "COMMANDS", "EXIT STATUS", "FILES", "EXAMPLES", "SEE ALSO"}) {
    EXPECT_THAT(Man.Stdout, HasSubstr(std::string("\n") + Heading + "\n")) << Heading;
  }
  EXPECT_THAT(Man.Stdout, HasSubstr("--ipmitool-args"));
  EXPECT_EQ(ReadFile(Prefix + "/share/bash-completion/completions/smbios-platform"), ReadFile(mCompletion));
}

// The package as a user builds it (dpkg-buildpackage on debian/, the tool
// linked against Debian's libraries), installed, run and removed in a scratch
// root as dpkg does it.
TEST(Docs, PackageBuildsInstallsRunsAndRemovesCleanly) {
  TempDir Dir;
  ShellResult Package = Shell("SMBIOS_PACKAGE_OUT=" + Quoted(Dir.File("out")) + " " +
                                  Quoted(std::string(SMBIOS_SOURCE_DIR) + "/scripts/package.sh"),
                              Dir);
  ASSERT_EQ(Package.Status, 0) << Package.Stderr;
  std::string Deb = Package.Stdout.substr(0, Package.Stdout.find('\n'));
  EXPECT_THAT(Deb, ::testing::MatchesRegex(".*/out/smbios-platform_[0-9]+\\.[0-9]+\\.[0-9]+_[a-z0-9]+\\.deb"));

  ShellResult Contents = Shell("dpkg-deb -c " + Quoted(Deb), Dir);
  ASSERT_EQ(Contents.Status, 0) << Contents.Stderr;
  for (const char *Path :
       {"./usr/bin/smbios-platform", "./usr/share/man/man1/smbios-platform.1.gz",
        "./usr/share/bash-completion/completions/smbios-platform", "./usr/share/doc/smbios-platform/README.md",
        "./usr/share/doc/smbios-platform/copyright", "./usr/share/doc/smbios-platform/docs/edk2.md",
        "./usr/share/doc/smbios-platform/docs/schemas/machine.schema.json",
        "./usr/share/doc/smbios-platform/examples/default-machine.json"}) {
    EXPECT_THAT(Contents.Stdout, HasSubstr(Path));
  }
  // Depends comes from dpkg-shlibdeps: a statically linked tool has none.
  EXPECT_THAT(Shell("dpkg-deb -f " + Quoted(Deb) + " Depends", Dir).Stdout, HasSubstr("libstdc++6"));

  // Errors and warnings fail lintian.
  ShellResult Lintian = Shell("lintian --fail-on error,warning " + Quoted(Deb), Dir);
  EXPECT_EQ(Lintian.Status, 0) << Lintian.Stdout;
  EXPECT_THAT(Lintian.Stdout, ::testing::Not(::testing::ContainsRegex("^[EW]: |\n[EW]: "))) << Lintian.Stdout;

  // dpkg in a root of its own: an empty database, the libraries taken as there.
  const std::string Root = Dir.File("root");
  std::filesystem::create_directories(Root + "/var/lib/dpkg/info");
  std::filesystem::create_directories(Root + "/var/lib/dpkg/updates");
  Dir.Write("root/var/lib/dpkg/status", "");
  const std::string Dpkg = "dpkg --root=" + Quoted(Root) + " --force-not-root --force-depends --log=/dev/null ";
  ShellResult Install = Shell(Dpkg + "-i " + Quoted(Deb), Dir);
  ASSERT_EQ(Install.Status, 0) << Install.Stderr << Install.Stdout;
  ShellResult Version = Shell(Quoted(Root + "/usr/bin/smbios-platform") + " --version", Dir);
  EXPECT_EQ(Version.Status, 0) << Version.Stderr;
  EXPECT_EQ(Version.Stdout, Shell(mTool + " --version", Dir).Stdout);
  ShellResult Run =
      Shell(Quoted(Root + "/usr/bin/smbios-platform") + " run --quiet --dump " + Quoted(Dir.File("t.bin")) + " && " +
                Quoted(Root + "/usr/bin/smbios-platform") + " check " + Quoted(Dir.File("t.bin")),
            Dir);
  EXPECT_EQ(Run.Status, 0) << Run.Stderr << Run.Stdout;
  EXPECT_THAT(ReadFile(Root + "/usr/share/doc/smbios-platform/copyright"), HasSubstr("License: BSD-2-Clause-Patent"));
  ShellResult Man =
      Shell("MANWIDTH=200 man --warnings -l " + Quoted(Root + "/usr/share/man/man1/smbios-platform.1.gz"), Dir);
  EXPECT_EQ(Man.Status, 0);
  EXPECT_EQ(Man.Stderr, "") << "groff warns about the page";
  EXPECT_THAT(Man.Stdout, ::testing::ContainsRegex("SEE ALSO\n.*dmidecode\\(8\\), ipmitool\\(1\\)"));
  EXPECT_THAT(Man.Stdout, HasSubstr("/usr/share/doc/smbios-platform/"));

  ShellResult Purge = Shell(Dpkg + "--purge smbios-platform", Dir);
  ASSERT_EQ(Purge.Status, 0) << Purge.Stderr << Purge.Stdout;
  std::vector<std::string> Left;
  for (const auto &Entry : std::filesystem::recursive_directory_iterator(Root)) {
    std::string Path = Entry.path().string().substr(Root.size());
    if (!Entry.is_directory() && Path.rfind("/var/lib/dpkg/", 0) != 0) {
      Left.push_back(Path);
    }
  }
  EXPECT_THAT(Left, ::testing::IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(Root + "/usr/share/doc/smbios-platform"));
}

}  // namespace
