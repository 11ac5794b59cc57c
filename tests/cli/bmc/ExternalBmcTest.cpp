// SPDX-License-Identifier: BSD-2-Clause-Patent
// The BMC served to QEMU's ipmi-bmc-extern: its framing, its answers, and
// how it treats bad input from the socket.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "cli/BmcServer.h"
#include "sim/IpmiResponder.h"
#include "sim/VmSerial.h"

namespace {

using sim::Bytes;
using sim::VmFrame;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::vector<VmFrame> Decode(const Bytes &Wire, size_t Step) {
  sim::VmSerialDecoder Decoder;
  std::vector<VmFrame> Frames;
  for (size_t At = 0; At < Wire.size(); At += Step) {
    Decoder.Feed(Wire.data() + At, std::min(Step, Wire.size() - At), Frames);
  }
  return Frames;
}

TEST(VmSerial, MessagesSurviveEscapingAndSplitReads) {
  const Bytes Message = {0x18, 0x01, 0xA0, 0xA1, 0xAA, 0x00, 0xFF};
  Bytes Wire = sim::VmEncodeMessage(0xAA, Message);
  EXPECT_EQ(std::count(Wire.begin(), Wire.end(), sim::mVmMsgChar), 1) << "only the end marker is a raw 0xA0";
  for (size_t Step : {1u, 3u, 1000u}) {
    std::vector<VmFrame> Frames = Decode(Wire, Step);
    ASSERT_EQ(Frames.size(), 1u);
    EXPECT_EQ(Frames[0].Kind, VmFrame::KindOf::Message);
    EXPECT_EQ(Frames[0].MessageId, 0xAA);
    EXPECT_EQ(Frames[0].Payload, Message);
  }
  std::vector<VmFrame> Commands = Decode(sim::VmEncodeCommand({sim::mVmCmdVersion, 0x01}), 1);
  ASSERT_EQ(Commands.size(), 1u);
  EXPECT_EQ(Commands[0].Kind, VmFrame::KindOf::Command);
  EXPECT_EQ(Commands[0].Payload, (Bytes{0xFF, 0x01}));
}

TEST(VmSerial, RejectsBadFramesAndRecoversAtTheNextOne) {
  Bytes Good = sim::VmEncodeMessage(7, {0x18, 0x01});
  Bytes BadChecksum = Good;
  BadChecksum[BadChecksum.size() - 2] ^= 0x01;
  Bytes TooLong(400, 0x11);
  TooLong.push_back(sim::mVmMsgChar);
  struct Case {
    const char *Name;
    Bytes Wire;
    const char *Reason;
  };
  const Case Cases[] = {
      {"bad checksum", BadChecksum, "bad checksum"},
      {"too short", {0x01, 0x02, sim::mVmMsgChar}, "shorter"},
      {"longer than 300 bytes", TooLong, "longer than 300"},
      {"escape before the end", {0x01, 0x18, 0x01, 0xE8, sim::mVmEscapeChar, sim::mVmMsgChar}, "escape"},
      {"empty command", {sim::mVmCmdChar}, "empty command"},
  };
  for (const Case &C : Cases) {
    Bytes Wire = C.Wire;
    Wire.insert(Wire.end(), Good.begin(), Good.end());
    std::vector<VmFrame> Frames = Decode(Wire, 5);
    ASSERT_EQ(Frames.size(), 2u) << C.Name;
    EXPECT_EQ(Frames[0].Kind, VmFrame::KindOf::Rejected) << C.Name;
    EXPECT_THAT(Frames[0].Reason, HasSubstr(C.Reason)) << C.Name;
    EXPECT_EQ(Frames[1].Kind, VmFrame::KindOf::Message) << C.Name << ": the next frame is read";
  }
}

sim::IpmiConfig Machine() {
  sim::IpmiConfig Config;
  Config.Fru[2] = Bytes(64, 0x42);
  Config.DeviceId =
      Bytes{0x1C, 0x01, 0x00, 0x20, 0x81, 0x05, 0x21, 0x02, 0xBF, 0xA2, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x21};
  Config.UuidNode = Bytes{0x00, 0x19, 0x99, 0xAA, 0xBB, 0xCC};
  std::string Tag = "ASSET-TAG-0123456789";
  Config.AssetTag = Bytes(Tag.begin(), Tag.end());
  Config.SystemGuidCompletion = 0xC1;
  return Config;
}

TEST(IpmiResponder, AnswersEachCommandTheTransportSends) {
  sim::IpmiResponder Bmc(Machine());
  struct Case {
    const char *Name;
    Bytes Request;
    Bytes Response;
  };
  const Case Cases[] = {
      {"Get Device ID as given", {0x18, 0x01}, *Machine().DeviceId},
      {"OEM UUID byte not configured", {0xB8, 0xFC, 0xA2, 0x02, 0x00, 0x7A}, {0xBC, 0xFC, 0xC1}},
      {"Read FRU Data", {0x28, 0x11, 0x02, 0x3E, 0x00, 0x02}, {0x2C, 0x11, 0x00, 0x02, 0x42, 0x42}},
      {"Read FRU Data running past the end: the bytes up to it",
       {0x28, 0x11, 0x02, 0x3F, 0x00, 0x02},
       {0x2C, 0x11, 0x00, 0x01, 0x42}},
      {"Read FRU Data from the end on", {0x28, 0x11, 0x02, 0x40, 0x00, 0x01}, {0x2C, 0x11, 0xC9}},
      {"Read FRU Data of no bytes", {0x28, 0x11, 0x02, 0x00, 0x00, 0x00}, {0x2C, 0x11, 0x00, 0x00}},
      {"Read FRU Data of an absent device", {0x28, 0x11, 0xD0, 0x00, 0x00, 0x08}, {0x2C, 0x11, 0xCB}},
      {"UUID node from storage",
       {0x28, 0x11, 0x00, 0x30, 0x23, 0x06},
       {0x2C, 0x11, 0x00, 0x06, 0x00, 0x19, 0x99, 0xAA, 0xBB, 0xCC}},
      {"FRU area info", {0x28, 0x10, 0x02}, {0x2C, 0x10, 0x00, 0x40, 0x00, 0x00}},
      {"asset tag total only", {0xB0, 0x06, 0xDC, 0x00, 0x00}, {0xB4, 0x06, 0x00, 0xDC, 20}},
      {"asset tag last piece", {0xB0, 0x06, 0xDC, 0x10, 0x10}, {0xB4, 0x06, 0x00, 0xDC, 20, '6', '7', '8', '9'}},
      {"asset tag piece over 16", {0xB0, 0x06, 0xDC, 0x00, 0x11}, {0xB4, 0x06, 0xC9}},
      {"unknown command", {0x00, 0x02}, {0x04, 0x02, 0xC1}},
      {"Get Device ID with a data byte", {0x18, 0x01, 0x00}, {0x1C, 0x01, 0xC7}},
      {"OEM UUID byte with a trailing byte", {0xB8, 0xFC, 0xA2, 0x02, 0x00, 0x7A, 0x00}, {0xBC, 0xFC, 0xC7}},
      {"OEM UUID byte without its index", {0xB8, 0xFC, 0xA2, 0x02, 0x00}, {0xBC, 0xFC, 0xC7}},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(Bmc.Answer(C.Request), C.Response) << C.Name;
  }

  Bytes SetGuid = {0xB8, 0xFD, 0xA2, 0x02, 0x00};
  for (uint8_t Index = 0; Index < 16; Index++) {
    SetGuid.push_back(Index);
  }
  EXPECT_EQ(Bmc.Answer(SetGuid), (Bytes{0xBC, 0xFD, 0xC1, 0xA2, 0x02, 0x00})) << "the configured completion code";
  ASSERT_TRUE(Bmc.SystemGuid().has_value());
  EXPECT_EQ(Bmc.SystemGuid()->front(), 0x00);
  EXPECT_EQ(Bmc.SystemGuid()->back(), 0x0F);
  EXPECT_EQ(Bmc.Calls().size(), std::size(Cases) + 1);
}

TEST(IpmiResponder, RecordsTheFirstCallsAndCountsTheRest) {
  sim::IpmiResponder Bmc(Machine());
  for (size_t Index = 0; Index < sim::mRecordedCallLimit + 5; Index++) {
    Bmc.Answer({0x18, 0x01});
  }
  EXPECT_EQ(Bmc.Calls().size(), sim::mRecordedCallLimit);
  EXPECT_EQ(Bmc.UnrecordedCalls(), 5u);
}

// A peer on the BMC's socket, as QEMU would be.
class BmcSession : public ::testing::Test {
 protected:
  void Start(cli::BmcServeOptions Options = {}, double TimeoutSeconds = 20, bool ConnectNow = true) {
    char Pattern[] = "/tmp/smbios-bmc-XXXXXX";
    mDir = mkdtemp(Pattern);
    Options.SocketPath = SocketPath();
    Options.TimeoutSeconds = TimeoutSeconds;
    mServerDone = std::promise<void>();
    mFinished = mServerDone.get_future();
    mServer = std::thread([this, Options] {
      mServed = cli::ServeBmc(Machine(), Options, mRecord, mError);
      mServerDone.set_value();
    });
    for (int Attempt = 0; Attempt < 200 && !std::filesystem::exists(SocketPath()); Attempt++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ConnectNow) {
      Connect();
    }
  }
  std::string SocketPath() const { return (mDir / "bmc.sock").string(); }
  void Connect() {
    int Fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    std::strncpy(Address.sun_path, SocketPath().c_str(), sizeof(Address.sun_path) - 1);
    ASSERT_EQ(connect(Fd, reinterpret_cast<sockaddr *>(&Address), sizeof(Address)), 0) << std::strerror(errno);
    mFd = Fd;
  }
  void Send(const Bytes &Wire) { ASSERT_EQ(send(mFd, Wire.data(), Wire.size(), MSG_NOSIGNAL), (ssize_t)Wire.size()); }
  // Frames received within a short wait; Closed tells whether the BMC hung up.
  std::vector<VmFrame> Receive(bool &Closed, bool &MidFrame, int FirstWaitMs = 300) {
    std::vector<VmFrame> Frames;
    Closed = false;
    pollfd Wait{mFd, POLLIN, 0};
    for (int WaitMs = FirstWaitMs; poll(&Wait, 1, WaitMs) > 0; WaitMs = 300) {
      uint8_t Buffer[1024];
      ssize_t Count = recv(mFd, Buffer, sizeof(Buffer), 0);
      if (Count <= 0) {
        Closed = true;
        break;
      }
      mDecoder.Feed(Buffer, static_cast<size_t>(Count), Frames);
    }
    MidFrame = mDecoder.MidFrame();
    return Frames;
  }
  void Finish() {
    if (mFd >= 0) {
      close(mFd);
      mFd = -1;
    }
    mServer.join();
    std::filesystem::remove_all(mDir);
  }
  void TearDown() override {
    if (mServer.joinable()) {
      Finish();
    }
  }
  std::filesystem::path mDir;
  std::thread mServer;
  int mFd = -1;
  bool mServed = false;
  std::promise<void> mServerDone;
  std::future<void> mFinished;
  nlohmann::ordered_json mRecord;
  std::string mError;
  sim::VmSerialDecoder mDecoder;
};

TEST_F(BmcSession, AnswersRequestsAndRejectsBadInputFromTheSocket) {
  Start();
  Send(sim::VmEncodeCommand({sim::mVmCmdVersion, 0x01}));
  Send(sim::VmEncodeCommand({sim::mVmCmdCapabilities, 0x14}));
  Bytes BadChecksum = sim::VmEncodeMessage(1, {0x18, 0x01});
  BadChecksum[BadChecksum.size() - 2] ^= 0x02;
  Send(BadChecksum);
  Send({0x13, 0x37, sim::mVmMsgChar});
  Send(Bytes(350, 0x18));
  Send({sim::mVmMsgChar});
  Send(sim::VmEncodeMessage(2, {0x18, 0x01}));
  bool Closed = false, MidFrame = false;
  std::vector<VmFrame> Frames = Receive(Closed, MidFrame);
  ASSERT_EQ(Frames.size(), 1u) << "only the good request is answered";
  EXPECT_EQ(Frames[0].MessageId, 2);
  EXPECT_EQ(Frames[0].Payload, *Machine().DeviceId);
  // A request cut off by the peer closing the socket.
  Bytes Half = sim::VmEncodeMessage(3, {0x18, 0x01});
  Half.resize(2);
  Send(Half);
  Finish();
  EXPECT_TRUE(mServed) << mError;
  EXPECT_EQ(mRecord["ending"], "closed mid-message");
  EXPECT_EQ(mRecord["calls"].size(), 1u);
  EXPECT_EQ(mRecord["commands"].size(), 2u);
  EXPECT_EQ(mRecord["commands"][0]["command"], "version");
  EXPECT_EQ(mRecord["rejected"].size(), 3u);
}

TEST_F(BmcSession, EachMisbehaviourIsWhatAPeerMustReject) {
  struct Case {
    cli::BmcMisbehaviour Mode;
    bool Closes;
  };
  const Case Cases[] = {
      {cli::BmcMisbehaviour::Garbage, false},
      {cli::BmcMisbehaviour::BadChecksum, false},
      {cli::BmcMisbehaviour::LongFrame, false},
      {cli::BmcMisbehaviour::CloseMidMessage, true},
  };
  for (const Case &C : Cases) {
    cli::BmcServeOptions Options;
    Options.Misbehave = C.Mode;
    Options.MisbehaveAfter = 1;
    mDecoder = sim::VmSerialDecoder();
    Start(Options);
    Send(sim::VmEncodeMessage(1, {0x18, 0x01}));
    Send(sim::VmEncodeMessage(2, {0x18, 0x01}));
    bool Closed = false, MidFrame = false;
    std::vector<VmFrame> Frames = Receive(Closed, MidFrame);
    ASSERT_GE(Frames.size(), 1u);
    EXPECT_EQ(Frames[0].Kind, VmFrame::KindOf::Message) << "the first request is answered normally";
    if (C.Closes) {
      EXPECT_EQ(Frames.size(), 1u);
      EXPECT_TRUE(Closed);
      EXPECT_TRUE(MidFrame);
    } else {
      ASSERT_EQ(Frames.size(), 2u) << static_cast<int>(C.Mode);
      EXPECT_EQ(Frames[1].Kind, VmFrame::KindOf::Rejected) << static_cast<int>(C.Mode);
    }
    Finish();
    EXPECT_TRUE(mServed) << mError;
  }
}

TEST_F(BmcSession, APeerThatNeverReadsCannotHoldItPastItsTimeout) {
  Start({}, 1);
  // Read FRU Data requests of 64 bytes each, sent until the socket takes no
  // more: the answers fill the BMC's side while nobody reads them.
  const Bytes Request = sim::VmEncodeMessage(1, {0x28, 0x11, 0x02, 0x00, 0x00, 0x40});
  for (int Index = 0; Index < 50000; Index++) {
    if (send(mFd, Request.data(), Request.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
      break;
    }
  }
  ASSERT_EQ(mFinished.wait_for(std::chrono::seconds(15)), std::future_status::ready)
      << "the BMC still blocks in a write while the peer holds the socket";
  EXPECT_TRUE(mServed) << mError;
  EXPECT_EQ(mRecord["ending"], "timeout");
  EXPECT_GT(mRecord["calls"].size(), 0u);
}

TEST_F(BmcSession, AFragmentLeftUnfinishedDoesNotTakeTheNextRequestsPlace) {
  cli::BmcServeOptions Options;
  Options.FrameIdleMs = 50;
  Start(Options);
  Bytes Fragment = sim::VmEncodeMessage(5, {0x18, 0x01});
  Fragment.pop_back();  // a whole message but for its end
  Send(Fragment);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  Send(sim::VmEncodeMessage(6, {0x18, 0x01}));
  bool Closed = false, MidFrame = false;
  std::vector<VmFrame> Frames = Receive(Closed, MidFrame);
  ASSERT_EQ(Frames.size(), 1u);
  EXPECT_EQ(Frames[0].MessageId, 6) << "the request gets its own answer";
  EXPECT_EQ(Frames[0].Payload, *Machine().DeviceId);
  Finish();
  ASSERT_EQ(mRecord["rejected"].size(), 1u);
  EXPECT_THAT(mRecord["rejected"][0].get<std::string>(), HasSubstr("unfinished"));
}

// A client that connects and sends nothing is dropped after the silence allowed; the
// next one is served.
TEST_F(BmcSession, ASilentPeerIsDroppedAndTheNextServed) {
  cli::BmcServeOptions Options;
  Options.SilentPeerMs = 200;
  Start(Options);
  const int Silent = mFd;
  bool Closed = false, MidFrame = false;
  Receive(Closed, MidFrame, 2000);
  EXPECT_TRUE(Closed) << "the silent peer is hung up on";
  close(Silent);
  Connect();
  Send(sim::VmEncodeMessage(4, {0x18, 0x01}));
  std::vector<VmFrame> Frames = Receive(Closed, MidFrame);
  ASSERT_EQ(Frames.size(), 1u);
  EXPECT_EQ(Frames[0].MessageId, 4);
  Finish();
  EXPECT_EQ(mRecord["ending"], "closed");
  EXPECT_EQ(mRecord["silent_peers_dropped"], 1);
  EXPECT_EQ(mRecord["calls"].size(), 1u);
}

TEST_F(BmcSession, AFloodOfBadFramesIsCountedNotKept) {
  Start();
  const size_t Flood = 200000;
  Send(Bytes(Flood, sim::mVmMsgChar));
  Send(sim::VmEncodeMessage(2, {0x18, 0x01}));
  bool Closed = false, MidFrame = false;
  ASSERT_EQ(Receive(Closed, MidFrame, 10000).size(), 1u) << "the good request after the flood is answered";
  Finish();
  EXPECT_EQ(mRecord["rejected"].size() + mRecord["rejected_unrecorded"].get<size_t>(), Flood);
  EXPECT_LT(mRecord["rejected"].size(), 1000u);
}

TEST_F(BmcSession, ASecondServerOnTheSameSocketIsRefusedAndTheFirstServesOn) {
  Start({}, 20, false);
  cli::BmcServeOptions Second;
  Second.SocketPath = SocketPath();
  Second.TimeoutSeconds = 0.2;
  nlohmann::ordered_json Record;
  std::string Error;
  EXPECT_FALSE(cli::ServeBmc(Machine(), Second, Record, Error));
  EXPECT_THAT(Error, HasSubstr("in use"));
  // The second server's look at the socket is not the first one's session.
  Connect();
  Send(sim::VmEncodeMessage(3, {0x18, 0x01}));
  bool Closed = false, MidFrame = false;
  std::vector<VmFrame> Frames = Receive(Closed, MidFrame);
  ASSERT_EQ(Frames.size(), 1u) << "the first server still serves";
  EXPECT_EQ(Frames[0].MessageId, 3);
  Finish();
  EXPECT_EQ(mRecord["ending"], "closed");
  EXPECT_EQ(mRecord["calls"].size(), 1u);
}

TEST(BmcServe, RefusesATimeoutThatIsNoNumberOfSeconds) {
  for (double Timeout : {std::nan(""), HUGE_VAL, -1.0, 0.0}) {
    cli::BmcServeOptions Options;
    Options.SocketPath = "/tmp/smbios-bmc-never-bound.sock";
    Options.TimeoutSeconds = Timeout;
    nlohmann::ordered_json Record;
    std::string Error;
    EXPECT_FALSE(cli::ServeBmc(Machine(), Options, Record, Error)) << Timeout;
    EXPECT_THAT(Error, HasSubstr("--timeout")) << Timeout;
  }
}

TEST(BmcServe, ReplacesAStaleSocket) {
  char Pattern[] = "/tmp/smbios-bmc-XXXXXX";
  std::filesystem::path Dir = mkdtemp(Pattern);
  std::string Path = (Dir / "bmc.sock").string();
  {
    // A server that ended without removing its socket.
    int Fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    std::strncpy(Address.sun_path, Path.c_str(), sizeof(Address.sun_path) - 1);
    ASSERT_EQ(bind(Fd, reinterpret_cast<sockaddr *>(&Address), sizeof(Address)), 0);
    close(Fd);
  }
  cli::BmcServeOptions Options;
  Options.SocketPath = Path;
  Options.TimeoutSeconds = 0.2;
  nlohmann::ordered_json Record;
  std::string Error;
  EXPECT_TRUE(cli::ServeBmc(Machine(), Options, Record, Error)) << Error;
  EXPECT_EQ(Record["ending"], "no connection");
  EXPECT_FALSE(std::filesystem::exists(Path)) << "its own socket is removed at the end";
  std::filesystem::remove_all(Dir);
}

TEST(BmcServe, RefusesToReplaceAFileThatIsNotASocket) {
  char Pattern[] = "/tmp/smbios-bmc-XXXXXX";
  std::filesystem::path Dir = mkdtemp(Pattern);
  std::filesystem::path Path = Dir / "not-a-socket";
  { std::ofstream(Path) << "keep"; }
  cli::BmcServeOptions Options;
  Options.SocketPath = Path.string();
  Options.TimeoutSeconds = 0.2;
  nlohmann::ordered_json Record;
  std::string Error;
  EXPECT_FALSE(cli::ServeBmc(Machine(), Options, Record, Error));
  EXPECT_THAT(Error, HasSubstr("not a socket"));
  EXPECT_TRUE(std::filesystem::exists(Path));
  Options.SocketPath = (Dir / "bmc.sock").string();
  EXPECT_TRUE(cli::ServeBmc(Machine(), Options, Record, Error));
  EXPECT_EQ(Record["ending"], "no connection") << "a session nobody joins ends at its timeout";
  std::filesystem::remove_all(Dir);
}

}  // namespace
