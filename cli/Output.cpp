// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "cli/Output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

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

// The kernel's protected-symlinks rule, applied to every link on the way: in a
// sticky world-writable directory (/tmp) a link is followed only when the
// caller or the directory's owner owns it, so that another user cannot aim
// the caller's output elsewhere.
bool MayFollow(const fs::path &Dir, const struct stat &Link) {
  struct stat Info;
  if (stat(Dir.c_str(), &Info) != 0) {
    return true;  // the output's creation reports what is wrong with the folder
  }
  const mode_t Shared = S_ISVTX | S_IWOTH;
  return (Info.st_mode & Shared) != Shared || Link.st_uid == geteuid() || Link.st_uid == Info.st_uid;
}

// Path with each symbolic link on it followed as the kernel follows them
// (the links in a link's target too), every one checked by MayFollow. What
// does not exist yet is kept as given. Empty, with Why, when it cannot be.
fs::path ResolveOutput(const std::string &Path, std::string &Why) {
  std::vector<std::string> Left;  // the components still to walk, the next one last
  auto Push = [&Left](const fs::path &Part) {
    std::vector<std::string> Names;
    for (const fs::path &Name : Part.relative_path()) {
      Names.push_back(Name.string());
    }
    Left.insert(Left.end(), Names.rbegin(), Names.rend());
  };
  fs::path Resolved = fs::path(Path).is_absolute() ? fs::path("/") : fs::current_path();
  Push(Path);
  int Links = 0;
  bool Missing = false;  // a component is not there: the rest is only a name
  while (!Left.empty()) {
    const std::string Name = std::move(Left.back());
    Left.pop_back();
    if (Name.empty() || Name == ".") {
      continue;
    }
    if (Name == ".." && !Missing) {
      Resolved = Resolved.parent_path();
      continue;
    }
    fs::path Next = Resolved / Name;
    struct stat Info;
    const bool There = !Missing && lstat(Next.c_str(), &Info) == 0;
    if (!There || !S_ISLNK(Info.st_mode)) {
      Missing = !There;
      Resolved = std::move(Next);
      continue;
    }
    if (!MayFollow(Resolved, Info)) {
      Why = (Left.empty() && Links == 0 ? std::string("is") : "has on its way " + Next.string() + ",") +
            " a symbolic link of another user in a sticky world-writable directory; not followed";
      return {};
    }
    std::error_code Error;
    const fs::path Target = fs::read_symlink(Next, Error);
    if (Error || ++Links > mMaxLinks) {
      Why = "cannot be written: " + (Error ? Error.message() : std::string("too many levels of symbolic links"));
      return {};
    }
    struct stat Linked;
    if (!Target.is_absolute() && lstat((Resolved / Target).c_str(), &Linked) != 0 && stat(Next.c_str(), &Linked) == 0) {
      Resolved = std::move(Next);  // a link to no name the kernel still follows (/proc/self/fd/1 to a pipe)
      continue;
    }
    if (Target.is_absolute()) {
      Resolved = "/";
    }
    Push(Target);
  }
  return Resolved;
}

// The folder at Path, opened one component at a time without following any
// link: Path was resolved already, so a link met now was put there since,
// and is refused (ELOOP, ENOTDIR). -1 with errno when it cannot be opened.
int OpenFolder(const fs::path &Path) {
  int Fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (const fs::path &Name : Path.relative_path()) {
    if (Fd < 0 || Name.empty()) {
      break;
    }
    const int Next = openat(Fd, Name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int Saved = errno;
    close(Fd);
    errno = Saved;
    Fd = Next;
  }
  return Fd;
}

// The temporary file's name beside Target: ".NAME.XXXXXX", NAME cut so that
// it fits wherever NAME itself does.
std::string TemporaryPattern(const fs::path &Target) {
  const long Max = pathconf(Target.parent_path().c_str(), _PC_NAME_MAX);
  const size_t Room = static_cast<size_t>(Max > 0 ? Max : NAME_MAX) - std::strlen("..XXXXXX");
  const std::string Name = Target.filename().string();
  return (Target.parent_path() / ("." + Name.substr(0, Room) + ".XXXXXX")).string();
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

void OpenStandardFiles() {
  // A closed 0, 1 or 2 would be taken by the next file opened, and every
  // message meant for stderr written into it.
  int Fd;
  while ((Fd = open("/dev/null", O_RDWR)) >= 0 && Fd <= STDERR_FILENO) {
  }
  if (Fd > STDERR_FILENO) {
    close(Fd);
  }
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
  int Folder = -1;    // Target's folder, held from the check to the rename
  int Fd = -1;
  std::string Data;
  std::string WriteError;                                 // of a piece Append wrote to the temporary file
  std::optional<std::pair<uint64_t, uint64_t>> Identity;  // device and inode of the file replaced

  ~File() {
    if (Fd >= 0 && Kind != KindOf::Stdout) {
      close(Fd);
    }
    if (!Temp.empty()) {
      unlinkat(Folder, fs::path(Temp).filename().c_str(), 0);
      ForgetTemporary(TempSlot);
    }
    if (Folder >= 0) {
      close(Folder);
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
  std::string Why;
  const fs::path Resolved = ResolveOutput(Path, Why);
  if (Resolved.empty()) {
    Out->Fail(Why);
  }
  struct stat Info;
  bool Exists = stat(Resolved.c_str(), &Info) == 0;
  if (Exists && S_ISDIR(Info.st_mode)) {
    Out->Fail("is a directory");
  }
  if (Exists && !S_ISREG(Info.st_mode)) {
    // A device or FIFO cannot be replaced; O_NONBLOCK refuses a FIFO without
    // a reader instead of waiting for one.
    Out->Kind = File::KindOf::InPlace;
    Out->Fd = open(Resolved.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (Out->Fd < 0) {
      Out->Fail("cannot be written: " + Reason());
    }
    // Written in place only what is no regular file: a path changed since the check is refused.
    struct stat Opened;
    if (fstat(Out->Fd, &Opened) != 0 || S_ISREG(Opened.st_mode) || S_ISDIR(Opened.st_mode)) {
      Out->Fail("changed while it was opened; not written");
    }
    fcntl(Out->Fd, F_SETFL, fcntl(Out->Fd, F_GETFL) & ~O_NONBLOCK);
  } else {
    // Through symbolic links: the file they lead to is the one replaced.
    Out->Target = Resolved.lexically_normal();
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
    // The folder is held from here on: the temporary file must be created in
    // it, and is renamed inside it, whatever happens to the path meanwhile.
    Out->Folder = OpenFolder(Out->Target.parent_path());
    if (Out->Folder < 0) {
      Out->Fail("cannot be created: " + Reason());
    }
    std::string Pattern = TemporaryPattern(Out->Target);
    Out->Fd = MakeTemporary(Pattern.data(), Out->TempSlot);
    if (Out->Fd < 0) {
      Out->Fail("cannot be created: " + Reason());
    }
    Out->Temp = Pattern;
    struct stat Made, There;
    if (fstat(Out->Fd, &Made) != 0 ||
        fstatat(Out->Folder, fs::path(Pattern).filename().c_str(), &There, AT_SYMLINK_NOFOLLOW) != 0 ||
        Made.st_dev != There.st_dev || Made.st_ino != There.st_ino) {
      unlink(Pattern.c_str());  // wherever the changed path put it
      Out->Temp.clear();
      ForgetTemporary(Out->TempSlot);
      Out->Fail("its folder changed while it was opened; not written");
    }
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
    if (renameat(Out->Folder, fs::path(Out->Temp).filename().c_str(), Out->Folder, Out->Target.filename().c_str()) !=
        0) {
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
