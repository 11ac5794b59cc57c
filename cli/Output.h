// SPDX-License-Identifier: BSD-2-Clause-Patent
// The files a command writes. Each is checked before anything runs (so a
// path that cannot be written stops the command with nothing done), written
// to a temporary file beside it, and renamed into place only once completely
// written, synced and closed: a failed write leaves no partial file, and a
// write error on any output, standard output included, is reported. No
// output is a file the command reads (same device and inode: a hard link or
// a symbolic link counts), and no symbolic link anywhere on an output's path
// is followed where the kernel's protected-symlinks rule would not follow it.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace cli {

class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A pipe (standard output or a FIFO) whose reader has gone: the reader chose
// to stop, so the tool ends quietly with the status of a process that SIGPIPE
// ended, after writing its other outputs.
class ClosedPipe : public OutputError {
 public:
  using OutputError::OutputError;
};

constexpr int mExitClosedPipe = 128 + 13;  // 128 + SIGPIPE, as a shell reports it

constexpr const char *mStdoutName = "-";

class OutputSet {
 public:
  OutputSet();
  ~OutputSet();
  OutputSet(const OutputSet &) = delete;
  OutputSet &operator=(const OutputSet &) = delete;

  // Prepares the output at Path ("-": standard output) for the option named
  // Option; returns its slot. Throws OutputError when it cannot be created,
  // is a directory, is taken by another output, is an input (named with
  // Input, or read already), or is a symbolic link not to be followed.
  size_t Add(const std::string &Path, const std::string &Option);
  // A file the command will read; throws OutputError when an output is it.
  void Input(const std::string &Path);
  void Set(size_t Slot, std::string Data);
  // Adds Data (left empty) to what the output holds; a file output's temporary file takes it in
  // pieces as it comes, so a large document is not held whole. A write error is thrown by Commit.
  void Append(size_t Slot, std::string &Data);
  // Writes every output; throws OutputError naming the first that failed,
  // after removing every temporary file. A closed pipe is no failure of the
  // others: they are written, then ClosedPipe is thrown.
  void Commit();

 private:
  struct File;
  void RefuseInputs() const;
  std::vector<std::unique_ptr<File>> mFiles;
  std::vector<std::pair<std::string, std::pair<uint64_t, uint64_t>>> mInputs;  // name, device and inode
};

// Opens /dev/null on whichever of file descriptors 0, 1 and 2 is closed, so
// that no file the tool opens takes their place; first thing in main.
void OpenStandardFiles();
// Text from inputs made safe for a terminal: bytes below 0x20 and 0x7F as \xNN.
std::string Printable(const std::string &Text);
// "smbios-platform: <Text>" and a newline on stderr, Text made printable.
void PrintMessage(const std::string &Text);

}  // namespace cli
