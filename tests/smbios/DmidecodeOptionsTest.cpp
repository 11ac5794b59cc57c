// SPDX-License-Identifier: BSD-2-Clause-Patent
// decode's dmidecode options against dmidecode 3.4 itself, whole text line for line: -q, -u,
// -t (every keyword, every type present, lists), -H, -s (every keyword) and --oem-string,
// over the shared real tables, the project's test data and the default machine's table,
// whole and cut short. Only structures whose plain decode already equals dmidecode's are
// kept (the plain decode is compared structure by structure in DmidecodeDiffTest), so what
// differs here is how the options choose and print.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "smbios/DecodeOptions.h"
#include "smbios/Table.h"
#include "tests/smbios/DmidecodePeer.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using smbios::Structure;

using dmidecode_peer::AsSmbios3;
using dmidecode_peer::mDmidecode;
using dmidecode_peer::mSharedDumps;
using dmidecode_peer::ReadBytes;
using dmidecode_peer::WriteBytes;
const fs::path mDataDir = SMBIOS_TEST_DATA_DIR;

struct Ran {
  std::string Out, Err;
};

Ran Dmidecode(const std::string &Args, const fs::path &Dump) {
  const fs::path Err = fs::path(testing::TempDir()) / ("dmidecode-err-" + std::to_string(getpid()));
  const std::string Command =
      std::string(mDmidecode) + " " + Args + " --from-dump '" + Dump.string() + "' 2>'" + Err.string() + "'";
  Ran R;
  FILE *Pipe = popen(Command.c_str(), "r");
  if (!Pipe) {
    return R;
  }
  char Buffer[65536];
  for (size_t N; (N = fread(Buffer, 1, sizeof Buffer, Pipe)) > 0;) {
    R.Out.append(Buffer, N);
  }
  pclose(Pipe);
  std::ifstream In(Err);
  R.Err.assign(std::istreambuf_iterator<char>(In), {});
  fs::remove(Err);
  return R;
}

std::vector<std::string> Lines(const std::string &Text) {
  std::vector<std::string> Out;
  size_t Start = 0;
  while (Start < Text.size()) {
    size_t End = Text.find('\n', Start);
    if (End == std::string::npos) {
      End = Text.size();
    }
    Out.push_back(Text.substr(Start, End - Start));
    Start = End + 1;
  }
  return Out;
}

// dmidecode's text without its banner ("# dmidecode 3.4" and where it read from), with the
// faults of dmidecode 3.4 that the decoder mends (README lists them) mended.
std::vector<std::string> Expected(const std::string &Text) {
  std::vector<std::string> Out;
  for (std::string Line : Lines(Text)) {
    if (Out.empty() && (Line.rfind("# dmidecode ", 0) == 0 || Line.rfind("Reading SMBIOS/DMI data from", 0) == 0)) {
      continue;
    }
    // A "k" after the byte-granular Type 19/20 addresses.
    for (const char *Label : {"\tStarting Address: 0x", "\tEnding Address: 0x"}) {
      if (Line.rfind(Label, 0) == 0 && Line.size() == strlen(Label) + 17 && Line.back() == 'k') {
        Line.pop_back();
      }
    }
    Out.push_back(Line);
  }
  return Out;
}

// The first line where the two differ, with a little context, for the failure message.
std::string FirstDifference(const std::vector<std::string> &Want, const std::vector<std::string> &Got) {
  size_t I = 0;
  while (I < Want.size() && I < Got.size() && Want[I] == Got[I]) {
    ++I;
  }
  std::string Text = "line " + std::to_string(I + 1) + "\n";
  for (size_t J = I < 2 ? 0 : I - 2; J < I + 3; ++J) {
    Text += "  dmidecode: " + (J < Want.size() ? Want[J] : std::string("<end>")) + "\n";
    Text += "  ours:      " + (J < Got.size() ? Got[J] : std::string("<end>")) + "\n";
  }
  return Text;
}

smbios::Dump Read(const std::vector<uint8_t> &Bytes) {
  smbios::Dump D;
  std::string Error;
  EXPECT_TRUE(smbios::ReadDump(Bytes, D, Error)) << Error;
  return D;
}

// The structures whose plain decode is dmidecode's, as a new table; Dropped counts the rest.
smbios::Table Agreeing(const fs::path &Path, size_t &Dropped) {
  const smbios::Dump D = Read(ReadBytes(Path));
  const std::vector<std::string> Theirs = Expected(Dmidecode("", Path).Out);
  // dmidecode's block of each handle (handles can repeat: the blocks in order).
  std::map<std::string, std::vector<std::vector<std::string>>> ByHandle;
  for (size_t I = 0; I < Theirs.size(); ++I) {
    if (Theirs[I].rfind("Handle 0x", 0) == 0) {
      std::vector<std::string> Block;
      for (size_t J = I; J < Theirs.size() && !Theirs[J].empty(); ++J) {
        Block.push_back(Theirs[J]);
      }
      ByHandle[Theirs[I]].push_back(Block);
    }
  }
  std::map<std::string, size_t> Seen;
  smbios::Table Kept{D.Tbl.Major, D.Tbl.Minor, {}};
  Dropped = 0;
  for (const Structure &S : D.Tbl.Structures) {
    const std::vector<std::string> Ours = Lines(smbios::DecodeStructure(D.Tbl, S));
    const auto &Blocks = ByHandle[Ours.at(0)];
    const size_t N = Seen[Ours.at(0)]++;
    if (N < Blocks.size() && Blocks[N] == Ours) {
      Kept.Structures.push_back(S);
    } else {
      ++Dropped;
    }
  }
  return Kept;
}

