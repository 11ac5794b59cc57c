// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "cli/BmcServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include "cli/RunOutput.h"
#include "cli/Schemas.h"
#include "cli/Signals.h"
#include "sim/IpmiResponder.h"
#include "sim/VmSerial.h"

namespace cli {

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int Fd = -1) : mFd(Fd) {}
  ~FileDescriptor() {
    if (mFd >= 0) {
      close(mFd);
    }
  }
  FileDescriptor(const FileDescriptor &) = delete;
  FileDescriptor &operator=(const FileDescriptor &) = delete;
  int Get() const { return mFd; }
  void Reset(int Fd) {
    if (mFd >= 0) {
      close(mFd);
    }
    mFd = Fd;
  }

 private:
  int mFd;
};

// What goes on the wire for an answer, after the misbehaviour is applied.
sim::Bytes Wire(uint8_t MessageId, const sim::Bytes &Response, BmcMisbehaviour Misbehave, bool &CloseAfter) {
  CloseAfter = false;
  switch (Misbehave) {
  case BmcMisbehaviour::None:
    return sim::VmEncodeMessage(MessageId, Response);
  case BmcMisbehaviour::Garbage:
    return {0x13, 0x37, 0xC0, 0xFF, 0xEE, sim::mVmMsgChar};
  case BmcMisbehaviour::BadChecksum: {
    sim::Bytes Frame = sim::VmEncodeMessage(MessageId, Response);
    Frame[Frame.size() - 2] ^= 0x01;
    if (Frame[Frame.size() - 2] == sim::mVmMsgChar || Frame[Frame.size() - 2] == sim::mVmCmdChar ||
        Frame[Frame.size() - 2] == sim::mVmEscapeChar) {
      Frame[Frame.size() - 2] ^= 0x03;
    }
    return Frame;
  }
  case BmcMisbehaviour::LongFrame: {
    sim::Bytes Long = Response;
    Long.resize(sim::mVmMaxIpmiMessage + 40, 0x5A);
    return sim::VmEncodeMessage(MessageId, Long);
  }
  case BmcMisbehaviour::CloseMidMessage: {
    sim::Bytes Frame = sim::VmEncodeMessage(MessageId, Response);
    Frame.resize(Frame.size() / 2);
    CloseAfter = true;
    return Frame;
  }
  }
  return {};
}

const char *CommandName(uint8_t Command) {
  switch (Command) {
  case sim::mVmCmdVersion:
    return "version";
  case sim::mVmCmdCapabilities:
    return "capabilities";
  case sim::mVmCmdReset:
    return "reset";
  case 0x00:
    return "no-attention";
  case 0x01:
    return "attention";
  case 0x03:
    return "power-off";
  default:
    return "other";
  }
}

}  // namespace

namespace {

constexpr std::pair<const char *, BmcMisbehaviour> mMisbehaviourNames[] = {
    {"none", BmcMisbehaviour::None},
    {"garbage", BmcMisbehaviour::Garbage},
    {"bad-checksum", BmcMisbehaviour::BadChecksum},
    {"long-frame", BmcMisbehaviour::LongFrame},
    {"close-mid-message", BmcMisbehaviour::CloseMidMessage},
};

}  // namespace

std::vector<std::string> MisbehaviourNames() {
  std::vector<std::string> Names;
  for (const auto &[Name, Value] : mMisbehaviourNames) {
    Names.push_back(Name);
  }
  return Names;
}

bool ParseMisbehaviour(const std::string &Text, BmcMisbehaviour &Out) {
  for (const auto &[Name, Value] : mMisbehaviourNames) {
    if (Text == Name) {
      Out = Value;
      return true;
    }
  }
  return false;
}

