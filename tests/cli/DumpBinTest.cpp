// SPDX-License-Identifier: BSD-2-Clause-Patent
// decode --dump-bin against dmidecode's own --dump-bin of the same table. dmidecode saves
// only a table it finds in memory, so each case is laid out twice: as a memory image that
// dmidecode scans (entry point at 0xF0000, table at 1 MiB) and as a dump whose table does not
// sit at 0x20 (or as the two sysfs files), which decode reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/Shell.h"
#include "tests/support/TempDir.h"

namespace {

using testing_support::Quoted;
using testing_support::ReadFile;
using testing_support::Shell;
using testing_support::TempDir;
using Bytes = std::vector<uint8_t>;

const std::string mTool = SMBIOS_PLATFORM_TOOL;
const std::filesystem::path mDumps = SMBIOS_DUMPS_DIR;
constexpr uint64_t mImageTable = 0x100000, mImageEntry = 0xF0000, mDumpTable = 0x40;

uint64_t LoadLe(const Bytes &B, size_t At, size_t Size) {
  uint64_t Value = 0;
  for (size_t I = 0; I < Size; ++I) {
    Value |= uint64_t{B[At + I]} << (8 * I);
  }
  return Value;
}

void StoreLe(Bytes &B, size_t At, uint64_t Value, size_t Size) {
  for (size_t I = 0; I < Size; ++I) {
    B[At + I] = static_cast<uint8_t>(Value >> (8 * I));
  }
}

void Checksum(Bytes &B, size_t At, size_t From, size_t Length) {
  B[At] = 0;
  uint8_t Sum = 0;
  for (size_t I = From; I < From + Length; ++I) {
    Sum = static_cast<uint8_t>(Sum + B[I]);
  }
  B[At] = static_cast<uint8_t>(-Sum);
}

// An entry point as firmware leaves it: its bytes with the table address in place and the
// checksums good (Entry[5] or [6] is its length byte; the intermediate part of a 2.x one is
// summed over its 15 bytes even when the length byte leaves its last byte out).
Bytes Placed(Bytes Entry, uint64_t Address) {
  const std::string Anchor(Entry.begin(), Entry.begin() + 5);
  if (Anchor == "_SM3_") {
    StoreLe(Entry, 0x10, Address, 8);
    Checksum(Entry, 0x05, 0, Entry[0x06]);
  } else if (Anchor == "_DMI_") {
    StoreLe(Entry, 0x08, Address, 4);
    Checksum(Entry, 0x05, 0, 0x0F);
  } else {
    StoreLe(Entry, 0x18, Address, 4);
    Checksum(Entry, 0x15, 0x10, 0x0F);
    Checksum(Entry, 0x04, 0, Entry[0x05]);
  }
  return Entry;
}

Bytes Entry3(uint32_t MaxSize, uint8_t Length = 0x18) {
  Bytes E(Length < 0x18 ? 0x18 : Length, 0);
  std::copy_n("_SM3_", 5, E.begin());
  E[0x06] = Length;
  E[0x07] = 3, E[0x08] = 3, E[0x0A] = 1;
  StoreLe(E, 0x0C, MaxSize, 4);
  return E;
}

Bytes Entry2(uint16_t TableLength, uint16_t Count, uint8_t Length = 0x1F) {
  Bytes E(0x1F, 0);
  std::copy_n("_SM_", 4, E.begin());
  E[0x05] = Length;
  E[0x06] = 2, E[0x07] = 8;
  StoreLe(E, 0x08, 0x100, 2);
  std::copy_n("_DMI_", 5, E.begin() + 0x10);
  StoreLe(E, 0x16, TableLength, 2);
  StoreLe(E, 0x1C, Count, 2);
  E[0x1E] = 0x28;
  return E;
}

Bytes EntryLegacy(uint16_t TableLength, uint16_t Count) {
  Bytes E(0x0F, 0);
  std::copy_n("_DMI_", 5, E.begin());
  StoreLe(E, 0x06, TableLength, 2);
  StoreLe(E, 0x0C, Count, 2);
  E[0x0E] = 0x21;
  return E;
}

Bytes Structure(uint8_t Type, uint16_t Handle, Bytes Body = {}, std::string Strings = std::string(2, '\0')) {
  Bytes S = {Type, static_cast<uint8_t>(4 + Body.size()), static_cast<uint8_t>(Handle),
             static_cast<uint8_t>(Handle >> 8)};
  S.insert(S.end(), Body.begin(), Body.end());
  S.insert(S.end(), Strings.begin(), Strings.end());
  return S;
}

Bytes Join(std::initializer_list<Bytes> Parts) {
  Bytes Out;
  for (const Bytes &Part : Parts) {
    Out.insert(Out.end(), Part.begin(), Part.end());
  }
  return Out;
}

struct Case {
  std::string Name;
  Bytes Entry;  // address not yet placed
  Bytes Table;  // the bytes behind it in memory (a little more than it announces, where it says so)
};

std::vector<Case> Cases() {
  const Bytes Table =
      Join({Structure(1, 0, {1, 1, 1, 1}, std::string("abc\0\0", 5)), Structure(2, 1), Structure(127, 2)});
  const uint32_t Size = static_cast<uint32_t>(Table.size());
  const Bytes Past(40, 0xAA);
  std::vector<Case> Out = {
      {"3.x, maximum size past the end structure", Entry3(Size + 40), Join({Table, Past})},
      {"3.x, maximum size inside the table", Entry3(Size - 3), Table},
      {"3.x, entry point of 0x20 bytes", Entry3(Size, 0x20), Table},
      {"2.x, count ends before the length", Entry2(static_cast<uint16_t>(Size + 40), 2), Join({Table, Past})},
      {"2.x, entry point of 0x1E bytes", Entry2(static_cast<uint16_t>(Size), 3, 0x1E), Table},
      {"legacy", EntryLegacy(static_cast<uint16_t>(Size), 3), Table},
  };
  // Real tables, as their dumps hold them.
  for (const char *Name : {"HyperV.bin", "ASRock-Single-Ryzen.bin", "fwupd-tables64.bin", "ovmf-qemu-nobmc.bin"}) {
    const std::string Text = ReadFile((mDumps / Name).string());
    const Bytes Dump(Text.begin(), Text.end());
    const bool Sm3 = Text.rfind("_SM3_", 0) == 0;
    const size_t EntryLength = Sm3 ? Dump[0x06] : Dump[0x05];
    const uint64_t Address = Sm3 ? LoadLe(Dump, 0x10, 8) : LoadLe(Dump, 0x18, 4);
    Out.push_back({Name, Bytes(Dump.begin(), Dump.begin() + static_cast<long>(std::max<size_t>(EntryLength, 0x1F))),
                   Bytes(Dump.begin() + static_cast<long>(Address), Dump.end())});
  }
  return Out;
}

void WriteBytes(const std::string &Path, const Bytes &B) {
  std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char *>(B.data()), static_cast<long>(B.size()));
}

