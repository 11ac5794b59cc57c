// SPDX-License-Identifier: BSD-2-Clause-Patent
// Machine files that start from another: the merge, chains across folders,
// and one message naming the file and "$.base" for each base that cannot be used.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "machine/Machine.h"
#include "machine/Resolve.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing_support::TempDir;

std::string Message(const fs::path &File) {
  try {
    machine::LoadMachineFile(File);
  } catch (const machine::LoadError &Error) {
    return Error.what();
  }
  return "accepted";
}

// Objects merge, null removes, arrays and scalars replace; "base" is gone and
// comments with it; the patch's key order follows the base's.
TEST(MachineBase, TheFileIsLaidOverItsBaseAsAMergePatch) {
  TempDir Dir;
  Dir.Write("b.json", R"({"pcd": {"45": 1, "53": 2}, "faults": {"pool": [1, 2]},
                          "ipmi": {"asset_tag": "A", "uuid_node": "00"}})");
  Dir.Write("a.json", R"({"base": "b.json", /* one change each */
    "ipmi": {"uuid_node": null}, "faults": {"pool": [5]}, "pcd": {"53": 3}, "smbios_protocol": false})");
  const nlohmann::ordered_json Expected = nlohmann::ordered_json::parse(
      R"({"pcd": {"45": 1, "53": 3}, "faults": {"pool": [5]}, "ipmi": {"asset_tag": "A"}, "smbios_protocol": false})");
  EXPECT_EQ(machine::ResolveMachineFile(Dir.File("a.json")), Expected.dump(2) + "\n");
  sim::Config Config = machine::LoadMachineFile(Dir.File("a.json"));
  EXPECT_EQ(Config.Pcd45, 1u);
  EXPECT_EQ(Config.Pcd53, 3u);
  EXPECT_EQ(Config.Faults.Pool, std::vector<uint32_t>{5});
  ASSERT_TRUE(Config.Ipmi.has_value());
  EXPECT_FALSE(Config.Ipmi->UuidNode.has_value());
  EXPECT_EQ(*Config.Ipmi->AssetTag, (sim::Bytes{'A'}));
  EXPECT_FALSE(Config.SmbiosProtocol);
}

// "default" is the embedded machine: changing one serial leaves the rest of it.
TEST(MachineBase, TheDefaultMachineAsBase) {
  TempDir Dir;
  Dir.Write("m.json", R"({"base": "default", "pcd": {"45": "0x76543210"}})");
  sim::Config Default = machine::DefaultMachine();
  sim::Config Config = machine::LoadMachineFile(Dir.File("m.json"));
  EXPECT_EQ(Config.Pcd45, 0x76543210u);
  EXPECT_NE(Default.Pcd45, Config.Pcd45);
  ASSERT_TRUE(Config.Ipmi.has_value());
  EXPECT_EQ(Config.Ipmi->Fru, Default.Ipmi->Fru);
  EXPECT_EQ(Config.Pci.RootBridges.size(), Default.Pci.RootBridges.size());
  EXPECT_EQ(Config.Memory->Nodes.size(), Default.Memory->Nodes.size());
}

// A base in another folder: its base and the files it names are found from
// where it lies, and --resolve writes them as seen from the file resolved.
TEST(MachineBase, AChainAcrossFoldersKeepsEachFilesNamesRelativeToIt) {
  TempDir Dir;
  fs::create_directories(Dir.Path() / "boards" / "images");
  Dir.Write("boards/images/fru.bin", std::string("\x01\x00\x00\x00\x00\x00\x00\xff", 8));
  fs::copy_file(fs::path(SMBIOS_TEST_DATA_DIR) / "lspci-xxx.txt", Dir.Path() / "boards" / "images" / "lspci.txt");
  Dir.Write("boards/board.json", R"({"base": "../top.json", "ipmi": {"fru": {"2": {"file": "images/fru.bin"}}},
    "pci": {"root_bridges": [{"bus_ranges": [[0, 255]], "lspci": "images/lspci.txt"}]}})");
  Dir.Write("top.json", R"({"uefi_revision": 7, "ipmi": {}})");
  Dir.Write("m.json", R"({"base": "boards/board.json", "uefi_revision": 8})");
  sim::Config Config = machine::LoadMachineFile(Dir.File("m.json"));
  EXPECT_EQ(Config.UefiRevision, 8u);
  ASSERT_TRUE(Config.Ipmi.has_value());
  EXPECT_EQ(Config.Ipmi->Fru.at(2).size(), 8u);
  ASSERT_EQ(Config.Pci.RootBridges.size(), 1u);
  EXPECT_FALSE(Config.Pci.RootBridges[0].Functions.empty());
  const std::string Resolved = machine::ResolveMachineFile(Dir.File("m.json"));
  EXPECT_THAT(Resolved, HasSubstr(R"("file": "boards/images/fru.bin")"));
  EXPECT_THAT(Resolved, HasSubstr(R"("lspci": "boards/images/lspci.txt")"));
}

