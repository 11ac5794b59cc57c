// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PCI devices QEMU is started with: the harness's fixed tree, or (--pci
// machine) the machine file's pci section as far as QEMU can build it.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "sim/Config.h"

namespace qemu {

struct Topology {
  std::vector<std::string> Args;   // QEMU's -device options
  std::set<uint16_t> SlotNumbers;  // of the slot ports built
  // The slots whose Type 9 QEMU can reproduce beyond designation, number,
  // hot-plug and bus address: link width and speed as the machine has them
  // (a root port given both), and the machine's presence (a card built in the
  // slot exactly when the machine shows one present).
  std::set<uint16_t> LinkAsMachine, PresenceAsMachine;
  // What QEMU cannot build as the machine has it, one line each ("00:01.0: ...").
  std::vector<std::string> Unbuilt;
  bool FromMachine = false;
};

// Root ports with slots 1, 2 and 3 (a NIC in 1; 3 leads to a switch whose
// upstream port has no slot and whose downstream port is slot 5), and a
// PCIe-to-PCI bridge (no slot, 00:13.0) with two devices behind it.
Topology FixedTopology();

// The machine's root bridges as q35's pcie.0 (the first range of the first)
// and pxb-pcie buses at their first bus numbers, its bridges as root ports
// (slot number, link width and speed, hot-plug), PCIe-to-PCI or PCI-PCI
// bridges and switch ports, its endpoints as the emulated device nearest their
// class at their device and function numbers (function 0 multi-function when
// the device has more).
Topology MachineTopology(const sim::PciConfig &Pci);

}  // namespace qemu
