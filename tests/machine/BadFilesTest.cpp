// Malformed inputs as a user meets them on the command line: every bad
// machine file and every bad dump ends with exit status 2 and one message that
// names the file and, for a machine file, the JSON path and what was expected.
// Nothing is run and nothing is decoded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const std::string mTool = SMBIOS_PLATFORM_TOOL;

struct Output {
  int Status = -1;
  std::string Stdout, Stderr;
};

using testing_support::TempDir;

using testing_support::ReadFile;

Output Tool(const std::string &Arguments, const TempDir &Dir) {
  Output Result;
  FILE *Pipe = popen((mTool + " " + Arguments + " 2>" + Dir.File("stderr.txt")).c_str(), "r");
  std::array<char, 4096> Buffer;
  size_t Read;
  while ((Read = fread(Buffer.data(), 1, Buffer.size(), Pipe)) > 0) {
    Result.Stdout.append(Buffer.data(), Read);
  }
  int Raw = pclose(Pipe);
  Result.Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
  Result.Stderr = ReadFile(Dir.File("stderr.txt"));
  return Result;
}

std::string Hex(size_t Bytes) { return std::string(2 * Bytes, '0'); }

// A capture of one function cut after its first rows, and one cut inside a row.
const std::string mLspciHead =
    "00:1c.0 PCI bridge: Intel Corporation Device 1e10\n"
    "00: 86 80 10 1e 07 04 10 00 c4 00 04 06 10 00 81 00\n"
    "10: 00 00 00 00 00 00 00 00 00 01 01 00 f0 00 00 20\n";

struct BadMachine {
  const char *Name;
  std::string Text;
  std::string Message;      // after "<file>: "
  std::string Reason = "";  // the refusal of a file the machine file names
};

