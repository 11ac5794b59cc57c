// SPDX-License-Identifier: BSD-2-Clause-Patent
// A machine file that starts from another: "base" names the default machine
// or a machine file (relative to the file naming it), and the rest of the file
// is laid over it as a JSON merge patch: objects merge, null removes a member,
// anything else (an array too) replaces. Only a file whose object holds
// "base" is read into a document; every other one goes to the loader as it
// stands.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace machine {

// How many files one chain may read as bases ("default" not counted).
constexpr size_t mMaxBases = 8;

// The machine Text describes with its chain of bases laid in, as JSON text
// without "base" (Text itself when its object holds none). Self is the file
// Text was read from, if any (a base naming it is a loop). Throws LoadError:
// a base that is not a string, cannot be read or is not a machine file's
// JSON, a loop of bases or more than mMaxBases of them, naming the file and
// "$.base".
std::string ResolveBases(const std::string &Text, const std::string &Name, const std::filesystem::path &BaseDir,
                         const std::filesystem::path *Self = nullptr);

// What `machine --resolve FILE` prints: the whole machine the file describes
// (bases laid in, comments gone), checked by the loader first.
std::string ResolveMachineFile(const std::filesystem::path &Path);

}  // namespace machine
