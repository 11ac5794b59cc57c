// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "cli/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string_view>

#include "cli/Signals.h"

namespace cli {

ToolResult RunTool(const std::vector<std::string> &Args, const std::vector<std::string> &Environment,
                   int TimeoutSeconds, size_t OutputLimit) {
  ToolResult Result;
  // Built before the fork: the child only calls what is safe after one.
  std::vector<char *> Argv, Envp;
  for (const std::string &Arg : Args) {
    Argv.push_back(const_cast<char *>(Arg.c_str()));
  }
  Argv.push_back(nullptr);
  for (char **Entry = environ; *Entry != nullptr; Entry++) {
    const std::string_view Inherited(*Entry);
    const bool Replaced = std::any_of(Environment.begin(), Environment.end(), [&](const std::string &Given) {
      const size_t Name = Given.find('=');
      return Name != std::string::npos && Inherited.substr(0, Name + 1) == std::string_view(Given).substr(0, Name + 1);
    });
    if (!Replaced) {
      Envp.push_back(*Entry);
    }
  }
  for (const std::string &Entry : Environment) {
    Envp.push_back(const_cast<char *>(Entry.c_str()));
  }
  Envp.push_back(nullptr);
  int Out[2], Err[2];
  if (pipe(Out) != 0) {
    return Result;
  }
  if (pipe(Err) != 0) {
    close(Out[0]);
    close(Out[1]);
    return Result;
  }
  pid_t Child = ForkHelper();
  if (Child < 0) {
    for (int Fd : {Out[0], Out[1], Err[0], Err[1]}) {
      close(Fd);
    }
    return Result;
  }
  if (Child == 0) {
    int In = open("/dev/null", O_RDONLY);
    dup2(In, 0);
    dup2(Out[1], 1);
    dup2(Err[1], 2);
    execvpe(Argv[0], Argv.data(), Envp.data());
    _exit(127);
  }
  close(Out[1]);
  close(Err[1]);
  auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(TimeoutSeconds);
  pollfd Fds[2] = {{Out[0], POLLIN, 0}, {Err[0], POLLIN, 0}};
  std::string *Sinks[2] = {&Result.Stdout, &Result.Stderr};
  bool TimedOut = false, TooMuch = false;
  int Open = 2;
  while (Open > 0 && !TooMuch) {
    auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
    if (Left.count() <= 0) {
      TimedOut = true;
      break;
    }
    if (poll(Fds, 2, static_cast<int>(Left.count())) < 0) {
      break;
    }
    for (int I = 0; I < 2; I++) {
      if (Fds[I].fd >= 0 && (Fds[I].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        char Buffer[4096];
        ssize_t Got = read(Fds[I].fd, Buffer, sizeof(Buffer));
        if (Got > 0) {
          Sinks[I]->append(Buffer, static_cast<size_t>(Got));
          TooMuch = Result.Stdout.size() + Result.Stderr.size() > OutputLimit;
        } else {
          close(Fds[I].fd);
          Fds[I].fd = -1;
          Open--;
        }
      }
    }
  }
  if (TimedOut || TooMuch) {
    kill(-Child, SIGKILL);
  }
  for (pollfd &Fd : Fds) {
    if (Fd.fd >= 0) {
      close(Fd.fd);
    }
  }
  int Status = 0;
  waitpid(Child, &Status, 0);
  SetHelperGroup(0);
  Result.Status = !TimedOut && !TooMuch && WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  if (TimedOut) {
    Result.Stderr = "no answer within " + std::to_string(TimeoutSeconds) + " s";
  }
  if (TooMuch) {
    Result.Stdout.clear();
    Result.Stderr = "printed more than " + std::to_string(OutputLimit) + " bytes in one call; stopped";
  }
  return Result;
}

}  // namespace cli
