// SPDX-License-Identifier: BSD-2-Clause-Patent
// Shared by the tests: run the driver on a machine given as JSON text, and
// pick structures out of what it added.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/platform/Smbios.h"
#include "sim/Firmware.h"
#include "sim/Run.h"
#include "smbios/Check.h"
#include "smbios/Table.h"

namespace testing_support {

// Loads MachineJson with the machine loader (relative paths resolve against
// the tests' data folder) and runs the driver on it.
sim::RunResult RunMachineText(const std::string &MachineJson, const sim::RunOptions &Options = {});
sim::RunResult RunDefaultMachine(const sim::RunOptions &Options = {});

// Loads and starts the driver in Platform and gives the firmware's SMBIOS
// protocol, for tests that call a builder directly; nullptr when either fails.
EFI_SMBIOS_PROTOCOL *StartDriver(sim::Firmware &Platform);

std::vector<smbios::Structure> StructuresOfType(const sim::RunResult &Result, uint8_t Type);
std::vector<uint8_t> TypesInOrder(const sim::RunResult &Result);
smbios::Table TableOf(const sim::RunResult &Result);

// "0A 0B ..." -> bytes; for writing expected structures in tests.
std::vector<uint8_t> HexBytes(const std::string &Text);
// The structure with its handle bytes cleared, for comparing with expected bytes.
std::vector<uint8_t> WithoutHandle(const smbios::Structure &Structure);

// The checker's findings less the blanks the driver writes on purpose, which the checker
// rightly reports as placeholders: Type 2's Asset Tag and Location in Chassis (22 blanks)
// and Type 3's Asset Tag Number when the BMC gives none (one blank).
std::vector<smbios::Finding> BeyondTheDriversBlanks(const std::vector<smbios::Finding> &Findings);

// Every run a test makes must be one in which the driver misused no service.
#define EXPECT_SOUND_RUN(Result) \
  EXPECT_TRUE((Result).Violations.empty()) << ::testing::PrintToString((Result).Violations)

}  // namespace testing_support
