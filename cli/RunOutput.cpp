// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "cli/RunOutput.h"

#include "cli/Schemas.h"

namespace cli {

// Turns the result of a run into an SMBIOS table and into one JSON document. RunJson puts byte
// blocks in as hex text but leaves structure strings as raw bytes, so its value has to go out
// through JsonDocument, which converts each string and key before serialising. Hex is lower case,
// two digits a byte, high half first: 0x0A 0xF3 gives "0af3".
std::string HexString(const std::vector<uint8_t> &Bytes) {
  static const char mDigits[] = "0123456789abcdef";
  std::string Text;
  Text.reserve(Bytes.size() * 2);
  for (uint8_t Byte : Bytes) {
    Text.push_back(mDigits[Byte >> 4]);
    Text.push_back(mDigits[Byte & 0xF]);
  }
  return Text;
}

namespace {

std::string Latin1ToUtf8(const std::string &Bytes) {
  std::string Out;
  Out.reserve(Bytes.size());
  // Read as unsigned: with a signed char, bytes from 0x80 up would be negative and pass the ASCII
  // test.
  for (unsigned char C : Bytes) {
    if (C < 0x80) {
      Out.push_back(static_cast<char>(C));
    } else {
      // Two bytes hold the upper two and lower six bits: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 |
      // 0x29 = 0xA9.
      Out.push_back(static_cast<char>(0xC0 | C >> 6));
      Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
    }
  }
  return Out;
}

// Rebuilds the value recursively, keys included; numbers, booleans and null come back unchanged.
// Apply it once only: a second pass would encode the UTF-8 bytes again.
nlohmann::ordered_json WithCharacters(const nlohmann::ordered_json &Value) {
  if (Value.is_string()) {
    return Latin1ToUtf8(Value.get_ref<const std::string &>());
  }
  if (Value.is_array()) {
    nlohmann::ordered_json Out = nlohmann::ordered_json::array();
    for (const auto &Element : Value) {
      Out.push_back(WithCharacters(Element));
    }
    return Out;
  }
  if (Value.is_object()) {
    nlohmann::ordered_json Out = nlohmann::ordered_json::object();
    for (const auto &[Key, Member] : Value.items()) {
      Out[Latin1ToUtf8(Key)] = WithCharacters(Member);
    }
    return Out;
  }
  return Value;
}

}  // namespace

std::string JsonDocument(const nlohmann::ordered_json &Value) {
  // The conversion has to come first, as dump throws on a string that is not valid UTF-8. The last
  // argument makes it escape everything outside ASCII.
  return WithCharacters(Value).dump(2, ' ', true) + "\n";
}

smbios::Table RunTable(const sim::RunResult &Result) {
  smbios::Table Table;
  Table.Structures.reserve(Result.Table.size());
  for (const sim::SmbiosRecord &Record : Result.Table) {
    Table.Structures.push_back(smbios::Structure{Record.Data});
  }
  return Table;
}

nlohmann::ordered_json RunJson(const sim::RunResult &Result) {
  nlohmann::ordered_json Structures = nlohmann::ordered_json::array();
  for (const sim::SmbiosRecord &Record : Result.Table) {
    smbios::Structure Structure{Record.Data};
    nlohmann::ordered_json Strings = nlohmann::ordered_json::array();
    for (const std::string &Text : Structure.Strings()) {
      Strings.push_back(Text);  // bytes as they are; JsonDocument writes them
    }
    Structures.push_back({{"handle", Record.Handle},
                          {"type", Structure.Type()},
                          {"length", Structure.Length()},
                          {"bytes", HexString(Record.Data)},
                          {"strings", Strings}});
  }

  nlohmann::ordered_json Calls = nlohmann::ordered_json::array();
  for (const sim::BmcCall &Call : Result.BmcCalls) {
    nlohmann::ordered_json Entry = {{"op", Call.Op}};
    for (const auto &[Name, Value] : Call.Args) {
      Entry[Name] = Value;
    }
    // The key is left out when the call carried no bytes, so readers can't count on it.
    if (!Call.Data.empty()) {
      Entry["data"] = HexString(Call.Data);
    }
    // EFI_ERROR is true only for codes with the top bit set, so a UEFI warning counts as success.
    Entry["status"] = EFI_ERROR(Call.Status) ? "error" : "success";
    Calls.push_back(Entry);
  }

  std::string Log;
  for (unsigned char C : Result.Serial) {
    // Unlike the structure strings, the log loses its non-ASCII bytes, but it keeps its length.
    Log.push_back(C < 0x80 ? static_cast<char>(C) : '?');
  }

  return {{"schema", mRunSchema},
          {"structures", Structures},
          {"log", Log},
          {"bmc",
           {{"system_guid",
             Result.SystemGuid ? nlohmann::ordered_json(HexString(*Result.SystemGuid)) : nlohmann::ordered_json()},
            {"calls", Calls}}},
          {"stats",
           {{"smbios_add", Result.Counters.SmbiosAdd},
            {"pool_alloc", Result.Counters.PoolAlloc},
            {"pool_free", Result.Counters.PoolFree},
            {"pci_config_reads", Result.Counters.PciConfigReads},
            {"ipmi_calls", Result.Counters.IpmiCalls}}},
          {"violations", Result.Violations}};
}

}  // namespace cli
