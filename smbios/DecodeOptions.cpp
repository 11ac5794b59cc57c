// SPDX-License-Identifier: BSD-2-Clause-Patent
// dmidecode's keywords for -t and -s, the parsing of its option arguments, and what -s and
// --oem-string print.
#include "smbios/DecodeOptions.h"

#include <cerrno>
#include <cstdlib>

#include "smbios/DecodeWriter.h"
#include "smbios/Text.h"

namespace smbios {
namespace {

using detail::AppendFormat;
using detail::Format;

constexpr uint8_t mBiosTypes[] = {0, 13};
constexpr uint8_t mSystemTypes[] = {1, 12, 15, 23, 32};
constexpr uint8_t mBaseboardTypes[] = {2, 10, 41};
constexpr uint8_t mChassisTypes[] = {3};
constexpr uint8_t mProcessorTypes[] = {4};
constexpr uint8_t mMemoryTypes[] = {5, 6, 16, 17};
constexpr uint8_t mCacheTypes[] = {7};
constexpr uint8_t mConnectorTypes[] = {8};
constexpr uint8_t mSlotTypes[] = {9};

constexpr TypeKeyword mTypeKeywords[] = {
    {"bios", mBiosTypes},       {"system", mSystemTypes},       {"baseboard", mBaseboardTypes},
    {"chassis", mChassisTypes}, {"processor", mProcessorTypes}, {"memory", mMemoryTypes},
    {"cache", mCacheTypes},     {"connector", mConnectorTypes}, {"slot", mSlotTypes},
};

constexpr StringKeyword mStringKeywords[] = {
    {"bios-vendor", 0, "Vendor"},
    {"bios-version", 0, "BIOS Version"},
    {"bios-release-date", 0, "BIOS Release Date"},
    {"bios-revision", 0, "System BIOS Minor Release"},
    {"firmware-revision", 0, "Embedded Controller Firmware Minor Release"},
    {"system-manufacturer", 1, "Manufacturer"},
    {"system-product-name", 1, "Product Name"},
    {"system-version", 1, "Version"},
    {"system-serial-number", 1, "Serial Number"},
    {"system-uuid", 1, "UUID"},
    {"system-sku-number", 1, "SKU Number"},
    {"system-family", 1, "Family"},
    {"baseboard-manufacturer", 2, "Manufacturer"},
    {"baseboard-product-name", 2, "Product"},
    {"baseboard-version", 2, "Version"},
    {"baseboard-serial-number", 2, "Serial Number"},
    {"baseboard-asset-tag", 2, "Asset Tag"},
    {"chassis-manufacturer", 3, "Manufacturer"},
    {"chassis-type", 3, "Chassis Type"},
    {"chassis-version", 3, "Version"},
    {"chassis-serial-number", 3, "Serial Number"},
    {"chassis-asset-tag", 3, "Asset Tag Number"},
    {"processor-family", 4, "Processor Family"},
    {"processor-manufacturer", 4, "Processor Manufacturer"},
    {"processor-version", 4, "Processor Version"},
    {"processor-frequency", 4, "Current Speed"},
};

bool SameWord(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) {
    return false;
  }
  for (size_t I = 0; I < A.size(); ++I) {
    auto Lower = [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; };
    if (Lower(A[I]) != Lower(B[I])) {
      return false;
    }
  }
  return true;
}

// A C-library number as dmidecode reads one: base from the prefix, and how far it got.
// Blanks and a sign before the digits are taken as strtoul takes them.
struct Number {
  unsigned long long Value = 0;
  size_t Used = 0;
  bool Overflow = false;
};
Number ReadNumber(std::string_view Text, int Base) {
  const std::string Copy(Text);
  char *End = nullptr;
  errno = 0;
  Number N;
  N.Value = std::strtoull(Copy.c_str(), &End, Base);
  N.Overflow = errno == ERANGE;
  N.Used = static_cast<size_t>(End - Copy.c_str());
  return N;
}

}  // namespace

std::span<const TypeKeyword> TypeKeywords() { return mTypeKeywords; }
std::span<const StringKeyword> StringKeywords() { return mStringKeywords; }

const StringKeyword *FindStringKeyword(std::string_view Name) {
  for (const StringKeyword &K : mStringKeywords) {
    if (SameWord(K.Name, Name)) {
      return &K;
    }
  }
  return nullptr;
}

