// SPDX-License-Identifier: BSD-2-Clause-Patent
// How long the host tools take on three machines: the default machine, the
// memory maximum (eight nodes of 24 DIMMs, four ranges each) and a machine of
// 2,000 PCI functions. For each: loading its file, the run (image load,
// ReadyToBoot, the table), and `decode` and `check` of its table; and loading
// a file whose base is the default machine.
//
//   smbios_bench                         the benchmarks
//   smbios_bench --pci-machine N         prints a machine of N PCI functions
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "bench/PciMachine.h"
#include "cli/RunOutput.h"
#include "machine/Machine.h"
#include "sim/Run.h"
#include "smbios/Check.h"
#include "smbios/Table.h"

namespace {

struct NamedMachine {
  const char *Name;
  std::string Text;
};

std::string ReadText(const std::string &Path) {
  std::ifstream Stream(Path, std::ios::binary);
  std::ostringstream Text;
  Text << Stream.rdbuf();
  return Text.str();
}

const NamedMachine &MachineText(int Which) {
  static const NamedMachine mMachines[] = {
      {"default", machine::DefaultMachineText()},
      {"memory-max", ReadText(SMBIOS_MACHINES_DIR "/memory-max.json")},
      {"pci-2000", bench::MachineWithPciFunctions(2000)},
  };
  return mMachines[Which];
}

sim::Config Load(int Which) {
  const NamedMachine &Machine = MachineText(Which);
  return machine::LoadMachineText(Machine.Text, Machine.Name, ".");
}

void Label(benchmark::State &State) { State.SetLabel(MachineText(static_cast<int>(State.range(0))).Name); }

void BM_Load(benchmark::State &State) {
  const NamedMachine &Machine = MachineText(static_cast<int>(State.range(0)));
  for (auto _ : State) {
    benchmark::DoNotOptimize(machine::LoadMachineText(Machine.Text, Machine.Name, "."));
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Machine.Text.size()));
  Label(State);
}
BENCHMARK(BM_Load)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// A file that starts from the default machine and changes one serial number:
// its text read to its "base", the default machine read into a document, the
// merge, and the result read as any file.
void BM_LoadWithBase(benchmark::State &State) {
  const std::string Text =
      R"({"base": "default", "ipmi": {"fru": {"0xD0": {"fields": {"board": {"serial_number": "SB28A0000999"}}}}}})";
  for (auto _ : State) {
    benchmark::DoNotOptimize(machine::LoadMachineText(Text, "spare-board.json", "."));
  }
}
BENCHMARK(BM_LoadWithBase)->Unit(benchmark::kMicrosecond);

void BM_Run(benchmark::State &State) {
  sim::Config Machine = Load(static_cast<int>(State.range(0)));
  size_t Structures = 0;
  for (auto _ : State) {
    sim::RunResult Result = sim::Run(Machine);
    Structures = Result.Table.size();
    benchmark::DoNotOptimize(Result.Table.data());
  }
  State.counters["structures"] = static_cast<double>(Structures);
  State.counters["structures_per_second"] =
      benchmark::Counter(static_cast<double>(Structures * State.iterations()), benchmark::Counter::kIsRate);
  Label(State);
}
BENCHMARK(BM_Run)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The table the run gives, read back from its dump as `decode` and `check` read it.
smbios::Table DumpedTable(int Which) {
  std::vector<uint8_t> Dump = smbios::WriteDump(cli::RunTable(sim::Run(Load(Which))));
  smbios::Table Table;
  std::string Error;
  if (!smbios::ReadDump(Dump, Table, Error)) {
    std::cerr << "the dump does not read back: " << Error << "\n";
    std::exit(1);
  }
  return Table;
}

void BM_Decode(benchmark::State &State) {
  smbios::Table Table = DumpedTable(static_cast<int>(State.range(0)));
  size_t Bytes = 0;
  for (auto _ : State) {
    std::string Text = smbios::Decode(Table);
    Bytes = Text.size();
    benchmark::DoNotOptimize(Text.data());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Bytes));
  Label(State);
}
BENCHMARK(BM_Decode)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_Check(benchmark::State &State) {
  smbios::Table Table = DumpedTable(static_cast<int>(State.range(0)));
  for (auto _ : State) {
    benchmark::DoNotOptimize(smbios::Check(Table));
  }
  State.counters["structures"] = static_cast<double>(Table.Structures.size());
  Label(State);
}
BENCHMARK(BM_Check)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The default machine with N more endpoint functions, 256 to a root bridge
// (one bus of multi-function devices each): a run should grow linearly with N,
// since the simulated PCI finds a function by its address and a handle
// without walking the others.
void BM_RunWithPciFunctions(benchmark::State &State) {
  sim::Config Machine = machine::DefaultMachine();
  const int Count = static_cast<int>(State.range(0));
  for (int First = 0; First < Count; First += 256) {
    sim::RootBridgeConfig Bridge;
    Bridge.Segment = static_cast<uint32_t>(1 + First / 256);
    Bridge.BusRanges = {{0, 0}};
    for (int Index = 0; Index < 256 && First + Index < Count; Index++) {
      sim::Bytes Config(64, 0);
      Config[0x00] = 0x86;  // vendor 8086, device 0F00
      Config[0x01] = 0x80;
      Config[0x03] = 0x0F;
      Config[0x0B] = 0xFF;  // a class no rule knows: no structure
      Config[0x0E] = Index % 8 == 0 ? 0x80 : 0x00;
      Bridge.Functions.push_back({0, static_cast<uint8_t>(Index / 8), static_cast<uint8_t>(Index % 8), Config});
    }
    Machine.Pci.RootBridges.push_back(Bridge);
  }
  for (auto _ : State) {
    sim::RunResult Result = sim::Run(Machine);
    benchmark::DoNotOptimize(Result.Table.data());
  }
  State.counters["pci_functions"] = Count;
}
BENCHMARK(BM_RunWithPciFunctions)->Arg(256)->Arg(1024)->Arg(4096);

}  // namespace

int main(int Argc, char **Argv) {
  if (Argc == 3 && std::strcmp(Argv[1], "--pci-machine") == 0) {
    std::cout << bench::MachineWithPciFunctions(std::strtoul(Argv[2], nullptr, 10)) << "\n";
    return 0;
  }
  benchmark::Initialize(&Argc, Argv);
  if (benchmark::ReportUnrecognizedArguments(Argc, Argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
