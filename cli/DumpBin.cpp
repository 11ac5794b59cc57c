// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "cli/DumpBin.h"

#include <algorithm>

#include "smbios/Sysfs.h"

namespace cli {

namespace {

struct EntryLength {
  size_t LengthByte, Shortest, Standard;
};

// The entry point's length as a reader takes it: its own length byte where that is one a
// reader accepts and the dump holds, else its kind's standard length.
size_t LengthOf(std::span<const uint8_t> Dump, smbios::EntryPointKind Kind) {
  if (Kind == smbios::EntryPointKind::Legacy) {
    return 0x0F;
  }
  const EntryLength L = Kind == smbios::EntryPointKind::Smbios3 ? EntryLength{0x06, 0x18, 0x18}  // "_SM3_"
                                                                : EntryLength{0x05, 0x1E, 0x1F};
  const size_t Length = Dump.size() > L.LengthByte ? Dump[L.LengthByte] : L.Standard;
  return Length >= L.Shortest && Length <= smbios::mDumpTableOffset && Length <= Dump.size() ? Length : L.Standard;
}

}  // namespace

bool DmidecodeDumpBin(std::span<const uint8_t> Dump, const smbios::EntryPoint &Entry, std::vector<uint8_t> &Out,
                      std::string &Error) {
  const size_t Length = LengthOf(Dump, Entry.Kind);
  const uint64_t Available = Entry.TableAddress < Dump.size() ? Dump.size() - Entry.TableAddress : 0;
  const std::span<const uint8_t> Table =
      Available == 0 ? std::span<const uint8_t>{}
                     : Dump.subspan(Entry.TableAddress, std::min<uint64_t>(Available, Entry.TableLength));
  // A 2.x entry point of 0x1E bytes still has its intermediate checksum summed over the 15
  // bytes its anchor covers, as dmidecode sums it; only the entry point's own length is written.
  const size_t Copied = Entry.Kind == smbios::EntryPointKind::Smbios2 ? std::max<size_t>(Length, 0x1F) : Length;
  uint64_t Address = 0;
  if (!smbios::JoinSysfsTable(Dump.first(std::min(Dump.size(), Copied)), Table, Out, Address, Error)) {
    return false;
  }
  std::fill(Out.begin() + static_cast<std::ptrdiff_t>(Length),
            Out.begin() + static_cast<std::ptrdiff_t>(smbios::mDumpTableOffset), 0);
  return true;
}

}  // namespace cli
