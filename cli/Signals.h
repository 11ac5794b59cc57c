// SPDX-License-Identifier: BSD-2-Clause-Patent
// SIGINT, SIGTERM and SIGHUP: the tool removes the temporary files of the
// outputs it is writing, ends the helper program it runs, and exits 128+N.
// A command that has a clean way to stop (bmc) asks for the signal as a
// request instead and looks at StopRequested() in its loops.
#pragma once

#include <sys/types.h>

namespace cli {

// Installs the handlers; once, at the start of main.
void InstallSignalHandlers();

// The temporary files in flight. Register returns a slot (or -1 when all
// are taken: the file is then only removed by the normal paths).
// MakeTemporary creates the file from a mkostemp pattern and registers it
// with no signal handled in between; returns the descriptor or -1.
int MakeTemporary(char *Pattern, int &Slot);
// Registers a path (a file another program writes, or a folder: removed
// after the files) the same way; returns the slot or -1.
int RememberTemporary(const char *Path, bool Folder);
void ForgetTemporary(int Slot);

// Forks a helper program into a process group of its own, which a signal
// then kills; it is recorded before any handled signal can be taken. In the
// child (0 returned) the handled signals are back to their defaults.
pid_t ForkHelper();
// The helper program's process group, killed on a signal; 0: none.
void SetHelperGroup(pid_t Group);

// While set, a handled signal only sets the request (the second one still
// ends the tool at once).
void SetStopOnRequest(bool On);
bool StopRequested();
int StopSignal();

}  // namespace cli