// The table's length as Linux's sysfs file has it: what the entry point announces.
size_t AnnouncedLength(const Bytes &Entry) {
  const std::string Anchor(Entry.begin(), Entry.begin() + 5);
  return Anchor == "_SM3_"   ? LoadLe(Entry, 0x0C, 4)
         : Anchor == "_DMI_" ? LoadLe(Entry, 0x06, 2)
                             : LoadLe(Entry, 0x16, 2);
}

TEST(DumpBin, SavesWhatDmidecodeSavesFromADumpAndFromSysfs) {
  for (const Case &C : Cases()) {
    SCOPED_TRACE(C.Name);
    TempDir Dir;
    const size_t EntryLength = std::string(C.Entry.begin(), C.Entry.begin() + 5) == "_SM3_" ? C.Entry[0x06]
                               : C.Entry[0] == '_' && C.Entry[1] == 'D'                     ? 0x0F
                                                                                            : C.Entry[0x05];
    // dmidecode's, from memory.
    Bytes Image(mImageTable, 0);
    const Bytes InMemory = Placed(C.Entry, mImageTable);
    std::copy(InMemory.begin(), InMemory.end(), Image.begin() + mImageEntry);
    Image.insert(Image.end(), C.Table.begin(), C.Table.end());
    Image.resize(Image.size() + 0x100, 0);
    WriteBytes(Dir.File("memory.img"), Image);
    auto Theirs = Shell(
        "/usr/sbin/dmidecode --no-sysfs -d " + Dir.File("memory.img") + " --dump-bin " + Dir.File("dmidecode.bin"),
        Dir);
    ASSERT_EQ(Theirs.Status, 0) << Theirs.Stdout << Theirs.Stderr;
    const std::string Expected = ReadFile(Dir.File("dmidecode.bin"));
    ASSERT_GT(Expected.size(), 0x20u);

    // Ours, from a dump whose table sits at 0x40.
    Bytes Dump = Placed(C.Entry, mDumpTable);
    Dump.resize(mDumpTable, 0);
    Dump.insert(Dump.end(), C.Table.begin(), C.Table.end());
    WriteBytes(Dir.File("in.bin"), Dump);
    auto FromDump = Shell(mTool + " decode " + Dir.File("in.bin") + " --dump-bin " + Dir.File("ours.bin"), Dir);
    ASSERT_EQ(FromDump.Status, 0) << FromDump.Stderr;
    EXPECT_EQ(FromDump.Stdout, "");
    EXPECT_TRUE(ReadFile(Dir.File("ours.bin")) == Expected) << "from the dump";

    // Ours, from the live table as Linux publishes it (the sysfs reader takes no 2.x entry
    // point shorter than 0x1F bytes).
    if (EntryLength < 0x1F && C.Entry[1] == 'S' && C.Entry[3] == '_') {
      continue;
    }
    const std::filesystem::path Tables = Dir.Path() / "sys/firmware/dmi/tables";
    std::filesystem::create_directories(Tables);
    WriteBytes((Tables / "smbios_entry_point").string(),
               Bytes(InMemory.begin(), InMemory.begin() + static_cast<long>(EntryLength)));
    const size_t Announced = std::min(AnnouncedLength(C.Entry), C.Table.size());
    WriteBytes((Tables / "DMI").string(), Bytes(C.Table.begin(), C.Table.begin() + static_cast<long>(Announced)));
    auto Live = Shell(mTool + " decode --sysfs " + Quoted(Dir.File("sys")) + " --dump-bin -", Dir);
    ASSERT_EQ(Live.Status, 0) << Live.Stderr;
    EXPECT_TRUE(Live.Stdout == Expected) << "from sysfs";
  }
}

TEST(DumpBin, RefusesWhatItCannotSaveAndWritesNothing) {
  TempDir Dir;
  Dir.Write("junk.bin", "not a dump at all");
  const std::string Dump = (mDumps / "HyperV.bin").string(), Out = Dir.File("out.bin");
  struct Refusal {
    std::string Args, Message;
  } Refusals[] = {
      {Dir.File("junk.bin") + " --dump-bin " + Out, "not a valid SMBIOS dump"},
      {Dump + " -t 1 --dump-bin " + Out, "excludes"},
      {Dump + " -s bios-vendor --dump-bin " + Out, "excludes"},
      {Dump + " -u --dump-bin " + Out, "excludes"},
      {Dump + " --dump-bin " + Dump, "never replaces an input"},
      {Dump + " --dump-bin " + Dir.File("missing/out.bin"), "missing"},
  };
  for (const Refusal &R : Refusals) {
    SCOPED_TRACE(R.Args);
    auto Run = Shell(mTool + " decode " + R.Args, Dir);
    EXPECT_EQ(Run.Status, 2);
    EXPECT_NE(Run.Stderr.find(R.Message), std::string::npos) << Run.Stderr;
    EXPECT_FALSE(std::filesystem::exists(Out));
  }
}

}  // namespace
