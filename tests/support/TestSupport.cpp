// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "tests/support/TestSupport.h"

#include "driver/platform/Guids.h"
#include "driver/platform/Library.h"
#include "machine/Machine.h"

namespace testing_support {

sim::RunResult RunMachineText(const std::string &MachineJson, const sim::RunOptions &Options) {
  return sim::Run(machine::LoadMachineText(MachineJson, "<test machine>", SMBIOS_TEST_DATA_DIR), Options);
}

sim::RunResult RunDefaultMachine(const sim::RunOptions &Options) {
  return sim::Run(machine::DefaultMachine(), Options);
}

EFI_SMBIOS_PROTOCOL *StartDriver(sim::Firmware &Platform) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(Platform.LoadAndStartDriver()) ||
      EFI_ERROR(gBS->LocateProtocol(&gEfiSmbiosProtocolGuid, nullptr, &Interface))) {
    return nullptr;
  }
  return static_cast<EFI_SMBIOS_PROTOCOL *>(Interface);
}

std::vector<smbios::Finding> BeyondTheDriversBlanks(const std::vector<smbios::Finding> &Findings) {
  std::vector<smbios::Finding> Rest;
  for (const smbios::Finding &F : Findings) {
    const bool Blank =
        F.Id == smbios::Rule::Placeholder && F.Text && F.Text->find_first_not_of(' ') == std::string::npos;
    const bool OnPurpose = (F.Type == 2 && (F.Offset == 0x08 || F.Offset == 0x0A)) || (F.Type == 3 && F.Offset == 0x08);
    if (!(Blank && OnPurpose)) {
      Rest.push_back(F);
    }
  }
  return Rest;
}

smbios::Table TableOf(const sim::RunResult &Result) {
  smbios::Table Table;
  for (const sim::SmbiosRecord &Record : Result.Table) {
    Table.Structures.push_back(smbios::Structure{Record.Data});
  }
  return Table;
}

std::vector<smbios::Structure> StructuresOfType(const sim::RunResult &Result, uint8_t Type) {
  std::vector<smbios::Structure> Found;
  for (const sim::SmbiosRecord &Record : Result.Table) {
    if (!Record.Data.empty() && Record.Data[0] == Type) {
      Found.push_back(smbios::Structure{Record.Data});
    }
  }
  return Found;
}

std::vector<uint8_t> TypesInOrder(const sim::RunResult &Result) {
  std::vector<uint8_t> Types;
  for (const sim::SmbiosRecord &Record : Result.Table) {
    Types.push_back(Record.Data.at(0));
  }
  return Types;
}

std::vector<uint8_t> HexBytes(const std::string &Text) {
  bool Ok = false;
  std::vector<uint8_t> Bytes = machine::ParseHexText(Text, Ok);
  if (!Ok) {
    ADD_FAILURE() << "bad hex in test: " << Text;
  }
  return Bytes;
}

std::vector<uint8_t> WithoutHandle(const smbios::Structure &Structure) {
  std::vector<uint8_t> Bytes = Structure.Bytes;
  if (Bytes.size() >= 4) {
    Bytes[2] = 0;
    Bytes[3] = 0;
  }
  return Bytes;
}

}  // namespace testing_support
