// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "cli/Signals.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace cli {

namespace {

constexpr int mHandled[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int mSlots = 16;

// Read by the handler: each slot is filled before its flag is set, with the
// handled signals blocked, so the handler never sees half a path.
struct TempSlot {
  char Path[PATH_MAX];
  volatile sig_atomic_t Used;
  volatile sig_atomic_t Folder;
};
TempSlot mTemps[mSlots];
volatile sig_atomic_t mHelperGroup = 0;
volatile sig_atomic_t mStopOnRequest = 0;
volatile sig_atomic_t mStopSignal = 0;

void Handle(int Signal) {
  if (mStopOnRequest && mStopSignal == 0) {
    mStopSignal = Signal;
    return;
  }
  for (TempSlot &Slot : mTemps) {
    if (Slot.Used && !Slot.Folder) {
      unlink(Slot.Path);
    }
  }
  for (TempSlot &Slot : mTemps) {
    if (Slot.Used && Slot.Folder) {
      rmdir(Slot.Path);
    }
  }
  if (mHelperGroup > 0) {
    kill(-static_cast<pid_t>(mHelperGroup), SIGKILL);
    // Reaped here, so that it is gone when the tool is: an orphan waits for
    // whatever reaps orphans on this system, which may be slow or nothing.
    waitpid(static_cast<pid_t>(mHelperGroup), nullptr, 0);
  }
  _exit(128 + Signal);
}

class BlockSignals {
 public:
  BlockSignals() {
    sigset_t Set;
    sigemptyset(&Set);
    for (int Signal : mHandled) {
      sigaddset(&Set, Signal);
    }
    sigprocmask(SIG_BLOCK, &Set, &mOld);
  }
  ~BlockSignals() { Restore(); }
  void Restore() { sigprocmask(SIG_SETMASK, &mOld, nullptr); }
  BlockSignals(const BlockSignals &) = delete;
  BlockSignals &operator=(const BlockSignals &) = delete;

 private:
  sigset_t mOld;
};

}  // namespace

void InstallSignalHandlers() {
  struct sigaction Action {};
  Action.sa_handler = Handle;
  sigemptyset(&Action.sa_mask);
  for (int Signal : mHandled) {
    sigaddset(&Action.sa_mask, Signal);
  }
  for (int Signal : mHandled) {
    sigaction(Signal, &Action, nullptr);
  }
}

namespace {

// With the handled signals blocked.
int Remember(const char *Path, bool Folder) {
  const size_t Length = std::strlen(Path);
  for (int I = 0; I < mSlots && Length < PATH_MAX; I++) {
    if (!mTemps[I].Used) {
      std::memcpy(mTemps[I].Path, Path, Length + 1);
      mTemps[I].Folder = Folder ? 1 : 0;
      mTemps[I].Used = 1;
      return I;
    }
  }
  return -1;
}

}  // namespace

int MakeTemporary(char *Pattern, int &Slot) {
  BlockSignals Blocked;
  Slot = -1;
  int Fd = mkostemp(Pattern, O_CLOEXEC);
  if (Fd >= 0) {
    Slot = Remember(Pattern, false);
  }
  return Fd;
}

int RememberTemporary(const char *Path, bool Folder) {
  BlockSignals Blocked;
  return Remember(Path, Folder);
}

void ForgetTemporary(int Slot) {
  if (Slot >= 0 && Slot < mSlots) {
    BlockSignals Blocked;
    mTemps[Slot].Used = 0;
  }
}

pid_t ForkHelper() {
  // Blocked from before the fork until the group is recorded: a signal in
  // between would find no helper to end, and leave it running.
  BlockSignals Blocked;
  const pid_t Child = fork();
  if (Child == 0) {
    // Until the exec, a signal ends the child alone, not as the tool would.
    for (int Signal : mHandled) {
      signal(Signal, SIG_DFL);
    }
    setpgid(0, 0);
    Blocked.Restore();
    return 0;
  }
  if (Child > 0) {
    setpgid(Child, Child);
    mHelperGroup = Child;
  }
  return Child;
}

void SetHelperGroup(pid_t Group) { mHelperGroup = Group; }

void SetStopOnRequest(bool On) {
  mStopOnRequest = On ? 1 : 0;
  if (!On) {
    mStopSignal = 0;
  }
}

bool StopRequested() { return mStopSignal != 0; }
int StopSignal() { return mStopSignal; }

}  // namespace cli
