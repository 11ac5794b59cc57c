// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "machine/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "machine/JsonReader.h"

namespace machine {

namespace {

class ReadFd {
 public:
  explicit ReadFd(int Fd) : mFd(Fd) {}
  ~ReadFd() {
    if (mFd >= 0) {
      close(mFd);
    }
  }
  ReadFd(const ReadFd &) = delete;
  ReadFd &operator=(const ReadFd &) = delete;
  int Get() const { return mFd; }

 private:
  int mFd;
};

std::mutex mReadLock;
std::vector<FileIdentity> mRead;

void Remember(const struct stat &Info) {
  std::lock_guard<std::mutex> Lock(mReadLock);
  for (const FileIdentity &Known : mRead) {
    if (Known.first == Info.st_dev && Known.second == Info.st_ino) {
      return;
    }
  }
  mRead.emplace_back(Info.st_dev, Info.st_ino);
}

// Where the file's data ends: past it only a hole (zeros never written) lies. The whole
// file when the file system cannot tell.
uint64_t DataEnd(int Fd, uint64_t Size) {
  uint64_t End = 0;
  for (uint64_t At = 0; At < Size;) {
    const off_t Data = lseek(Fd, static_cast<off_t>(At), SEEK_DATA);
    if (Data < 0) {
      return errno == ENXIO ? End : Size;
    }
    const off_t Hole = lseek(Fd, Data, SEEK_HOLE);
    if (Hole < 0) {
      return Size;
    }
    End = static_cast<uint64_t>(Hole);
    At = End;
  }
  return std::min(End, Size);
}

// Standard input, for the file argument "-": read as far as any reader wanted it and kept,
// so that each reader of "-" sees the same bytes from its start (a dump's anchor, then its
// table). Refused, as a file is, past Limit, and when it is a terminal nobody pipes into.
std::mutex mStdinLock;
std::string mStdin;
bool mStdinEnded = false, mStdinSeen = false;

std::string StandardInputPrefix(size_t Limit, uint64_t Want) {
  std::lock_guard<std::mutex> Lock(mStdinLock);
  const std::string Name = "standard input";
  if (!mStdinSeen) {
    if (isatty(STDIN_FILENO)) {
      throw LoadError(Name + ": is a terminal (give a file name, or pipe the file in)");
    }
    struct stat Info;
    if (fstat(STDIN_FILENO, &Info) == 0 && S_ISREG(Info.st_mode)) {
      Remember(Info);
    }
    mStdinSeen = true;
  }
  const uint64_t Stop = std::min<uint64_t>(Want, uint64_t{Limit} + 1);
  char Buffer[65536];
  while (!mStdinEnded && mStdin.size() < Stop) {
    const ssize_t Count = read(STDIN_FILENO, Buffer, std::min<uint64_t>(sizeof(Buffer), Stop - mStdin.size()));
    if (Count < 0 && errno == EINTR) {
      continue;
    }
    if (Count < 0) {
      throw LoadError(Name + ": cannot be read: " + std::strerror(errno));
    }
    mStdinEnded = Count == 0;
    mStdin.append(Buffer, static_cast<size_t>(Count));
  }
  if (mStdin.size() > Limit && Want > Limit) {
    throw LoadError(Name + ": is larger than " + std::to_string(Limit) + " bytes");
  }
  return mStdin.substr(0, static_cast<size_t>(std::min<uint64_t>(Want, mStdin.size())));
}

}  // namespace

std::vector<FileIdentity> FilesRead() {
  std::lock_guard<std::mutex> Lock(mReadLock);
  return mRead;
}

std::string ReadInputFile(const std::filesystem::path &Path, size_t Limit) {
  return ReadInputFilePrefix(Path, Limit, UINT64_MAX);
}

std::string ReadInputFilePrefix(const std::filesystem::path &Path, size_t Limit, uint64_t Want) {
  const std::string Name = Path.string();
  auto Refuse = [&](const std::string &Why) { return LoadError(Name + ": " + Why); };
  if (Name.empty()) {
    throw LoadError("\"\": expected a file name");
  }
  if (Name == mStandardInput) {
    return StandardInputPrefix(Limit, Want);
  }
  // O_NONBLOCK: opening a FIFO must not wait for a writer before it is refused.
  ReadFd File(open(Name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (File.Get() < 0) {
    throw Refuse(std::string("cannot be read: ") + std::strerror(errno));
  }
  struct stat Info;
  if (fstat(File.Get(), &Info) != 0) {
    throw Refuse(std::string("cannot be read: ") + std::strerror(errno));
  }
  if (S_ISDIR(Info.st_mode)) {
    throw Refuse("is a directory");
  }
  if (!S_ISREG(Info.st_mode)) {
    throw Refuse("is not a regular file");
  }
  Remember(Info);
  const std::string TooLarge = "is larger than " + std::to_string(Limit) + " bytes";
  if (static_cast<uintmax_t>(Info.st_size) > Limit) {
    throw Refuse(TooLarge);
  }
  // A prefix: up to Want bytes, and of a hole at the end no more than its
  // first mHoleTail zeros (a sparse file's memory follows its data).
  const auto Size = static_cast<uint64_t>(Info.st_size);
  uint64_t Stop = Want;
  if (Want < UINT64_MAX && Size > 0) {
    const uint64_t Data = DataEnd(File.Get(), std::min(Want, Size));
    if (lseek(File.Get(), 0, SEEK_SET) != 0) {
      throw Refuse(std::string("cannot be read: ") + std::strerror(errno));
    }
    Stop = std::min(Want, Data + std::min<uint64_t>(mHoleTail, Size - Data));
  }
  // The size is only a hint: a file may grow while it is read (or report 0,
  // as /proc does), so the read itself stops one byte past the limit.
  std::string Bytes;
  Bytes.resize(static_cast<size_t>(std::min<uint64_t>(Size, Stop)) + (Stop > Size ? 1 : 0));
  size_t Filled = 0;
  while (Filled < Stop) {
    if (Filled == Bytes.size()) {
      if (Bytes.size() > Limit) {
        throw Refuse(TooLarge);
      }
      Bytes.resize(static_cast<size_t>(std::min<uint64_t>({Limit + 1, Bytes.size() * 2 + 4096, Stop})));
    }
    ssize_t Count = read(File.Get(), Bytes.data() + Filled, Bytes.size() - Filled);
    if (Count < 0 && errno == EINTR) {
      continue;
    }
    if (Count < 0) {
      throw Refuse(std::string("cannot be read: ") + std::strerror(errno));
    }
    if (Count == 0) {
      break;
    }
    Filled += static_cast<size_t>(Count);
  }
  if (Filled > Limit) {
    throw Refuse(TooLarge);
  }
  Bytes.resize(Filled);
  return Bytes;
}

}  // namespace machine
