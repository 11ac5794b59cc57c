// Machine files: what a good file gives, and one clear message for each bad one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "machine/InputFile.h"
#include "machine/Machine.h"
#include "tests/support/TempDir.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

sim::Config Load(const std::string &Text) { return machine::LoadMachineText(Text, "m.json", SMBIOS_TEST_DATA_DIR); }

TEST(MachineLoader, AnEmptyObjectIsAMachineWithOnlyAnSmbiosService) {
  sim::Config Config = Load("{}");
  EXPECT_EQ(Config.UefiRevision, 0x00020046u);
  EXPECT_TRUE(Config.SmbiosProtocol);
  EXPECT_EQ(Config.Pcd45, 0x76543210u);
  EXPECT_EQ(Config.Pcd53, 0u);
  EXPECT_TRUE(Config.Pcd106);
  EXPECT_FALSE(Config.Pcd122);
  EXPECT_FALSE(Config.Ipmi.has_value());
  EXPECT_FALSE(Config.Memory.has_value());
  EXPECT_TRUE(Config.Pci.RootBridges.empty());
}

TEST(MachineLoader, ReadsNumbersHexAndFaults) {
  sim::Config Config = Load(R"({
    "uefi_revision": 131072, "pcd": {"45": "0x01234567", "53": 5, "106": false, "122": true},
    "ipmi": {"device_id": "1c:01-00 20", "asset_tag": "TAG-1", "uuid_node": "0a0b0c0d0e0f",
             "fru": {"2": "01 00", "0xD0": "02"}, "system_guid_completion": "0xC1"},
    "faults": {"smbios_add": [{"type": 17, "nth": 3}], "pool": [5], "pci_read": [{"bdf": "80:1c.7", "register": "0x34"}]}
  })");
  EXPECT_EQ(Config.UefiRevision, 0x20000u);
  EXPECT_EQ(Config.Pcd45, 0x01234567u);
  EXPECT_EQ(Config.Pcd53, 5u);
  EXPECT_FALSE(Config.Pcd106);
  EXPECT_TRUE(Config.Pcd122);
  ASSERT_TRUE(Config.Ipmi.has_value());
  EXPECT_EQ(*Config.Ipmi->DeviceId, (sim::Bytes{0x1C, 0x01, 0x00, 0x20}));
  EXPECT_EQ(*Config.Ipmi->AssetTag, (sim::Bytes{'T', 'A', 'G', '-', '1'}));
  EXPECT_EQ(Config.Ipmi->Fru.at(0xD0), sim::Bytes{0x02});
  EXPECT_EQ(Config.Ipmi->SystemGuidCompletion, 0xC1);
  ASSERT_EQ(Config.Faults.SmbiosAdd.size(), 1u);
  EXPECT_EQ(Config.Faults.SmbiosAdd[0].Type, 17);
  EXPECT_EQ(Config.Faults.SmbiosAdd[0].Nth, 3u);
  EXPECT_EQ(Config.Faults.Pool, std::vector<uint32_t>{5});
  ASSERT_EQ(Config.Faults.PciRead.size(), 1u);
  EXPECT_EQ(Config.Faults.PciRead[0].Bus, 0x80);
  EXPECT_EQ(Config.Faults.PciRead[0].Device, 0x1C);
  EXPECT_EQ(Config.Faults.PciRead[0].Function, 7);
  EXPECT_EQ(Config.Faults.PciRead[0].Register, 0x34);
}

