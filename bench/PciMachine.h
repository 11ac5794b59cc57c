// SPDX-License-Identifier: BSD-2-Clause-Patent
// A machine with a given number of PCI functions, for measuring how the run
// grows with them: the default machine with its PCI section replaced.
#pragma once

#include <cstddef>
#include <string>

namespace bench {

// Root bridge 0 decodes buses 0-255; bus 0 carries PCI Express root ports
// without a slot (descended by the on-board scan), each leading to a bus
// filled with endpoints of a class no device table knows, so the table stays
// the default machine's. Count is every function: ports and endpoints.
std::string MachineWithPciFunctions(size_t Count);

}  // namespace bench
