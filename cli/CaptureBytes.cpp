// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "cli/CaptureBytes.h"

#include <cstdio>

#include "machine/InputFile.h"
#include "machine/JsonReader.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace cli {

std::string HexText(const Bytes &Data) {
  std::string Text;
  // Room for the longest piece: a space, two digits and the terminator.
  char Digits[4];
  for (size_t I = 0; I < Data.size(); I++) {
    // The space goes before each byte but the first, so 0A and FF give "0A FF" and no bytes give
    // "".
    std::snprintf(Digits, sizeof(Digits), I == 0 ? "%02X" : " %02X", Data[I]);
    Text += Digits;
  }
  return Text;
}

std::string HexNumber(unsigned Value, int Width) {
  char Text[16];
  std::snprintf(Text, sizeof(Text), "0x%0*X", Width, Value);
  return Text;
}

Bytes ReadBinary(const fs::path &Path, size_t Limit, std::string &Error) {
  try {
    std::string Data = machine::ReadInputFile(Path, Limit);
    // Cleared on success because an empty file and a refused one both return no bytes.
    Error.clear();
    return Bytes(Data.begin(), Data.end());
  } catch (const machine::LoadError &Refused) {
    Error = Refused.what();
    return {};
  }
}

}  // namespace cli
