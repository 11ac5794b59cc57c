// SPDX-License-Identifier: BSD-2-Clause-Patent
// Machine files: JSON descriptions of everything the firmware would show the
// driver, turned into the simulator's configuration.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "machine/JsonReader.h"
#include "sim/Config.h"

namespace machine {

// The "schema" a machine file may carry (what capture writes carries it): the
// $id of docs/schemas/machine.schema.json.
constexpr const char *mMachineSchema = "urn:smbios-platform:machine:1";

// Loads and validates a machine file; throws LoadError naming the file, the
// JSON path and what was expected.
sim::Config LoadMachineFile(const std::filesystem::path &Path);
// The same for text already read; Name stands for the file in messages and
// BaseDir resolves relative paths inside it. Self is the file the text was
// read from, if any (a base naming it is a loop).
sim::Config LoadMachineText(const std::string &Text, const std::string &Name, const std::filesystem::path &BaseDir,
                            const std::filesystem::path *Self = nullptr);

// The embedded default machine: a complete four-board server. Its text is
// the file as written; its configuration is compiled in from that file at
// build time (machine/CompileMachine.cpp), so no run parses it.
const std::string &DefaultMachineText();
sim::Config DefaultMachine();

// The readers of the sections, each in its own file: the reader of the
// section's value, or its refusal.
std::unique_ptr<Reader> IpmiReader(const Value &Section, sim::IpmiConfig &Ipmi);
std::unique_ptr<Reader> PciReader(const Value &Section, sim::PciConfig &Pci);
std::unique_ptr<Reader> MemoryReader(const Value &Section, sim::MemoryConfig &Memory);

}  // namespace machine