TEST(MachineLoader, ABadFileNamesTheFileThePathAndWhatWasExpected) {
  struct Case {
    const char *Text;
    const char *Message;
  };
  const Case Cases[] = {
      {"{", "m.json: not valid JSON"},
      {"[]", "m.json: $: expected an object"},
      {R"({"uefi_revison": 1})", "m.json: $.uefi_revison: unknown key"},
      {R"({"uefi_revision": -1})", "m.json: $.uefi_revision: expected a number from 0 to 4294967295"},
      {R"({"uefi_revision": "0x1FFFFFFFF"})", "$.uefi_revision: expected a number from 0 to 4294967295"},
      {R"({"uefi_revision": "12"})", "$.uefi_revision: expected a number"},
      {R"({"uefi_revision": 1.5})", "$.uefi_revision: expected a number"},
      {R"({"smbios_protocol": "yes"})", "$.smbios_protocol: expected true or false"},
      {R"({"pcd": {"44": 1}})", "$.pcd[\"44\"]: unknown key"},
      {R"({"pcd": {"106": 1}})", "$.pcd[\"106\"]: expected true or false"},
      {R"({"ipmi": {"device_id": "1c0"}})", "$.ipmi.device_id: expected a hex byte string"},
      {R"({"ipmi": {"device_id": "1c 0x"}})", "$.ipmi.device_id: expected a hex byte string"},
      {R"({"ipmi": {"device_id": 28}})", "$.ipmi.device_id: expected a hex byte string"},
      {R"({"ipmi": {"fru": {"256": "00"}}})", "$.ipmi.fru[\"256\"]: expected a FRU device id"},
      {R"({"ipmi": {"fru": {"2": {"file": "no-such-fru.bin"}}}})", "$.ipmi.fru[\"2\"].file: expected a readable file"},
      {R"({"ipmi": {"system_guid_completion": 256}})",
       "$.ipmi.system_guid_completion: expected a number from 0 to 255"},
      {R"({"pci": {"root_bridges": [{"bus_ranges": [[5, 2]]}]}})",
       "$.pci.root_bridges[0].bus_ranges[0]: expected a [first, last] bus range with first <= last"},
      {R"({"pci": {"root_bridges": [{"functions": [{"bdf": "00:20.0", "config": "00"}]}]}})",
       "$.pci.root_bridges[0].functions[0].bdf: expected a bus:device.function"},
      {R"({"pci": {"root_bridges": [{"functions": [{"bdf": "00:1c.0", "config": "0000"}]}]}})",
       "$.pci.root_bridges[0].functions[0].config: expected 64 to 4096 bytes"},
      {R"({"memory": {"nodes": [{"dimms": [{"size_gb": "big"}]}]}})",
       "$.memory.nodes[0].dimms[0].size_gb: expected a number"},
      {R"({"faults": {"pool": [0]}})", "$.faults.pool[0]: expected a number from 1"},
      {R"({"faults": {"smbios_add": [{"nth": 1}]}})", "$.faults.smbios_add[0]: expected an object with \"type\""},
      {R"({"faults": {"pci_read": [{"bdf": "00:1c.0", "register": 4096}]}})",
       "$.faults.pci_read[0].register: expected a number from 0 to 4095"},
  };
  for (const Case &C : Cases) {
    try {
      Load(C.Text);
      ADD_FAILURE() << "accepted: " << C.Text;
    } catch (const machine::LoadError &Error) {
      EXPECT_THAT(Error.what(), HasSubstr(C.Message)) << C.Text;
    }
  }
}

TEST(MachineLoader, AKeyGivenTwiceInAnObjectIsRefusedWithItsPath) {
  struct Case {
    const char *Text;
    const char *Message;
  };
  const Case Cases[] = {
      {R"({"pcd": {}, "pcd": {"45": 1}})", "m.json: $.pcd: duplicate key"},
      {R"({"ipmi": {"fru": {"2": "00", "0xD0": "00", "2": "01"}}})", "m.json: $.ipmi.fru[\"2\"]: duplicate key"},
      {R"({"memory": {"nodes": [{"flags": 1}, {"dimms": [{}, {"size_gb": 1, "size_gb": 2}]}]}})",
       "m.json: $.memory.nodes[1].dimms[1].size_gb: duplicate key"},
      {R"({"pci": {"root_bridges": [{"bus_ranges": [[0, 1]]}, {"segment": 0, "segment": 0}]}})",
       "m.json: $.pci.root_bridges[1].segment: duplicate key"},
  };
  for (const Case &C : Cases) {
    try {
      Load(C.Text);
      ADD_FAILURE() << "accepted: " << C.Text;
    } catch (const machine::LoadError &Error) {
      EXPECT_EQ(std::string(Error.what()), C.Message) << C.Text;
    }
  }
}

TEST(MachineLoader, AFailureNamesThePlaceOfTheValueNotOfAnEqualOne) {
  // Equal values stand before the bad one: the path is found by place.
  try {
    Load(R"({"memory": {"nodes": [{"flags": 1, "dimms": [{"flags": 1}, {"flags": 1}, {"flags": 256}]}]}})");
    ADD_FAILURE() << "accepted";
  } catch (const machine::LoadError &Error) {
    EXPECT_EQ(std::string(Error.what()),
              "m.json: $.memory.nodes[0].dimms[2].flags: expected a number from 0 to 255 (got 256)");
  }
}

