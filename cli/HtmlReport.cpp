// SPDX-License-Identifier: BSD-2-Clause-Patent
// The report page. Its values are the decoder's, kept as data by field name (DecodeValues), so
// the page and `decode` never disagree; what places an element (sizes, addresses, handles) it
// reads through the layout description.
#include "cli/HtmlReport.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "driver/platform/Board.h"
#include "host/Format.h"
#include "smbios/Layout.h"

namespace cli {
namespace {

using host::Format;
using smbios::Structure;
using smbios::layout::View;

constexpr uint64_t mFourTb = uint64_t{1} << 42;
constexpr uint16_t mNoHandle = 0xFFFF;
constexpr double mBarWidth = 1180;

// Strings in a table are 8-bit text of no stated character set: bytes above 0x7F are shown
// as Latin-1, control bytes as '.', so the page stays valid UTF-8 whatever the table holds.
// "DIMM-<node><channel letter><slot>": up to 3 digits of node, one letter, up to 2 digits of slot.
bool GridLocator(const std::string &Locator, unsigned &Node, char &Channel, unsigned &Slot) {
  static const std::string mPrefix = "DIMM-";
  if (Locator.compare(0, mPrefix.size(), mPrefix) != 0) {
    return false;
  }
  size_t At = mPrefix.size();
  auto Digits = [&](size_t Most, unsigned &Value) {
    const size_t Start = At;
    Value = 0;
    while (At < Locator.size() && Locator[At] >= '0' && Locator[At] <= '9' && At - Start < Most) {
      Value = Value * 10 + static_cast<unsigned>(Locator[At++] - '0');
    }
    return At > Start && (At == Locator.size() || Locator[At] < '0' || Locator[At] > '9');
  };
  if (!Digits(3, Node) || At >= Locator.size() || Locator[At] < 'A' || Locator[At] > 'Z') {
    return false;
  }
  Channel = Locator[At++];
  return Digits(2, Slot) && At == Locator.size();
}

std::string Escape(std::string_view Text) {
  std::string Out;
  Out.reserve(Text.size());
  for (char C : Text) {
    const auto Byte = static_cast<unsigned char>(C);
    switch (C) {
    case '&':
      Out += "&amp;";
      break;
    case '<':
      Out += "&lt;";
      break;
    case '>':
      Out += "&gt;";
      break;
    case '"':
      Out += "&quot;";
      break;
    case '\n':
    case '\t':
      Out += C;
      break;
    default:
      if (Byte >= 0x80) {
        Out += Format("&#x%X;", Byte);
      } else if (Byte < 0x20 || Byte == 0x7F) {
        Out += '.';
      } else {
        Out += C;
      }
    }
  }
  return Out;
}

// Memory amounts on the page follow one rule: binary units (KiB to EiB), the largest that
// gives at least 1, with up to two decimals; the exact bytes are the element's tooltip.
std::string BinarySize(uint64_t Bytes) {
  static constexpr const char *mUnits[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  size_t Unit = 0;
  while (Unit + 1 < std::size(mUnits) && Bytes >> (10 * (Unit + 1)) != 0) {
    ++Unit;
  }
  if (Unit == 0) {
    return Format("%llu bytes", static_cast<unsigned long long>(Bytes));
  }
  std::string Text = Format("%.2f", static_cast<double>(Bytes) / static_cast<double>(uint64_t{1} << (10 * Unit)));
  while (Text.back() == '0') {
    Text.pop_back();
  }
  if (Text.back() == '.') {
    Text.pop_back();
  }
  return Text + " " + mUnits[Unit];
}

std::string BytesTitle(uint64_t Bytes) {
  std::string Digits = std::to_string(Bytes), Out;
  for (size_t I = 0; I < Digits.size(); ++I) {
    if (I != 0 && (Digits.size() - I) % 3 == 0) {
      Out += ',';
    }
    Out += Digits[I];
  }
  return Out + (Bytes == 1 ? " byte" : " bytes");
}

std::string SizeSpan(uint64_t Bytes) {
  return "<span class=\"amount\" title=\"" + BytesTitle(Bytes) + "\">" + BinarySize(Bytes) + "</span>";
}

// An axis end and step for amounts up to Top: the step a power of two of a binary unit,
// at most eight steps.
std::pair<uint64_t, uint64_t> AxisOf(uint64_t Top) {
  uint64_t Unit = 1;
  while (Unit <= (Top >> 10)) {
    Unit <<= 10;
  }
  uint64_t Step = Unit;
  while ((Top + Step - 1) / Step > 8) {
    Step <<= 1;
  }
  return {std::max<uint64_t>(1, (Top + Step - 1) / Step) * Step, Step};
}

std::string HexAddress(uint64_t Value) { return Format("0x%011llX", static_cast<unsigned long long>(Value)); }

// One structure as decode shows it: its text, title and values by field name.
using Decoded = smbios::DecodedStructure;

std::string TrimmedBlock(std::string Text) {
  while (!Text.empty() && Text.back() == '\n') {
    Text.pop_back();
  }
  return Text;
}

std::string HexDump(const std::vector<uint8_t> &Bytes) {
  std::string Out;
  for (size_t At = 0; At < Bytes.size(); At += 16) {
    Out += Format("%04zX ", At);
    for (size_t I = At; I < At + 16 && I < Bytes.size(); ++I) {
      Out += Format(" %02X", Bytes[I]);
    }
    Out += '\n';
  }
  return Out;
}

struct Range {
  uint64_t First = 0, Last = 0;
};

// A Type 19 or 20 range that holds addresses.
std::optional<Range> MappedRange(const View &V) {
  auto R = smbios::layout::RangeOf(V);
  if (!R || R->State != smbios::layout::AddressRange::Sound) {
    return std::nullopt;
  }
  return Range{R->First, R->Last};
}

// The handle a structure's field names (none: mNoHandle).
uint16_t HandleIn(const Structure &S, std::string_view Field) {
  return static_cast<uint16_t>(View(S).Value(Field).value_or(mNoHandle));
}

struct PciLocation {
  uint16_t Segment = 0;
  uint8_t Bus = 0, Device = 0, Function = 0;

  auto operator<=>(const PciLocation &) const = default;
};

// A PCI location from a structure's segment, bus and device/function fields; none when all
// ones say there is none.
std::optional<PciLocation> LocationOf(const View &V) {
  auto Segment = V.Value("Segment Group Number");
  auto Bus = V.Value("Bus Number"), DevFn = V.Value("Device/Function Number");
  if (!Segment || !Bus || !DevFn) {
    return std::nullopt;
  }
  if (*Segment == 0xFFFF && *Bus == 0xFF && *DevFn == 0xFF) {
    return std::nullopt;  // none
  }
  return PciLocation{static_cast<uint16_t>(*Segment), static_cast<uint8_t>(*Bus), static_cast<uint8_t>(*DevFn >> 3),
                     static_cast<uint8_t>(*DevFn & 7)};
}

constexpr const char mStyle[] = R"(
body { font: 14px/1.4 system-ui, sans-serif; margin: 0 24px 40px; color: #1d2430; background: #fff; }
@media (max-width: 600px) { body { margin: 0 8px 24px; } }
.scroll { overflow-x: auto; max-width: 100%; }
pre { overflow-x: auto; }
h1 { font-size: 22px; margin: 18px 0 4px; overflow-wrap: anywhere; }
h2 { font-size: 18px; margin: 28px 0 8px; border-bottom: 2px solid #d5dbe5; padding-bottom: 4px; }
h3 { font-size: 15px; margin: 18px 0 6px; }
nav a { margin-right: 14px; }
.meta { color: #5b6678; }
.cards { display: flex; flex-wrap: wrap; gap: 12px; }
.card { border: 1px solid #c9d1de; border-radius: 6px; padding: 8px 12px; min-width: min(220px, 100%); box-sizing: border-box; background: #f7f9fc; overflow-wrap: anywhere; }
nav { display: flex; flex-wrap: wrap; gap: 2px 0; }
.card h3 { margin: 0 0 4px; }
.card dl { display: grid; grid-template-columns: auto 1fr; gap: 0 10px; margin: 0; }
.card dt { color: #5b6678; }
.card dd { margin: 0; }
.badge { display: inline-block; padding: 0 6px; border-radius: 8px; font-size: 12px; background: #dfe6f1; }
.badge.msb { background: #ffd88a; }
.nodes { display: grid; grid-template-columns: repeat(auto-fit, minmax(min(480px, 100%), 1fr)); gap: 0 24px; }
.node { margin: 6px 0 12px; }
.node table.grid { width: 100%; min-width: 420px; table-layout: fixed; }
.node table.grid th:first-child { width: 22px; }
.node h4 { margin: 0 0 4px; }
table { border-collapse: collapse; }
table.grid td, table.grid th { border: 1px solid #c9d1de; padding: 2px 4px; vertical-align: top; }
table.grid th { background: #eef2f7; font-weight: 600; }
.socket { min-width: 76px; font-size: 11px; overflow-wrap: anywhere; }
.others .socket { width: 120px; }
.socket .loc { font-weight: 600; }
.socket .size { font-size: 12px; }
.installed { background: #c9ecc9; }
.empty { background: #eeeeee; color: #777; }
.disabled { background: #ffe1a8; }
.nosocket { background: repeating-linear-gradient(45deg, #fafafa, #fafafa 4px, #f0f0f0 4px, #f0f0f0 8px); }
.others { display: flex; flex-wrap: wrap; gap: 4px; }
.others .socket { border: 1px solid #c9d1de; padding: 3px 5px; }
.legend span { display: inline-block; padding: 0 8px; margin-right: 6px; border: 1px solid #c9d1de; }
.meter { width: 360px; max-width: 100%; height: 12px; background: #e4e8ef; border-radius: 6px; overflow: hidden; display: inline-block; vertical-align: middle; }
.meter span { display: block; height: 100%; background: #3f8f4f; }
svg.map { display: block; margin: 4px 0; max-width: 100%; height: auto; }
svg.map .r19 { fill: #5d89c7; stroke: #fff; stroke-width: 0.5; }
svg.map .r20 { fill: #8cc58c; stroke: #fff; stroke-width: 0.5; }
svg.map .r20.odd { fill: #4f9a5a; }
svg.map .tick { stroke: #9aa5b5; }
p.legend.note { color: #5b6678; }
details.ranges > summary { cursor: pointer; color: #3a5a8c; }
table.list { width: 100%; }
table.list td.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
svg.map .limit { stroke: #b03030; stroke-dasharray: 4 3; }
svg.map text { font-size: 11px; fill: #444; }
table.list td.finding { min-width: 18em; }
table.list td, table.list th { border-bottom: 1px solid #dde3ec; padding: 3px 8px; text-align: left; vertical-align: top; }
table.list th { background: #eef2f7; }
ul.tree, ul.tree ul { list-style: none; margin: 0; padding-left: 18px; }
ul.tree li { border-left: 1px solid #b8c2d2; padding-left: 10px; margin: 2px 0; }
.flagged { outline: 3px solid #d33; outline-offset: -3px; }
.warned { outline: 3px solid #e39b2d; outline-offset: -3px; }
svg.map rect.flagged { stroke: #d33; stroke-width: 3; outline: none; }
svg.map rect.warned { stroke: #e39b2d; stroke-width: 3; outline: none; }
.sev-error { color: #b00; font-weight: 600; }
.sev-warning { color: #a65e00; font-weight: 600; }
.ok { color: #2e7d32; }
tr.change-added td:first-child { color: #2e7d32; font-weight: 600; }
tr.change-removed td:first-child { color: #b00; font-weight: 600; }
tr.change-changed td:first-child { color: #a65e00; font-weight: 600; }
tr.change-renumbered td:first-child { color: #5b6678; font-weight: 600; }
table.list pre { margin: 0; font-size: 12px; }
details.type-group { border: 1px solid #d5dbe5; border-radius: 4px; margin: 4px 0; padding: 2px 8px; }
details.type-group > summary { cursor: pointer; font-weight: 600; }
.structure { margin: 6px 0 10px; padding: 2px 6px; }
.structure pre { margin: 2px 0; font-size: 12px; }
.structure details summary { cursor: pointer; color: #3a5a8c; font-size: 12px; }
:target { box-shadow: 0 0 0 3px #3a7bd5; }
)";

class Page {
 public:
  Page(const HtmlReportInput &Input, const std::function<void(std::string &)> &Write)
      : In(Input), Write(Write), Structures(Input.Table.Structures) {
    Locators.resize(Structures.size());
    for (size_t I = 0; I < Structures.size(); ++I) {
      // What decode shows is made where the page shows it: kept for every structure, a large
      // table's decoded values would be many times the table. Only the locators are kept, which
      // place a module and its mapped ranges.
      if (Structures[I].Bytes.size() >= 4 && Structures[I].Type() == 17) {
        Locators[I] = Block(I).Value("Device Locator");
      }
      if (Structures[I].Bytes.size() >= 4) {
        ByHandle.emplace(Structures[I].Handle(), I);
        ByHandleAndType.emplace(HandleAndType(Structures[I].Handle(), Structures[I].Type()), I);
        ByType[Structures[I].Type()].push_back(I);
      }
    }
    // A structure finding names its handle and type, which tell apart two structures that
    // share a handle.
    for (size_t J = 0; J < In.Findings.size(); ++J) {
      const smbios::Finding &F = In.Findings[J];
      if (F.Where != smbios::Scope::Structure) {
        continue;
      }
      std::optional<size_t> Target;
      if (auto It = ByHandleAndType.find(HandleAndType(F.Handle, F.Type)); It != ByHandleAndType.end()) {
        Target = It->second;
      } else {
        if (auto It = ByHandle.find(F.Handle); It != ByHandle.end()) {
          Target = It->second;
        }
      }
      if (Target) {
        TargetOf[J] = *Target;
        FindingsOf[*Target].push_back(J);
      }
    }
  }

  void Render() {
    std::string Title = "SMBIOS table of " + In.Source;
    std::string Out;
    Out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\" />\n";
    // Nothing but the inline style may load: the page must read the same offline.
    Out +=
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\" />\n";
    Out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\" />\n";
    Out += "<title>" + Escape(Title) + "</title>\n<style>" + std::string(mStyle) + "</style>\n</head>\n<body>\n";
    Out += "<h1>" + Escape(Title) + "</h1>\n";
    Out += Format("<p id=\"table\" class=\"meta\">SMBIOS %u.%u, %zu structures, ", In.Table.Major, In.Table.Minor,
                  Structures.size());
    const size_t Faults = In.Findings.size() + In.Violations.size() + In.ReadWarnings.size();
    Out += Faults == 0 ? std::string("no findings")
                       : Format("<a href=\"#findings\">%zu finding%s</a>", Faults, Faults == 1 ? "" : "s");
    Out +=
        ".</p>\n<nav><a href=\"#summary\">Summary</a><a href=\"#memory\">Memory</a><a href=\"#pci\">PCI</a>"
        "<a href=\"#findings\">Findings</a>";
    if (!In.ComparedWith.empty()) {
      Out += "<a href=\"#differences\">Differences</a>";
    }
    Out += "<a href=\"#structures\">All structures</a></nav>\n";
    // The findings link to the elements the other sections draw, so those come first; each
    // section is appended as it is made (a large table's page is many times its size).
    Out += SummarySection();
    Out += MemorySection();
    Write(Out);
    Out += PciSection();
    Write(Out);
    Out += FindingsSection();  // it writes its rows as they come
    Write(Out);
    if (!In.ComparedWith.empty()) {
      Out += DifferencesSection();
    }
    StructuresSection(Out);
    Out += "</body>\n</html>\n";
    Write(Out);
  }

 private:
  bool BoardOfType2Known() const { return !In.BoardOfType2.empty() && In.BoardOfType2.size() == OfType(2).size(); }
  bool BoardOfArrayKnown() const { return !In.BoardOfArray.empty() && In.BoardOfArray.size() == OfType(16).size(); }

  const std::vector<size_t> &OfType(uint8_t Type) const {
    static const std::vector<size_t> mNone;
    auto It = ByType.find(Type);
    return It == ByType.end() ? mNone : It->second;
  }

  // The id, classes and tooltip of the element that shows structure I; a structure with
  // findings is marked. Each structure is drawn by at most one element.
  std::string Mark(size_t I, const std::string &Classes, const std::string &Tooltip = "") {
    Shown.insert(I);
    std::string Class = Classes;
    std::string Title = Tooltip;
    if (auto It = FindingsOf.find(I); It != FindingsOf.end()) {
      Class += Class.empty() ? "" : " ";
      Class += Flag(I);
      for (size_t J : It->second) {
        Title += (Title.empty() ? "" : "\n") + FindingLine(In.Findings[J]);
      }
    }
    std::string Out = Format(" id=\"v%zu\"", I);
    if (!Class.empty()) {
      Out += " class=\"" + Class + "\"";
    }
    if (!Title.empty()) {
      Out += " title=\"" + Escape(Title) + "\"";
    }
    return Out;
  }

  // "flagged" (outlined red) for a structure with an error, "warned" (amber) for one with
  // warnings only.
  std::string Flag(size_t I) const {
    auto It = FindingsOf.find(I);
    if (It == FindingsOf.end()) {
      return "";
    }
    for (size_t J : It->second) {
      if (In.Findings[J].Level == smbios::Severity::Error) {
        return "flagged";
      }
    }
    return "warned";
  }

  static std::string FindingLine(const smbios::Finding &F) {
    return std::string(smbios::SeverityName(F.Level)) + ": " + F.Message + " [" + smbios::RuleName(F.Id) + "]";
  }

  // What decode shows of structure I, made anew (see the constructor).
  Decoded Block(size_t I) const { return smbios::DecodeValues(In.Table, Structures[I]); }

  static std::string Pair(const std::string &Label, const std::string &Value) {
    return "<dt>" + Escape(Label) + "</dt><dd>" + Escape(Value.empty() ? "-" : Value) + "</dd>";
  }

  // What decode shows for Key in structure I: Key a layout field's name, or decode's label (of
  // a field, or of a value that is no one field).
  std::string ValueOf(size_t I, const std::string &Key) const {
    const smbios::layout::TypeLayout *Layout = smbios::layout::Of(Structures[I].Type());
    const Decoded D = Block(I);
    if (Layout && smbios::layout::FieldOf(*Layout, Key)) {
      return D.Value(Key);
    }
    for (const auto &[Name, Text] : D.Values) {
      const smbios::layout::Field *F = Layout ? smbios::layout::FieldOf(*Layout, Name) : nullptr;
      if (Name == Key || (F && F->Label && Key == F->Label)) {
        return Text;
      }
    }
    return "";
  }

  // decode's label of Key (a field's name or a label already).
  std::string LabelOf(size_t I, const std::string &Key) const {
    const smbios::layout::TypeLayout *Layout = smbios::layout::Of(Structures[I].Type());
    const smbios::layout::Field *F = Layout ? smbios::layout::FieldOf(*Layout, Key) : nullptr;
    return F && F->Label ? F->Label : Key;
  }

  // A card of a structure's values, each under decode's label.
  std::string Card(size_t I, const std::string &Heading, const std::vector<std::string> &Keys,
                   const std::string &Extra = "") {
    std::string Out = "<div" + Mark(I, "card") + "><h3>" + Escape(Heading) + Extra + "</h3><dl>";
    for (const std::string &Key : Keys) {
      Out += Pair(LabelOf(I, Key), ValueOf(I, Key));
    }
    return Out + "</dl></div>\n";
  }

  std::string SummarySection() {
    std::string Out = "<section id=\"summary\"><h2>Summary</h2>\n<div class=\"cards\">\n";
    for (size_t I : OfType(0)) {
      Out += Card(I, "BIOS", {"Vendor", "BIOS Version", "BIOS Release Date"});
    }
    for (size_t I : OfType(1)) {
      Out += Card(I, "System", {"Manufacturer", "Product Name", "Serial Number", "UUID"});
    }
    for (size_t I : OfType(3)) {
      Out += Card(I, "Chassis", {"Manufacturer", "Chassis Type", "Version", "Serial Number", "Asset Tag Number"});
    }
    // Processors and power supplies when the table has them, in the decoder's words.
    for (size_t I : OfType(4)) {
      Out += Card(I, "Processor " + ValueOf(I, "Socket Designation"),
                  {"Manufacturer", "Version", "Status", "Current Speed", "Max Speed", "Core Count", "Thread Count"});
    }
    for (size_t I : OfType(39)) {
      Out += Card(I, "Power supply " + ValueOf(I, "Name"),
                  {"Location", "Manufacturer", "Model Part Number", "Serial Number", "Max Power Capacity", "Status"});
    }
    Out += "</div>\n<h3>Boards</h3>\n";
    Out +=
        "<p class=\"legend note\"><span class=\"badge msb\">MSB</span> marks a board the driver wrote as an MSB "
        "board: a board whose socket-list position the MSB position mask (PCD 53) selects. Its Type 2 has the "
        "hosting-board feature flag clear and the board type Unknown (0x02); every other board is a hosting "
        "Motherboard (0x0A), <span class=\"badge\">not MSB</span>.</p>\n";
    Out += BoardOfType2Known()
               ? ""
               : "<p class=\"legend note\">Boards are numbered in table order; the table does not name them.</p>\n";
    Out += "<div class=\"cards\">\n";
    size_t Board = 0;
    for (size_t I : OfType(2)) {
      const View V(Structures[I]);
      // The driver marks an MSB board by clearing the hosting-board flag and typing it Unknown.
      const auto Features = V.Value("Feature Flags");
      const bool Msb = Features && !(*Features & 1) && V.Value("Board Type") == 0x02;
      const std::string Heading =
          BoardOfType2Known() ? Format("System board %u", In.BoardOfType2[Board]) : Format("Board %zu", Board);
      BoardCard[BoardOfType2Known() ? In.BoardOfType2[Board] : Board] = I;
      ++Board;
      Out += Card(I, Heading, {"Product", "Manufacturer", "Serial Number", "Version", "Board Type"},
                  Msb ? " <span class=\"badge msb\">MSB</span>" : " <span class=\"badge\">not MSB</span>");
    }
    if (Board == 0) {
      Out += "<p>No Type 2 structure.</p>\n";
    }
    return Out + "</div>\n</section>\n";
  }

  // ---- Memory ----

  // Disabled: a module that no Type 20 maps, in a table that has Type 20 structures.
  enum class SocketState { Installed, Empty, Disabled };
  static const char *StateName(SocketState State) {
    switch (State) {
    case SocketState::Installed:
      return "installed";
    case SocketState::Empty:
      return "empty";
    case SocketState::Disabled:
      return "disabled";
    }
    return "";
  }

  struct Socket {
    size_t Index;
    SocketState State;
  };

  std::string SocketCell(const Socket &Sock, bool InGrid) {
    const std::string Tag = InGrid ? "td" : "div";
    const Decoded D = Block(Sock.Index);
    const bool Empty = Sock.State == SocketState::Empty;
    const std::string State = StateName(Sock.State);
    const std::optional<uint64_t> Bytes = smbios::layout::DeviceBytes(View(Structures[Sock.Index]));
    std::string Size = Empty ? "empty" : Bytes ? BinarySize(*Bytes) : D.Value("Size");
    std::string Tip = D.Value("Device Locator") + " / " + D.Value("Bank Locator") + "\n" + State + ", " + Size;
    if (!Empty) {
      Tip += "\n" + D.Value("Manufacturer") + " " + D.Value("Part Number") + "\n" + D.Value("Speed");
    }
    std::string Out = "<" + Tag + Mark(Sock.Index, "socket " + State, Tip) + ">";
    Out += "<div class=\"loc\">" + Escape(D.Value("Device Locator")) + "</div>";
    // Outside the grid the locator alone may not tell two sockets apart.
    if (!InGrid) {
      Out += "<div>" + Escape(D.Value("Bank Locator")) + "</div>";
    }
    Out += (!Empty && Bytes ? "<div class=\"size\" title=\"" + BytesTitle(*Bytes) + "\">" : "<div class=\"size\">") +
           Escape(Size) + "</div>";
    if (!Empty) {
      Out += "<div>" + Escape(D.Value("Manufacturer")) + "</div><div>" + Escape(D.Value("Speed")) + "</div>";
    }
    return Out + "</" + Tag + ">";
  }

  // Sockets named DIMM-<node><channel letter><slot> as a grid per node: channels down, slots
  // across; any other name in table order after them.
  // NodeBase: the memory node id of the locators' node 0 (the board's first node), if known.
  std::string SocketGrids(const std::vector<Socket> &Sockets, std::optional<unsigned> NodeBase = std::nullopt) {
    struct Node {
      std::map<char, std::map<unsigned, const Socket *>> Cells;
      unsigned Columns = 0;
    };
    std::map<unsigned, Node> Nodes;
    std::vector<const Socket *> Others;
    for (const Socket &Sock : Sockets) {
      unsigned NodeId = 0, Slot = 0;
      char Channel = 0;
      if (GridLocator(Locators[Sock.Index], NodeId, Channel, Slot)) {
        Node &N = Nodes[NodeId];
        auto &Cell = N.Cells[Channel][Slot];
        if (!Cell) {
          Cell = &Sock;
          N.Columns = std::max(N.Columns, Slot + 1);
          continue;
        }
      }
      Others.push_back(&Sock);  // an unknown name, or a locator that repeats
    }
    std::string Out = Nodes.empty() ? "" : "<div class=\"nodes\">";
    for (const auto &[Id, N] : Nodes) {
      Out += NodeBase ? Format("<div class=\"node\"><h4>Node %u <span class=\"meta\">(DIMM-%u..)</span></h4>",
                               *NodeBase + Id, Id)
                      : Format("<div class=\"node\"><h4>DIMM-%u..</h4>", Id);
      Out += "<div class=\"scroll\"><table class=\"grid\"><tr><th></th>";
      for (unsigned Column = 0; Column < N.Columns; ++Column) {
        Out += Format("<th>%u</th>", Column);
      }
      Out += "</tr>";
      for (const auto &[Channel, Row] : N.Cells) {
        Out += Format("<tr><th>%c</th>", Channel);
        for (unsigned Column = 0; Column < N.Columns; ++Column) {
          auto It = Row.find(Column);
          Out += It == Row.end() ? "<td class=\"nosocket\"></td>" : SocketCell(*It->second, true);
        }
        Out += "</tr>";
      }
      Out += "</table></div></div>\n";
    }
    if (!Nodes.empty()) {
      Out += "</div>\n";
    }
    if (!Others.empty()) {
      Out += "<div class=\"others\">";
      for (const Socket *Sock : Others) {
        Out += SocketCell(*Sock, false);
      }
      Out += "</div>\n";
    }
    return Out;
  }

  struct MappedItem {
    size_t Index;
    Range R;
  };

  // Type 19 ranges above, each its own rectangle; Type 20 ranges below, drawn per node as
  // the extents their modules cover (at the memory maximum 192 of them would be slivers),
  // each listed with its module in the folded table under the bar.
  std::string AddressBar(const std::vector<MappedItem> &Arrays, std::vector<MappedItem> Devices, uint64_t Scale,
                         uint64_t Step) {
    auto X = [&](uint64_t Address) { return static_cast<double>(Address) / static_cast<double>(Scale) * mBarWidth; };
    auto Span = [&](const Range &R) {
      return HexAddress(R.First) + " - " + HexAddress(R.Last) + ", " + BinarySize(R.Last - R.First + 1);
    };
    std::string Out = Format(
        "<svg class=\"map\" xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"60\" "
        "viewBox=\"0 0 %.0f 60\"><rect x=\"0\" y=\"2\" width=\"%.0f\" height=\"38\" fill=\"#f0f2f6\"/>",
        mBarWidth + 40, mBarWidth + 40, mBarWidth);
    for (uint64_t At = Step; At < Scale; At += Step) {
      Out += Format("<line class=\"tick\" x1=\"%.1f\" y1=\"40\" x2=\"%.1f\" y2=\"44\"/>", X(At), X(At));
    }
    for (const MappedItem &Item : Arrays) {
      const double Width = std::max(X(Item.R.Last) - X(Item.R.First), 1.0);
      // The tooltip is an SVG title element, so Mark gets none.
      Out += Format("<rect x=\"%.1f\" y=\"4\" width=\"%.1f\" height=\"18\"", X(Item.R.First), Width) +
             Mark(Item.Index, "r19") + "><title>" +
             Escape(Format("Type 19, handle 0x%04X: ", Structures[Item.Index].Handle()) + Span(Item.R)) +
             "</title></rect>";
    }
    std::stable_sort(Devices.begin(), Devices.end(),
                     [](const MappedItem &A, const MappedItem &B) { return A.R.First < B.R.First; });
    auto NodeOf = [&](const MappedItem &Item) -> std::optional<unsigned> {
      auto Device = ByHandle.find(HandleIn(Structures[Item.Index], "Memory Device Handle"));
      if (Device == ByHandle.end()) {
        return std::nullopt;
      }
      unsigned Node = 0, Slot = 0;
      char Channel = 0;
      if (!GridLocator(Locators[Device->second], Node, Channel, Slot)) {
        return std::nullopt;
      }
      return Node;
    };
    size_t Run = 0;
    for (size_t Begin = 0; Begin < Devices.size();) {
      size_t End = Begin + 1;
      Range Extent = Devices[Begin].R;
      const std::optional<unsigned> Node = NodeOf(Devices[Begin]);
      std::string Flags;
      for (; End < Devices.size() && NodeOf(Devices[End]) == Node && Devices[End].R.First <= Extent.Last + 1; ++End) {
        Extent.Last = std::max(Extent.Last, Devices[End].R.Last);
      }
      for (size_t K = Begin; K < End; ++K) {
        if (Flags != "flagged" && !Flag(Devices[K].Index).empty()) {
          Flags = Flag(Devices[K].Index);
        }
      }
      const std::string Who = Node ? Format("node %u of the locators", *Node) : std::string("modules");
      Out += Format("<rect x=\"%.1f\" y=\"25\" width=\"%.1f\" height=\"13\" class=\"r20%s%s%s\"><title>",
                    X(Extent.First), std::max(X(Extent.Last) - X(Extent.First), 1.0), Run % 2 ? " odd" : "",
                    Flags.empty() ? "" : " ", Flags.c_str()) +
             Escape(Format("%zu Type 20 range%s of ", End - Begin, End - Begin == 1 ? "" : "s") + Who + ": " +
                    Span(Extent)) +
             "</title></rect>";
      ++Run;
      Begin = End;
    }
    if (mFourTb < Scale) {
      Out += Format(
          "<line class=\"limit\" x1=\"%.1f\" y1=\"0\" x2=\"%.1f\" y2=\"42\"/><text x=\"%.1f\" y=\"56\">4 TiB</text>",
          X(mFourTb), X(mFourTb), X(mFourTb) - 14);
    }
    Out += Format("<text x=\"0\" y=\"56\">0</text><text x=\"%.0f\" y=\"56\" text-anchor=\"end\">%s</text></svg>\n",
                  mBarWidth, Escape(BinarySize(Scale)).c_str());
    if (Devices.empty()) {
      return Out;
    }
    bool Open = false;
    std::string Rows;
    for (const MappedItem &Item : Devices) {
      Open = Open || FindingsOf.count(Item.Index);
      auto Device = ByHandle.find(HandleIn(Structures[Item.Index], "Memory Device Handle"));
      const std::string Locator = Device == ByHandle.end() ? std::string("-") : Locators[Device->second];
      Rows += "<tr" + Mark(Item.Index, "range-row") + Format("><td>0x%04X</td><td>", Structures[Item.Index].Handle()) +
              Escape(Locator) + "</td><td class=\"num\">" + HexAddress(Item.R.First) + "</td><td class=\"num\">" +
              HexAddress(Item.R.Last) + "</td><td class=\"num\">" + SizeSpan(Item.R.Last - Item.R.First + 1) +
              "</td></tr>\n";
    }
    Out += std::string("<details class=\"ranges\"") + (Open ? " open=\"open\"" : "") +
           Format("><summary>the %zu Type 20 range%s, one by one</summary>\n", Devices.size(),
                  Devices.size() == 1 ? "" : "s") +
           "<div class=\"scroll\"><table "
           "class=\"list\"><tr><th>Handle</th><th>Module</th><th>Start</th><th>End</th><th>Size</th></tr>\n" +
           Rows + "</table></div></details>\n";
    return Out;
  }

  std::string MemorySection() {
    std::string Out = "<section id=\"memory\"><h2>Memory map</h2>\n";
    Out +=
        "<p class=\"legend\"><span class=\"installed\">installed</span><span class=\"empty\">empty</span>"
        "<span class=\"disabled\">disabled: a module that no Type 20 maps</span></p>\n";
    const std::vector<size_t> Arrays = OfType(16), Devices = OfType(17), Ranges = OfType(19), Mapped = OfType(20);

    std::map<uint16_t, std::vector<MappedItem>> RangesOf, MappedOf;  // by array handle
    std::set<uint16_t> MappedDevices;
    std::map<uint16_t, uint16_t> ArrayOfDevice, ArrayOfRange;
    for (size_t I : Devices) {
      ArrayOfDevice[Structures[I].Handle()] = HandleIn(Structures[I], "Physical Memory Array Handle");
    }
    uint64_t Top = 0;
    for (size_t I : Ranges) {
      const View V(Structures[I]);
      const uint16_t Array = HandleIn(Structures[I], "Memory Array Handle");
      ArrayOfRange[Structures[I].Handle()] = Array;
      if (auto R = MappedRange(V)) {
        RangesOf[Array].push_back({I, *R});
        Top = std::max(Top, R->Last);
      }
    }
    for (size_t I : Mapped) {
      const View V(Structures[I]);
      const uint16_t Device = HandleIn(Structures[I], "Memory Device Handle");
      MappedDevices.insert(Device);
      uint16_t Array = mNoHandle;
      if (auto It = ArrayOfDevice.find(Device); It != ArrayOfDevice.end()) {
        Array = It->second;
      } else if (auto It = ArrayOfRange.find(HandleIn(Structures[I], "Memory Array Mapped Address Handle"));
                 It != ArrayOfRange.end()) {
        Array = It->second;
      }
      if (auto R = MappedRange(V)) {
        MappedOf[Array].push_back({I, *R});
        Top = std::max(Top, R->Last);
      }
    }
    const auto [Scale, Step] = AxisOf(Top + 1);

    // The devices of each array, and those of none (grouped once: a table may hold thousands
    // of arrays).
    std::set<uint16_t> Known;
    for (size_t A : Arrays) {
      Known.insert(Structures[A].Handle());
    }
    std::map<uint16_t, std::vector<size_t>> DevicesOf;
    std::vector<size_t> OfNoArray;
    for (size_t I : Devices) {
      const uint16_t Array = ArrayOfDevice[Structures[I].Handle()];
      (Known.count(Array) ? DevicesOf[Array] : OfNoArray).push_back(I);
    }
    auto SocketsOf = [&](const std::vector<size_t> &Members) {
      std::vector<Socket> Out;
      for (size_t I : Members) {
        auto Size = smbios::layout::DeviceBytes(View(Structures[I]));
        SocketState State = SocketState::Installed;
        if (Size && *Size == 0) {
          State = SocketState::Empty;
        } else if (!Mapped.empty() && !MappedDevices.count(Structures[I].Handle())) {
          State = SocketState::Disabled;
        }
        Out.push_back({I, State});
      }
      return Out;
    };

    size_t Number = 0;
    for (size_t A : Arrays) {
      const Structure &S = Structures[A];
      const Decoded D = Block(A);
      std::vector<Socket> Sockets = SocketsOf(DevicesOf[S.Handle()]);
      uint64_t Installed = 0;
      size_t Populated = 0;
      for (const Socket &Sock : Sockets) {
        if (Sock.State == SocketState::Empty) {
          continue;
        }
        ++Populated;
        Installed += smbios::layout::DeviceBytes(View(Structures[Sock.Index])).value_or(0);
      }
      const auto Capacity = smbios::layout::ArrayCapacity(View(S));
      // The board of an array only as the machine or the user names it: a dump does not say.
      std::optional<unsigned> FirstNode;
      Out += "<div" + Mark(A, "array") + ">";
      Out += Format("<h3>Memory array %zu (handle 0x%04X): ", Number, S.Handle()) + Escape(D.Value("Location")) +
             "</h3>\n";
      Out += "<p class=\"board-of\">";
      if (BoardOfArrayKnown()) {
        const unsigned Board = In.BoardOfArray[Number];
        FirstNode = SystemBoardFirstNode(static_cast<UINT8>(Board));
        const std::string BoardName = Format("System board %u", Board);
        auto Card = BoardOfType2Known() ? BoardCard.find(Board) : BoardCard.end();
        Out += Card != BoardCard.end() ? Format("<a href=\"#v%zu\">", Card->second) + BoardName + "</a>" : BoardName;
        Out += Format(", memory nodes %u and %u (", *FirstNode, SystemBoardSecondNode(static_cast<UINT8>(Board))) +
               Escape(In.BoardsFrom) + ").</p>\n";
      } else {
        Out += "The table does not name this array's board" +
               (In.BoardsUnknown.empty() ? std::string("; --pcd 45=LIST or --machine FILE name it")
                                         : ": " + Escape(In.BoardsUnknown)) +
               ".</p>\n";
      }
      ++Number;
      Out += Format("<p>%zu of %zu sockets populated; ", Populated, Sockets.size()) + SizeSpan(Installed) +
             " installed of " + (Capacity ? SizeSpan(*Capacity) : std::string("an unknown")) + " capacity ";
      const double Share =
          Capacity && *Capacity ? std::min(1.0, static_cast<double>(Installed) / static_cast<double>(*Capacity)) : 0;
      Out += Format("<span class=\"meter\"><span style=\"width:%.1f%%\"></span></span>", Share * 100);
      Out += "</p>\n" + SocketGrids(Sockets, FirstNode);
      std::vector<MappedItem> &Own = RangesOf[S.Handle()];
      uint64_t Below = 0, Above = 0;
      for (const MappedItem &Item : Own) {
        if (Item.R.First < mFourTb) {
          Below += std::min(Item.R.Last, mFourTb - 1) - Item.R.First + 1;
        }
        if (Item.R.Last >= mFourTb) {
          Above += Item.R.Last - std::max(Item.R.First, mFourTb) + 1;
        }
      }
      Out += Format("<p>Mapped address ranges: %zu Type 19, %zu Type 20; ", Own.size(), MappedOf[S.Handle()].size()) +
             SizeSpan(Below) + " below 4 TiB, " + SizeSpan(Above) + " above.</p>\n";
      if (Scale > 1) {
        Out += AddressBar(Own, MappedOf[S.Handle()], Scale, Step);
      }
      Out += "</div>\n";
    }
    std::vector<Socket> Orphans = SocketsOf(OfNoArray);
    if (!Orphans.empty()) {
      Out += "<h3>Memory devices that name no memory array</h3>\n" + SocketGrids(Orphans);
    }
    if (Arrays.empty() && Orphans.empty()) {
      Out += "<p>No memory structures.</p>\n";
    }
    Out += "</section>\n";
    return Out;
  }

  // ---- PCI ----

  struct TreeItem {
    PciLocation At;
    size_t Index;
    std::string Label;
  };

  std::string PciSection() {
    std::string Out = "<section id=\"pci\"><h2>PCI</h2>\n<h3>Slots</h3>\n";
    std::vector<TreeItem> Items;
    const std::vector<size_t> Slots = OfType(9);
    if (Slots.empty()) {
      Out += "<p>No Type 9 structure.</p>\n";
    } else {
      Out +=
          "<div class=\"scroll\"><table "
          "class=\"list\"><tr><th>Designation</th><th>Type</th><th>Width</th><th>Usage</th><th>Length</th>"
          "<th>ID</th><th>Bus address</th></tr>\n";
      for (size_t I : Slots) {
        const Decoded D = Block(I);
        // A known bus width (code 3 and up; 1 and 2 say Other and Unknown) in its own column,
        // as decode puts it before the slot type ("x16 PCI Express 3").
        const View V(Structures[I]);
        const auto WidthCode = V.Value("Slot Data Bus Width");
        const char *WidthName = V.ValueName("Slot Data Bus Width");
        const std::string Width =
            WidthCode && *WidthCode >= 3 ? WidthName ? WidthName : smbios::layout::mOutOfSpec : "";
        Out += "<tr" + Mark(I, "slot-row") + ">";
        for (const std::string &Cell :
             {D.Value("Slot Designation"), D.Value("Slot Type"), Width, D.Value("Current Usage"),
              D.Value("Slot Length"), D.Value("Slot ID"), D.Value("Bus Address")}) {
          Out += "<td>" + Escape(Cell) + "</td>";
        }
        Out += "</tr>\n";
        if (auto At = LocationOf(V)) {
          Items.push_back({*At, I, "slot " + D.Value("Slot Designation")});
        }
      }
      Out += "</table></div>\n";
    }

    Out += "<h3>On-board devices</h3>\n";
    const std::vector<size_t> Old = OfType(10), New = OfType(41);
    if (Old.empty() && New.empty()) {
      Out += "<p>No Type 10 or Type 41 structure.</p>\n";
    } else {
      Out +=
          "<div class=\"scroll\"><table class=\"list\"><tr><th>Type 10 description</th><th>Type 41 reference "
          "designation</th><th>Type</th>"
          "<th>Status</th><th>Instance</th><th>Segment</th><th>Bus</th><th>Device</th><th>Function</th></tr>\n";
      std::set<size_t> Paired;
      auto Row = [&](std::optional<size_t> Ten, std::optional<size_t> FortyOne) {
        std::string Description;
        if (Ten) {
          const View V(Structures[*Ten]);
          const smbios::layout::Array &Devices = V.DescribeArray("Devices");
          for (size_t I = 0; I < V.Count(Devices).value_or(0); ++I) {
            Description += Description.empty() ? "" : "; ";
            Description +=
                Structures[*Ten].String(static_cast<uint8_t>(V.RecordValue("Devices", I, "Description").value_or(0)));
          }
        }
        std::string R = "<tr" + (Ten ? Mark(*Ten, "device-row") : Mark(*FortyOne, "device-row")) + "><td>" +
                        Escape(Description) + "</td>";
        if (!FortyOne) {
          const Decoded D = Block(*Ten);
          R += "<td></td><td>" + Escape(D.Value("Type")) + "</td><td>" + Escape(D.Value("Status")) + "</td>" +
               "<td></td><td></td><td></td><td></td><td></td></tr>\n";
          return R;
        }
        const Decoded D = Block(*FortyOne);
        // A pair's row stands for the Type 10; its Type 41 is the cell with the designation.
        R += Ten ? "<td" + Mark(*FortyOne, "") + ">" : std::string("<td>");
        R += Escape(D.Value("Reference Designation")) + "</td><td>" + Escape(D.Value("Device Type")) + "</td><td>" +
             Escape(D.Value("Device Status")) + "</td><td>" + Escape(D.Value("Device Type Instance")) + "</td>";
        auto At = LocationOf(View(Structures[*FortyOne]));
        if (At) {
          R += Format("<td>%04x</td><td>%02x</td><td>%02x</td><td>%x</td>", At->Segment, At->Bus, At->Device,
                      At->Function);
          Items.push_back({*At, *FortyOne, "on-board " + D.Value("Reference Designation")});
        } else {
          R += "<td colspan=\"4\">no PCI location</td>";
        }
        return R + "</tr>\n";
      };
      for (size_t I = 0; I < Structures.size(); ++I) {
        if (Structures[I].Bytes.size() < 4) {
          continue;
        }
        const uint8_t Type = Structures[I].Type();
        // The driver adds each on-board device as a Type 10 directly followed by its Type 41.
        if (Type == 10) {
          const bool Pair =
              I + 1 < Structures.size() && Structures[I + 1].Bytes.size() >= 4 && Structures[I + 1].Type() == 41;
          Out += Row(I, Pair ? std::optional<size_t>(I + 1) : std::nullopt);
          if (Pair) {
            Paired.insert(I + 1);
          }
        } else if (Type == 41 && !Paired.count(I)) {
          Out += Row(std::nullopt, I);
        }
      }
      Out += "</table></div>\n";
    }
    Out += "<h3>By root bridge</h3>\n" + PciTree(Items);
    Out += "</section>\n";
    return Out;
  }

  std::string PciTree(std::vector<TreeItem> Items) {
    if (Items.empty()) {
      return "<p>No slot or device with a PCI location.</p>\n";
    }
    std::stable_sort(Items.begin(), Items.end(), [](const TreeItem &A, const TreeItem &B) { return A.At < B.At; });
    // Group key: the root bridge whose segment and bus ranges hold the location; without
    // the machine's root bridges, the segment.
    std::map<size_t, std::vector<const TreeItem *>> Groups;
    const size_t Outside = In.RootBridges.size();
    for (const TreeItem &Item : Items) {
      size_t Group = In.RootBridges.empty() ? Item.At.Segment : Outside;
      for (size_t K = 0; K < In.RootBridges.size() && Group == Outside; ++K) {
        const ReportRootBridge &Root = In.RootBridges[K];
        if (Root.Segment != Item.At.Segment) {
          continue;
        }
        for (const auto &[First, Last] : Root.BusRanges) {
          if (Item.At.Bus >= First && Item.At.Bus <= Last) {
            Group = K;
          }
        }
      }
      Groups[Group].push_back(&Item);
    }
    std::string Out = "<ul class=\"tree\">\n";
    for (const auto &[Group, Members] : Groups) {
      if (In.RootBridges.empty()) {
        Out += Format("<li>Segment %04zx", Group);
      } else if (Group == Outside) {
        Out += "<li>Outside every root bridge";
      } else {
        Out += Format("<li>Root bridge %zu, segment %04x, buses", Group, In.RootBridges[Group].Segment);
        for (const auto &[First, Last] : In.RootBridges[Group].BusRanges) {
          Out += Format(" %02x-%02x", First, Last);
        }
      }
      Out += "<ul>";
      for (size_t M = 0; M < Members.size(); ++M) {
        const uint8_t Bus = Members[M]->At.Bus;
        if (M == 0 || Members[M - 1]->At.Bus != Bus || Members[M - 1]->At.Segment != Members[M]->At.Segment) {
          Out += Format("<li>Bus %02x<ul>", Bus);
        }
        const TreeItem &Item = *Members[M];
        Out += Format("<li><a href=\"#v%zu\">%02x.%x</a> ", Item.Index, Item.At.Device, Item.At.Function) +
               Escape(Item.Label) + "</li>";
        if (M + 1 == Members.size() || Members[M + 1]->At.Bus != Bus ||
            Members[M + 1]->At.Segment != Members[M]->At.Segment) {
          Out += "</ul></li>";
        }
      }
      Out += "</ul></li>\n";
    }
    return Out + "</ul>\n";
  }

  // ---- Findings and structures ----

  // A string field's value is a string number: the page shows the string it names.
  std::string ValueCell(const smbios::Finding &F, std::optional<size_t> Target) const {
    if (F.Field.empty()) {
      return "";
    }
    const std::string Number = Format("0x%llX", static_cast<unsigned long long>(F.Value));
    if (!Target || F.Id != smbios::Rule::Placeholder || F.Value == 0 || F.Value > 0xFF) {
      return Number;
    }
    const std::string Text = Structures[*Target].String(static_cast<uint8_t>(F.Value));
    if (Text.empty() || F.Message.find("\"" + Text + "\"") == std::string::npos) {
      return Number;
    }
    return "\"" + Escape(Text) +
           Format("\" <span class=\"meta\">(string %llu)</span>", static_cast<unsigned long long>(F.Value));
  }

  std::string FindingsSection() {
    std::string Out = "<section id=\"findings\"><h2>Findings</h2>\n";
    if (!In.ReadWarnings.empty()) {
      Out += "<h3>Reading the dump</h3>\n<ul>";
      for (const std::string &Warning : In.ReadWarnings) {
        Out += "<li class=\"sev-warning\">" + Escape(Warning) + "</li>";
      }
      Out += "</ul>\n";
    }
    if (In.Findings.empty() && In.Violations.empty()) {
      return Out + "<p class=\"ok\">check found no faults.</p>\n</section>\n";
    }
    if (!In.Findings.empty()) {
      Out +=
          "<div class=\"scroll\"><table "
          "class=\"list\"><tr><th>Severity</th><th>Where</th><th>Field</th><th>Offset</th><th>Value</th>"
          "<th>Finding</th><th>Rule</th><th>Shown at</th></tr>\n";
      for (size_t J = 0; J < In.Findings.size(); ++J) {
        const smbios::Finding &F = In.Findings[J];
        std::string Where = F.Where == smbios::Scope::EntryPoint ? "entry point"
                            : F.Where == smbios::Scope::Table    ? "table"
                                                                 : Format("handle 0x%04X, type %u", F.Handle, F.Type);
        // Entry point and table findings point at the table's summary line.
        std::string Target = "table", Link = "the table";
        auto It = TargetOf.find(J);
        if (It != TargetOf.end()) {
          const bool Drawn = Shown.count(It->second) != 0;
          Target = Format("%s%zu", Drawn ? "v" : "s", It->second);
          Link = Drawn ? "its element" : "its decoded text";
        } else if (F.Where == smbios::Scope::Structure) {
          Target = "structures";
          Link = "no such structure";
        }
        const std::string Severity = smbios::SeverityName(F.Level);
        Out += Format("<tr id=\"f%zu\"><td class=\"sev-%s\">%s</td><td>", J, Severity.c_str(), Severity.c_str()) +
               Escape(Where) + "</td><td>" + Escape(F.Field) + "</td><td>" +
               (F.Field.empty() ? std::string() : Format("0x%02zX", F.Offset)) + "</td><td>" +
               ValueCell(F, It == TargetOf.end() ? std::nullopt : std::optional<size_t>(It->second)) +
               "</td><td class=\"finding\">" + Escape(F.Message) + "</td><td>" + smbios::RuleName(F.Id) +
               "</td><td><a class=\"finding-link\" href=\"#" + Target + "\">" + Link + "</a>";
        if (It != TargetOf.end() && Shown.count(It->second)) {
          Out += Format(", <a href=\"#s%zu\">decoded</a>", It->second);
        }
        Out += "</td></tr>\n";
        if (Out.size() >= (1 << 20)) {
          Write(Out);
        }
      }
      Out += "</table></div>\n";
    }
    if (!In.Violations.empty()) {
      Out += "<h3>The driver's misuse of firmware services</h3>\n<ul>";
      for (const std::string &Violation : In.Violations) {
        Out += "<li class=\"sev-error\">" + Escape(Violation) + "</li>";
      }
      Out += "</ul>\n";
    }
    Out += "</section>\n";
    return Out;
  }

  // What diff reports between this table and the one given with --diff, in diff's words.
  std::string DifferencesSection() const {
    std::string Out =
        "<section id=\"differences\"><h2>Differences</h2>\n<p>From this table to " + Escape(In.ComparedWith) + ": ";
    if (In.Changes.empty()) {
      return Out + "the tables are equal.</p>\n</section>\n";
    }
    Out += Escape(CountLine(In.Changes)) + ".</p>\n";
    Out +=
        "<div class=\"scroll\"><table "
        "class=\"list\"><tr><th>Change</th><th>Type</th><th>Structure</th><th>Lines</th></tr>\n";
    for (const StructureChange &Change : In.Changes) {
      const char *Kind = Change.What == StructureChange::Kind::Added        ? "added"
                         : Change.What == StructureChange::Kind::Removed    ? "removed"
                         : Change.What == StructureChange::Kind::Renumbered ? "renumbered"
                                                                            : "changed";
      std::string Lines;
      for (const std::string &Line : Change.Lines) {
        Lines += (Lines.empty() ? "" : "\n") + Line;
      }
      Out += Format("<tr class=\"change-%s\"><td>%s</td><td>%u</td><td>", Kind, Kind, Change.Type) +
             Escape(Change.Identity) + "</td><td><pre>" + Escape(Lines) + "</pre></td></tr>\n";
    }
    return Out + "</table></div>\n</section>\n";
  }

  // The last section, written straight into the page; each structure's decoded block is let
  // go once written.
  void StructuresSection(std::string &Out) {
    Out += "<section id=\"structures\"><h2>All structures</h2>\n";
    std::map<int, std::vector<size_t>> ByType;  // -1: too short to have a type
    for (size_t I = 0; I < Structures.size(); ++I) {
      ByType[Structures[I].Bytes.empty() ? -1 : Structures[I].Type()].push_back(I);
    }
    for (const auto &[Type, Members] : ByType) {
      bool Flagged = false;
      for (size_t I : Members) {
        Flagged = Flagged || FindingsOf.count(I);
      }
      const std::string Name = Block(Members.front()).Title;
      Out += std::string("<details class=\"type-group\"") + (Flagged ? " open=\"open\"" : "") + "><summary>" +
             Format("Type %d", Type) + (Name.empty() ? "" : ": " + Escape(Name)) +
             Format(" (%zu)</summary>\n", Members.size());
      for (size_t I : Members) {
        const Structure &S = Structures[I];
        const std::string Flagged = Flag(I);
        Out +=
            Format("<div id=\"s%zu\" class=\"structure%s%s\"><pre>", I, Flagged.empty() ? "" : " ", Flagged.c_str()) +
            Escape(TrimmedBlock(smbios::DecodeStructure(In.Table, S))) + "</pre>";
        Out += Format("<details><summary>bytes (%u formatted, %zu in all)</summary><pre>", S.Length(), S.Bytes.size()) +
               HexDump(S.Bytes) + "</pre></details></div>\n";
        if (Out.size() >= (1 << 20)) {
          Write(Out);
        }
      }
      Out += "</details>\n";
    }
    Out += "</section>\n";
  }

  const HtmlReportInput &In;
  const std::function<void(std::string &)> &Write;
  const std::vector<Structure> &Structures;
  std::vector<std::string> Locators;  // each Type 17's Device Locator, as decode shows it
  // Hashed: a table may hold 100,000 structures and as many findings.
  static uint32_t HandleAndType(uint16_t Handle, uint8_t Type) { return uint32_t{Handle} << 8 | Type; }
  std::unordered_map<uint16_t, size_t> ByHandle;  // the first structure with each handle
  std::unordered_map<uint32_t, size_t> ByHandleAndType;
  std::map<uint8_t, std::vector<size_t>> ByType;               // the structures of each type, in table order
  std::unordered_map<size_t, std::vector<size_t>> FindingsOf;  // structure -> its findings
  std::unordered_map<size_t, size_t> TargetOf;                 // finding -> the structure it names
  std::unordered_set<size_t> Shown;
  std::map<unsigned, size_t> BoardCard;  // board number -> its Type 2
};

}  // namespace

std::string HtmlReport(const HtmlReportInput &Input) {
  std::string Whole;
  HtmlReport(Input, [&Whole](std::string &Piece) {
    Whole += Piece;
    Piece.clear();
  });
  return Whole;
}

void HtmlReport(const HtmlReportInput &Input, const std::function<void(std::string &)> &Write) {
  Page(Input, Write).Render();
}

}  // namespace cli
