// Every file the tools read goes through here: only a regular file is read,
// and never more than a limit fitting its kind, so a directory, a device, a
// FIFO or an endless stream is refused with one message instead of hanging
// or exhausting memory.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace machine {

constexpr size_t mMaxMachineFile = size_t{64} << 20;
constexpr size_t mMaxCaptureFile = size_t{64} << 20;
constexpr size_t mMaxFruImage = 0x10000;  // what a 16-bit FRU offset reaches

// The file's bytes. Throws LoadError "<path>: is a directory", "<path>: is
// not a regular file", "<path>: is larger than N bytes" or "<path>: cannot be
// read: <reason>".
std::string ReadInputFile(const std::filesystem::path &Path, size_t Limit);

}  // namespace machine
