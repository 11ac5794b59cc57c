// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the capture sections share: bytes as the machine file spells them, and
// a file read through the tools' one reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace cli {

// "AA BB CC": bytes as a machine file's hex strings hold them.
std::string HexText(const std::vector<uint8_t> &Data);
// "0x" and Value in Width hex digits.
std::string HexNumber(unsigned Value, int Width);
// A file through the tools' one reader; Error says why it was refused.
std::vector<uint8_t> ReadBinary(const std::filesystem::path &Path, size_t Limit, std::string &Error);

}  // namespace cli