// The option sets for one table: each alone and the combinations dmidecode allows.
struct Case {
  std::string Args;
  smbios::DecodeOptions Options;
};

std::vector<Case> CasesFor(const smbios::Dump &D) {
  std::vector<Case> Cases = {{"", {}}, {"-q", {}}, {"-u", {}}, {"-q -u", {}}};
  Cases[1].Options.Quiet = Cases[3].Options.Quiet = true;
  Cases[2].Options.Raw = Cases[3].Options.Raw = true;
  auto Typed = [&](const std::string &Args, std::initializer_list<std::string_view> Arguments, bool Quiet) {
    Case C{Args, {}};
    C.Options.Types.emplace();
    C.Options.Quiet = Quiet;
    std::string Error;
    for (std::string_view A : Arguments) {
      EXPECT_TRUE(smbios::AddTypes(A, *C.Options.Types, Error)) << Error;
    }
    Cases.push_back(C);
  };
  for (const smbios::TypeKeyword &K : smbios::TypeKeywords()) {
    const std::string Name(K.Name);
    Typed("-t " + Name, {Name}, false);
  }
  Typed("-t MEMORY -q", {"MEMORY"}, true);
  Typed("-t 2,17,0x7f", {"2,17,0x7f"}, false);
  Typed("-t 126 -t 127", {"126", "127"}, false);
  Typed("-t 126,127 -q", {"126,127"}, true);
  std::set<unsigned> Types;
  std::vector<uint16_t> Handles;
  for (const Structure &S : D.Tbl.Structures) {
    Types.insert(S.Type()), Handles.push_back(S.Handle());
  }
  for (unsigned T : Types) {
    Typed("-t " + std::to_string(T), {std::to_string(T)}, false);
  }
  if (D.End) {
    Handles.push_back(D.End->Handle());
  }
  Handles.push_back(0xFFFF);
  for (size_t I = 0; I < Handles.size(); I += std::max<size_t>(1, Handles.size() / 7)) {
    for (bool Quiet : {false, true}) {
      Case C{"-H " + std::to_string(Handles[I]) + (Quiet ? " -q" : ""), {}};
      C.Options.Handle = Handles[I];
      C.Options.Quiet = Quiet;
      Cases.push_back(C);
    }
  }
  return Cases;
}

class DmidecodeOptions : public testing::Test {
 protected:
  void SetUp() override {
    if (access(mDmidecode, X_OK) != 0) {
      GTEST_SKIP() << mDmidecode << " not installed";
    }
  }
  fs::path Temp(const std::string &Name) const {
    const auto *Info = testing::UnitTest::GetInstance()->current_test_info();
    return fs::path(testing::TempDir()) /
           (std::string("options-") + Info->name() + "-" + std::to_string(getpid()) + "-" + Name);
  }

  // Every option set on one dump file; Few: the first few only (for the other forms of a
  // table already compared whole).
  void ExpectSameText(const fs::path &Path, bool Few) {
    SCOPED_TRACE(Path.string());
    const smbios::Dump D = Read(ReadBytes(Path));
    std::vector<Case> Cases = CasesFor(D);
    if (Few) {
      Cases.resize(std::min<size_t>(Cases.size(), 6));
    }
    for (const Case &C : Cases) {
      SCOPED_TRACE("options: " + C.Args);
      const std::vector<std::string> Want = Expected(Dmidecode(C.Args, Path).Out);
      const std::vector<std::string> Got = Lines(smbios::Decode(D, C.Options));
      EXPECT_TRUE(Want == Got) << FirstDifference(Want, Got);
    }
  }

  // Every -s keyword and --oem-string number on one dump file: the values on stdout, and
  // what is said on stderr of an OEM string a structure lacks.
  void ExpectSameStrings(const fs::path &Path, bool Few) {
    SCOPED_TRACE(Path.string());
    const smbios::Dump D = Read(ReadBytes(Path));
    for (const smbios::StringKeyword &K : smbios::StringKeywords()) {
      if (Few && K.Name != "system-manufacturer") {
        continue;
      }
      SCOPED_TRACE("-s " + std::string(K.Name));
      std::vector<std::string> Messages;
      EXPECT_EQ(smbios::QueryString(D, {&K, 0}, Messages), Dmidecode("-s " + std::string(K.Name), Path).Out);
      EXPECT_TRUE(Messages.empty());
    }
    for (const char *Number : {"count", "1", "2", "3", "4", "255"}) {
      if (Few && std::string(Number) != "count") {
        continue;
      }
      SCOPED_TRACE(std::string("--oem-string ") + Number);
      smbios::StringQuery Query;
      std::string Error;
      ASSERT_TRUE(smbios::ParseOemString(Number, Query, Error)) << Error;
      std::vector<std::string> Messages;
      const std::string Ours = smbios::QueryString(D, Query, Messages);
      const Ran Theirs = Dmidecode(std::string("--oem-string ") + Number, Path);
      EXPECT_EQ(Ours, Theirs.Out);
      std::string Said;
      for (const std::string &M : Messages) {
        Said += M + "\n";
      }
      EXPECT_EQ(Said, Theirs.Err);
    }
  }

