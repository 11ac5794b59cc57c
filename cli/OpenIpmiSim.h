// SPDX-License-Identifier: BSD-2-Clause-Patent
// OpenIPMI's ipmi_sim holding a machine's BMC: its lan.conf and command file
// written from the machine's ipmi section, and the simulator as a process.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/Config.h"

namespace cli {

struct IpmiSimSetup {
  uint16_t SerialPort = 0;     // a VM-codec serial interface for ipmi-bmc-extern on 127.0.0.1; 0: none
  uint16_t LanPort = 0;        // an IPMI LAN interface on 127.0.0.1; 0: none
  std::string User, Password;  // the LAN's admin user
};

// Writes Dir/lan.conf, Dir/commands and the FRU images, and makes Dir/state.
// Unheld says, one line each, what of the machine's BMC ipmi_sim cannot hold.
void WriteIpmiSimConfig(const sim::IpmiConfig &Ipmi, const std::filesystem::path &Dir, const IpmiSimSetup &Setup,
                        std::vector<std::string> &Unheld);

// What the BMC answers when it runs from those files: the machine's answers
// less what ipmi_sim cannot hold, and its own Get Device ID and refusals.
sim::IpmiConfig IpmiSimAnswers(const sim::IpmiConfig &Ipmi);

// ipmi_sim on the files in Dir, in its own process group, stopped with the
// object (or by Stop). Start waits until its ports are bound.
class IpmiSimProcess {
 public:
  IpmiSimProcess() = default;
  IpmiSimProcess(const IpmiSimProcess &) = delete;
  IpmiSimProcess &operator=(const IpmiSimProcess &) = delete;
  ~IpmiSimProcess() { Stop(); }
  bool Start(const std::filesystem::path &Dir, const IpmiSimSetup &Setup, std::string &Error,
             const std::string &Program = "ipmi_sim");
  void Stop();

 private:
  pid_t mPid = -1;
};

// A port on 127.0.0.1 that nothing is bound to just now.
uint16_t FreeLocalPort(bool Udp);

}  // namespace cli