TEST(MachineLoader, NumbersWithLeadingZerosAreReadByValue) {
  sim::Config Config = Load(R"({"uefi_revision": "0x0000000000000000000020046",
                                "ipmi": {"fru": {"010": "01", "0x00D0": "02", "0002": "03"}}})");
  EXPECT_EQ(Config.UefiRevision, 0x20046u);
  ASSERT_TRUE(Config.Ipmi.has_value());
  EXPECT_EQ(Config.Ipmi->Fru.at(10), sim::Bytes{0x01}) << "decimal, not octal";
  EXPECT_EQ(Config.Ipmi->Fru.at(0xD0), sim::Bytes{0x02});
  EXPECT_EQ(Config.Ipmi->Fru.at(2), sim::Bytes{0x03});
  // Zeros are no limit, but the value still is.
  EXPECT_THROW(Load(R"({"uefi_revision": "0x0000000100000000"})"), machine::LoadError);
  EXPECT_THROW(Load(R"({"ipmi": {"fru": {"0x00000000000000000100": "00"}}})"), machine::LoadError);
}

std::string LoadMessage(const std::string &Text, const std::filesystem::path &BaseDir = SMBIOS_TEST_DATA_DIR) {
  try {
    machine::LoadMachineText(Text, "m.json", BaseDir);
  } catch (const machine::LoadError &Error) {
    return Error.what();
  }
  return "accepted";
}

