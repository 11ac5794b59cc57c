// SPDX-License-Identifier: BSD-2-Clause-Patent
// The "pci" section: every function sysfs lists, its root bridges and bus
// ranges worked out from the bridges' bus numbers.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <tuple>

#include "cli/Capture.h"
#include "cli/CaptureBytes.h"
#include "machine/InputFile.h"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Bytes = std::vector<uint8_t>;

namespace cli {

namespace {

// The standard header. Later code reads the bytes at 0x0E, 0x19 and 0x1A without a check of its
// own and relies on this minimum.
constexpr size_t mPciMinimumConfig = 64;
constexpr unsigned mMaxSegment = 0xFFFF;
constexpr uint8_t mHeaderTypeBridge = 1;

}  // namespace

// Splits a name such as "0000:00:1f.3" into its numbers, with four to eight hex digits for the
// segment. On false the outputs may already be partly written, so callers must not use them.
bool ParsePciName(const std::string &Text, unsigned &Segment, unsigned &Bus, unsigned &Device, unsigned &Function) {
  const size_t Colon = Text.find(':');
  // A missing colon gives npos, which is above 8 and so refused. The length is tested before the
  // fixed positions are read: with the colon at 4 the name has 12 characters, the second colon at
  // 7 and the dot at 10.
  if (Colon < 4 || Colon > 8 || Text.size() != Colon + 8 || Text[Colon + 3] != ':' || Text[Colon + 6] != '.') {
    return false;
  }
  auto Hex = [&](size_t At, size_t Count, unsigned &Value) {
    Value = 0;
    for (size_t I = At; I < At + Count; I++) {
      const char C = Text[I];
      const int Digit = C >= '0' && C <= '9'   ? C - '0'
                        : C >= 'a' && C <= 'f' ? C - 'a' + 10
                        : C >= 'A' && C <= 'F' ? C - 'A' + 10
                                               : -1;
      if (Digit < 0) {
        return false;
      }
      // Eight digits at most, so the value fits 32 bits: "1f" gives 1, then 1 << 4 | 15 = 31.
      Value = Value << 4 | static_cast<unsigned>(Digit);
    }
    return true;
  };
  return Hex(0, Colon, Segment) && Hex(Colon + 1, 2, Bus) && Hex(Colon + 4, 2, Device) && Hex(Colon + 7, 1, Function) &&
         Function <= 7;
}

// Collects the functions, sorts them, drops repeats, then writes one root bridge entry per
// segment. Returns null with a warning when the folder cannot be read or no function is left; one
// bad function costs only itself.
Json CapturePci(const fs::path &Sysfs, std::vector<std::string> &Warnings) {
  struct Found {
    unsigned Segment = 0, Bus = 0, Device = 0, Function = 0;
    Bytes Config;
    std::string Name;  // its folder's name
  };
  std::vector<Found> Functions;
  fs::path Devices = Sysfs / "bus" / "pci" / "devices";
  std::error_code Error;
  fs::directory_iterator Entries(Devices, Error);
  if (Error) {
    Warnings.push_back("pci: " + Devices.string() + " cannot be read (" + Error.message() + "); left out");
    return nullptr;
  }
  // Domains already warned about, so each is reported once and not once per function.
  std::set<unsigned> Unmapped;
  for (const fs::directory_entry &Entry : Entries) {
    std::string Text = Entry.path().filename().string();
    Found F;
    if (!ParsePciName(Text, F.Segment, F.Bus, F.Device, F.Function)) {
      continue;
    }
    // A domain above 0xFFFF (a VMD controller's) is no PCI segment a root bridge can name.
    if (F.Segment > mMaxSegment) {
      if (Unmapped.insert(F.Segment).second) {
        Warnings.push_back("pci: domain " + HexNumber(F.Segment, 4) +
                           " is above 0xFFFF (a VMD controller's), no PCI segment; its functions are left out");
      }
      continue;
    }
    std::string Error;
    F.Config = ReadBinary(Entry.path() / "config", machine::mMaxPciConfig, Error);
    // Two failures meet here: the reader refused the file, or it delivered less than the header.
    if (!Error.empty() || F.Config.size() < mPciMinimumConfig) {
      Warnings.push_back("pci: " + Text + ": configuration space cannot be read" +
                         (Error.empty() ? std::string(" whole") : " (" + Error + ")") + "; left out");
      continue;
    }
    F.Name = Text;
    Functions.push_back(std::move(F));
  }
  // The kernel's own spelling (lower-case hex) first among names of the same function.
  auto Spelled = [](const Found &F) {
    char Name[24];
    std::snprintf(Name, sizeof(Name), "%04x:%02x:%02x.%x", F.Segment, F.Bus, F.Device, F.Function);
    // False sorts before true, so 0000:00:0a.0 comes ahead of 0000:00:0A.0.
    return F.Name != Name;
  };
  // A directory is listed in no particular order; with the name as last key the result does not
  // depend on it. The steps below need this order: repeats must be neighbours and a segment's
  // functions must be contiguous.
  std::sort(Functions.begin(), Functions.end(), [&](const Found &A, const Found &B) {
    return std::make_tuple(A.Segment, A.Bus, A.Device, A.Function, Spelled(A), std::cref(A.Name)) <
           std::make_tuple(B.Segment, B.Bus, B.Device, B.Function, Spelled(B), std::cref(B.Name));
  });
  // One function in two folders (0000:00:0a.0 and 0000:00:0A.0 on a case-sensitive tree):
  // the first kept, each other left out.
  auto Same = [](const Found &A, const Found &B) {
    return std::tie(A.Segment, A.Bus, A.Device, A.Function) == std::tie(B.Segment, B.Bus, B.Device, B.Function);
  };
  // Entries before Kept are final and distinct. Comparing with the last of them is enough, since
  // the sort puts repeats side by side.
  size_t Kept = 0;
  for (size_t I = 0; I < Functions.size(); I++) {
    if (Kept > 0 && Same(Functions[Kept - 1], Functions[I])) {
      Warnings.push_back("pci: " + Functions[I].Name + " names the function of " + Functions[Kept - 1].Name +
                         " again; left out");
      continue;
    }
    // Avoids moving an entry onto itself while nothing has been dropped yet.
    if (Kept != I) {
      Functions[Kept] = std::move(Functions[I]);
    }
    Kept++;
  }
  Functions.resize(Kept);
  if (Functions.empty()) {
    Warnings.push_back("pci: no function under " + Devices.string() + "; left out");
    return nullptr;
  }

  Json Bridges = Json::array();
  for (size_t Begin = 0; Begin < Functions.size();) {
    size_t End = Begin;
    // Begin itself always matches, so each round takes at least one function and the outer loop
    // ends.
    while (End < Functions.size() && Functions[End].Segment == Functions[Begin].Segment) {
      End++;
    }
    // A root bus is a bus in use that no bridge of the segment leads to; it
    // decodes up to the highest bus below it before the next root bus.
    std::set<unsigned> Behind, Used;
    for (size_t I = Begin; I < End; I++) {
      const Found &F = Functions[I];
      Used.insert(F.Bus);
      // The top bit only marks a device with several functions; masked off, 0x81 is a bridge just
      // as 0x01 is.
      if ((F.Config[0x0E] & 0x7F) == mHeaderTypeBridge) {
        // 0x19 is the bridge's secondary bus, 0x1A its subordinate one, the highest below it. A
        // secondary bus of 0 means no bus was assigned. Bus is wider than a byte, so the loop also
        // ends when the subordinate bus is 0xFF.
        for (unsigned Bus = F.Config[0x19]; Bus != 0 && Bus <= F.Config[0x1A]; Bus++) {
          Behind.insert(Bus);
        }
      }
    }
    std::vector<unsigned> Roots;
    for (unsigned Bus : Used) {
      // With buses 0x00, 0x01 and 0x40 in use and a bridge leading to 0x01 to 0x02, the roots are
      // 0x00 and 0x40, ascending as the set holds them.
      if (!Behind.count(Bus)) {
        Roots.push_back(Bus);
      }
    }
    Json Ranges = Json::array();
    for (size_t R = 0; R < Roots.size(); R++) {
      // In that example root 0x00 may reach 0x3F, and 0x40, the last, may reach 255.
      unsigned Limit = R + 1 < Roots.size() ? Roots[R + 1] - 1 : 255;
      unsigned Last = Roots[R];
      for (size_t I = Begin; I < End; I++) {
        const Found &F = Functions[I];
        if (F.Bus < Roots[R] || F.Bus > Limit) {
          continue;
        }
        Last = std::max(Last, F.Bus);
        if ((F.Config[0x0E] & 0x7F) == mHeaderTypeBridge) {
          // Counts buses behind a bridge even when no function sits on them, but never into the
          // next root's range. The example gives [0, 2] and [64, 64].
          Last = std::max(Last, std::min<unsigned>(F.Config[0x1A], Limit));
        }
      }
      Ranges.push_back(Json::array({Roots[R], Last}));
    }
    Json Bridge;
    Bridge["segment"] = Functions[Begin].Segment;
    Bridge["bus_ranges"] = Ranges;
    Json List = Json::array();
    for (size_t I = Begin; I < End; I++) {
      char Bdf[16];
      // The segment is left out of the text because the root bridge entry carries it.
      std::snprintf(Bdf, sizeof(Bdf), "%02x:%02x.%x", Functions[I].Bus, Functions[I].Device, Functions[I].Function);
      Json Function;
      Function["bdf"] = Bdf;
      Function["config"] = HexText(Functions[I].Config);
      List.push_back(Function);
    }
    Bridge["functions"] = List;
    Bridges.push_back(Bridge);
    Begin = End;
  }
  Json Pci;
  Pci["root_bridges"] = Bridges;
  return Pci;
}

}  // namespace cli
