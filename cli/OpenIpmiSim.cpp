// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "cli/OpenIpmiSim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "driver/platform/Ipmi.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

constexpr uint8_t mBmcAddress = 0x20;
// ipmi_sim refuses a FRU device larger than this.
constexpr size_t mIpmiSimFruLimit = 8192;
constexpr size_t mBmcStorageOffset = IPMI_UUID_NODE_OFFSET;
constexpr uint8_t mBmcStorageDevice = IPMI_UUID_NODE_DEVICE;
// ipmi_sim answers Get Device ID with IPMI version 2.0 and no auxiliary revision.
constexpr uint8_t mIpmiSimIpmiVersion = 0x02;
constexpr uint8_t mInvalidCommand = IPMI_COMPLETION_CODE_INVALID_COMMAND;
constexpr size_t mDeviceIdMinimum = 3 + 11;
constexpr const char *mLanGuid = "536d62696f73506c6174666f726d4c41";

std::string Hex(unsigned Value, int Width) {
  char Text[16];
  std::snprintf(Text, sizeof(Text), "0x%0*x", Width, Value);
  return Text;
}

bool DeviceIdUsable(const sim::IpmiConfig &Ipmi) {
  return Ipmi.DeviceId && Ipmi.DeviceId->size() >= mDeviceIdMinimum && (*Ipmi.DeviceId)[2] == 0;
}

// The FRU devices ipmi_sim holds: the machine's images that fit its limit.
std::map<uint8_t, sim::Bytes> HeldFru(const sim::IpmiConfig &Ipmi, std::vector<std::string> *Unheld) {
  std::map<uint8_t, sim::Bytes> Held;
  for (const auto &[Id, Image] : Ipmi.Fru) {
    if (Image.empty() || Image.size() > mIpmiSimFruLimit) {
      if (Unheld) {
        Unheld->push_back("FRU device " + Hex(Id, 2) + ": " + std::to_string(Image.size()) +
                          " bytes, ipmi_sim holds 1 to 8192");
      }
      continue;
    }
    Held[Id] = Image;
  }
  return Held;
}

bool PortBound(uint16_t Port, bool Udp) {
  std::ifstream Table(Udp ? "/proc/net/udp" : "/proc/net/tcp");
  char Needle[16];
  std::snprintf(Needle, sizeof(Needle), ":%04X ", Port);
  for (std::string Line; std::getline(Table, Line);) {
    std::istringstream Fields(Line);
    std::string Slot, Local, Remote, State;
    Fields >> Slot >> Local >> Remote >> State;
    // TCP: listening (0A); UDP: bound (07).
    if ((Local + " ").find(Needle) != std::string::npos && State == (Udp ? "07" : "0A")) {
      return true;
    }
  }
  return false;
}

}  // namespace

void WriteIpmiSimConfig(const sim::IpmiConfig &Ipmi, const fs::path &Dir, const IpmiSimSetup &Setup,
                        std::vector<std::string> &Unheld) {
  fs::create_directories(Dir / "state");
  std::ofstream Lan(Dir / "lan.conf");
  Lan << "name \"smbios\"\n"
      << "set_working_mc " << Hex(mBmcAddress, 2) << "\n";
  if (Setup.LanPort != 0) {
    Lan << "  startlan 1\n"
        << "    addr 127.0.0.1 " << Setup.LanPort << "\n"
        << "    priv_limit admin\n"
        << "    allowed_auths_callback md5\n"
        << "    allowed_auths_user md5\n"
        << "    allowed_auths_operator md5\n"
        << "    allowed_auths_admin md5\n"
        // RMCP+ sessions need the LAN's GUID; ipmi_sim offers cipher suites up to 3.
        << "    guid " << mLanGuid << "\n"
        << "  endlan\n"
        << "  user 2 true \"" << Setup.User << "\" \"" << Setup.Password << "\" admin 4 md5\n";
  }
  if (Setup.SerialPort != 0) {
    Lan << "  serial 15 127.0.0.1 " << Setup.SerialPort << " codec VM\n";
  }

  std::ofstream Commands(Dir / "commands");
  Commands << "mc_setbmc " << Hex(mBmcAddress, 2) << "\n";
  // mc_add takes the Get Device ID fields: device id, device SDRs, revision,
  // firmware revision, supported devices, manufacturer, product.
  sim::Bytes Id = DeviceIdUsable(Ipmi) ? *Ipmi.DeviceId : sim::Bytes(mDeviceIdMinimum, 0);
  if (!DeviceIdUsable(Ipmi)) {
    Unheld.push_back("Get Device ID: the machine gives no whole answer, ipmi_sim answers with zeros");
  } else if (Id.size() > mDeviceIdMinimum) {
    Unheld.push_back("Get Device ID: ipmi_sim has no auxiliary firmware revision (it answers 00 00 00 00)");
  }
  unsigned Manufacturer = Id[9] | Id[10] << 8 | Id[11] << 16;
  unsigned Product = Id[12] | Id[13] << 8;
  Commands << "mc_add " << Hex(mBmcAddress, 2) << " " << Hex(Id[3], 2) << " "
           << ((Id[4] & 0x80) ? "has-device-sdrs" : "no-device-sdrs") << " " << Hex(Id[4] & 0x0F, 2) << " "
           << Hex(Id[5], 2) << " " << Hex(Id[6], 2) << " " << Hex(Id[8], 2) << " " << Hex(Manufacturer, 6) << " "
           << Hex(Product, 4) << "\n";
  for (const auto &[Device, Image] : HeldFru(Ipmi, &Unheld)) {
    fs::path File = Dir / ("fru-" + std::to_string(Device) + ".bin");
    std::ofstream(File, std::ios::binary)
        .write(reinterpret_cast<const char *>(Image.data()), static_cast<std::streamsize>(Image.size()));
    Commands << "mc_add_fru_data " << Hex(mBmcAddress, 2) << " " << Hex(Device, 2) << " " << Hex(Image.size(), 4)
             << " file 0 \"" << File.string() << "\"\n";
  }
  if (Ipmi.UuidNode && mBmcStorageOffset + Ipmi.UuidNode->size() > mIpmiSimFruLimit) {
    Unheld.push_back("UUID node: FRU device 0 would need " + std::to_string(mBmcStorageOffset + Ipmi.UuidNode->size()) +
                     " bytes for " + Hex(mBmcStorageOffset, 4) + ", ipmi_sim holds at most " +
                     std::to_string(mIpmiSimFruLimit));
  }
  if (Ipmi.AssetTag) {
    Unheld.push_back("asset tag: ipmi_sim has no DCMI Get Asset Tag");
  }
  if (Ipmi.OemUuid) {
    Unheld.push_back("OEM UUID byte: ipmi_sim has no such OEM command");
  }
  Commands << "mc_enable " << Hex(mBmcAddress, 2) << "\n";
}