// Comments are skipped wherever JSON allows blanks, and -0 is the number 0;
// a comment that never ends, -0 as a fraction and other negatives are still refused.
TEST(MachineLoader, CommentsAreSkippedAndMinusZeroIsZero) {
  sim::Config Config = Load(R"(// a machine
{ /* the firmware */ "uefi_revision": "0x00020028", // 2.40
  "pcd": {"45": -0, /* "53": 7, */ "106": false}
} // end)");
  EXPECT_EQ(Config.UefiRevision, 0x00020028u);
  EXPECT_EQ(Config.Pcd45, 0u);
  EXPECT_EQ(Config.Pcd53, 0u);
  EXPECT_FALSE(Config.Pcd106);
  struct Case {
    const char *Text;
    const char *Message;
  };
  const Case Cases[] = {
      {R"({} /* never ends)", "m.json: not valid JSON"},
      {R"({"uefi_revision": 1 / 2})", "m.json: not valid JSON"},
      {R"({"uefi_revision": -0.0})", "m.json: $.uefi_revision: expected a number"},
      {R"({"uefi_revision": -1})", "m.json: $.uefi_revision: expected a number from 0 to 4294967295 (got a negative"},
  };
  for (const Case &C : Cases) {
    EXPECT_THAT(LoadMessage(C.Text), StartsWith(C.Message)) << C.Text;
  }
}

// The parser would take a NUL for the end of the text and never see what follows.
TEST(MachineLoader, ANulAnywhereIsRefusedWithItsOffset) {
  using namespace std::string_literals;
  struct Case {
    std::string Text;
    size_t Offset;
  };
  const Case Cases[] = {
      {"{}\0junk"s, 2},
      {"\0{}"s, 0},
      {"{\"ipmi\": {\"asset_tag\": \"a\0b\"}}"s, 25},
      {"{\"bogus\": 1} // \0"s, 16},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(LoadMessage(C.Text), "m.json: not valid JSON: a NUL byte at offset " + std::to_string(C.Offset))
        << C.Offset;
  }
}

// The file is read only once the whole of it is known to parse: a syntax
// error or a duplicate key after a refusal is still what is reported.
TEST(MachineLoader, ASyntaxErrorOrDuplicateKeyAnywhereWinsOverAnEarlierRefusal) {
  struct Case {
    const char *Text;
    const char *Message;
  };
  const Case Cases[] = {
      {R"({"uefi_revision": "x", "pcd": {)", "m.json: not valid JSON: "},
      {R"({"uefi_revision": "x", "pcd": {}, "pcd": {}})", "m.json: $.pcd: duplicate key"},
      // Keys of the open objects seen before the refusal still count.
      {R"({"memory": {"nodes": [{"flags": 256}]}, "memory": null})", "m.json: $.memory: duplicate key"},
      {R"({"ipmi": {"device_id": "00", "uuid_node": 5, "device_id": "01"}})",
       "m.json: $.ipmi.device_id: duplicate key"},
      // The refused key itself, and keys inside what is no longer read.
      {R"({"bogus": 1, "bogus": 2})", "m.json: $.bogus: duplicate key"},
      {R"({"bogus": 1, "pci": {"root_bridges": [{}, {"segment": 0, "segment": 1}]}})",
       "m.json: $.pci.root_bridges[1].segment: duplicate key"},
      {R"({"ipmi": {"fru": {"2": "zz", "2": "00"}}})", "m.json: $.ipmi.fru[\"2\"]: duplicate key"},
      // A refusal at an object's end (a missing key), then a duplicate.
      {R"({"faults": {"smbios_add": [{"nth": 1}]}, "faults": {}})", "m.json: $.faults: duplicate key"},
  };
  for (const Case &C : Cases) {
    EXPECT_THAT(LoadMessage(C.Text), StartsWith(C.Message)) << C.Text;
  }
}

// Where a file has several faults, the first in the file is reported.
TEST(MachineLoader, OfSeveralFaultsTheFirstInTheFileIsReported) {
  struct Case {
    const char *Text;
    const char *Message;
  };
  const Case Cases[] = {
      {R"({"faults": {"pool": [0]}, "uefi_revision": "x"})", "m.json: $.faults.pool[0]: expected a number from 1"},
      {R"({"ipmi": {"fru": {"2": "zz", "0xD0": "zz"}}})", "m.json: $.ipmi.fru[\"2\"]: expected a hex byte string"},
      {R"({"ipmi": {"fru": {"2": "00", "0x02": "00"}}})",
       "m.json: $.ipmi.fru[\"0x02\"]: expected one key per FRU device (\"2\" names device 2 too)"},
      // Checks across members still run once the object is complete.
      {R"({"pci": {"root_bridges": [{"functions": [{"pcie": {}, "vendor": "x", "bdf": "00:01.0"}]}]}})",
       "m.json: $.pci.root_bridges[0].functions[0].vendor: expected a number"},
  };
  for (const Case &C : Cases) {
    EXPECT_THAT(LoadMessage(C.Text), HasSubstr(C.Message)) << C.Text;
  }
}

TEST(MachineLoader, DefaultsThatDependOnALaterSiblingFollowIt) {
  // "pcie" and "class" before "bridge" and "bdf": still a root port with the bridge class on bus 5.
  sim::Config Config = Load(R"({"pci": {"root_bridges": [{"functions": [
      {"pcie": {}, "vendor": 1, "device": 2, "bridge": {"secondary_bus": 6}, "bdf": "05:00.0"},
      {"bdf": "05:00.1", "vendor": 1, "device": 2, "class": "0x020000", "pcie": {}}]}]}})");
  ASSERT_EQ(Config.Pci.RootBridges.size(), 1u);
  const std::vector<sim::PciFunctionConfig> &Functions = Config.Pci.RootBridges[0].Functions;
  ASSERT_EQ(Functions.size(), 2u);
  const sim::Bytes &Bridge = Functions[0].Config;
  EXPECT_EQ(Bridge[0x0B], 0x06) << "bridge class";
  EXPECT_EQ(Bridge[0x0E] & 0x80, 0x80) << "multi-function: 05:00.1 follows";
  EXPECT_EQ(Bridge[0x18], 0x05) << "primary bus from the bdf";
  EXPECT_EQ(Bridge[0x1A], 0x06) << "subordinate bus from the secondary";
  EXPECT_EQ(Functions[0].Config[0x52] >> 4 & 0x0F, 4) << "root port";
  EXPECT_EQ(Functions[1].Config[0x52] >> 4 & 0x0F, 0) << "endpoint";
}

