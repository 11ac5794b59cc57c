// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "smbios/Table.h"

#include <algorithm>
#include <cstring>

#include "host/Format.h"

namespace smbios {

using host::Format;

uint8_t Structure::Type() const { return Bytes.empty() ? 0 : Bytes[0]; }

uint8_t Structure::Length() const { return Bytes.size() < 2 ? 0 : Bytes[1]; }

uint16_t Structure::Handle() const { return Bytes.size() < 4 ? 0 : static_cast<uint16_t>(Bytes[2] | Bytes[3] << 8); }

std::optional<size_t> StringSetEnd(std::span<const uint8_t> Bytes, size_t From) {
  const uint8_t *Base = Bytes.data();
  for (size_t Pos = From; Pos + 1 < Bytes.size();) {
    const void *Nul = std::memchr(Base + Pos, 0, Bytes.size() - 1 - Pos);
    if (Nul == nullptr) {
      break;
    }
    Pos = static_cast<size_t>(static_cast<const uint8_t *>(Nul) - Base);
    if (Base[Pos + 1] == 0) {
      return Pos;
    }
    Pos += 2;  // the byte after this NUL is not one, so no pair starts there either
  }
  return std::nullopt;
}

namespace {

// The one walk of a string set: Visit(text) for each string in order, until it returns false.
template <typename VISIT>
void WalkStrings(const Structure &S, VISIT Visit) {
  const size_t Size = S.Bytes.size();
  const char *Base = reinterpret_cast<const char *>(S.Bytes.data());
  for (size_t Pos = S.Length(); Pos < Size;) {
    const void *Nul = std::memchr(Base + Pos, 0, Size - Pos);
    if (Nul == nullptr) {
      return;  // a trailing piece without its NUL is not a string
    }
    const auto End = static_cast<size_t>(static_cast<const char *>(Nul) - Base);
    if (End == Pos || !Visit(std::string_view(Base + Pos, End - Pos))) {
      return;  // the set's end (an empty string), or the visitor has what it wants
    }
    Pos = End + 1;
  }
}

}  // namespace

std::vector<std::string> Structure::Strings() const {
  std::vector<std::string> Result;
  WalkStrings(*this, [&](std::string_view Text) {
    Result.emplace_back(Text);
    return true;
  });
  return Result;
}

void Structure::StringViews(std::vector<std::string_view> &Out) const {
  Out.clear();
  WalkStrings(*this, [&](std::string_view Text) {
    Out.push_back(Text);
    return true;
  });
}

std::optional<std::string_view> Structure::StringAt(unsigned Number) const {
  std::optional<std::string_view> Found;
  if (Number != 0) {
    WalkStrings(*this, [&](std::string_view Text) {
      if (--Number == 0) {
        Found = Text;
      }
      return Number != 0;
    });
  }
  return Found;
}

std::string Structure::String(uint8_t Number) const { return std::string(StringAt(Number).value_or("")); }

}  // namespace smbios
