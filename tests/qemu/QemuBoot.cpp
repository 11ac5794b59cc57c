// SPDX-License-Identifier: BSD-2-Clause-Patent
// smbios-qemu-run's boot: our BMC or ipmi_sim, QEMU under a hard time limit,
// and the dump application's files off the drive.
#include "QemuBoot.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>
#include <vector>

#include "cli/OpenIpmiSim.h"

namespace qemu {

// What QEMU prints when it stops the guest's CPU and stays up, paused: a run
// that can go no further.
const std::vector<std::string> mQemuStopLines = {"KVM internal error", "emulation failure", "KVM: entry failed"};

namespace {

std::vector<std::string> QemuCommand(const Options &Opts, const fs::path &Dir, uint16_t BmcPort, const Topology &Pci) {
  std::vector<std::string> Args = {Opts.Qemu,
                                   "-machine",
                                   "q35,accel=" + Opts.Accel,
                                   "-m",
                                   "1024",
                                   "-smp",
                                   "1",
                                   "-nodefaults",
                                   "-no-user-config",
                                   "-display",
                                   "none",
                                   "-vga",
                                   Pci.FromMachine ? "none" : "std",  // std's VGA would take 00:01.0
                                   "-nic",
                                   "none",
                                   "-drive",
                                   "if=pflash,format=raw,readonly=on,file=" + CodeImage(Opts, Dir).string(),
                                   "-drive",
                                   "if=pflash,format=raw,file=" + (Dir / "vars.fd").string(),
                                   "-drive",
                                   "if=none,id=fat,format=raw,file=" + (Dir / "fat.img").string(),
                                   "-device",
                                   "ide-hd,drive=fat,bus=ide.0",
                                   "-serial",
                                   "file:" + (Dir / "com1.log").string(),
                                   "-serial",
                                   "file:" + (Dir / "com2.log").string()};
  if (Opts.LinuxGuest) {
    Args.insert(Args.end(), {"-serial", "file:" + (Dir / "com3.log").string()});  // the guest's report
  }
  char Kcs[64];
  std::snprintf(Kcs, sizeof(Kcs), "isa-ipmi-kcs,bmc=bmc0,ioport=0x%x,irq=%u", Opts.KcsPort, Opts.KcsIrq);
  if (Opts.Bmc == Options::BmcKind::Sim) {
    Args.insert(Args.end(), {"-device",
                             "ipmi-bmc-sim,id=bmc0,frudatafile=" + (Dir / "fru.bin").string() +
                                 ",fruareasize=" + std::to_string(mFruAreaSize),
                             "-device", Kcs});
  } else if (Opts.Bmc == Options::BmcKind::OpenIpmi) {
    Args.insert(Args.end(), {"-chardev", "socket,id=bmcchr,reconnect=1,host=127.0.0.1,port=" + std::to_string(BmcPort),
                             "-device", "ipmi-bmc-extern,id=bmc0,chardev=bmcchr", "-device", Kcs});
  } else if (Opts.Bmc == Options::BmcKind::Extern) {
    Args.insert(Args.end(), {"-chardev", "socket,id=bmcchr,reconnect=1,path=" + (Dir / "bmc.sock").string(), "-device",
                             "ipmi-bmc-extern,id=bmc0,chardev=bmcchr", "-device", Kcs});
  }
  Args.insert(Args.end(), Pci.Args.begin(), Pci.Args.end());
  return Args;
}

// OpenIPMI's ipmi_sim holding the machine's BMC, its VM serial interface on a
// free local port for ipmi-bmc-extern; it runs until the caller stops it.
uint16_t StartIpmiSim(const sim::IpmiConfig &Ipmi, const fs::path &Dir, cli::IpmiSimProcess &Process) {
  cli::IpmiSimSetup Setup;
  Setup.SerialPort = cli::FreeLocalPort(false);
  std::vector<std::string> Unheld;
  cli::WriteIpmiSimConfig(Ipmi, Dir / "ipmi_sim", Setup, Unheld);
  for (const std::string &Line : Unheld) {
    std::cout << "NOTE ipmi_sim: " << Line << "\n";
  }
  std::string Error;
  if (Setup.SerialPort == 0 || !Process.Start(Dir / "ipmi_sim", Setup, Error)) {
    throw SetupError("ipmi_sim: " + (Setup.SerialPort == 0 ? std::string("no free port") : Error));
  }
  return Setup.SerialPort;
}

// Our BMC, listening before QEMU starts; it ends when QEMU closes the socket,
// or at once when StopFd hangs up (QEMU has gone, or never came).
std::thread StartOwnBmc(const Options &Opts, const sim::Config &Machine, const fs::path &Dir, int StopFd,
                        BootResult &Result) {
  cli::BmcServeOptions Serve;
  Serve.SocketPath = (Dir / "bmc.sock").string();
  Serve.StopFd = StopFd;
  Serve.TimeoutSeconds = Opts.TimeoutSeconds + 10;
  Serve.Misbehave = Opts.Misbehave;
  Serve.MisbehaveAfter = Opts.MisbehaveAfter;
  std::thread BmcThread(
      [&, Serve] { Result.BmcServed = cli::ServeBmc(*Machine.Ipmi, Serve, Result.BmcRecord, Result.BmcError); });
  for (int Wait = 0; Wait < 500 && !fs::exists(Dir / "bmc.sock"); Wait++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return BmcThread;
}

// The dump application's files off the drive, and with --keep the run's
// files (the FRU file aside) to that folder.
void CollectOutput(const Options &Opts, const fs::path &Dir) {
  const fs::path Fat = Dir / "fat.img";
  for (const char *Name : {"run.json", "table.bin", "mark.json"}) {
    RunProcess({"mcopy", "-n", "-i", Fat.string(), std::string("::/") + Name, (Dir / Name).string()},
               Dir / "mcopy-out.log", 30);
  }
  if (Opts.Keep) {
    fs::create_directories(*Opts.Keep);
    for (const auto &Entry : fs::directory_iterator(Dir)) {
      if (Entry.is_regular_file() && Entry.path().filename() != "fru.bin") {
        fs::copy_file(Entry.path(), *Opts.Keep / Entry.path().filename(), fs::copy_options::overwrite_existing);
      }
    }
  }
}

}  // namespace

BootResult Boot(const Options &Opts, const sim::Config &Machine, const fs::path &Dir) {
  BootResult Result;
  Result.Pci = Opts.PciFromMachine ? MachineTopology(Machine.Pci) : FixedTopology();
  for (const std::string &Line : Result.Pci.Unbuilt) {
    std::cout << "NOTE pci: " << Line << "\n";
  }
  std::thread BmcThread;
  int QemuGone[2] = {-1, -1};  // closed when QEMU has ended: our BMC stops waiting for it
  if (Opts.Bmc == Options::BmcKind::Extern) {
    if (pipe2(QemuGone, O_CLOEXEC) != 0) {
      throw SetupError("pipe failed");
    }
    BmcThread = StartOwnBmc(Opts, Machine, Dir, QemuGone[0], Result);
  }

  cli::IpmiSimProcess IpmiSim;
  uint16_t BmcPort =
      Opts.Bmc == Options::BmcKind::OpenIpmi && Machine.Ipmi ? StartIpmiSim(*Machine.Ipmi, Dir, IpmiSim) : 0;

  auto Started = std::chrono::steady_clock::now();
  Result.Qemu =
      RunProcess(QemuCommand(Opts, Dir, BmcPort, Result.Pci), Dir / "qemu.log", Opts.TimeoutSeconds, mQemuStopLines);
  IpmiSim.Stop();
  Result.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Started).count();
  if (BmcThread.joinable()) {
    close(QemuGone[1]);
    BmcThread.join();
    close(QemuGone[0]);
    WriteText(Dir / "bmc.json", Result.BmcRecord.dump(2));
  }
  CollectOutput(Opts, Dir);
  return Result;
}

}  // namespace qemu
