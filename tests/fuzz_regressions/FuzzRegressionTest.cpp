// SPDX-License-Identifier: BSD-2-Clause-Patent
// Every seed of the fuzz corpora and every input a fuzz target once failed
// on, replayed through the target's own properties: the run ends, nothing
// leaks, no record is refused, no reference dangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/fuzz_support/FuzzInputs.h"

namespace fuzzing {
void PrintTo(const FuzzTarget &Target, std::ostream *Out) { *Out << Target.Name; }
}  // namespace fuzzing

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> InputsOf(const std::string &Target) {
  std::vector<fs::path> Files;
  for (const char *Root : {SMBIOS_FUZZ_CORPUS_DIR, SMBIOS_FUZZ_REGRESSION_DIR}) {
    fs::path Dir = fs::path(Root) / Target;
    if (fs::is_directory(Dir)) {
      for (const fs::directory_entry &Entry : fs::directory_iterator(Dir)) {
        if (Entry.is_regular_file()) {
          Files.push_back(Entry.path());
        }
      }
    }
  }
  std::sort(Files.begin(), Files.end());
  return Files;
}

class FuzzInputs : public ::testing::TestWithParam<fuzzing::FuzzTarget> {};

TEST_P(FuzzInputs, EverySavedInputKeepsTheProperties) {
  std::vector<fs::path> Files = InputsOf(GetParam().Name);
  ASSERT_FALSE(Files.empty()) << "no saved inputs for " << GetParam().Name;
  for (const fs::path &File : Files) {
    std::ifstream Stream(File, std::ios::binary);
    std::vector<uint8_t> Bytes((std::istreambuf_iterator<char>(Stream)), std::istreambuf_iterator<char>());
    EXPECT_EQ(GetParam().One(Bytes), "") << File;
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzInputs, ::testing::ValuesIn(fuzzing::mFuzzTargets),
                         [](const ::testing::TestParamInfo<fuzzing::FuzzTarget> &Info) {
                           return std::string(Info.param.Name);
                         });

}  // namespace