const BadMachine mBadMachines[] = {
    {"Empty", "", "not valid JSON"},
    {"Truncated", "{\"ipmi\": {", "not valid JSON"},
    {"TrailingText", "{} x", "not valid JSON"},
    {"NumberBeyondADouble", R"({"uefi_revision": 1e400})", "not valid JSON"},
    {"NotAnObject", "[]", "$: expected an object"},
    {"UnknownTopKey", R"({"uefi_revison": 1})", "$.uefi_revison: unknown key"},
    {"RevisionText", R"({"uefi_revision": "abc"})", "$.uefi_revision: expected a number"},
    {"RevisionBool", R"({"uefi_revision": true})", "$.uefi_revision: expected a number"},
    {"RevisionTooLarge", R"({"uefi_revision": 4294967296})", "$.uefi_revision: expected a number from 0 to 4294967295"},
    {"RevisionBadHex", R"({"uefi_revision": "0xZZ"})", "$.uefi_revision: expected a number"},
    {"ProtocolNumber", R"({"smbios_protocol": 1})", "$.smbios_protocol: expected true or false"},
    {"PcdArray", R"({"pcd": []})", "$.pcd: expected an object"},
    {"Pcd45Bool", R"({"pcd": {"45": true}})", "$.pcd[\"45\"]: expected a number"},
    {"Pcd53Negative", R"({"pcd": {"53": -5}})", "$.pcd[\"53\"]: expected a number from 0 to 4294967295"},
    {"Pcd122Text", R"({"pcd": {"122": "yes"}})", "$.pcd[\"122\"]: expected true or false"},
    {"PcdUnknownToken", R"({"pcd": {"7": 1}})", "$.pcd[\"7\"]: unknown key"},
    {"IpmiArray", R"({"ipmi": []})", "$.ipmi: expected an object"},
    {"IpmiUnknownKey", R"({"ipmi": {"bogus": 1}})", "$.ipmi.bogus: unknown key"},
    {"FruArray", R"({"ipmi": {"fru": []}})", "$.ipmi.fru: expected an object"},
    {"FruNumber", R"({"ipmi": {"fru": {"2": 5}}})", "$.ipmi.fru[\"2\"]: expected a hex FRU image"},
    {"FruBadHex", R"({"ipmi": {"fru": {"2": "0g"}}})", "$.ipmi.fru[\"2\"]: expected a hex byte string"},
    {"FruOddDigits", R"({"ipmi": {"fru": {"2": "abc"}}})", "$.ipmi.fru[\"2\"]: expected a hex byte string"},
    {"FruIdText", R"({"ipmi": {"fru": {"two": "00"}}})", "$.ipmi.fru.two: expected a FRU device id"},
    {"FruIdTooLarge", R"({"ipmi": {"fru": {"0x100": "00"}}})", "$.ipmi.fru[\"0x100\"]: expected a FRU device id"},
    {"FruFileMissing", R"({"ipmi": {"fru": {"2": {"file": "no-such-fru.bin"}}}})",
     "$.ipmi.fru[\"2\"].file: expected a readable file"},
    {"FruFileADirectory", R"({"ipmi": {"fru": {"2": {"file": "dir"}}}})",
     "$.ipmi.fru[\"2\"].file: expected a readable file (", "dir: is a directory)"},
    {"FruFileADevice", R"({"ipmi": {"fru": {"2": {"file": "/dev/zero"}}}})",
     "$.ipmi.fru[\"2\"].file: expected a readable file (/dev/zero: is not a regular file)"},
    {"FruFileOver64KiB", R"({"ipmi": {"fru": {"2": {"file": "big-fru.bin"}}}})",
     "$.ipmi.fru[\"2\"].file: expected a readable file (", "big-fru.bin: is larger than 65536 bytes)"},
    {"FruDeviceTwice", R"({"ipmi": {"fru": {"0x02": "00", "2": "00"}}})",
     "$.ipmi.fru[\"2\"]: expected one key per FRU device (\"0x02\" names device 2 too)"},
    {"FruFileNumber", R"({"ipmi": {"fru": {"2": {"file": 5}}}})", "$.ipmi.fru[\"2\"].file: expected a string"},
    {"FruFileAndFields", R"({"ipmi": {"fru": {"2": {"file": "x", "fields": {}}}}})",
     "$.ipmi.fru[\"2\"]: expected a hex FRU image, {\"file\": PATH} or {\"fields\""},
    {"FruFieldsUnknownArea", R"({"ipmi": {"fru": {"2": {"fields": {"bogus": {}}}}}})",
     "$.ipmi.fru[\"2\"].fields.bogus: unknown key"},
    {"FruFieldNumber", R"({"ipmi": {"fru": {"2": {"fields": {"product": {"name": 5}}}}}})",
     "$.ipmi.fru[\"2\"].fields.product.name: expected a text or"},
    {"FruFieldTooLong",
     R"({"ipmi": {"fru": {"2": {"fields": {"product": {"name": ")" + std::string(64, 'N') + R"("}}}}}})",
     "$.ipmi.fru[\"2\"].fields.product.name: expected a FRU field of at most 63 bytes"},
    {"FruAreaSizeNotMultipleOf8", R"({"ipmi": {"fru": {"0xD0": {"fields": {"board": {"size": 12}}}}}})",
     "$.ipmi.fru[\"0xD0\"].fields.board.size: expected an area size in bytes that is a multiple of 8"},
    {"DeviceIdNumber", R"({"ipmi": {"device_id": 28}})", "$.ipmi.device_id: expected a hex byte string"},
    {"UuidNodeHalfByte", R"({"ipmi": {"uuid_node": "00:1"}})", "$.ipmi.uuid_node: expected a hex byte string"},
    {"OemUuidBool", R"({"ipmi": {"oem_uuid": true}})", "$.ipmi.oem_uuid: expected a hex byte string"},
    {"AssetTagNumber", R"({"ipmi": {"asset_tag": 7}})", "$.ipmi.asset_tag: expected a text or"},
    {"AssetTagTotalTooLarge", R"({"ipmi": {"asset_tag": {"text": "A", "total": 256}}})",
     "$.ipmi.asset_tag.total: expected a number from 0 to 255"},
    {"AssetTagTooLong", R"({"ipmi": {"asset_tag": ")" + std::string(256, 'T') + R"("}})",
     "$.ipmi.asset_tag: expected an asset tag of at most 255 bytes"},
    {"GuidCompletionNegative", R"({"ipmi": {"system_guid_completion": -1}})",
     "$.ipmi.system_guid_completion: expected a number from 0 to 255"},
    {"PciArray", R"({"pci": []})", "$.pci: expected an object"},
    {"RootBridgesObject", R"({"pci": {"root_bridges": {}}})", "$.pci.root_bridges: expected an array"},
    {"SegmentTooLarge", R"({"pci": {"root_bridges": [{"segment": 65536}]}})",
     "$.pci.root_bridges[0].segment: expected a number from 0 to 65535"},
    {"BusRangeOneEnd", R"({"pci": {"root_bridges": [{"bus_ranges": [[1]]}]}})",
     "$.pci.root_bridges[0].bus_ranges[0]: expected a [first, last] bus range"},
    {"BusRangeBeyondBus255", R"({"pci": {"root_bridges": [{"bus_ranges": [[0, 256]]}]}})",
     "$.pci.root_bridges[0].bus_ranges[0][1]: expected a number from 0 to 255"},
    {"BdfFunction8",
     R"({"pci": {"root_bridges": [{"functions": [{"bdf": "00:1c.8", "config": ")" + Hex(64) + R"("}]}]}})",
     "$.pci.root_bridges[0].functions[0].bdf: expected a bus:device.function"},
    {"BdfNegativeBus",
     R"({"pci": {"root_bridges": [{"functions": [{"bdf": "-1:00.0", "config": ")" + Hex(64) + R"("}]}]}})",
     "$.pci.root_bridges[0].functions[0].bdf: expected a bus:device.function"},
    {"BdfPlusSign", R"({"faults": {"pci_read": [{"bdf": "+0:1f.7", "register": 0}]}})",
     "$.faults.pci_read[0].bdf: expected a bus:device.function"},
    {"BdfLeadingBlank", R"({"faults": {"pci_read": [{"bdf": " 0:1f.7", "register": 0}]}})",
     "$.faults.pci_read[0].bdf: expected a bus:device.function"},
    {"FunctionTwice",
     R"({"pci": {"root_bridges": [{"functions": [{"bdf": "00:01.0", "vendor": 1, "device": 2, "class": 0}, {"bdf": "00:01.0", "vendor": 1, "device": 2, "class": 0}]}]}})",
     "$.pci.root_bridges[0].functions[1]: expected each function once on a root bridge (00:01.0 is listed twice)"},
    {"ConfigBadHex", R"({"pci": {"root_bridges": [{"functions": [{"bdf": "00:1c.0", "config": "zz"}]}]}})",
     "$.pci.root_bridges[0].functions[0].config: expected a hex byte string"},
    {"Config63Bytes",
     R"({"pci": {"root_bridges": [{"functions": [{"bdf": "00:1c.0", "config": ")" + Hex(63) + R"("}]}]}})",
     "$.pci.root_bridges[0].functions[0].config: expected 64 to 4096 bytes"},
    {"Config4097Bytes",
     R"({"pci": {"root_bridges": [{"functions": [{"bdf": "00:1c.0", "config": ")" + Hex(4097) + R"("}]}]}})",
     "$.pci.root_bridges[0].functions[0].config: expected 64 to 4096 bytes"},
    {"FunctionUnknownKey",
     R"({"pci": {"root_bridges": [{"functions": [{"bdf": "00:1c.0", "config": ")" + Hex(64) + R"(", "colour": 1}]}]}})",
     "$.pci.root_bridges[0].functions[0].colour: unknown key"},
    {"LspciNumber", R"({"pci": {"root_bridges": [{"lspci": 5}]}})", "$.pci.root_bridges[0].lspci: expected a string"},
    {"DuplicateKey", R"({"memory": {"nodes": [{"node_id": 0, "node_id": 1}]}})",
     "$.memory.nodes[0].node_id: duplicate key"},
    {"VendorText",
     R"({"pci": {"root_bridges": [{"functions": [{"bdf": "00:1c.0", "vendor": "intel", "device": 1, "class": 0}]}]}})",
     "$.pci.root_bridges[0].functions[0].vendor: expected a number"},
    {"DescriptionWithoutDevice", R"({"pci": {"root_bridges": [{"functions": [{"bdf": "00:1c.0", "vendor": 1}]}]}})",
     "$.pci.root_bridges[0].functions[0]: expected an object with \"bdf\" and \"config\", or with"},
    {"ConfigAndDescription",
     R"({"pci": {"root_bridges": [{"functions": [{"bdf": "00:1c.0", "vendor": 1, "config": ")" + Hex(64) + R"("}]}]}})",
     "$.pci.root_bridges[0].functions[0]: expected no \"vendor\" next to \"config\""},
    {"BridgeNumber",
     R"({"pci": {"root_bridges": [{"functions": [{"bdf": "00:1c.0", "vendor": 1, "device": 2, "bridge": 5}]}]}})",
     "$.pci.root_bridges[0].functions[0].bridge: expected an object"},
    {"PortTypeUnknown",
     R"({"pci": {"root_bridges": [{"functions": [{"bdf": "00:1c.0", "vendor": 1, "device": 2, "bridge": {"secondary_bus": 1}, "pcie": {"port_type": "nope"}}]}]}})",
     "$.pci.root_bridges[0].functions[0].pcie.port_type: expected a port type"},
    {"PowerStateUnknown",
     R"({"pci": {"root_bridges": [{"functions": [{"bdf": "00:1c.0", "vendor": 1, "device": 2, "class": 0, "pm": {"pme": ["d4"]}}]}]}})",
     "$.pci.root_bridges[0].functions[0].pm.pme[0]: expected a power state"},
    {"LspciMissing", R"({"pci": {"root_bridges": [{"lspci": "no-such-capture.txt"}]}})",
     "$.pci.root_bridges[0].lspci: expected a readable `lspci -xxx` capture"},
    {"LspciADirectory", R"({"pci": {"root_bridges": [{"lspci": "dir"}]}})",
     "$.pci.root_bridges[0].lspci: expected a readable `lspci -xxx` capture (", "dir: is a directory)"},
    {"LspciCutShort", R"({"pci": {"root_bridges": [{"lspci": "short.txt"}]}})",
     "$.pci.root_bridges[0].lspci: expected an `lspci -xxx` capture"},
    {"LspciCutInsideARow", R"({"pci": {"root_bridges": [{"lspci": "mid-row.txt"}]}})",
     "$.pci.root_bridges[0].lspci: expected an `lspci -xxx` capture"},
    {"MemoryArray", R"({"memory": []})", "$.memory: expected an object"},
    {"NodeIdTooLarge", R"({"memory": {"nodes": [{"node_id": 256}]}})",
     "$.memory.nodes[0].node_id: expected a number from 0 to 255"},
    {"PartNumberNumber", R"({"memory": {"nodes": [{"dimms": [{"part_number": 5}]}]}})",
     "$.memory.nodes[0].dimms[0].part_number: expected a string"},
    {"PartNumberTooLong", R"({"memory": {"nodes": [{"dimms": [{"part_number": "ABCDEFGHIJKLMNOPQRSTU"}]}]}})",
     "$.memory.nodes[0].dimms[0].part_number: expected a part number of at most 20 bytes"},
    {"RangeBaseText", R"({"memory": {"nodes": [{"ranges": [{"base_mb": "x"}]}]}})",
     "$.memory.nodes[0].ranges[0].base_mb: expected a number"},
    {"DimmUnknownKey", R"({"memory": {"nodes": [{"dimms": [{"colour": 1}]}]}})",
     "$.memory.nodes[0].dimms[0].colour: unknown key"},
    {"NodeFlagsTooLarge", R"({"memory": {"nodes": [{"flags": "0x100"}]}})",
     "$.memory.nodes[0].flags: expected a number from 0 to 255"},
    {"DimmCountTooLarge", R"({"memory": {"nodes": [{"dimm_count": 256}]}})",
     "$.memory.nodes[0].dimm_count: expected a number from 0 to 255"},
    {"NineNodes", R"({"memory": {"nodes": [{}, {}, {}, {}, {}, {}, {}, {}, {}]}})",
     "$.memory.nodes: expected at most 8 nodes"},
    {"NodesObject", R"({"memory": {"nodes": {}}})", "$.memory.nodes: expected an array"},
    {"NodeCountTooLarge", R"({"memory": {"node_count": 256}})", "$.memory.node_count: expected a number from 0 to 255"},
    {"HobHexOddDigits", R"({"memory": {"hob_hex": "0"}})", "$.memory.hob_hex: expected a hex byte string"},
    {"HobHexAndNodes", R"({"memory": {"hob_hex": "00", "nodes": []}})", "$.memory: expected either \"hob_hex\" or"},
    {"FaultsArray", R"({"faults": []})", "$.faults: expected an object"},
    {"FaultTypeTooLarge", R"({"faults": {"smbios_add": [{"type": 256}]}})",
     "$.faults.smbios_add[0].type: expected a number from 0 to 255"},
    {"FaultNth0", R"({"faults": {"smbios_add": [{"type": 1, "nth": 0}]}})",
     "$.faults.smbios_add[0].nth: expected a number from 1"},
    {"FaultPoolText", R"({"faults": {"pool": ["1"]}})", "$.faults.pool[0]: expected a number"},
    {"FaultPciReadNoRegister", R"({"faults": {"pci_read": [{"bdf": "00:1c.0"}]}})",
     "$.faults.pci_read[0]: expected an object with \"bdf\" and \"register\""},
    {"FaultPciRegisterTooLarge", R"({"faults": {"pci_read": [{"bdf": "00:1c.0", "register": "0x1000"}]}})",
     "$.faults.pci_read[0].register: expected a number from 0 to 4095"},
    {"FaultUnknownKind", R"({"faults": {"colour": 1}})", "$.faults.colour: unknown key"},
};