sim::IpmiConfig IpmiSimAnswers(const sim::IpmiConfig &Ipmi) {
  sim::IpmiConfig Answers;
  Answers.Fru = HeldFru(Ipmi, nullptr);
  sim::Bytes Id = DeviceIdUsable(Ipmi) ? *Ipmi.DeviceId : sim::Bytes(mDeviceIdMinimum, 0);
  sim::Bytes Response = {Id[0],
                         Id[1],
                         0x00,
                         Id[3],
                         static_cast<uint8_t>(Id[4] & 0x8F),
                         Id[5],
                         Id[6],
                         mIpmiSimIpmiVersion,
                         Id[8],
                         Id[9],
                         Id[10],
                         Id[11],
                         Id[12],
                         Id[13],
                         0,
                         0,
                         0,
                         0};
  Response[0] = 0x1C;
  Response[1] = 0x01;
  Answers.DeviceId = Response;
  if (auto Device = Answers.Fru.find(mBmcStorageDevice);
      Ipmi.UuidNode && Device != Answers.Fru.end() &&
      Device->second.size() >= mBmcStorageOffset + IPMI_UUID_NODE_SIZE) {
    Answers.UuidNode = sim::Bytes(Device->second.begin() + mBmcStorageOffset,
                                  Device->second.begin() + mBmcStorageOffset + IPMI_UUID_NODE_SIZE);
  }
  Answers.SystemGuidCompletion = mInvalidCommand;
  return Answers;
}

bool IpmiSimProcess::Start(const fs::path &Dir, const IpmiSimSetup &Setup, std::string &Error,
                           const std::string &Program) {
  Stop();
  pid_t Child = fork();
  if (Child < 0) {
    Error = "fork failed";
    return false;
  }
  if (Child == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int In = open("/dev/null", O_RDONLY);
    int Out = open((Dir / "ipmi_sim.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (In < 0 || Out < 0) {
      _exit(127);
    }
    dup2(In, 0);
    dup2(Out, 1);
    dup2(Out, 2);
    std::string Lan = (Dir / "lan.conf").string(), Commands = (Dir / "commands").string(),
                State = (Dir / "state").string();
    execlp(Program.c_str(), Program.c_str(), "-c", Lan.c_str(), "-f", Commands.c_str(), "-s", State.c_str(), "-n",
           static_cast<char *>(nullptr));
    _exit(127);
  }
  setpgid(Child, Child);
  mPid = Child;
  auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < Deadline) {
    int Status = 0;
    if (waitpid(mPid, &Status, WNOHANG) == mPid) {
      mPid = -1;
      std::ifstream Log(Dir / "ipmi_sim.log");
      std::string Text((std::istreambuf_iterator<char>(Log)), std::istreambuf_iterator<char>());
      Error = "ipmi_sim ended at start-up: " + Text;
      return false;
    }
    if ((Setup.LanPort == 0 || PortBound(Setup.LanPort, true)) &&
        (Setup.SerialPort == 0 || PortBound(Setup.SerialPort, false))) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Stop();
  Error = "ipmi_sim did not bind its ports within 10 s";
  return false;
}

void IpmiSimProcess::Stop() {
  if (mPid <= 0) {
    return;
  }
  kill(-mPid, SIGTERM);
  for (int Wait = 0; Wait < 100; Wait++) {
    int Status = 0;
    if (waitpid(mPid, &Status, WNOHANG) == mPid) {
      mPid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(-mPid, SIGKILL);
  waitpid(mPid, nullptr, 0);
  mPid = -1;
}

uint16_t FreeLocalPort(bool Udp) {
  int Socket = socket(AF_INET, Udp ? SOCK_DGRAM : SOCK_STREAM, 0);
  if (Socket < 0) {
    return 0;
  }
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Size = sizeof(Address);
  uint16_t Port = 0;
  if (bind(Socket, reinterpret_cast<sockaddr *>(&Address), sizeof(Address)) == 0 &&
      getsockname(Socket, reinterpret_cast<sockaddr *>(&Address), &Size) == 0) {
    Port = ntohs(Address.sin_port);
  }
  close(Socket);
  return Port;
}

}  // namespace cli