// Nesting deeper than a machine file goes stops the parse at once, as a syntax
// error does (so it wins over a refusal before it), naming the path of the
// container one level too deep; up to the limit, the readers' own refusals
// and a duplicate key inside what is no longer read are still found.
TEST(MachineLoader, NestingDeeperThanTheLimitIsRefusedAtOnceWithItsPath) {
  auto Nested = [](size_t Depth, const std::string &Open, const std::string &Inner, const std::string &Close) {
    std::string Text;
    for (size_t Level = 0; Level < Depth; Level++) {
      Text += Open;
    }
    Text += Inner;
    for (size_t Level = 0; Level < Depth; Level++) {
      Text += Close;
    }
    return Text;
  };
  auto Indices = [](size_t Count) {
    std::string Path;
    for (size_t Index = 0; Index < Count; Index++) {
      Path += "[0]";
    }
    return Path;
  };
  const std::string TooDeep = ": expected at most 16 objects and arrays one inside another";
  struct Case {
    std::string Text;
    std::string Message;
  };
  const Case Cases[] = {
      // A file of '[' as large as a machine file may be.
      {std::string(machine::mMaxMachineFile, '['), "m.json: $" + Indices(16) + TooDeep},
      {R"({"bogus": )" + Nested(100000, "[", "", "]") + "}", "m.json: $.bogus" + Indices(15) + TooDeep},
      {R"({"faults": {"pool": )" + Nested(100000, "[", "", "]") + "}}",
       "m.json: $.faults.pool" + Indices(14) + TooDeep},
      {R"({"memory": {"nodes": [)" + Nested(100, R"({"dimms": [)", "", "]}") + "]}}",
       "m.json: $.memory.nodes[0].dimms[0].dimms[0].dimms[0].dimms[0].dimms[0].dimms[0].dimms" + TooDeep},
      // At the limit: what the readers say.
      {R"({"faults": {"pool": )" + Nested(14, "[", "", "]") + "}}", "m.json: $.faults.pool[0]: expected a number"},
      {R"({"bogus": )" + Nested(10, R"({"a": )", R"({"x": 1, "x": 2})", "}") + "}", ".a.a.x: duplicate key"},
      {R"({"bogus": )" + Nested(15, "[", "", "]"), "m.json: not valid JSON"},
  };
  for (const Case &C : Cases) {
    EXPECT_THAT(LoadMessage(C.Text), HasSubstr(C.Message)) << C.Text.substr(0, 40);
  }
}

// A file the machine file names is read only while nothing was refused:
// neither after a refusal nor when its own object is refused later.
TEST(MachineLoader, NoNamedFileIsReadAfterARefusal) {
  testing_support::TempDir Dir;
  Dir.Write("fru.bin", std::string(8, '\0'));
  std::string Capture = "00:00.0 Host bridge: Device 0001\n";
  for (const char *Row : {"00: 86 80 01 00", "10: 00 00 00 00", "20: 00 00 00 00", "30: 00 00 00 00"}) {
    Capture += std::string(Row) + " 00 00 00 00 00 00 00 00 00 00 00 00\n";
  }
  Dir.Write("capture.txt", Capture);
  auto WasRead = [](const std::string &Path) {
    struct stat Info {};
    EXPECT_EQ(stat(Path.c_str(), &Info), 0) << Path;
    const std::vector<machine::FileIdentity> Read = machine::FilesRead();
    return std::find(Read.begin(), Read.end(), machine::FileIdentity(Info.st_dev, Info.st_ino)) != Read.end();
  };
  const char *const mRefused[] = {
      R"({"uefi_revision": "x", "ipmi": {"fru": {"2": {"file": "fru.bin"}}}})",
      R"({"ipmi": {"fru": {"2": {"file": "fru.bin", "bogus": 1}}}})",
      R"({"pci": {"root_bridges": [{"lspci": "capture.txt", "segment": "x"}]}})",
      R"({"pci": {"root_bridges": [{"lspci": "capture.txt", "functions": [{}]}]}})",
  };
  for (const char *Text : mRefused) {
    EXPECT_THAT(LoadMessage(Text, Dir.Path()), HasSubstr("m.json: $.")) << Text;
    EXPECT_FALSE(WasRead(Dir.File("fru.bin"))) << Text;
    EXPECT_FALSE(WasRead(Dir.File("capture.txt"))) << Text;
  }
  // Both are read when nothing is refused.
  EXPECT_EQ(LoadMessage(R"({"ipmi": {"fru": {"2": {"file": "fru.bin"}}},
                            "pci": {"root_bridges": [{"lspci": "capture.txt"}]}})",
                        Dir.Path()),
            "accepted");
  EXPECT_TRUE(WasRead(Dir.File("fru.bin")));
  EXPECT_TRUE(WasRead(Dir.File("capture.txt")));
}

TEST(MachineLoader, AFileThatCannotBeReadIsABadFile) {
  EXPECT_THROW(machine::LoadMachineFile("/nonexistent/machine.json"), machine::LoadError);
}

TEST(MachineLoader, TheDefaultMachineLoads) {
  sim::Config Config = machine::DefaultMachine();
  EXPECT_TRUE(Config.SmbiosProtocol);
  EXPECT_TRUE(Config.Ipmi.has_value());
}

}  // namespace