namespace {

using Clock = std::chrono::steady_clock;

// Rejected frames and VM commands a peer sends are recorded up to this many;
// the rest only counted, so a flood costs no memory.
constexpr size_t mRecordedLimit = 100;

struct CappedList {
  nlohmann::ordered_json Items = nlohmann::ordered_json::array();
  size_t Unrecorded = 0;
  void Add(nlohmann::ordered_json Item) {
    if (Items.size() < mRecordedLimit) {
      Items.push_back(std::move(Item));
    } else {
      Unrecorded++;
    }
  }
};

// Milliseconds to the deadline, at most a second so that loops look again.
int RemainingMs(Clock::time_point Deadline) {
  auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count();
  return static_cast<int>(Left < 0 ? 0 : (Left > 1000 ? 1000 : Left));
}

// Only a stale socket is replaced: one a live server accepts on is refused,
// and any other file at the path is left alone.
bool ClaimSocketPath(const std::string &Path, const sockaddr_un &Address, std::string &Error) {
  struct stat Existing;
  if (lstat(Path.c_str(), &Existing) != 0) {
    return true;
  }
  if (!S_ISSOCK(Existing.st_mode)) {
    Error = Path + ": exists and is not a socket";
    return false;
  }
  FileDescriptor Probe(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (Probe.Get() >= 0 && connect(Probe.Get(), reinterpret_cast<const sockaddr *>(&Address), sizeof(Address)) == 0) {
    Error = Path + ": in use by a running server";
    return false;
  }
  if (errno != ECONNREFUSED && errno != ENOENT) {
    Error = Path + ": cannot tell whether a server uses it: " + std::strerror(errno);
    return false;
  }
  unlink(Path.c_str());
  return true;
}

bool Listen(const BmcServeOptions &Options, FileDescriptor &Listener, struct stat &Bound, std::string &Error) {
  sockaddr_un Address{};
  Address.sun_family = AF_UNIX;
  const std::string &Path = Options.SocketPath;
  if (Path.empty() || Path.size() >= sizeof(Address.sun_path)) {
    Error = "--socket: a socket path of 1 to " + std::to_string(sizeof(Address.sun_path) - 1) + " characters";
    return false;
  }
  std::memcpy(Address.sun_path, Path.c_str(), Path.size());
  if (!ClaimSocketPath(Path, Address, Error)) {
    return false;
  }
  Listener.Reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (Listener.Get() < 0 || bind(Listener.Get(), reinterpret_cast<sockaddr *>(&Address), sizeof(Address)) != 0 ||
      listen(Listener.Get(), 1) != 0 || lstat(Path.c_str(), &Bound) != 0) {
    Error = Path + ": cannot listen: " + std::strerror(errno);
    return false;
  }
  return true;
}

// The one connection served, non-blocking so that no write outlasts the deadline.
FileDescriptor AcceptPeer(const FileDescriptor &Listener, int StopFd, Clock::time_point Deadline) {
  while (Clock::now() < Deadline && !StopRequested()) {
    pollfd Wait[2] = {{Listener.Get(), POLLIN, 0}, {StopFd, POLLIN, 0}};
    if (poll(Wait, 2, RemainingMs(Deadline)) > 0) {
      if (Wait[1].revents != 0) {
        break;
      }
      return FileDescriptor(accept4(Listener.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    }
  }
  return FileDescriptor();
}

class Session {
 public:
  Session(const sim::IpmiConfig &Config, const BmcServeOptions &Options, Clock::time_point Deadline)
      : mOptions(Options), mDeadline(Deadline), mResponder(Config) {}

  void Serve(int Peer);
  // Nothing was received yet, on any connection.
  bool Silent() const { return !mHeard; }
  nlohmann::ordered_json Record() const;

 private:
  bool Receive(int Peer);
  bool Answer(int Peer, const sim::VmFrame &Frame);
  bool WriteAll(int Peer, const sim::Bytes &Data);

  const BmcServeOptions &mOptions;
  Clock::time_point mDeadline;
  sim::IpmiResponder mResponder;
  sim::VmSerialDecoder mDecoder;
  Clock::time_point mLastByte = Clock::now();
  CappedList mCommands, mRejected;
  std::string mEnding = "timeout";
  unsigned mAnswered = 0;
  unsigned mSilentPeers = 0;
  bool mHeard = false;
};

void Session::Serve(int Peer) {
  mEnding = "timeout";
  const auto Silence = Clock::now() + std::chrono::milliseconds(mOptions.SilentPeerMs);
  while (Clock::now() < mDeadline) {
    if (StopRequested()) {
      return;  // ServeBmc names the signal
    }
    if (!mHeard && Clock::now() >= Silence) {
      mSilentPeers++;
      return;
    }
    pollfd Wait[2] = {{Peer, POLLIN, 0}, {mOptions.StopFd, POLLIN, 0}};
    const int Wake = mHeard ? RemainingMs(mDeadline) : std::min(RemainingMs(mDeadline), RemainingMs(Silence));
    if (poll(Wait, 2, Wake) <= 0) {
      continue;
    }
    if (Wait[0].revents != 0 && !Receive(Peer)) {
      return;
    }
    if (Wait[0].revents == 0 && Wait[1].revents != 0) {
      mEnding = "stopped";
      return;
    }
  }
}

// Reads what is there and answers every frame it completes; false once the
// session has ended (mEnding says how).
bool Session::Receive(int Peer) {
  uint8_t Buffer[512];
  ssize_t Count = recv(Peer, Buffer, sizeof(Buffer), 0);
  if (Count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
    return true;
  }
  if (Count <= 0) {
    mEnding = mDecoder.MidFrame() ? "closed mid-message" : "closed";
    return false;
  }
  // A peer sends each request whole: bytes left unfinished that long ago are
  // a fragment, not the start of what comes now.
  mHeard = true;
  std::vector<sim::VmFrame> Frames;
  auto Now = Clock::now();
  if (Now - mLastByte > std::chrono::milliseconds(mOptions.FrameIdleMs)) {
    mDecoder.DropUnfinished(Frames);
  }
  mLastByte = Now;
  mDecoder.Feed(Buffer, static_cast<size_t>(Count), Frames);
  for (const sim::VmFrame &Frame : Frames) {
    if (!Answer(Peer, Frame)) {
      return false;
    }
  }
  return true;
}

bool Session::Answer(int Peer, const sim::VmFrame &Frame) {
  if (Frame.Kind == sim::VmFrame::KindOf::Rejected) {
    mRejected.Add(Frame.Reason);
    return true;
  }
  if (Frame.Kind == sim::VmFrame::KindOf::Command) {
    mCommands.Add({{"command", CommandName(Frame.Payload[0])}, {"bytes", HexString(Frame.Payload)}});
    return true;
  }
  sim::Bytes Response = mResponder.Answer(Frame.Payload);
  if (Response.empty()) {
    mRejected.Add("a message without network function and command");
    return true;
  }
  BmcMisbehaviour Mode = mAnswered++ < mOptions.MisbehaveAfter ? BmcMisbehaviour::None : mOptions.Misbehave;
  bool CloseAfter = false;
  if (!WriteAll(Peer, Wire(Frame.MessageId, Response, Mode, CloseAfter))) {
    return false;
  }
  if (CloseAfter) {
    mEnding = "closed by the BMC mid-message";
    return false;
  }
  return true;
}

// A peer that stops reading cannot hold the BMC past its deadline.
bool Session::WriteAll(int Peer, const sim::Bytes &Data) {
  size_t Sent = 0;
  while (Sent < Data.size()) {
    ssize_t Count = send(Peer, Data.data() + Sent, Data.size() - Sent, MSG_NOSIGNAL);
    if (Count > 0) {
      Sent += static_cast<size_t>(Count);
      continue;
    }
    if (Count < 0 && errno == EINTR) {
      continue;
    }
    if (Count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd Wait{Peer, POLLOUT, 0};
      if (Clock::now() >= mDeadline || StopRequested()) {
        mEnding = "timeout";
        return false;
      }
      poll(&Wait, 1, RemainingMs(mDeadline));
      continue;
    }
    mEnding = "write failed";
    return false;
  }
  return true;
}

nlohmann::ordered_json Session::Record() const {
  nlohmann::ordered_json Calls = nlohmann::ordered_json::array();
  for (const sim::BmcCall &Call : mResponder.Calls()) {
    nlohmann::ordered_json Entry = {{"op", Call.Op}};
    for (const auto &[Name, Value] : Call.Args) {
      Entry[Name] = Value;
    }
    Entry["data"] = HexString(Call.Data);
    Calls.push_back(Entry);
  }
  const std::optional<sim::Bytes> &Guid = mResponder.SystemGuid();
  return {{"schema", mBmcRecordSchema},
          {"ending", mEnding},
          {"system_guid", Guid ? nlohmann::ordered_json(HexString(*Guid)) : nlohmann::ordered_json()},
          {"calls", Calls},
          {"calls_unrecorded", mResponder.UnrecordedCalls()},
          {"commands", mCommands.Items},
          {"commands_unrecorded", mCommands.Unrecorded},
          {"rejected", mRejected.Items},
          {"rejected_unrecorded", mRejected.Unrecorded},
          {"silent_peers_dropped", mSilentPeers}};
}

}  // namespace

bool ServeBmc(const sim::IpmiConfig &Config, const BmcServeOptions &Options, nlohmann::ordered_json &Record,
              std::string &Error) {
  if (!std::isfinite(Options.TimeoutSeconds) || Options.TimeoutSeconds <= 0 ||
      Options.TimeoutSeconds > mMaxBmcTimeoutSeconds) {
    Error = "--timeout: expected seconds from 0 to " + std::to_string(static_cast<int>(mMaxBmcTimeoutSeconds));
    return false;
  }
  FileDescriptor Listener;
  struct stat Bound;
  if (!Listen(Options, Listener, Bound, Error)) {
    return false;
  }
  const auto Deadline = Clock::now() + std::chrono::milliseconds(static_cast<long long>(Options.TimeoutSeconds * 1000));
  Session Served(Config, Options, Deadline);
  while (Served.Silent()) {
    FileDescriptor Peer = AcceptPeer(Listener, Options.StopFd, Deadline);
    if (Peer.Get() < 0) {
      break;
    }
    // A peer that leaves without a byte (another server looking whether
    // this one is live) was no session: wait for the next.
    Served.Serve(Peer.Get());
  }
  Record = Served.Record();
  if (StopRequested()) {
    Record["ending"] = std::string("stopped by SIG") + sigabbrev_np(StopSignal());
  } else if (Served.Silent()) {
    Record["ending"] = "no connection";
  }
  // Removed only while it is still ours.
  struct stat Now;
  if (lstat(Options.SocketPath.c_str(), &Now) == 0 && Now.st_ino == Bound.st_ino && Now.st_dev == Bound.st_dev) {
    unlink(Options.SocketPath.c_str());
  }
  return true;
}

}  // namespace cli
