// SPDX-License-Identifier: BSD-2-Clause-Patent
// decode --json: the structures decode shows, as data.
#pragma once

#include <string>

#include "smbios/DecodeOptions.h"
#include "smbios/Table.h"

namespace cli {

// The document: the dump's entry point and version, the reader's warnings, and each block
// decode shows with these options: its header, title, lines as decode prints them, and its
// string set. Written as JsonDocument writes a whole one, a block at a time (a document of
// every block at once would hold hundreds of bytes per table byte).
std::string DecodeJsonDocument(const smbios::Dump &D, const smbios::DecodeOptions &Options);

}  // namespace cli