class BadMachineFile : public ::testing::TestWithParam<BadMachine> {};

TEST_P(BadMachineFile, ExitsWithTwoNamingTheFileAndThePath) {
  TempDir Dir;
  Dir.Write("short.txt", mLspciHead);
  Dir.Write("mid-row.txt", mLspciHead.substr(0, mLspciHead.size() - 20));
  Dir.Write("bad.json", GetParam().Text);
  fs::create_directory(Dir.File("dir"));
  Dir.Write("big-fru.bin", std::string(65537, '\0'));
  for (const std::string Command : {"run ", "check --machine "}) {
    Output Result = Tool(Command + Dir.File("bad.json"), Dir);
    EXPECT_EQ(Result.Status, 2) << Command << Result.Stderr;
    EXPECT_THAT(Result.Stderr, HasSubstr(Dir.File("bad.json") + ": " + GetParam().Message)) << Command;
    EXPECT_THAT(Result.Stderr, HasSubstr(GetParam().Reason)) << Command;
    EXPECT_EQ(std::count(Result.Stderr.begin(), Result.Stderr.end(), '\n'), 1) << "one message: " << Result.Stderr;
    EXPECT_EQ(Result.Stdout, "") << "nothing is run";
  }
}

INSTANTIATE_TEST_SUITE_P(Machine, BadMachineFile, ::testing::ValuesIn(mBadMachines),
                         [](const ::testing::TestParamInfo<BadMachine> &Info) { return std::string(Info.param.Name); });

