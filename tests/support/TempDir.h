// SPDX-License-Identifier: BSD-2-Clause-Patent
// A scratch folder for one test, removed with everything in it when the test ends,
// and the file helpers the command-line tests use on it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testing_support {

class TempDir {
 public:
  explicit TempDir(const std::string &Prefix = "smbios-test") {
    std::string Pattern = "/tmp/" + Prefix + "-XXXXXX";
    mPath = mkdtemp(Pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(mPath); }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::filesystem::path &Path() const { return mPath; }
  std::string File(const std::string &Name) const { return (mPath / Name).string(); }
  void Write(const std::string &Name, const std::string &Bytes) const {
    std::ofstream(File(Name), std::ios::binary) << Bytes;
  }

 private:
  std::filesystem::path mPath;
};

inline std::string ReadFile(const std::string &Path) {
  std::ifstream Stream(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(Stream), std::istreambuf_iterator<char>());
}

}  // namespace testing_support
