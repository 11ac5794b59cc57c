#include "smbios/Table.h"

#include <algorithm>

#include "host/Format.h"
#include "smbios/Split.h"

namespace smbios {

using host::Format;

uint8_t Structure::Type() const { return Bytes.empty() ? 0 : Bytes[0]; }

uint8_t Structure::Length() const { return Bytes.size() < 2 ? 0 : Bytes[1]; }

uint16_t Structure::Handle() const { return Bytes.size() < 4 ? 0 : static_cast<uint16_t>(Bytes[2] | Bytes[3] << 8); }

std::vector<std::string> Structure::Strings() const {
  std::vector<std::string> Result;
  size_t Pos = Length();
  while (Pos < Bytes.size()) {
    size_t End = Pos;
    while (End < Bytes.size() && Bytes[End] != 0) ++End;
    if (End == Bytes.size() || End == Pos) break;  // unterminated piece, or the set's end
    Result.emplace_back(Bytes.begin() + static_cast<std::ptrdiff_t>(Pos),
                        Bytes.begin() + static_cast<std::ptrdiff_t>(End));
    Pos = End + 1;
  }
  return Result;
}

std::string Structure::String(uint8_t Number) const {
  if (Number == 0) return {};
  auto All = Strings();
  return Number <= All.size() ? All[Number - 1] : std::string{};
}

namespace detail {

WalkResult Walk(std::span<const uint8_t> Bytes, size_t Count) {
  WalkResult Result;
  const size_t Size = Bytes.size();
  size_t Pos = 0;
  while ((Count == 0 || Result.Read < Count) && Size - Pos >= 4) {
    const uint8_t Type = Bytes[Pos], Length = Bytes[Pos + 1];
    if (Length < 4) {
      Result.Fault = Format(
          "structure at table offset 0x%zX (type %u, handle 0x%04X): Length %u "
          "is below the 4-byte header; the table cannot be read past it",
          Pos, Type, Bytes[Pos + 2] | Bytes[Pos + 3] << 8, Length);
      break;
    }
    ++Result.Read;
    // The string set ends at the first double NUL at or after the formatted area.
    size_t End = Pos + Length;
    while (End + 1 < Size && (Bytes[End] != 0 || Bytes[End + 1] != 0)) ++End;
    End += 2;
    if (End > Size) {
      const size_t Kept = std::min<size_t>(Length, Size - Pos);
      Result.Cut = Structure{
          {Bytes.begin() + static_cast<std::ptrdiff_t>(Pos), Bytes.begin() + static_cast<std::ptrdiff_t>(Pos + Kept)}};
      Result.Fault = Format(
          "structure at table offset 0x%zX (type %u, handle 0x%04X): %s runs "
          "past the end of the table",
          Pos, Type, Bytes[Pos + 2] | Bytes[Pos + 3] << 8,
          Length > Size - Pos ? "its formatted area" : "its string set");
      Pos = Size;
      break;
    }
    Structure S{{Bytes.begin() + static_cast<std::ptrdiff_t>(Pos), Bytes.begin() + static_cast<std::ptrdiff_t>(End)}};
    Pos = End;
    if (Type == 127) {
      Result.End = std::move(S);
      break;
    }
    Result.Structures.push_back(std::move(S));
  }
  Result.Occupied = Pos;
  return Result;
}

}  // namespace detail

bool SplitStructures(std::span<const uint8_t> TableBytes, std::vector<Structure>& Out, std::string& Error) {
  detail::WalkResult Result = detail::Walk(TableBytes, 0);
  Out = std::move(Result.Structures);
  if (Result.Fault.empty() && !Result.End && Result.Occupied < TableBytes.size())
    Result.Fault =
        Format("%zu bytes after the last structure are too few for a header", TableBytes.size() - Result.Occupied);
  if (Result.Fault.empty()) return true;
  Error = Result.Fault;
  return false;
}

}  // namespace smbios