  // The agreeing structures of a table as a 2.x dump, then with a 3.x entry point and cut
  // short (a structure that runs past the end, which ends dmidecode's walk).
  size_t CompareTable(const smbios::Table &Tbl, const std::string &Name, bool Text = true) {
    const std::vector<uint8_t> Two = smbios::WriteDump(Tbl);
    const std::vector<uint8_t> Forms[] = {Two, AsSmbios3(Two),
                                          std::vector<uint8_t>(Two.begin(), Two.end() - (Two.size() - 0x20) / 3)};
    int Form = 0;
    for (const std::vector<uint8_t> &Bytes : Forms) {
      const fs::path Path = Temp(Name + "-" + std::to_string(Form) + ".bin");
      WriteBytes(Path, Bytes);
      if (Text) {
        ExpectSameText(Path, Form > 0);
      }
      ExpectSameStrings(Path, Form > 0);
      fs::remove(Path);
      ++Form;
    }
    return Tbl.Structures.size();
  }

  void CompareFiles(const std::vector<fs::path> &Files) {
    ASSERT_FALSE(Files.empty());
    for (const fs::path &File : Files) {
      SCOPED_TRACE(File.string());
      size_t Dropped = 0;
      const smbios::Table Kept = Agreeing(File, Dropped);
      EXPECT_FALSE(Kept.Structures.empty());
      CompareTable(Kept, File.stem().string());
      // -u and -s do not depend on the decode: the whole file as it is.
      const smbios::Dump D = Read(ReadBytes(File));
      for (const char *Args : {"-u", "-u -q"}) {
        smbios::DecodeOptions Raw;
        Raw.Raw = true;
        Raw.Quiet = std::string(Args) == "-u -q";
        EXPECT_EQ(Lines(smbios::Decode(D, Raw)), Expected(Dmidecode(Args, File).Out)) << Args;
      }
    }
  }
};

std::vector<fs::path> BinFiles(const fs::path &Dir) {
  std::vector<fs::path> Out;
  std::error_code Error;
  for (const auto &Entry : fs::directory_iterator(Dir, Error)) {
    if (Entry.path().extension() == ".bin") {
      Out.push_back(Entry.path());
    }
  }
  std::sort(Out.begin(), Out.end());
  return Out;
}

TEST_F(DmidecodeOptions, ProjectTestData) { CompareFiles(BinFiles(mDataDir / "dumps")); }

TEST_F(DmidecodeOptions, SharedRealTables) {
  if (!fs::is_directory(mSharedDumps)) {
    GTEST_SKIP() << mSharedDumps << " not here";
  }
  CompareFiles(BinFiles(mSharedDumps));
}

TEST_F(DmidecodeOptions, DefaultMachine) {
  const sim::RunResult Result = testing_support::RunDefaultMachine();
  EXPECT_SOUND_RUN(Result);
  const fs::path Path = Temp("default.bin");
  WriteBytes(Path, smbios::WriteDump(testing_support::TableOf(Result)));
  size_t Dropped = 0;
  const smbios::Table Kept = Agreeing(Path, Dropped);
  EXPECT_EQ(Dropped, 0u) << "the driver's own types all decode as dmidecode's";
  CompareTable(Kept, "default");
  fs::remove(Path);
}

// Type 11 structures with and without strings, a short one, and string numbers past the set:
// what --oem-string prints and says.
TEST_F(DmidecodeOptions, OemStrings) {
  smbios::Table Tbl;
  auto Add = [&](std::vector<uint8_t> Body, std::vector<std::string> Strings) {
    const uint16_t Handle = static_cast<uint16_t>(Tbl.Structures.size());
    std::vector<uint8_t> B = {11, static_cast<uint8_t>(4 + Body.size()), static_cast<uint8_t>(Handle), 0};
    B.insert(B.end(), Body.begin(), Body.end());
    for (const std::string &S : Strings) {
      B.insert(B.end(), S.c_str(), S.c_str() + S.size() + 1);
    }
    if (Strings.empty()) {
      B.push_back(0);
    }
    B.push_back(0);
    Tbl.Structures.push_back(Structure{B});
  };
  Add({3}, {"one", "two\x01", "three"});
  Add({2}, {"only"});  // announces more than it has
  Add({}, {"short"});  // no count byte
  Add({0}, {});
  Add({1}, {"x"});
  EXPECT_EQ(CompareTable(Tbl, "oem", false), 5u);
}

}  // namespace
