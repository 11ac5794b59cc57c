// SPDX-License-Identifier: BSD-2-Clause-Patent
// The fuzz targets' inputs: how a byte string becomes a piece of the machine
// (and back, for the seed corpora), and what must hold after any input. Kept
// apart from the libFuzzer mains so the ordinary tests replay the corpora and
// the saved crash inputs through exactly the same code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/Config.h"
#include "sim/Run.h"

namespace fuzzing {

using Bytes = std::vector<uint8_t>;

// Reads from the front; past the end every read gives zeros.
class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> Data) : mData(Data) {}
  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  // A 16-bit length, then that many bytes (fewer when the input ends).
  Bytes Blob(size_t Max = 0xFFFF);
  Bytes Rest();
  bool Empty() const { return mOffset >= mData.size(); }

 private:
  std::span<const uint8_t> mData;
  size_t mOffset = 0;
};

class ByteWriter {
 public:
  void U8(uint8_t Value) { mBytes.push_back(Value); }
  void U16(uint16_t Value);
  void U32(uint32_t Value);
  void Blob(const Bytes &Data);
  void Raw(const Bytes &Data) { mBytes.insert(mBytes.end(), Data.begin(), Data.end()); }
  const Bytes &Result() const { return mBytes; }

 private:
  Bytes mBytes;
};

// The FRU devices the driver reads, in the order their images appear in an input.
constexpr uint8_t mFuzzFruDevices[] = {2, 0xD0, 0xD1, 0xD2, 0xD3};

// Each decoder puts its part of the input into a copy of Base (the default
// machine); each encoder writes that part of a machine in the same format.
sim::Config DecodeFru(std::span<const uint8_t> Data, const sim::Config &Base);
Bytes EncodeFru(const sim::Config &Machine);
sim::Config DecodeBmc(std::span<const uint8_t> Data, const sim::Config &Base);
Bytes EncodeBmc(const sim::Config &Machine);
sim::Config DecodePci(std::span<const uint8_t> Data, const sim::Config &Base);
Bytes EncodePci(const sim::Config &Machine);
sim::Config DecodeMemory(std::span<const uint8_t> Data, const sim::Config &Base);
Bytes EncodeMemory(const sim::Config &Machine);
// The memory HOB's data given raw (mode byte 1), for short and over-long HOBs.
Bytes EncodeRawMemory(const sim::Config &Machine, const Bytes &HobData);

// What must hold after any run: no simulator violation (refused records,
// leaked pool blocks, misused services) and no reference in the table that
// names a structure that is not there or a string the set does not hold.
// Returns "" when it holds, else what went wrong.
std::string RunProblems(const sim::Config &Machine, const sim::RunResult &Result);

// One input of each target; "" when every property held.
std::string FuzzFru(std::span<const uint8_t> Data);
std::string FuzzBmc(std::span<const uint8_t> Data);
std::string FuzzPci(std::span<const uint8_t> Data);
std::string FuzzMemory(std::span<const uint8_t> Data);
std::string FuzzMachine(std::span<const uint8_t> Data);
std::string FuzzDump(std::span<const uint8_t> Data);
std::string FuzzLspci(std::span<const uint8_t> Data);
std::string FuzzCaptureText(std::span<const uint8_t> Data);
std::string FuzzCaptureMemory(std::span<const uint8_t> Data);
std::string FuzzGuestReport(std::span<const uint8_t> Data);
// Dump bytes through the report page, as `report DUMP` makes it.
std::string FuzzReport(std::span<const uint8_t> Data);
// Two dumps (a 32-bit little-endian length, the first, then the second) through diff.
std::string FuzzDiff(std::span<const uint8_t> Data);
Bytes EncodeDiffPair(const Bytes &First, const Bytes &Second);
std::string FuzzFruPrint(std::span<const uint8_t> Data);

struct FuzzTarget {
  const char *Name;
  std::string (*One)(std::span<const uint8_t>);
};
constexpr FuzzTarget mFuzzTargets[] = {
    {"fru", FuzzFru},
    {"bmc", FuzzBmc},
    {"pci", FuzzPci},
    {"memory", FuzzMemory},
    {"machine", FuzzMachine},
    {"dump", FuzzDump},
    {"lspci", FuzzLspci},
    {"capture_text", FuzzCaptureText},
    {"capture_memory", FuzzCaptureMemory},
    {"guest", FuzzGuestReport},
    {"report", FuzzReport},
    {"diff", FuzzDiff},
    {"fru_print", FuzzFruPrint},
};

}  // namespace fuzzing
