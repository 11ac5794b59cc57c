// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "sim/HandleDatabase.h"

namespace sim {

EFI_HANDLE HandleDatabase::Install(EFI_HANDLE Handle, const EFI_GUID &Guid, void *Interface) {
  Entry *Target = nullptr;
  auto Found = mByHandle.find(Handle);
  if (Handle != nullptr && Found != mByHandle.end()) {
    Target = Found->second;
  } else {
    mHandles.push_back(std::make_unique<Entry>());
    Target = mHandles.back().get();
    Target->Order = mHandles.size() - 1;
    mByHandle.emplace(Target, Target);
  }
  Target->Protocols.emplace_back(Guid, Interface);
  mByProtocol[Guid].insert(Target->Order);
  return Target;
}

EFI_STATUS HandleDatabase::Find(EFI_HANDLE Handle, const EFI_GUID &Guid, void **Interface) const {
  auto Found = mByHandle.find(Handle);
  if (Found == mByHandle.end()) {
    *Interface = nullptr;
    return EFI_INVALID_PARAMETER;
  }
  for (const auto &[Installed, Pointer] : Found->second->Protocols) {
    if (Installed == Guid) {
      *Interface = Pointer;
      return EFI_SUCCESS;
    }
  }
  *Interface = nullptr;
  return EFI_UNSUPPORTED;
}

EFI_STATUS HandleDatabase::Locate(const EFI_GUID &Guid, void **Interface) const {
  auto Found = mByProtocol.find(Guid);
  if (Found == mByProtocol.end() || Found->second.empty()) {
    *Interface = nullptr;
    return EFI_NOT_FOUND;
  }
  return Find(mHandles[*Found->second.begin()].get(), Guid, Interface);
}

std::vector<EFI_HANDLE> HandleDatabase::All() const {
  std::vector<EFI_HANDLE> Handles;
  Handles.reserve(mHandles.size());
  for (const auto &Handle : mHandles) {
    Handles.push_back(Handle.get());
  }
  return Handles;
}

std::vector<EFI_HANDLE> HandleDatabase::WithProtocol(const EFI_GUID &Guid) const {
  std::vector<EFI_HANDLE> Handles;
  auto Found = mByProtocol.find(Guid);
  if (Found != mByProtocol.end()) {
    for (size_t Order : Found->second) {
      Handles.push_back(mHandles[Order].get());
    }
  }
  return Handles;
}

}  // namespace sim