std::string Ones(size_t Count) {
  std::string Text = "1";
  for (size_t Index = 1; Index < Count; Index++) {
    Text += ",1";
  }
  return Text;
}

TEST(MachineBase, ABaseThatCannotBeUsedIsRefusedWithThePath) {
  TempDir Dir;
  const std::string D = Dir.Path().string() + "/";
  Dir.Write("self.json", R"({"base": "self.json"})");
  Dir.Write("a.json", R"({"base": "b.json"})");
  Dir.Write("b.json", R"({"base": "./a.json"})");
  Dir.Write("broken.json", R"({"pcd": {)");
  Dir.Write("list.json", "[]");
  for (int Index = 0; Index < 9; Index++) {
    Dir.Write("c" + std::to_string(Index) + ".json", R"({"base": "c)" + std::to_string(Index + 1) + R"(.json"})");
  }
  Dir.Write("c9.json", "{}");
  struct Case {
    std::string Text;
    std::string Message;
  };
  const Case Cases[] = {
      {R"({"base": 1})", D + "m.json: $.base: expected \"default\" or the path of a machine file"},
      {R"({"base": ""})", D + "m.json: $.base: expected \"default\" or the path of a machine file"},
      {R"({"base": "missing.json"})",
       D + "m.json: $.base: expected a readable machine file (" + D + "missing.json: cannot be read: No such file"},
      {R"({"base": "."})", D + "m.json: $.base: expected a readable machine file (" + D + ".: is a directory)"},
      {R"({"base": "self.json"})", D + "self.json: $.base: expected a chain of bases without a loop (" + D +
                                       "m.json -> " + D + "self.json -> " + D + "self.json)"},
      {R"({"base": "a.json"})", D + "b.json: $.base: expected a chain of bases without a loop (" + D + "m.json -> " +
                                    D + "a.json -> " + D + "b.json -> " + D + "./a.json)"},
      {R"({"base": "m.json"})", D + "m.json: $.base: expected a chain of bases without a loop"},
      {R"({"base": "broken.json"})", D + "broken.json: not valid JSON"},
      {R"({"base": "list.json"})", D + "list.json: $: expected an object"},
      {R"({"base": "c0.json"})", D + "c7.json: $.base: expected at most 8 bases in a chain"},
      {R"({"base": "c2.json"})", "accepted"},
      // A fault of the merged machine names the file and its place in the result.
      {R"({"base": "c9.json", "ipmi": {"uuid_node": 5}})", D + "m.json: $.ipmi.uuid_node: expected a hex byte string"},
      {R"({"base": "default", "base": "default"})", D + "m.json: $.base: duplicate key"},
      // Whatever stands before "base" is read as part of the patch; the key may be escaped.
      {R"({"ipmi": {"uuid_node": null}, "base": "c9.json"})", "accepted"},
      {R"({"uefi_revision": 1, "\u0062ase": "missing.json"})", D + "m.json: $.base: expected a readable machine file"},
      // The document, "base", "faults" and "pool" count too.
      {R"({"base": "c9.json", "faults": {"pool": [)" + Ones(size_t{1} << 20) + "]}}",
       D + "m.json: $.faults.pool[1048572]: expected at most 1048576 values in the files of a chain of bases"},
  };
  for (const Case &C : Cases) {
    Dir.Write("m.json", C.Text);
    EXPECT_THAT(Message(Dir.File("m.json")), ::testing::StartsWith(C.Message)) << C.Text.substr(0, 80);
  }
}

}  // namespace