// --- Dumps ---------------------------------------------------------------------

std::vector<uint8_t> GoodDump(const TempDir &Dir) {
  Output Result = Tool("run --quiet --dump " + Dir.File("good.bin"), Dir);
  EXPECT_EQ(Result.Status, 0);
  std::string Bytes = ReadFile(Dir.File("good.bin"));
  return std::vector<uint8_t>(Bytes.begin(), Bytes.end());
}

void FixEntryPointChecksums(std::vector<uint8_t> &Dump) {
  uint8_t Sum = 0;
  Dump[0x15] = 0;
  for (size_t Index = 0x10; Index < 0x1F; Index++) {
    Sum = static_cast<uint8_t>(Sum + Dump[Index]);
  }
  Dump[0x15] = static_cast<uint8_t>(-Sum);
  Sum = 0;
  Dump[0x04] = 0;
  for (size_t Index = 0; Index < 0x1F; Index++) {
    Sum = static_cast<uint8_t>(Sum + Dump[Index]);
  }
  Dump[0x04] = static_cast<uint8_t>(-Sum);
}

struct BadDump {
  const char *Name;
  std::function<void(std::vector<uint8_t> &)> Damage;
  const char *Reason;
  bool InTable = false;  // a fault inside the table: decode warns and decodes what came before
};

