// SPDX-License-Identifier: BSD-2-Clause-Patent
// The handle database: handles in the order they were created, each with the
// protocols installed on it. Finding a handle, and the handles of a protocol,
// does not walk the others.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "driver/platform/Uefi.h"

namespace sim {

class HandleDatabase {
 public:
  // Installs Interface for Guid on Handle; a null Handle is a new handle.
  EFI_HANDLE Install(EFI_HANDLE Handle, const EFI_GUID &Guid, void *Interface);
  // EFI_INVALID_PARAMETER for a handle that is not one, EFI_UNSUPPORTED for
  // one without the protocol.
  EFI_STATUS Find(EFI_HANDLE Handle, const EFI_GUID &Guid, void **Interface) const;
  // The interface of Guid on the first handle, in creation order, that has
  // it; EFI_NOT_FOUND for none.
  EFI_STATUS Locate(const EFI_GUID &Guid, void **Interface) const;
  // Every handle, or those with Guid, in creation order.
  std::vector<EFI_HANDLE> All() const;
  std::vector<EFI_HANDLE> WithProtocol(const EFI_GUID &Guid) const;

 private:
  struct Entry {
    size_t Order = 0;  // creation order
    std::vector<std::pair<EFI_GUID, void *>> Protocols;
  };
  struct GuidLess {
    bool operator()(const EFI_GUID &A, const EFI_GUID &B) const { return std::memcmp(&A, &B, sizeof(A)) < 0; }
  };

  std::vector<std::unique_ptr<Entry>> mHandles;
  std::unordered_map<EFI_HANDLE, Entry *> mByHandle;
  std::map<EFI_GUID, std::set<size_t>, GuidLess> mByProtocol;  // creation orders
};

}  // namespace sim
