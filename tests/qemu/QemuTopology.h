// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PCI devices QEMU is started with: the harness's fixed tree, or (--pci
// machine) the machine file's pci section as far as QEMU can build it.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/Config.h"

namespace qemu {

struct Topology {
  std::vector<std::string> Args;   // QEMU's -device options
  std::set<uint16_t> SlotNumbers;  // of the slot ports built
  // The slots whose link width and speed QEMU was given as the machine has
  // them (root ports; QEMU's switch ports report no link of their own).
  std::set<uint16_t> LinkAsMachine;
  // The hot-plug slots outside pcie.0's hierarchy: Linux's pciehp drives
  // them (q35's ACPI hot-plug has pcie.0's) and names each by its number.
  std::set<uint16_t> NativeHotPlug;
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

// A slot port's Presence Detect State (a card is in), from its PCI Express
// capability; nullopt for a function without a slot.
std::optional<bool> CardPresent(const sim::Bytes &Config);

}  // namespace qemu