const BadDump mBadDumps[] = {
    {"Empty", [](std::vector<uint8_t> &D) { D.clear(); }, "no SMBIOS entry point at offset 0"},
    {"Text",
     [](std::vector<uint8_t> &D) {
       D.assign({'h', 'e', 'l', 'l', 'o'});
     },
     "no SMBIOS entry point at offset 0"},
    {"EntryPointCut", [](std::vector<uint8_t> &D) { D.resize(20); }, "entry point truncated"},
    {"EntryPointChecksum", [](std::vector<uint8_t> &D) { D[0x04] ^= 1; }, "entry point checksum is wrong"},
    {"EntryPointLength", [](std::vector<uint8_t> &D) { D[0x05] = 0x1D; }, "entry point length 0x1D is not 0x1F"},
    {"NoDmiAnchor",
     [](std::vector<uint8_t> &D) {
       D[0x10] = 'X';
       FixEntryPointChecksums(D);
     },
     "intermediate anchor \"_DMI_\" missing"},
    {"IntermediateChecksum", [](std::vector<uint8_t> &D) { D[0x15] ^= 1; }, "checksum is wrong"},
    {"TableCut", [](std::vector<uint8_t> &D) { D.resize(D.size() - 10); }, "the file holds", true},
    {"TableAddressBeyondFile",
     [](std::vector<uint8_t> &D) {
       D[0x1B] = 0x10;
       FixEntryPointChecksums(D);
     },
     "the file holds 0 of them", true},
    {"CountWrong",
     [](std::vector<uint8_t> &D) {
       D[0x1C] ^= 1;
       FixEntryPointChecksums(D);
     },
     "the entry point announces ", true},
    {"StructureLengthBelow4", [](std::vector<uint8_t> &D) { D[0x21] = 2; }, "is below the 4-byte header", true},
    {"StringSetNeverEnds", [](std::vector<uint8_t> &D) { std::fill(D.begin() + 0x20 + D[0x21], D.end(), 'x'); },
     "runs past the end of the table", true},
    {"EntryPoint3Cut",
     [](std::vector<uint8_t> &D) {
       D.assign({'_', 'S', 'M', '3', '_', 0, 0x18});
     },
     "entry point truncated"},
};

