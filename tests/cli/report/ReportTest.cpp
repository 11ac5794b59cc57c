// SPDX-License-Identifier: BSD-2-Clause-Patent
// The report page: well-formed markup, what it shows for a small machine, and the page as a
// real browser (headless Chromium) loads it, for the default machine, a small machine and
// real tables.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "cli/HtmlReport.h"
#include "smbios/Table.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

namespace {

using ::testing::HasSubstr;

const std::string mTool = SMBIOS_PLATFORM_TOOL;
const std::string mData = REPORT_DATA_DIR;
const std::string mMachines = REPORT_MACHINES_DIR;
const std::string mOutputDir = REPORT_OUTPUT_DIR;
constexpr const char *mChromium = "/usr/bin/chromium";

using testing_support::TempDir;

using testing_support::ReadFile;

struct Output {
  int Status = -1;
  std::string Stdout, Stderr;
};

Output Shell(const std::string &Command, const TempDir &Dir) {
  const std::string Err = Dir.File("stderr.txt");
  Output Result;
  FILE *Pipe = popen((Command + " 2>" + Err).c_str(), "r");
  std::array<char, 4096> Buffer;
  size_t Read;
  while ((Read = fread(Buffer.data(), 1, Buffer.size(), Pipe)) > 0) {
    Result.Stdout.append(Buffer.data(), Read);
  }
  const int Raw = pclose(Pipe);
  Result.Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
  Result.Stderr = ReadFile(Err);
  return Result;
}

std::vector<std::string> AllMatches(const std::string &Text, const std::string &Pattern, int Group = 1) {
  std::vector<std::string> Out;
  const std::regex Re(Pattern);
  for (auto It = std::sregex_iterator(Text.begin(), Text.end(), Re); It != std::sregex_iterator(); ++It) {
    Out.push_back((*It)[Group].str());
  }
  return Out;
}

// The page's text as read: markup left out, so amounts read the same with their tooltips.
std::string PlainText(const std::string &Html) {
  std::string Text;
  bool InTag = false;
  for (char C : Html) {
    if (C == '<') {
      InTag = true;
    }
    if (!InTag) {
      Text += C;
    }
    if (C == '>') {
      InTag = false;
    }
  }
  return Text;
}

// What the browser made of a page.
struct Loaded {
  bool Started = false;
  std::string Dom;
  std::vector<std::string> Console;  // every console message the page caused
  std::string Log;
};

// Loads Path in headless Chromium with a fresh profile, no network services and no GPU,
// and returns the DOM after load and the console messages (Chromium logs them to stderr).
Loaded LoadInBrowser(const std::string &Path, const std::string &Screenshot = "", int Width = 1280) {
  TempDir Profile;
  std::string Command = std::string(mChromium) +
                        " --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking"
                        " --disable-component-update --disable-sync --enable-logging=stderr --v=0"
                        " --window-size=" +
                        std::to_string(Width) + ",2400 --user-data-dir=" + Profile.File("profile");
  if (geteuid() == 0) {
    Command += " --no-sandbox";  // Chromium refuses to start its sandbox as root
  }
  if (!Screenshot.empty()) {
    Command += " --screenshot=" + Screenshot;
  }
  Command += " --dump-dom file://" + std::filesystem::absolute(Path).string();
  Output Run = Shell("timeout 60 " + Command, Profile);
  Loaded Page;
  Page.Started = Run.Status == 0 && Run.Stdout.find("<html") != std::string::npos;
  Page.Dom = Run.Stdout;
  Page.Log = Run.Stderr;
  Page.Console = AllMatches(Run.Stderr, R"(:CONSOLE[^\]]*\] ([^\n]*))");
  return Page;
}

// Chromium is part of the test setup; a machine where it cannot start (no binary, no
// usable display stack) skips the browser tests, unless SMBIOS_REQUIRE_BROWSER says this
// run must have them (scripts/test.sh sets it).
std::string BrowserMissing() {
  static const std::string mWhy = [] {
    if (access(mChromium, X_OK) != 0) {
      return std::string(mChromium) + " is not installed";
    }
    TempDir Dir;
    const std::string Blank = Dir.File("blank.html");
    std::ofstream(Blank) << "<!DOCTYPE html><html><head><title>t</title></head><body></body></html>";
    Loaded Page = LoadInBrowser(Blank);
    return Page.Started ? std::string() : "chromium did not start: " + Page.Log.substr(0, 2000);
  }();
  return mWhy;
}

#define REQUIRE_BROWSER()                                       \
  do {                                                          \
    const std::string Why = BrowserMissing();                   \
    if (!Why.empty()) {                                         \
      if (std::getenv("SMBIOS_REQUIRE_BROWSER")) FAIL() << Why; \
      GTEST_SKIP() << "browser test skipped: " << Why;          \
    }                                                           \
  } while (0)

// The page is large: a failure names only what it lacks.
#define EXPECT_PAGE_HAS(Page, Text) EXPECT_NE((Page).find(Text), std::string::npos) << "the page lacks: " << (Text)

// The structures of a dump as the tool reads them: up to the first fault of its table.
smbios::Table ReadTable(const std::string &DumpPath) {
  const std::string Bytes = ReadFile(DumpPath);
  smbios::Dump Dump;
  std::string Error;
  EXPECT_TRUE(smbios::ReadDump(std::vector<uint8_t>(Bytes.begin(), Bytes.end()), Dump, Error)) << Error;
  return Dump.Tbl;
}

size_t CountType(const smbios::Table &Table, uint8_t Type) {
  size_t Count = 0;
  for (const smbios::Structure &S : Table.Structures) {
    Count += S.Type() == Type;
  }
  return Count;
}

struct Input {
  std::string Name;  // names the screenshot
  std::string Path;  // "" for the default machine
  bool Machine;      // a machine file, run first
  std::string Options = "";
};

void PrintTo(const Input &Case, std::ostream *Stream) { *Stream << Case.Name; }

// The report of Case, its table (as `run --dump` or the dump itself gives it) and the
// findings of `check` on it.
struct Report {
  std::string Html, Page;
  smbios::Table Table;
  std::vector<smbios::Finding> Findings;
};

Report MakeReport(const Input &Case, const TempDir &Dir) {
  Report R;
  R.Page = Dir.File(Case.Name + ".html");
  Output Made = Shell(mTool + " report " + Case.Path + " " + Case.Options + " -o " + R.Page, Dir);
  EXPECT_EQ(Made.Status, 0) << Made.Stderr;
  R.Html = ReadFile(R.Page);
  // Only the dump reader's warnings, which the page shows too.
  for (const std::string &Line : AllMatches(Made.Stderr, "([^\n]*)\n")) {
    EXPECT_THAT(Line, HasSubstr(": warning: "));
    EXPECT_PAGE_HAS(R.Html, "<li class=\"sev-warning\">" + Line.substr(Line.find(": warning: ") + 11) + "</li>");
  }
  std::string Dump = Case.Path;
  if (Case.Machine) {
    Dump = Dir.File(Case.Name + ".bin");
    Output Run = Shell(mTool + " run " + Case.Path + " --quiet --dump " + Dump, Dir);
    EXPECT_EQ(Run.Status, 0) << Run.Stderr;
  }
  R.Table = ReadTable(Dump);
  if (Case.Machine) {
    R.Findings = smbios::Check(R.Table);
  } else {
    const std::string Bytes = ReadFile(Dump);
    std::string Error;
    EXPECT_TRUE(smbios::CheckDump(std::vector<uint8_t>(Bytes.begin(), Bytes.end()), R.Findings, Error)) << Error;
  }
  return R;
}

const Input mDefault{"default-machine", "", true};
const Input mSmall{"small-machine", mData + "/machines/report-small.json", true};
const Input mInputs[] = {
    mDefault,
    mSmall,
    {"memory-max", mMachines + "/memory-max.json", true},        // 192 modules, ranges on both sides of 4 TB
    {"fwupd-tables", mData + "/dumps/fwupd-tables.bin", false},  // a laptop's table with one finding
    {"asrock-ryzen", mData + "/dumps/ASRock-Single-Ryzen.bin", false},
    {"hyperv", mData + "/dumps/HyperV.bin", false},         // SMBIOS 2.3, a table cut short by a broken structure
    {"beelink", mData + "/dumps/Beelink-EQ12.bin", false},  // SMBIOS 3.5, no Type 127
};

class ReportPage : public ::testing::TestWithParam<Input> {};

// A strict parser: the page is well-formed markup (xmllint reads it as XML), so every
// element is closed where it should be and every attribute and character reference is sound.
TEST_P(ReportPage, IsWellFormed) {
  TempDir Dir;
  Report R = MakeReport(GetParam(), Dir);
  Output Lint = Shell("xmllint --noout " + R.Page, Dir);
  EXPECT_EQ(Lint.Status, 0) << Lint.Stderr;
  EXPECT_EQ(Lint.Stderr, "");
  // Self-contained: nothing refers to another file or the network.
  EXPECT_EQ(R.Html.find("<script"), std::string::npos) << "<script";
  EXPECT_EQ(R.Html.find("<link"), std::string::npos) << "<link";
  EXPECT_EQ(R.Html.find("src="), std::string::npos) << "src=";
  EXPECT_EQ(R.Html.find("url("), std::string::npos) << "url(";
}

TEST_P(ReportPage, LoadsInChromiumWithOneElementPerSocketAndSlotAndLiveFindingLinks) {
  REQUIRE_BROWSER();
  TempDir Dir;
  const Input &Case = GetParam();
  Report R = MakeReport(Case, Dir);
  const std::string Screenshot = mOutputDir + "/" + Case.Name + ".png";
  std::filesystem::remove(Screenshot);
  Loaded Page = LoadInBrowser(R.Page, Screenshot);
  ASSERT_TRUE(Page.Started) << Page.Log;
  EXPECT_THAT(Page.Console, ::testing::IsEmpty());

  const std::vector<std::string> Ids = AllMatches(Page.Dom, R"#(\sid="([^"]+)")#");
  const std::set<std::string> IdSet(Ids.begin(), Ids.end());
  EXPECT_EQ(IdSet.size(), Ids.size()) << "an id is used twice";

  EXPECT_EQ(AllMatches(Page.Dom, R"#(<(td|div) id="v\d+" class="socket (installed|empty|disabled))#").size(),
            CountType(R.Table, 17));
  EXPECT_EQ(AllMatches(Page.Dom, R"#(<tr id="v\d+" class="slot-row)#").size(), CountType(R.Table, 9));
  EXPECT_EQ(AllMatches(Page.Dom, R"#(<div id="s(\d+)" class="structure)#").size(), R.Table.Structures.size());

  const std::vector<std::string> Links = AllMatches(Page.Dom, R"#(class="finding-link" href="#([^"]+)")#");
  EXPECT_EQ(Links.size(), R.Findings.size());
  for (const std::string &Target : Links) {
    EXPECT_TRUE(IdSet.count(Target)) << "finding links to #" << Target;
  }
  // Every in-page link lands somewhere (the tree, the navigation, the findings).
  for (const std::string &Target : AllMatches(Page.Dom, R"#(href="#([^"]+)")#")) {
    EXPECT_TRUE(IdSet.count(Target)) << "#" << Target;
  }

  const std::string Png = ReadFile(Screenshot);
  ASSERT_GT(Png.size(), 8u);
  EXPECT_EQ(Png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

INSTANTIATE_TEST_SUITE_P(Inputs, ReportPage, ::testing::ValuesIn(mInputs), [](const auto &Info) {
  std::string Name = Info.param.Name;
  std::replace(Name.begin(), Name.end(), '-', '_');
  return Name;
});

// Text for a double-quoted HTML attribute.
std::string AttributeText(const std::string &Text) {
  std::string Out;
  for (char C : Text) {
    Out += C == '&' ? std::string("&amp;") : C == '"' ? std::string("&quot;") : std::string(1, C);
  }
  return Out;
}

// From 400 px up the page reads without scrolling sideways: wide tables scroll inside their own
// box and a finding's text wraps by words, not a character or two a line. The page is laid out
// unchanged (its policy included) in a frame of that width (a window has a minimum width of its
// own), and a script of the frame's parent writes what the browser laid out into the DOM.
TEST(ReportBrowser, PageFitsA400PxWindowAndFindingsWrapByWords) {
  REQUIRE_BROWSER();
  TempDir Dir;
  const Input Cases[] = {mDefault, {"asrock-ryzen", mData + "/dumps/ASRock-Single-Ryzen.bin", false}};
  for (const Input &Case : Cases) {
    Report R = MakeReport(Case, Dir);
    for (int Width : {400, 1280}) {
      SCOPED_TRACE(Case.Name + " at " + std::to_string(Width) + " px");
      const std::string Page = Dir.File(Case.Name + "-in-a-frame.html");
      std::ofstream(Page) << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"/><title>frame</title>"
                             "<style>body { margin: 0; } iframe { border: 0; display: block; }</style></head><body>"
                             "<iframe id=\"page\" style=\"width: "
                          << Width << "px; height: 2400px\" srcdoc=\"" << AttributeText(R.Html)
                          << "\"></iframe><script>document.getElementById('page').onload = () => {"
                             "const Doc = document.getElementById('page').contentDocument;"
                             "const Narrowest = Math.min(...[...Doc.querySelectorAll('td.finding')]"
                             ".map(Cell => Cell.getBoundingClientRect().width));"
                             "document.body.insertAdjacentHTML('beforeend', '<p id=\"laid-out\">' +"
                             " Doc.documentElement.scrollWidth + ' ' + Doc.documentElement.clientWidth + ' ' +"
                             " Narrowest + '</p>'); };</script></body></html>";
      const std::string Screenshot = mOutputDir + "/" + Case.Name + "-" + std::to_string(Width) + "px.png";
      Loaded Shown = LoadInBrowser(Page, Screenshot, Width);
      ASSERT_TRUE(Shown.Started) << Shown.Log;
      std::smatch Match;
      ASSERT_TRUE(std::regex_search(Shown.Dom, Match,
                                    std::regex(R"#(<p id="laid-out">([0-9]+) ([0-9]+) ([0-9.]+|Infinity)</p>)#")))
          << Shown.Log;
      const int Scroll = std::stoi(Match[1]), Client = std::stoi(Match[2]);
      EXPECT_GT(Client, Width - 20) << "the frame is not as wide as asked";
      EXPECT_LE(Scroll, Client) << "the page is wider than the window";
      if (!R.Findings.empty()) {
        EXPECT_GE(std::stod(Match[3]), 150.0) << "a finding's column is too narrow to wrap by words";
      }
    }
  }
}

// The console check is what stands between a page that loads something and a pass: a page
// that tries to load from the network and to run a script must show up in it.
TEST(ReportBrowser, ConsoleMessagesOfAPageAreSeen) {
  REQUIRE_BROWSER();
  TempDir Dir;
  const std::string Path = Dir.File("bad.html");
  std::ofstream(Path) << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"/>"
                         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'\"/>"
                         "<title>t</title></head><body><img src=\"http://127.0.0.1:9/x.png\"/></body></html>";
  Loaded Page = LoadInBrowser(Path);
  ASSERT_TRUE(Page.Started) << Page.Log;
  ASSERT_EQ(Page.Console.size(), 1u) << Page.Log;
  EXPECT_THAT(Page.Console[0], HasSubstr("http://127.0.0.1:9/x.png"));
}

// The small machine's page, cell by cell: one board (the MSB board), four sockets in two
// channels of node 0 (installed, empty, installed, and installed but mapped by no Type 20),
// one slot, two on-board devices, and the array's device count that `check` flags.
TEST(ReportContent, SmallMachineShowsEachSocketStateTheBoardAndTheFlaggedArray) {
  TempDir Dir;
  Report R = MakeReport(mSmall, Dir);
  const std::string &H = R.Html;
  auto Cell = [&](const std::string &Locator) {
    std::smatch Match;
    const std::regex Re("<td id=\"v\\d+\" class=\"socket ([a-z]+)\"[^>]*><div class=\"loc\">" + Locator +
                        "</div><div class=\"size\"[^>]*>([^<]*)</div>(<div>([^<]*)</div><div>([^<]*)</div>)?</td>");
    if (!std::regex_search(H, Match, Re)) {
      return std::string("missing");
    }
    return Match[1].str() + "|" + Match[2].str() + "|" + Match[4].str() + "|" + Match[5].str();
  };
  EXPECT_EQ(Cell("DIMM-0A0"), "installed|16 GiB|Samsung|1600 MT/s");
  EXPECT_EQ(Cell("DIMM-0A1"), "empty|empty||");
  EXPECT_EQ(Cell("DIMM-0B0"), "installed|16 GiB|Micron|1600 MT/s");
  EXPECT_EQ(Cell("DIMM-0B1"), "disabled|8 GiB|Hynix|1333 MT/s");
  // Two channels of two slots: the grid has no cell for a socket the table does not name.
  EXPECT_EQ(AllMatches(H, R"#(<th>([A-D])</th>)#"), (std::vector<std::string>{"A", "B"}));
  const std::string Text = PlainText(H);
  EXPECT_PAGE_HAS(Text, "3 of 4 sockets populated; 40 GiB installed of 3 TiB capacity");
  EXPECT_PAGE_HAS(Text, "1 Type 19, 2 Type 20; 32 GiB below 4 TiB, 0 bytes above.");
  EXPECT_PAGE_HAS(H, "<span class=\"amount\" title=\"42,949,672,960 bytes\">40 GiB</span>");

  EXPECT_PAGE_HAS(H, "<h3>System board 0 <span class=\"badge msb\">MSB</span></h3>");
  EXPECT_PAGE_HAS(H, "<dt>Serial Number</dt><dd>SB28A0000901</dd>");
  EXPECT_PAGE_HAS(H, "<dt>UUID</dt><dd>9ab0c000-f668-11de-8000-0019997e420b</dd>");

  EXPECT_PAGE_HAS(H,
                  "><td>PCI-0001</td><td>x16 PCI Express 3</td><td>x16</td><td>In Use</td><td>Long</td>"
                  "<td>1</td><td>0000:00:03.0</td></tr>");
  EXPECT_PAGE_HAS(H, "<td>SMsC SuperI/O</td><td");
  EXPECT_PAGE_HAS(H, "<li>Root bridge 0, segment 0000, buses 00-0f<ul><li>Bus 00<ul><li><a href=\"#v");

  // The one finding beyond the driver's blanks names the Type 16: its array block is marked
  // and the finding links to it.
  const std::vector<smbios::Finding> Faults = testing_support::BeyondTheDriversBlanks(R.Findings);
  ASSERT_EQ(Faults.size(), 1u);
  ASSERT_EQ(Faults[0].Type, 16);
  std::smatch Array;
  ASSERT_TRUE(std::regex_search(
      H, Array, std::regex("<div id=\"(v\\d+)\" class=\"array flagged\" title=\"error: Number of Memory Devices")));
  EXPECT_PAGE_HAS(H, "class=\"finding-link\" href=\"#" + Array[1].str() + "\"");
}

// The memory maximum: four full arrays whose 6 TB of ranges lie on both sides of 4 TB, one
// array's ranges across it; each bar carries the 4 TB line.
TEST(ReportContent, MemoryMaximumSplitsTheMapAt4Tb) {
  TempDir Dir;
  Report R = MakeReport({"memory-max", mMachines + "/memory-max.json", true}, Dir);
  const std::string Text = PlainText(R.Html);
  EXPECT_EQ(AllMatches(Text, "(48 of 48 sockets populated; 1.5 TiB installed of 6 TiB capacity)").size(), 4u);
  EXPECT_EQ(AllMatches(R.Html, R"#(<td id="v\d+" class="socket installed")#").size(), 192u);
  EXPECT_EQ(AllMatches(Text, "Mapped address ranges: 8 Type 19, 192 Type 20; ([^\n]*)"),
            (std::vector<std::string>{"1 TiB below 4 TiB, 512 GiB above.", "1.5 TiB below 4 TiB, 0 bytes above.",
                                      "1.5 TiB below 4 TiB, 0 bytes above.", "0 bytes below 4 TiB, 1.5 TiB above."}));
  EXPECT_EQ(AllMatches(R.Html, R"#((<line class="limit"))#").size(), 4u);
}

// The memory section of a page: from its heading to the PCI section.
std::string MemoryPart(const std::string &Html) {
  const size_t Begin = Html.find("<section id=\"memory\">"), End = Html.find("<section id=\"pci\">");
  return Begin == std::string::npos || End == std::string::npos ? std::string() : Html.substr(Begin, End - Begin);
}

// Each array names the system board the driver wrote it for and that board's node ids only as
// far as that is known: for a run from the machine's socket list (0x76103254 puts board 2
// first, swapped with board 0); for a dump from the socket list the user gives (when every
// board has an array) or from the machine file the user gives. Otherwise the page says that
// the table does not name the board, and shows neither a board link nor node ids.
TEST(ReportContent, EachArrayNamesItsBoardOnlyAsFarAsItIsKnown) {
  TempDir Dir;
  ASSERT_EQ(Shell(mTool + " run --quiet --dump " + Dir.File("default.bin"), Dir).Status, 0);
  ASSERT_EQ(Shell(mTool + " machine > " + Dir.File("default.json"), Dir).Status, 0);
  const std::vector<std::string> Named = {
      "System board 2, memory nodes 4 and 5", "System board 1, memory nodes 2 and 3",
      "System board 0, memory nodes 0 and 1", "System board 3, memory nodes 6 and 7"};
  const std::string Unnamed = "The table does not name this array's board";
  const std::string Asrock = mData + "/dumps/ASRock-Single-Ryzen.bin";
  struct Case {
    Input What;
    std::vector<std::string> Boards;  // the start of each array's line, in table order
    bool Linked;                      // the board's name links to its Type 2 card
  } Cases[] = {
      {mDefault, Named, true},
      {{"dump", Dir.File("default.bin"), false}, std::vector<std::string>(4, Unnamed + "; --pcd 45=LIST"), false},
      {{"dump-pcd", Dir.File("default.bin"), false, "--pcd 45=0x76103254"}, Named, false},
      {{"dump-machine", Dir.File("default.bin"), false, "--machine " + Dir.File("default.json")}, Named, true},
      {{"dump-no-node", Dir.File("default.bin"), false, "--pcd 45=0xF"},
       std::vector<std::string>(4, Unnamed + ": position 0 of the socket list"),
       false},
      {{"asrock-pcd", Asrock, false, "--pcd 45=0x76543210"},
       {Unnamed + ": the socket list gives the order of all 4 boards, the table has 1 array: it does not say"},
       false},
      {{"asrock-machine", Asrock, false, "--machine " + Dir.File("default.json")},
       {Unnamed + ": " + Dir.File("default.json") + " gives 4 boards with memory, the table has 1 array"},
       false},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.What.Name);
    Report R = MakeReport(Each.What, Dir);
    const std::vector<std::string> Lines = AllMatches(R.Html, "<p class=\"board-of\">(.*?)</p>");
    ASSERT_EQ(Lines.size(), Each.Boards.size());
    for (size_t I = 0; I < Lines.size(); ++I) {
      EXPECT_EQ(PlainText(Lines[I]).rfind(Each.Boards[I], 0), 0u) << Lines[I];
      EXPECT_EQ(Lines[I].find("<a href") == 0, Each.Linked) << Lines[I];
    }
    // Node ids are shown only with the board they follow from.
    const bool Known = Each.Boards[0].rfind("System board", 0) == 0;
    EXPECT_EQ(R.Html.find("<h4>Node ") != std::string::npos, Known);
    if (!Known && Each.What.Path == Dir.File("default.bin")) {
      EXPECT_PAGE_HAS(R.Html, "<h4>DIMM-0..</h4>");  // the locators' node, not a memory node id
    }
  }
  // The board's name links to its Type 2 card, and the grid names the global node ids.
  Report R = MakeReport(mDefault, Dir);
  std::smatch Link;
  ASSERT_TRUE(
      std::regex_search(R.Html, Link, std::regex("<p class=\"board-of\"><a href=\"#(v\\d+)\">System board 2</a>")));
  std::smatch Card;
  ASSERT_TRUE(std::regex_search(
      R.Html, Card, std::regex("<div id=\"" + Link[1].str() + "\" class=\"card[^\"]*\"[^>]*><h3>System board 2 ")));
  // Advice only: the blanks the driver writes as the board's Asset Tag and Location in Chassis.
  EXPECT_NE(Card.str().find("class=\"card warned\""), std::string::npos) << Card.str();
  EXPECT_PAGE_HAS(R.Html, "<h4>Node 4 <span class=\"meta\">(DIMM-0..)</span></h4>");
  EXPECT_PAGE_HAS(R.Html, "<h4>Node 7 <span class=\"meta\">(DIMM-1..)</span></h4>");
  EXPECT_PAGE_HAS(R.Html, "PCD 53");
}

// One unit rule for memory amounts: binary units, the exact bytes on hover, and the shown
// value is those bytes rounded.
TEST(ReportContent, MemoryAmountsFollowOneUnitRule) {
  TempDir Dir;
  for (const Input &Case : mInputs) {
    SCOPED_TRACE(Case.Name);
    Report R = MakeReport(Case, Dir);
    const std::string Memory = MemoryPart(R.Html);
    ASSERT_FALSE(Memory.empty());
    EXPECT_THAT(AllMatches(PlainText(Memory), "([0-9] (kB|MB|GB|TB|PB))\\b"), ::testing::IsEmpty());
    const std::vector<std::string> Amounts =
        AllMatches(Memory, "<(?:span class=\"amount\"|div class=\"size\") title=\"([0-9,]+ bytes?)\">([^<]*)<");
    ASSERT_FALSE(Amounts.empty() && CountType(R.Table, 17) > 0);
    std::regex Pair("title=\"([0-9,]+) bytes?\">([0-9.]+) (bytes|KiB|MiB|GiB|TiB|PiB)<");
    for (auto It = std::sregex_iterator(Memory.begin(), Memory.end(), Pair); It != std::sregex_iterator(); ++It) {
      std::string Digits = (*It)[1].str();
      Digits.erase(std::remove(Digits.begin(), Digits.end(), ','), Digits.end());
      const double Bytes = std::stod(Digits), Shown = std::stod((*It)[2].str());
      const std::string Unit = (*It)[3].str();
      const int Power = Unit == "bytes" ? 0
                        : Unit == "KiB" ? 1
                        : Unit == "MiB" ? 2
                        : Unit == "GiB" ? 3
                        : Unit == "TiB" ? 4
                                        : 5;
      const double Scaled = Bytes / std::pow(1024.0, Power);
      EXPECT_NEAR(Shown, Scaled, 0.005 + 1e-9) << (*It)[0].str();
      EXPECT_TRUE(Scaled >= 1 || Bytes == 0) << (*It)[0].str() << ": a larger unit than the amount";
      EXPECT_TRUE(Power == 5 || Scaled < 1024) << (*It)[0].str() << ": a smaller unit than the amount";
    }
  }
}

// At the memory maximum each array's 192 Type 20 ranges are drawn as one band per node and
// listed one by one (each structure drawn once, in its row); a Type 20 with a finding opens
// its list and outlines its band.
TEST(ReportContent, Type20RangesAreDrawnPerNodeAndListedEach) {
  TempDir Dir;
  Report Max = MakeReport({"memory-max", mMachines + "/memory-max.json", true}, Dir);
  EXPECT_EQ(AllMatches(Max.Html, R"#(<tr id="v\d+" class="(range-row)")#").size(), CountType(Max.Table, 20));
  EXPECT_EQ(AllMatches(Max.Html, R"#(<rect [^>]*class="(r20)[ "])#").size(), 8u) << "two nodes for each of 4 arrays";
  EXPECT_EQ(AllMatches(Max.Html, "(<summary>the 192 Type 20 ranges, one by one</summary>)").size(), 4u);
  EXPECT_EQ(AllMatches(Max.Html, R"#((<details class="ranges" open))#").size(), 0u);

  Report Asrock = MakeReport({"asrock-ryzen", mData + "/dumps/ASRock-Single-Ryzen.bin", false}, Dir);
  EXPECT_EQ(AllMatches(Asrock.Html, R"#((<details class="ranges" open="open">))#").size(), 1u);
  EXPECT_EQ(AllMatches(Asrock.Html, R"#(<tr id="v\d+" class="range-row (flagged)")#").size(), 2u);
  EXPECT_EQ(AllMatches(Asrock.Html, R"#(<rect [^>]*class="r20 ?(odd)? (flagged)")#").size(), 1u);
}

// A finding about a string field shows the string, not its number.
TEST(ReportContent, StringFindingsShowTheirText) {
  TempDir Dir;
  Report R = MakeReport({"asrock-ryzen", mData + "/dumps/ASRock-Single-Ryzen.bin", false}, Dir);
  const std::vector<std::string> Values = AllMatches(
      R.Html, R"#(<td>Serial Number</td><td>0x[0-9A-F]+</td><td>([^<]*)<span class="meta">\(string ([0-9]+)\))#");
  EXPECT_THAT(Values, ::testing::Contains("\"To Be Filled By O.E.M.\" "));
  EXPECT_THAT(Values, ::testing::Contains("\"Unknown\" "));
  // A number that names no string stays a number.
  EXPECT_PAGE_HAS(R.Html, "<td>Referenced Handle</td><td>0x04</td><td>0xFFFF</td>");
}

// The summary has a card per processor (Type 4) and power supply (Type 39) the table holds,
// its values as decode prints them, and none for a table without them.
TEST(ReportContent, ProcessorAndPowerSupplyCardsFollowTheTable) {
  struct Case {
    Input In;
    const char *Card;  // the heading's start
    uint8_t Type;
    std::vector<std::string> Labels;
  };
  const std::vector<std::string> Cpu = {"Manufacturer", "Version", "Status", "Current Speed", "Max Speed"};
  const std::vector<std::string> Psu = {"Location", "Manufacturer", "Model Part Number", "Max Power Capacity",
                                        "Status"};
  const Case Cases[] = {
      {{"beelink", mData + "/dumps/Beelink-EQ12.bin", false}, "Power supply ", 39, Psu},
      {{"beelink", mData + "/dumps/Beelink-EQ12.bin", false}, "Processor ", 4, Cpu},
      {{"dl585", mData + "/dumps/python-dmidecode-ProLiant-DL585-G2.0.bin", false}, "Processor ", 4, Cpu},
      {{"asrock-ryzen", mData + "/dumps/ASRock-Single-Ryzen.bin", false}, "Processor ", 4, Cpu},
      {mSmall, "Processor ", 4, Cpu},  // the driver writes no Type 4
      {mSmall, "Power supply ", 39, Psu},
      {{"asrock-ryzen", mData + "/dumps/ASRock-Single-Ryzen.bin", false}, "Power supply ", 39, Psu},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.In.Name + std::string(" / ") + C.Card);
    TempDir Dir;
    Report R = MakeReport(C.In, Dir);
    const std::vector<std::string> Cards = AllMatches(
        R.Html, "<div id=\"v[0-9]+\" class=\"card[^\"]*\"[^>]*><h3>" + std::string(C.Card) + "(.*?)</div>", 0);
    std::vector<const smbios::Structure *> Of;
    for (const smbios::Structure &S : R.Table.Structures) {
      if (S.Type() == C.Type) {
        Of.push_back(&S);
      }
    }
    EXPECT_EQ(Cards.size(), Of.size());
    for (size_t I = 0; I < std::min(Cards.size(), Of.size()); ++I) {
      const std::string Text = smbios::DecodeStructure(R.Table, *Of[I]);
      for (const std::string &Label : C.Labels) {
        const size_t At = Text.find("\n\t" + Label + ": ");
        ASSERT_NE(At, std::string::npos) << Label << " in\n" << Text;
        const size_t From = At + Label.size() + 4;
        const std::string Value = Text.substr(From, Text.find('\n', From) - From);
        EXPECT_THAT(Cards[I], HasSubstr("<dt>" + Label + "</dt><dd>" + Value + "</dd>")) << Cards[I];
      }
    }
  }
}

// The decoded text of each structure is the decoder's, and its bytes are on the page.
TEST(ReportContent, EveryStructureCarriesItsDecodedTextAndBytes) {
  TempDir Dir;
  Report R = MakeReport(mSmall, Dir);
  for (size_t I = 0; I < R.Table.Structures.size(); ++I) {
    const smbios::Structure &S = R.Table.Structures[I];
    char Head[64], Bytes[16];
    std::snprintf(Head, sizeof(Head), "<div id=\"s%zu\" class=\"structure", I);
    std::snprintf(Bytes, sizeof(Bytes), "0000  %02X %02X", S.Bytes[0], S.Bytes[1]);
    const size_t At = R.Html.find(Head);
    ASSERT_NE(At, std::string::npos) << I;
    const std::string Block = R.Html.substr(At, R.Html.find("</details></div>", At) - At);
    char Handle[48];
    std::snprintf(Handle, sizeof(Handle), "<pre>Handle 0x%04X, DMI type %u,", S.Handle(), S.Type());
    EXPECT_THAT(Block, HasSubstr(Handle));
    EXPECT_THAT(Block, HasSubstr(Bytes));
  }
}

// The page reads raw fields only inside each structure's bytes and Length: every placed
// structure cut to each shorter length, and with its string set gone, still renders (ASan
// watches the reads), and an empty table gives a page too.
TEST(ReportContent, CutStructuresAndAnEmptyTableRender) {
  const smbios::Table Full =
      testing_support::TableOf(testing_support::RunMachineText(ReadFile(mData + "/machines/report-small.json")));
  std::set<uint8_t> Done;
  for (size_t I = 0; I < Full.Structures.size(); ++I) {
    const smbios::Structure &Original = Full.Structures[I];
    if (!Done.insert(Original.Type()).second) {
      continue;  // the first of each type
    }
    for (uint8_t Length = 4; Length < Original.Length(); ++Length) {
      for (bool KeepStrings : {true, false}) {
        cli::HtmlReportInput Input;
        Input.Source = "a cut table";
        Input.Table = Full;
        std::vector<uint8_t> &Bytes = Input.Table.Structures[I].Bytes;
        Bytes[1] = Length;
        if (!KeepStrings) {
          Bytes.resize(Length);
        }
        Input.Findings = smbios::Check(Input.Table);
        const std::string Page = cli::HtmlReport(Input);
        EXPECT_NE(Page.find("<div id=\"s" + std::to_string(I) + "\" class=\"structure"), std::string::npos)
            << "type " << int(Original.Type()) << " length " << int(Length);
      }
    }
  }
  EXPECT_PAGE_HAS(cli::HtmlReport({}), "<p>No memory structures.</p>");
}

// --diff puts diff's result on the page: the same counts, one row per change, and equal
// tables said to be equal.
TEST(ReportCommand, DiffShowsWhatDiffReports) {
  TempDir Dir;
  const std::string Page = Dir.File("d.html");
  const std::string Dump = mData + "/dumps/fwupd-tables.bin";
  Output Made = Shell(mTool + " report " + mSmall.Path + " --diff " + Dump + " -o " + Page, Dir);
  ASSERT_EQ(Made.Status, 0) << Made.Stderr;
  const std::string Html = ReadFile(Page);
  Output Diff = Shell(mTool + " diff " + mSmall.Path + " " + Dump, Dir);
  ASSERT_EQ(Diff.Status, 1) << Diff.Stderr;
  std::smatch Counts;
  const std::string Text = Diff.Stdout;
  ASSERT_TRUE(std::regex_search(Text, Counts,
                                std::regex(R"((\d+) added, (\d+) removed, (\d+) changed(, (\d+) renumbered)?\n$)")));
  EXPECT_PAGE_HAS(Html, ": " + Counts[0].str().substr(0, Counts[0].length() - 1) + ".</p>");
  const size_t Changes = std::stoul(Counts[1]) + std::stoul(Counts[2]) + std::stoul(Counts[3]) +
                         (Counts[5].matched ? std::stoul(Counts[5]) : 0);
  EXPECT_EQ(AllMatches(Html, R"#(<tr class="change-(added|removed|changed|renumbered)">)#").size(), Changes);
  EXPECT_PAGE_HAS(Html, "<a href=\"#differences\">Differences</a>");
  Output Lint = Shell("xmllint --noout " + Page, Dir);
  EXPECT_EQ(Lint.Status, 0) << Lint.Stderr;

  Made = Shell(mTool + " report " + Dump + " --diff " + Dump + " -o " + Page, Dir);
  ASSERT_EQ(Made.Status, 0) << Made.Stderr;
  EXPECT_PAGE_HAS(ReadFile(Page), ": the tables are equal.</p>");

  // The structures are paired as diff pairs them: one on-board NIC less is one removed device and
  // the renumbered instances after it, each a row of its own kind.
  nlohmann::json Machine = nlohmann::json::parse(Shell(mTool + " machine", Dir).Stdout);
  nlohmann::json &Functions = Machine["pci"]["root_bridges"][0]["functions"];
  for (size_t I = 0; I < Functions.size(); ++I) {
    if (Functions[I]["bdf"] == "01:00.1") {
      Functions.erase(I);
      break;
    }
  }
  std::ofstream(Dir.File("less.json")) << Machine.dump();
  Made = Shell(mTool + " report --diff " + Dir.File("less.json") + " -o " + Page, Dir);
  ASSERT_EQ(Made.Status, 0) << Made.Stderr;
  const std::string Less = ReadFile(Page);
  EXPECT_PAGE_HAS(Less, ": 0 added, 1 removed, 0 changed, 14 renumbered.</p>");
  EXPECT_EQ(AllMatches(Less, R"#(<tr class="change-(renumbered)">)#").size(), 14u);
  EXPECT_PAGE_HAS(Less, "<td>Type 41 0000:01:00.1 &quot;GbE&quot;</td>");
}

// The page goes to its temporary file in pieces as it is made: a write that fails on the way
// (here the file-size limit) fails the command, leaves the file that was there as it was and
// no temporary file beside it.
TEST(ReportCommand, AWriteErrorPartWayLeavesTheOldFile) {
  TempDir Dir;
  smbios::Table Big =
      testing_support::TableOf(testing_support::RunMachineText(ReadFile(mMachines + "/memory-max.json")));
  Big.Major = 3;
  Big.Minor = 0;
  const std::vector<smbios::Structure> Once = Big.Structures;
  for (int Copy = 0; Copy < 3; ++Copy) {
    Big.Structures.insert(Big.Structures.end(), Once.begin(), Once.end());
  }
  const std::vector<uint8_t> Dump = smbios::WriteDump(Big);
  std::ofstream(Dir.File("big.bin"), std::ios::binary)
      .write(reinterpret_cast<const char *>(Dump.data()), static_cast<std::streamsize>(Dump.size()));
  std::ofstream(Dir.File("old.html")) << "the old page\n";
  Output Made =
      Shell("ulimit -f 1024; " + mTool + " report " + Dir.File("big.bin") + " -o " + Dir.File("old.html"), Dir);
  EXPECT_EQ(Made.Status, 2);
  EXPECT_THAT(Made.Stderr, HasSubstr("old.html: cannot be written: File too large"));
  EXPECT_EQ(ReadFile(Dir.File("old.html")), "the old page\n");
  for (const auto &Entry : std::filesystem::directory_iterator(Dir.Path())) {
    EXPECT_EQ(Entry.path().filename().string().rfind(".old.html", 0), std::string::npos) << Entry.path();
  }
  // Without the limit the page is larger than one piece, so the limit met a piece on the way.
  Made = Shell(mTool + " report " + Dir.File("big.bin") + " -o " + Dir.File("new.html"), Dir);
  ASSERT_EQ(Made.Status, 0) << Made.Stderr;
  EXPECT_GT(std::filesystem::file_size(Dir.File("new.html")), 2u << 20);
}

TEST(ReportCommand, RefusesWhatItCannotRead) {
  TempDir Dir;
  const std::string Junk = Dir.File("junk.bin");
  std::ofstream(Junk) << "neither a dump nor JSON";
  const std::string Bad = Dir.File("bad.bin");
  std::ofstream(Bad) << "_SM_ too short";
  struct Case {
    std::string Args, Message;
  };
  const Case Cases[] = {
      {"report", "--output is required"},
      {"report " + Dir.File("none.json") + " -o " + Dir.File("a.html"), "none.json"},
      {"report " + Junk + " -o " + Dir.File("a.html"), "junk.bin"},
      {"report " + Bad + " -o " + Dir.File("a.html"), "not a valid SMBIOS dump"},
      {"report -o " + Dir.File("missing-dir/a.html"), "missing-dir"},
      {"report -o " + Dir.File("a.html") + " --diff " + Junk, "junk.bin"},
      {"report -o " + Dir.File("a.html") + " --pcd 45=1", "a machine file names its own"},
      {"report " + mData + "/dumps/HyperV.bin -o " + Dir.File("a.html") + " --pcd 53=1", "45=VALUE"},
      {"report " + mData + "/dumps/HyperV.bin -o " + Dir.File("a.html") + " --pcd 45=0x100000000", "32-bit"},
      {"report " + mData + "/dumps/HyperV.bin -o " + Dir.File("a.html") + " --machine " + Junk, "junk.bin"},
  };
  for (const Case &C : Cases) {
    Output Run = Shell(mTool + " " + C.Args, Dir);
    EXPECT_EQ(Run.Status, 2) << C.Args;
    EXPECT_THAT(Run.Stderr, HasSubstr(C.Message)) << C.Args;
    EXPECT_FALSE(std::filesystem::exists(Dir.File("a.html"))) << C.Args;
  }
}

// The board of each array follows the driver's rule on the HOB the machine gives: a HOB that
// states its node count itself is the default's HOB byte for byte, and names the same boards.
TEST(ReportContent, ArraysOfAHobWithItsOwnCountsAreNamed) {
  TempDir Dir;
  nlohmann::ordered_json Machine = nlohmann::ordered_json::parse(Shell(mTool + " machine", Dir).Stdout);
  Machine["memory"]["node_count"] = Machine["memory"]["nodes"].size();
  const std::string Path = Dir.File("counted.json");
  std::ofstream(Path) << Machine.dump();
  Report R = MakeReport({"counted", Path, true}, Dir);
  EXPECT_EQ(AllMatches(PlainText(R.Html), "\n(System board [0-9]), memory nodes"),
            (std::vector<std::string>{"System board 2", "System board 1", "System board 0", "System board 3"}));
}

}  // namespace
