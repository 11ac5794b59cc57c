// SPDX-License-Identifier: BSD-2-Clause-Patent
// dmidecode's ways of choosing what a decode shows: -t, -H, -q, -u, -s and --oem-string,
// with its keywords and its rules for each.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "smbios/Table.h"

namespace smbios {

struct DecodeOptions {
  std::optional<std::bitset<256>> Types;  // -t: only these types; the summary loses its count line
  std::optional<uint16_t> Handle;         // -H: only this handle
  bool Quiet = false;                     // -q: no summary, handles, references or undecoded types
  bool Raw = false;                       // -u: bytes and strings instead of decoded fields
  // Where the table was read from memory (the live system's table, not a dump file): the
  // summary says "Table at" it.
  std::optional<uint64_t> TableAddress;
};

// The text `dmidecode --from-dump` prints with these options, without its banner.
std::string Decode(const Dump &D, const DecodeOptions &Options);

// A dump as decode shows it, as data: the same walk as Decode's text (one block per structure
// shown, the Type 127 and a structure cut short among them), each block kept with its header
// and lines.
struct DecodedBlock {
  uint16_t Handle = 0;
  uint8_t Type = 0, Length = 0;
  bool Truncated = false;  // its formatted area or string set is not all there
  DecodedStructure Decoded;
  std::vector<std::string> Strings;  // its string set as the bytes hold it
};
// Each block in turn, as the walk prints it (one block is held at a time).
void DecodeBlocks(const Dump &D, const DecodeOptions &Options, const std::function<void(const DecodedBlock &)> &Each);

// A -t keyword and the types it stands for.
struct TypeKeyword {
  std::string_view Name;
  std::span<const uint8_t> Types;
};
std::span<const TypeKeyword> TypeKeywords();

// Adds what one -t argument names: a keyword (any case), or type numbers (decimal, 0x hex or
// 0 octal) separated by commas or blanks. False, with dmidecode's words in Error, otherwise.
bool AddTypes(std::string_view Argument, std::bitset<256> &Types, std::string &Error);

// A -H argument: a number from 0 to 0xFFFF, as for -t.
bool ParseHandle(std::string_view Argument, uint16_t &Handle, std::string &Error);

// A -s keyword: the type and the layout field it prints (for a two-byte revision, its second
// byte, where dmidecode looks).
struct StringKeyword {
  std::string_view Name;
  uint8_t Type;
  const char *Field;
};
std::span<const StringKeyword> StringKeywords();
const StringKeyword *FindStringKeyword(std::string_view Name);  // any case; null if none

// What -s or --oem-string asks for.
struct StringQuery {
  const StringKeyword *Keyword = nullptr;  // -s
  unsigned OemString = 0;                  // --oem-string N (1 to 255); 0 with no keyword: count
};

// A --oem-string argument: "count" or 1 to 255.
bool ParseOemString(std::string_view Argument, StringQuery &Query, std::string &Error);

// The lines -s or --oem-string print: one value per structure of the keyword's type that
// has the field. Messages gets what dmidecode writes on stderr (an OEM string that a
// Type 11 lacks).
std::string QueryString(const Dump &D, const StringQuery &Query, std::vector<std::string> &Messages);

}  // namespace smbios
