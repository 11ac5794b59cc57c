#include "cli/Output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "cli/Signals.h"
#include "machine/InputFile.h"

namespace cli {

namespace fs = std::filesystem;

namespace {

std::string Reason() { return std::strerror(errno); }

constexpr int mMaxLinks = 40;  // as the kernel follows

bool WriteAll(int Fd, const std::string &Data) {
  size_t Written = 0;
  while (Written < Data.size()) {
    ssize_t Count = write(Fd, Data.data() + Written, Data.size() - Written);
    if (Count < 0 && errno == EINTR) {
      continue;
    }
    if (Count <= 0) {
      if (Count == 0) {
        errno = EIO;
      }
      return false;
    }
    Written += static_cast<size_t>(Count);
  }
  return true;
}

mode_t NewFileMode() {
  mode_t Mask = umask(0);
  umask(Mask);
  return 0666 & ~Mask;
}

// The kernel's protected-symlinks rule: in a sticky world-writable directory
// (/tmp) a link is followed only when the caller or the directory's owner
// owns it, so that another user cannot aim the caller's output elsewhere.
bool MayFollow(const std::string &Path, const struct stat &Link) {
  fs::path Parent = fs::path(Path).parent_path();
  struct stat Dir;
  if (stat(Parent.empty() ? "." : Parent.c_str(), &Dir) != 0) {
    return true;  // the output's creation reports what is wrong with the folder
  }
  const mode_t Shared = S_ISVTX | S_IWOTH;
  return (Dir.st_mode & Shared) != Shared || Link.st_uid == geteuid() || Link.st_uid == Dir.st_uid;
}

}  // namespace

std::string Printable(const std::string &Text) {
  std::string Out;
  Out.reserve(Text.size());
  for (unsigned char C : Text) {
    if (C < 0x20 || C == 0x7F) {
      char Escape[8];
      std::snprintf(Escape, sizeof(Escape), "\\x%02X", C);
      Out += Escape;
    } else {
      Out.push_back(static_cast<char>(C));
    }
  }
  return Out;
}

void PrintMessage(const std::string &Text) {
  std::string Line = "smbios-platform: " + Printable(Text) + "\n";
  std::fwrite(Line.data(), 1, Line.size(), stderr);
}

// Kinds of output: standard output; an existing device, FIFO or other
// non-regular file, written in place (it cannot be replaced); a regular file,
// written beside itself and renamed over.
struct OutputSet::File {
  enum class KindOf { Stdout, InPlace, Replaced };
  KindOf Kind = KindOf::Stdout;
  std::string Name;   // as given, for messages
  fs::path Target;    // the file that ends up holding the data
  std::string Temp;   // the temporary file beside it, while it exists
  int TempSlot = -1;  // its entry among the files a signal removes
  int Fd = -1;
  std::string Data;
  std::string WriteError;                                 // of a piece Append wrote to the temporary file
  std::optional<std::pair<uint64_t, uint64_t>> Identity;  // device and inode of the file replaced

