// SPDX-License-Identifier: BSD-2-Clause-Patent
// Machines for the inventory and identity tests: a small, complete ipmi
// section to vary one field at a time, and ways to look at what the driver
// asked the BMC.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/Run.h"
#include "tests/support/TestSupport.h"

namespace fru_machine {

using Json = nlohmann::ordered_json;

constexpr uint32_t mInfoAndErrors = 0x80000044;

inline sim::RunOptions Verbose() {
  sim::RunOptions Options;
  Options.DebugMask = mInfoAndErrors;
  return Options;
}

inline Json Board(const std::string &Serial) {
  return {{"fields",
           {{"board",
             {{"manufacturer", "VORNTEK"},
              {"product_name", "SB-2800"},
              {"serial_number", Serial},
              {"part_number", "CA20393-B51X"},
              {"fru_file_id", "SBFRU"},
              {"custom", {"Rev. B2"}}}}}}};
}

// Device 2 with every area, one board, and every BMC answer.
inline Json Ipmi() {
  return {
      {"fru",
       {{"2",
         {{"fields",
           {{"internal_use", {{"model_flag", 0}}},
            {"chassis", {{"type", "0x17"}, {"part_number", "CPN"}, {"serial_number", "CSN-1"}, {"custom", {"Rev. A"}}}},
            {"product",
             {{"manufacturer", "VORNTEK"},
              {"name", "KORAVELINE 2800E"},
              {"part_number", "KV-SYS01"},
              {"version", "Rev. 01"},
              {"serial_number", "PSN-1"},
              {"asset_tag", ""},
              {"fru_file_id", "F"}}}}}}},
        {"0xD0", Board("SB0")}}},
      {"device_id", "1C 01 00 20 81 01 40 02 BF A2 02 00 0C 01 05 21 00 00"},
      {"uuid_node", "00 19 99 AA BB CC"},
      {"oem_uuid", "BC FC 00 A2 02 00 03"},
      {"asset_tag", "TAG-1"}};
}

inline std::string HexOf(const sim::Bytes &Bytes) {
  static const char mDigits[] = "0123456789ABCDEF";
  std::string Text;
  for (uint8_t Byte : Bytes) {
    Text += mDigits[Byte >> 4];
    Text += mDigits[Byte & 15];
    Text += ' ';
  }
  return Text;
}

inline Json &Area(Json &Ipmi, const char *Name) { return Ipmi["fru"]["2"]["fields"][Name]; }

inline std::string Machine(const Json &Ipmi, const Json &Extra = Json::object()) {
  Json Machine = Extra;
  Machine["ipmi"] = Ipmi;
  return Machine.dump();
}

inline sim::RunResult RunIpmi(const Json &Ipmi, const Json &Extra = Json::object()) {
  return testing_support::RunMachineText(Machine(Ipmi, Extra), Verbose());
}

inline int64_t Arg(const sim::BmcCall &Call, const std::string &Name) {
  for (const auto &[Key, Value] : Call.Args) {
    if (Key == Name) {
      return Value;
    }
  }
  return -1;
}

inline std::vector<sim::BmcCall> CallsOf(const sim::RunResult &Result, const std::string &Op) {
  std::vector<sim::BmcCall> Found;
  for (const sim::BmcCall &Call : Result.BmcCalls) {
    if (Call.Op == Op) {
      Found.push_back(Call);
    }
  }
  return Found;
}

// The ReadFru calls made to one device, as (offset, count) pairs.
inline std::vector<std::pair<int64_t, int64_t>> FruReads(const sim::RunResult &Result, int64_t Device) {
  std::vector<std::pair<int64_t, int64_t>> Reads;
  for (const sim::BmcCall &Call : CallsOf(Result, "ReadFru")) {
    if (Arg(Call, "device") == Device) {
      Reads.push_back({Arg(Call, "offset"), Arg(Call, "count")});
    }
  }
  return Reads;
}

// The one structure of Type, or an empty one (and a failure) when there is not exactly one.
inline smbios::Structure Only(const sim::RunResult &Result, uint8_t Type) {
  std::vector<smbios::Structure> Found = testing_support::StructuresOfType(Result, Type);
  if (Found.size() != 1) {
    ADD_FAILURE() << Found.size() << " structures of Type " << int(Type);
    return {};
  }
  return Found[0];
}

inline uint8_t ByteAt(const smbios::Structure &S, size_t Offset) {
  return Offset < S.Bytes.size() ? S.Bytes[Offset] : 0;
}

}  // namespace fru_machine
