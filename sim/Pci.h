// SPDX-License-Identifier: BSD-2-Clause-Patent
// Simulated PCI: one root bridge I/O instance per root bridge of the machine
// and one PCI I/O instance per listed function, answering configuration reads
// from the machine's bytes. Functions that are not listed read all ones, as an
// empty slot does on real hardware.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "driver/platform/PciIo.h"
#include "sim/Config.h"
#include "sim/HandleDatabase.h"
#include "sim/RunRecorder.h"

namespace sim {

// Configuration space of one function: 4 KiB, whatever the machine gave.
constexpr uint32_t mPciConfigSpaceSize = 4096;

class Pci {
 public:
  Pci(const Config &Machine, RunRecorder &Report);
  ~Pci();
  Pci(const Pci &) = delete;
  Pci &operator=(const Pci &) = delete;

  // Root bridge handles first, in the machine's order, then one handle per
  // listed function: each root bridge's functions in the listed order.
  void Install(HandleDatabase &Handles);

  // The descriptor list a root bridge's Configuration returns.
  static std::vector<uint8_t> BuildDescriptors(const RootBridgeConfig &Bridge, size_t Index);

 private:
  struct RootBridge;
  struct Function;

  EFI_STATUS Read(const PciFunctionConfig *Listed, uint8_t Bus, uint8_t Device, uint8_t FunctionNumber, uint64_t Offset,
                  uint32_t Width, UINTN Count, void *Buffer);

  static EFI_STATUS EFIAPI RootBridgePciRead(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                                             EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width, UINT64 Address, UINTN Count,
                                             VOID *Buffer);
  static EFI_STATUS EFIAPI RootBridgeConfiguration(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, VOID **Resources);
  static EFI_STATUS EFIAPI PciIoPciRead(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset,
                                        UINTN Count, VOID *Buffer);
  static EFI_STATUS EFIAPI PciIoGetLocation(EFI_PCI_IO_PROTOCOL *This, UINTN *Segment, UINTN *Bus, UINTN *Device,
                                            UINTN *FunctionNumber);

  const Config &mMachine;
  RunRecorder &mReport;
  std::vector<std::unique_ptr<RootBridge>> mRootBridges;
  std::vector<std::unique_ptr<Function>> mFunctions;
};

}  // namespace sim