  ~File() {
    if (Fd >= 0 && Kind != KindOf::Stdout) {
      close(Fd);
    }
    if (!Temp.empty()) {
      unlink(Temp.c_str());
      ForgetTemporary(TempSlot);
    }
  }
  [[noreturn]] void Fail(const std::string &Why) const { throw OutputError(Name + ": " + Why); }
};

OutputSet::OutputSet() = default;
OutputSet::~OutputSet() = default;

size_t OutputSet::Add(const std::string &Path, const std::string &Option) {
  if (Path.empty()) {
    throw OutputError(Option + ": expected a file name (or - for standard output)");
  }
  auto Out = std::make_unique<File>();
  Out->Name = Path;
  if (Path == mStdoutName) {
    for (const auto &Other : mFiles) {
      if (Other->Kind == File::KindOf::Stdout) {
        throw OutputError(Option + ": standard output is already taken by another output");
      }
    }
    Out->Name = "standard output";
    Out->Fd = STDOUT_FILENO;
    mFiles.push_back(std::move(Out));
    return mFiles.size() - 1;
  }
  struct stat Info;
  // Each link on the way to the file, a dangling one's target included.
  fs::path Resolved = fs::absolute(Path);
  for (int Hops = 0; lstat(Resolved.c_str(), &Info) == 0 && S_ISLNK(Info.st_mode); Hops++) {
    if (!MayFollow(Resolved.string(), Info)) {
      Out->Fail("is a symbolic link of another user in a sticky world-writable directory; not followed");
    }
    std::error_code Error;
    fs::path Next = fs::read_symlink(Resolved, Error);
    if (Error || Hops == mMaxLinks) {
      Out->Fail("cannot be written: " + (Error ? Error.message() : std::string("too many levels of symbolic links")));
    }
    Resolved = Next.is_absolute() ? Next : Resolved.parent_path() / Next;
  }
  bool Exists = stat(Path.c_str(), &Info) == 0;
  if (Exists && S_ISDIR(Info.st_mode)) {
    Out->Fail("is a directory");
  }
  if (Exists && !S_ISREG(Info.st_mode)) {
    // A device or FIFO cannot be replaced; O_NONBLOCK refuses a FIFO without
    // a reader instead of waiting for one.
    Out->Kind = File::KindOf::InPlace;
    Out->Fd = open(Path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (Out->Fd < 0) {
      Out->Fail("cannot be written: " + Reason());
    }
    fcntl(Out->Fd, F_SETFL, fcntl(Out->Fd, F_GETFL) & ~O_NONBLOCK);
  } else {
    // Through symbolic links: the file they lead to is the one replaced.
    std::error_code Error;
    Out->Target = fs::weakly_canonical(Resolved, Error);
    if (Error) {
      Out->Fail("cannot be written: " + Error.message());
    }
    for (const auto &Other : mFiles) {
      if (Other->Kind == File::KindOf::Replaced && Other->Target == Out->Target) {
        throw OutputError(Option + ": " + Path + " is already the file of another output");
      }
    }
    Out->Kind = File::KindOf::Replaced;
    if (Exists) {
      Out->Identity = std::make_pair(static_cast<uint64_t>(Info.st_dev), static_cast<uint64_t>(Info.st_ino));
    }
    for (const auto &[Name, Identity] : mInputs) {
      if (Out->Identity == Identity) {
        throw OutputError(Option + ": " + Path + " is the input " + Name + "; an output never replaces an input");
      }
    }
    for (const machine::FileIdentity &Read : machine::FilesRead()) {
      if (Out->Identity == std::make_pair(static_cast<uint64_t>(Read.first), static_cast<uint64_t>(Read.second))) {
        throw OutputError(Option + ": " + Path + " is a file this command reads; an output never replaces an input");
      }
    }
    std::string Pattern = (Out->Target.parent_path() / ("." + Out->Target.filename().string() + ".XXXXXX")).string();
    Out->Fd = MakeTemporary(Pattern.data(), Out->TempSlot);
    if (Out->Fd < 0) {
      Out->Fail("cannot be created: " + Reason());
    }
    Out->Temp = Pattern;
    fchmod(Out->Fd, Exists ? (Info.st_mode & 07777) : NewFileMode());
  }
  mFiles.push_back(std::move(Out));
  return mFiles.size() - 1;
}

void OutputSet::Input(const std::string &Path) {
  struct stat Info;
  if (Path.empty() || Path == mStdoutName || stat(Path.c_str(), &Info) != 0 || !S_ISREG(Info.st_mode)) {
    return;  // the reader says what is wrong with it
  }
  const auto Identity = std::make_pair(static_cast<uint64_t>(Info.st_dev), static_cast<uint64_t>(Info.st_ino));
  for (const auto &Out : mFiles) {
    if (Out->Identity == Identity) {
      throw OutputError(Out->Name + " is the input " + Path + "; an output never replaces an input");
    }
  }
  mInputs.emplace_back(Path, Identity);
}

// Files read after the outputs were prepared (those a machine file names).
void OutputSet::RefuseInputs() const {
  for (const machine::FileIdentity &Read : machine::FilesRead()) {
    const auto Identity = std::make_pair(static_cast<uint64_t>(Read.first), static_cast<uint64_t>(Read.second));
    for (const auto &Out : mFiles) {
      if (Out->Identity == Identity) {
        throw OutputError(Out->Name + " is a file this command reads; an output never replaces an input");
      }
    }
  }
}

void OutputSet::Set(size_t Slot, std::string Data) { mFiles.at(Slot)->Data = std::move(Data); }

void OutputSet::Append(size_t Slot, std::string &Data) {
  constexpr size_t mPiece = 1 << 20;
  File &Out = *mFiles.at(Slot);
  if (Out.Kind != File::KindOf::Replaced || Out.Data.size() + Data.size() < mPiece) {
    Out.Data += Data;
  } else {
    for (const std::string *Piece : {&Out.Data, &Data}) {
      if (Out.WriteError.empty() && !WriteAll(Out.Fd, *Piece)) {
        Out.WriteError = Reason();
      }
    }
    std::string().swap(Out.Data);
  }
  std::string().swap(Data);
}

void OutputSet::Commit() {
  RefuseInputs();
  // The temporary files first: a failure there leaves nothing anywhere.
  for (const auto &Out : mFiles) {
    if (Out->Kind != File::KindOf::Replaced) {
      continue;
    }
    if (!Out->WriteError.empty()) {
      Out->Fail("cannot be written: " + Out->WriteError);
    }
    if (!WriteAll(Out->Fd, Out->Data) || fsync(Out->Fd) != 0) {
      Out->Fail("cannot be written: " + Reason());
    }
    int Fd = Out->Fd;
    Out->Fd = -1;
    if (close(Fd) != 0) {
      Out->Fail("cannot be written: " + Reason());
    }
  }
  bool PipeClosed = false;
  for (const auto &Out : mFiles) {
    if (Out->Kind == File::KindOf::Replaced) {
      continue;
    }
    if (!WriteAll(Out->Fd, Out->Data)) {
      if (errno != EPIPE) {
        Out->Fail("cannot be written: " + Reason());
      }
      PipeClosed = true;
    }
  }
  for (const auto &Out : mFiles) {
    if (Out->Kind != File::KindOf::Replaced) {
      continue;
    }
    if (rename(Out->Temp.c_str(), Out->Target.c_str()) != 0) {
      Out->Fail("cannot be written: " + Reason());
    }
    Out->Temp.clear();
    ForgetTemporary(Out->TempSlot);
  }
  if (PipeClosed) {
    throw ClosedPipe("a pipe's reader has gone");
  }
}

}  // namespace cli
