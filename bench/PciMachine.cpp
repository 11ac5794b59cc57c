// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "bench/PciMachine.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "machine/Machine.h"

namespace bench {

namespace {

constexpr size_t mFunctionsPerBus = 32 * 8;
constexpr size_t mMaxPorts = 31 * 8;  // bus 0, devices 1-31

std::string Bdf(size_t Bus, size_t Device, size_t Function) {
  char Text[16];
  std::snprintf(Text, sizeof(Text), "%02zx:%02zx.%zx", Bus, Device, Function);
  return Text;
}

}  // namespace

std::string MachineWithPciFunctions(size_t Count) {
  nlohmann::json Machine = nlohmann::json::parse(machine::DefaultMachineText());
  size_t Ports = (Count + mFunctionsPerBus) / (mFunctionsPerBus + 1);
  Ports = Ports == 0 ? 1 : Ports > mMaxPorts ? mMaxPorts : Ports;
  size_t Endpoints = Count > Ports ? Count - Ports : 0;
  nlohmann::json Functions = nlohmann::json::array();
  for (size_t Port = 0; Port < Ports; Port++) {
    Functions.push_back({{"bdf", Bdf(0, 1 + Port / 8, Port % 8)},
                         {"vendor", "0x8086"},
                         {"device", "0x0E02"},
                         {"bridge", {{"secondary_bus", Port + 1}}},
                         {"pcie", {{"port_type", "root_port"}}}});
  }
  for (size_t Index = 0; Index < Endpoints && Index < Ports * mFunctionsPerBus; Index++) {
    size_t Slot = Index % mFunctionsPerBus;
    Functions.push_back({{"bdf", Bdf(1 + Index / mFunctionsPerBus, Slot / 8, Slot % 8)},
                         {"vendor", "0x1AF4"},
                         {"device", "0x10F0"},
                         {"class", "0xFF0000"}});
  }
  Machine["pci"] = {{"root_bridges", {{{"segment", 0}, {"bus_ranges", {{0, 255}}}, {"functions", Functions}}}}};
  return Machine.dump(1);
}

}  // namespace bench