bool AddTypes(std::string_view Argument, std::bitset<256> &Types, std::string &Error) {
  for (const TypeKeyword &K : mTypeKeywords) {
    if (SameWord(K.Name, Argument)) {
      for (uint8_t Type : K.Types) {
        Types.set(Type);
      }
      return true;
    }
  }
  std::bitset<256> Added;
  std::string_view Rest = Argument;
  while (!Rest.empty()) {
    const Number N = ReadNumber(Rest, 0);
    const bool Separated = N.Used == Rest.size() || Rest[N.Used] == ',' || Rest[N.Used] == ' ';
    if (N.Used == 0 || !Separated) {
      Error = "Invalid type keyword: " + std::string(Rest);
      return false;
    }
    if (N.Overflow || N.Value > 0xFF) {
      Error = Format("Invalid type number: %llu", N.Value);
      return false;
    }
    Added.set(static_cast<size_t>(N.Value));
    Rest.remove_prefix(N.Used);
    while (!Rest.empty() && (Rest.front() == ',' || Rest.front() == ' ')) {
      Rest.remove_prefix(1);
    }
  }
  Types |= Added;
  return true;
}

bool ParseHandle(std::string_view Argument, uint16_t &Handle, std::string &Error) {
  const Number N = ReadNumber(Argument, 0);
  if (Argument.empty() || N.Used != Argument.size() || N.Overflow || N.Value > 0xFFFF) {
    Error = "Invalid handle number: " + std::string(Argument);
    return false;
  }
  Handle = static_cast<uint16_t>(N.Value);
  return true;
}

bool ParseOemString(std::string_view Argument, StringQuery &Query, std::string &Error) {
  Query = StringQuery{};
  if (Argument == "count") {
    return true;
  }
  const Number N = ReadNumber(Argument, 10);
  if (Argument.empty() || N.Used != Argument.size() || N.Overflow || N.Value == 0 || N.Value > 0xFF) {
    Error = "Invalid OEM string number: " + std::string(Argument);
    return false;
  }
  Query.OemString = static_cast<unsigned>(N.Value);
  return true;
}

std::string QueryString(const Dump &D, const StringQuery &Query, std::vector<std::string> &Messages) {
  DecodeContext Ctx = detail::ContextOf(D.Tbl);
  Ctx.Quiet = true;
  const uint8_t Type = Query.Keyword ? Query.Keyword->Type : 11;
  std::string Text;
  std::vector<const Structure *> All;
  for (const Structure &S : D.Tbl.Structures) {
    All.push_back(&S);
  }
  if (D.Cut) {
    All.push_back(&*D.Cut);
  }
  for (const Structure *S : All) {
    // A structure cut short ends the walk, with the blank line dmidecode prints for it.
    if (D.Cut && S == &*D.Cut) {
      Text += "\n";
      break;
    }
    if (S->Type() != Type) {
      continue;
    }
    Writer W(*S, Ctx, Text);
    if (!Query.Keyword) {
      const std::optional<uint64_t> Count = W.V.Value("Count");
      if (!Count || Query.OemString > *Count) {
        Messages.push_back(Format("No OEM string number %u", Query.OemString));
      } else {
        Text += (Query.OemString ? W.Str(Query.OemString) : std::to_string(*Count)) + "\n";
      }
      continue;
    }
    // A value only from a field Length holds whole, as decode prints it (dmidecode 3.4 takes
    // the first byte's presence for the field's, and reads on into the strings).
    const std::string_view Field = Query.Keyword->Field;
    const layout::Field &F = W.V.Describe(Field);
    if (!W.V.Has(F.Offset, F.Width)) {
      continue;
    }
    if (F.Name == std::string_view("System BIOS Minor Release") ||
        F.Name == std::string_view("Embedded Controller Firmware Minor Release")) {
      const uint64_t Major = *W.V.At(F.Offset - 1u, 1), Minor = W.Get(Field);
      if (Major != 0xFF && Minor != 0xFF) {
        AppendFormat(Text, "%u.%u\n", unsigned(Major), unsigned(Minor));
      }
    } else if (F.Name == std::string_view("Current Speed")) {
      const uint64_t Speed = W.Get(Field);
      Text += Speed ? Format("%u MHz\n", unsigned(Speed)) : std::string("Unknown\n");
    } else if (F.K == layout::Kind::String) {
      Text += W.Str(W.Get(Field)) + "\n";
    } else if (auto Value = F.K == layout::Kind::Uuid || F.Name == std::string_view("Processor Family")
                                ? detail::DecodedAttr(*S, Ctx, W.Label(Field))
                                : std::nullopt) {
      // The UUID, and a family that a wider field, the maker or the version may tell: as
      // the structure's decode prints them.
      Text += *Value + "\n";
    } else if (F.Values.size()) {
      Text += std::string(W.Enum(Field)) + "\n";
    }
  }
  return Text;
}

}  // namespace smbios