// What check finds in each: the rule that fires, or none when no entry point can be read.
const std::map<std::string, std::string> mCheckRules = {
    {"EntryPointChecksum", "entry-checksum"},
    {"EntryPointLength", "entry-length"},
    {"NoDmiAnchor", "entry-anchor"},
    {"IntermediateChecksum", "entry-checksum"},
    {"TableCut", "table-address"},
    {"TableAddressBeyondFile", "table-address"},
    {"CountWrong", "structure-count"},
    {"StructureLengthBelow4", "header"},
    {"StringSetNeverEnds", "string-set"},
};

class BadDumpFile : public ::testing::TestWithParam<BadDump> {};

// A file without a valid entry point is bad input for decode; a fault inside the table is a
// warning for decode. check makes a finding of every fault but a missing or cut entry point.
TEST_P(BadDumpFile, DecodeAndCheckExitWithTwoAndSayWhy) {
  TempDir Dir;
  std::vector<uint8_t> Dump = GoodDump(Dir);
  ASSERT_GT(Dump.size(), 64u);
  GetParam().Damage(Dump);
  Dir.Write("bad.bin", std::string(Dump.begin(), Dump.end()));
  auto Rule = mCheckRules.find(GetParam().Name);
  for (const std::string Command : {"decode ", "check "}) {
    Output Result = Tool(Command + Dir.File("bad.bin"), Dir);
    if (Command == "check " && Rule != mCheckRules.end()) {
      EXPECT_EQ(Result.Status, 1) << Result.Stdout << Result.Stderr;
      EXPECT_THAT(Result.Stdout, HasSubstr("error: ")) << Result.Stdout;
      EXPECT_THAT(Result.Stdout, HasSubstr("[" + Rule->second + "]")) << Result.Stdout;
      continue;
    }
    if (GetParam().InTable && Command == "decode ") {
      EXPECT_EQ(Result.Status, 0);
      EXPECT_THAT(Result.Stderr, HasSubstr(Dir.File("bad.bin") + ": warning: ")) << Command;
      EXPECT_THAT(Result.Stderr, HasSubstr(GetParam().Reason)) << Command;
      EXPECT_THAT(Result.Stdout, HasSubstr(" present.\n")) << "what came before is decoded";
      continue;
    }
    EXPECT_EQ(Result.Status, 2) << Command;
    EXPECT_THAT(Result.Stderr, HasSubstr(Dir.File("bad.bin") + ": not a valid SMBIOS dump: ")) << Command;
    EXPECT_THAT(Result.Stderr, HasSubstr(GetParam().Reason)) << Command;
    EXPECT_EQ(Result.Stdout, "") << "nothing is decoded";
  }
}

INSTANTIATE_TEST_SUITE_P(Dump, BadDumpFile, ::testing::ValuesIn(mBadDumps),
                         [](const ::testing::TestParamInfo<BadDump> &Info) { return std::string(Info.param.Name); });

TEST(BadFiles, AMissingFileIsBadInputForEveryCommand) {
  TempDir Dir;
  for (const std::string Command : {"run ", "check --machine ", "decode ", "check "}) {
    Output Result = Tool(Command + Dir.File("missing"), Dir);
    EXPECT_EQ(Result.Status, 2) << Command;
    EXPECT_THAT(Result.Stderr, HasSubstr(Dir.File("missing") + ": cannot be read")) << Command;
  }
}

}  // namespace
