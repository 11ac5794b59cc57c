// SPDX-License-Identifier: BSD-2-Clause-Patent
// Every file the tools read goes through here: only a regular file is read,
// and never more than a limit fitting its kind, so a directory, a device, a
// FIFO or an endless stream is refused with one message instead of hanging
// or exhausting memory.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace machine {

constexpr size_t mMaxMachineFile = size_t{64} << 20;
constexpr size_t mMaxCaptureFile = size_t{64} << 20;
constexpr size_t mMaxFruImage = 0x10000;  // what a 16-bit FRU offset reaches
constexpr size_t mMaxPciConfig = 4096;    // a PCI Express function's configuration space

// Of a hole at the end of a prefix, how many zeros ReadInputFilePrefix reads.
constexpr size_t mHoleTail = 0x10000;

// The file argument that names standard input: read once, as far as the readers of "-" look,
// and kept for each of them; refused when it is a terminal, and past the limit as a file is.
constexpr const char *mStandardInput = "-";

// The file's bytes. Throws LoadError "<path>: is a directory", "<path>: is
// not a regular file", "<path>: is larger than N bytes" or "<path>: cannot be
// read: <reason>".
// An empty path is refused ("expected a file name") before anything is opened.
std::string ReadInputFile(const std::filesystem::path &Path, size_t Limit);

// The file's first Want bytes (all of them when it is shorter), refused as
// ReadInputFile refuses; a hole at the end of them (a sparse file) is read as
// at most mHoleTail zeros, so memory follows the bytes the file holds.
std::string ReadInputFilePrefix(const std::filesystem::path &Path, size_t Limit, uint64_t Want);

// Device and inode of every file read so far, so that no output replaces one.
using FileIdentity = std::pair<dev_t, ino_t>;
std::vector<FileIdentity> FilesRead();

}  // namespace machine
