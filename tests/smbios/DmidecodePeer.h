// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the tests that hold the decoder against dmidecode share: where dmidecode
// and the real tables are, running it, dump files, and a table's 3.x form.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace dmidecode_peer {

inline constexpr const char *mDmidecode = "/usr/sbin/dmidecode";
// The real tables beside the checkout; the tests that read them skip where there are none.
inline const std::filesystem::path mSharedDumps = SMBIOS_SHARED_DUMPS_DIR;

// Standard output of a command run by /bin/sh.
inline std::string Capture(const std::string &Command) {
  std::string Out;
  FILE *Pipe = popen(Command.c_str(), "r");
  if (!Pipe) {
    return Out;
  }
  char Buffer[65536];
  for (size_t N; (N = fread(Buffer, 1, sizeof Buffer, Pipe)) > 0;) {
    Out.append(Buffer, N);
  }
  pclose(Pipe);
  return Out;
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path &Path) {
  std::ifstream In(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(In), {}};
}

inline void WriteBytes(const std::filesystem::path &Path, const std::vector<uint8_t> &Bytes) {
  std::ofstream(Path, std::ios::binary)
      .write(reinterpret_cast<const char *>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

// The same table behind a 3.x entry point (no structure count, the version with its docrev),
// for a dump whose table starts at 0x20.
inline std::vector<uint8_t> AsSmbios3(const std::vector<uint8_t> &Dump) {
  std::vector<uint8_t> Out(0x20, 0);
  std::copy_n("_SM3_", 5, Out.begin());
  Out[0x06] = 0x18;
  Out[0x07] = 3;
  Out[0x08] = 2;
  Out[0x0A] = 1;
  const uint32_t Size = static_cast<uint32_t>(Dump.size() - 0x20);
  for (int I = 0; I < 4; ++I) {
    Out[0x0C + I] = static_cast<uint8_t>(Size >> (8 * I));
  }
  Out[0x10] = 0x20;
  uint8_t Sum = 0;
  for (int I = 0; I < 0x18; ++I) {
    Sum = static_cast<uint8_t>(Sum + Out[I]);
  }
  Out[0x05] = static_cast<uint8_t>(-Sum);
  Out.insert(Out.end(), Dump.begin() + 0x20, Dump.end());
  return Out;
}

}  // namespace dmidecode_peer
