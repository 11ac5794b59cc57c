// SPDX-License-Identifier: BSD-2-Clause-Patent
// Two tables side by side: each structure gets an identity that survives a
// change of handles, its decoded fields with references turned into the
// identities they point at, and the fields are compared line by line.
#include "cli/Diff.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "cli/Schemas.h"
#include "smbios/Layout.h"

namespace cli {

namespace {

// A field of S by its layout name (0 when Length does not hold it), and the string it names.
uint64_t Value(const smbios::Structure &S, std::string_view Field) { return smbios::layout::View(S).Get(Field); }
std::string Text(const smbios::Structure &S, std::string_view Field) {
  return S.String(static_cast<uint8_t>(Value(S, Field)));
}

std::string HandleText(uint16_t Handle) {
  char Text[16];
  std::snprintf(Text, sizeof(Text), "0x%04X", Handle);
  return Text;
}

// Four upper-case hex digits at At, as the decoder prints a handle.
bool HandleDigits(const std::string &Line, size_t At, uint16_t &Handle) {
  if (Line.size() != At + 4) {
    return false;
  }
  Handle = 0;
  for (size_t I = At; I < At + 4; I++) {
    const char C = Line[I];
    const int Digit = C >= '0' && C <= '9' ? C - '0' : C >= 'A' && C <= 'F' ? C - 'A' + 10 : -1;
    if (Digit < 0) {
      return false;
    }
    Handle = static_cast<uint16_t>(Handle << 4 | Digit);
  }
  return true;
}

// "\t<...>Handle: 0xHHHH", the field name without a ':' before its colon.
bool ReferenceLine(const std::string &Line, std::string &Field, uint16_t &Handle) {
  static const std::string mSuffix = "Handle";
  const size_t Colon = Line.find(':');
  if (Line.empty() || Line[0] != '\t' || Colon == std::string::npos || Colon < 1 + mSuffix.size() ||
      Line.compare(Colon - mSuffix.size(), mSuffix.size(), mSuffix) != 0 || Line.compare(Colon, 4, ": 0x") != 0) {
    return false;
  }
  Field = Line.substr(0, Colon);
  return HandleDigits(Line, Colon + 4, Handle);
}

// "\t\t0xHHHH", a handle in a list.
bool ListedLine(const std::string &Line, uint16_t &Handle) {
  return Line.compare(0, 4, "\t\t0x") == 0 && HandleDigits(Line, 4, Handle);
}

struct Described {
  const smbios::Structure *S = nullptr;
  // Match keys, most telling first; a structure is matched on the first key that finds a
  // partner not yet matched. Keys[0] is also the identity shown.
  std::vector<std::string> Keys;
  size_t Pair = SIZE_MAX;  // a Type 41: its Type 10 (the one right before it)
  bool Folded = false;     // a Type 10 shown with its Type 41
};

std::optional<std::string> PciLocationText(const smbios::Structure &S) {
  const smbios::layout::View V(S);
  auto Segment = V.Value("Segment Group Number");
  auto Bus = V.Value("Bus Number"), DevFn = V.Value("Device/Function Number");
  if (!Segment || !Bus || !DevFn || (*Segment == 0xFFFF && *Bus == 0xFF && *DevFn == 0xFF)) {
    return std::nullopt;
  }
  char Text[24];
  std::snprintf(Text, sizeof(Text), "%04x:%02x:%02x.%x", static_cast<unsigned>(*Segment), static_cast<unsigned>(*Bus),
                static_cast<unsigned>(*DevFn >> 3), static_cast<unsigned>(*DevFn & 7));
  return std::string(Text);
}

std::string RangeText(const smbios::Structure &S) {
  auto R = smbios::layout::RangeOf(smbios::layout::View(S));
  if (!R || R->State != smbios::layout::AddressRange::Sound) {
    return "no range";
  }
  char Text[48];
  std::snprintf(Text, sizeof(Text), "0x%llX-0x%llX", static_cast<unsigned long long>(R->First),
                static_cast<unsigned long long>(R->Last));
  return Text;
}

bool Placed(const smbios::Structure &S) { return S.Bytes.size() >= 4; }

// One table's structures with their keys. Their decoded lines are made when a pair is
// compared and dropped after it, so a large table is not held as text.
struct Side {
  const smbios::Table *Tbl = nullptr;
  std::vector<Described> Out;
  std::unordered_map<uint16_t, size_t> ByHandle;

  // The decoded lines of D, each reference as the identity it points at.
  std::vector<std::string> Lines(const Described &D) const;
};

// Identities: a Type 17 names its array's, a Type 20 its device's.
Side Describe(const smbios::Table &Tbl) {
  Side Result;
  Result.Tbl = &Tbl;
  const std::vector<smbios::Structure> &All = Tbl.Structures;
  std::vector<Described> &Out = Result.Out;
  Out.resize(All.size());
  std::unordered_map<uint16_t, size_t> &ByHandle = Result.ByHandle;
  std::map<uint8_t, unsigned> Order, UnpairedTen;
  for (size_t I = 0; I < All.size(); I++) {
    Out[I].S = &All[I];
    if (Placed(All[I])) {
      ByHandle.emplace(All[I].Handle(), I);
    }
  }
  auto Position = [&](uint8_t Type, std::map<uint8_t, unsigned> &Counter) {
    return "Type " + std::to_string(Type) + " #" + std::to_string(++Counter[Type]);
  };
  for (size_t I = 0; I < All.size(); I++) {
    const smbios::Structure &S = All[I];
    std::vector<std::string> &Keys = Out[I].Keys;
    const uint8_t Type = Placed(S) ? S.Type() : 0;
    if (!Placed(S)) {
      Keys = {"a structure too short for a type #" + std::to_string(I)};
    } else if (Type == 41) {
      // An on-board device by its PCI location, then its designation.
      const std::string Designation = "\"" + Text(S, "Reference Designation") + "\"";
      auto At = PciLocationText(S);
      Keys = {"Type 41 " + (At ? *At + " " : std::string()) + Designation,
              "Type 41 " + (At ? *At : "without PCI location " + Designation)};
      if (I > 0 && Placed(All[I - 1]) && All[I - 1].Type() == 10) {
        Out[I].Pair = I - 1;  // the driver adds each device as a Type 10 directly followed by its Type 41
        Out[I - 1].Folded = true;
      }
    } else if (Type == 9) {
      const std::string Designation = "Type 9 \"" + Text(S, "Slot Designation") + "\"";
      Keys = {Designation + " ID " + std::to_string(Value(S, "Slot ID")), Designation};
    } else if (Type == 2) {
      Keys = {"Type 2 serial \"" + Text(S, "Serial Number") + "\""};
    } else if (Type == 19) {
      Keys = {"Type 19 " + RangeText(S), Position(Type, Order)};
    } else if (Type != 17 && Type != 20 && Type != 10) {
      Keys = {Position(Type, Order)};
    }
  }
  for (size_t I = 0; I < All.size(); I++) {
    if (Placed(All[I]) && All[I].Type() == 10 && !Out[I].Folded) {
      Out[I].Keys = {Position(10, UnpairedTen)};  // by position among the Type 10 that stand alone
    } else if (Out[I].Folded) {
      Out[I].Keys = {"Type 10 of " + Out[I + 1].Keys[0]};
    }
  }
  for (size_t I = 0; I < All.size(); I++) {
    const smbios::Structure &S = All[I];
    if (Placed(S) && S.Type() == 17) {
      auto Array = ByHandle.find(static_cast<uint16_t>(Value(S, "Physical Memory Array Handle")));
      const std::string Locators =
          "Type 17 \"" + Text(S, "Device Locator") + "\" / \"" + Text(S, "Bank Locator") + "\"";
      const bool Named = Array != ByHandle.end() && All[Array->second].Type() == 16;
      Out[I].Keys = {Locators + " in " + (Named ? Out[Array->second].Keys[0] : std::string("no array")), Locators};
    }
  }
  for (size_t I = 0; I < All.size(); I++) {
    const smbios::Structure &S = All[I];
    if (Placed(S) && S.Type() == 20) {
      auto Device = ByHandle.find(static_cast<uint16_t>(Value(S, "Memory Device Handle")));
      const std::string Of = Device != ByHandle.end() && All[Device->second].Type() == 17 ? Out[Device->second].Keys[0]
                                                                                          : std::string("no device");
      const std::string Range = "Type 20 " + RangeText(S);
      Out[I].Keys = {Range + " of " + Of, "Type 20 of " + Of, Range};
    }
  }
  // The same key twice in one table: told apart by order.
  for (size_t Level = 0; Level < 3; Level++) {
    std::unordered_map<std::string, unsigned> Seen;
    for (Described &D : Out) {
      if (Level < D.Keys.size()) {
        const unsigned Count = ++Seen[D.Keys[Level]];
        if (Count > 1) {
          D.Keys[Level] += " (" + std::to_string(Count) + ")";
        }
      }
    }
  }

  return Result;
}

std::vector<std::string> Side::Lines(const Described &D) const {
  std::vector<std::string> Out;
  auto Target = [&](uint16_t Handle) {
    auto Found = ByHandle.find(Handle);
    return Found != ByHandle.end() ? this->Out[Found->second].Keys[0] : HandleText(Handle) + " (no such structure)";
  };
  if (Placed(*D.S)) {
    std::istringstream Text(smbios::DecodeStructure(*Tbl, *D.S));
    bool First = true;
    for (std::string Line; std::getline(Text, Line);) {
      if (std::exchange(First, false) && Line.rfind("Handle 0x", 0) == 0) {
        continue;  // handles are not compared
      }
      if (Line.empty()) {
        continue;
      }
      std::string Field;
      uint16_t Handle = 0;
      if (ReferenceLine(Line, Field, Handle)) {
        Line = Field + ": " + Target(Handle);
      } else if (ListedLine(Line, Handle)) {
        Line = "\t\t" + Target(Handle);
      }
      Out.push_back(Line);
    }
  }
  return Out;
}

std::string FieldName(const std::string &Line) {
  size_t Colon = Line.find(": ");
  return Colon == std::string::npos ? std::string() : Line.substr(0, Colon);
}

std::string Trimmed(const std::string &Line) {
  size_t First = Line.find_first_not_of('\t');
  return First == std::string::npos ? std::string() : Line.substr(First);
}

// The changed lines of one structure: a field with one value on each side as
// "Field: old -> new", everything else as removed and added lines.
std::vector<std::string> ChangedLines(const std::vector<std::string> &LinesA, const smbios::Structure &A,
                                      const std::vector<std::string> &LinesB, const smbios::Structure &B) {
  std::multiset<std::string> InA(LinesA.begin(), LinesA.end()), InB(LinesB.begin(), LinesB.end());
  std::vector<std::string> OnlyA, OnlyB;
  for (const std::string &Line : LinesA) {
    auto Found = InB.find(Line);
    if (Found != InB.end()) {
      InB.erase(Found);
    } else {
      OnlyA.push_back(Line);
    }
  }
  for (const std::string &Line : LinesB) {
    auto Found = InA.find(Line);
    if (Found != InA.end()) {
      InA.erase(Found);
    } else {
      OnlyB.push_back(Line);
    }
  }
  std::map<std::string, int> CountA, CountB;
  for (const std::string &Line : OnlyA) {
    CountA[FieldName(Line)]++;
  }
  for (const std::string &Line : OnlyB) {
    CountB[FieldName(Line)]++;
  }
  std::vector<std::string> Lines;
  std::vector<bool> UsedB(OnlyB.size(), false);
  for (const std::string &Line : OnlyA) {
    std::string Name = FieldName(Line);
    bool Paired = false;
    if (!Name.empty() && CountA[Name] == 1 && CountB[Name] == 1) {
      for (size_t J = 0; J < OnlyB.size(); J++) {
        if (!UsedB[J] && FieldName(OnlyB[J]) == Name) {
          Lines.push_back(Trimmed(Line) + " -> " + OnlyB[J].substr(Name.size() + 2));
          UsedB[J] = Paired = true;
          break;
        }
      }
    }
    if (!Paired) {
      Lines.push_back("- " + Trimmed(Line));
    }
  }
  for (size_t J = 0; J < OnlyB.size(); J++) {
    if (!UsedB[J]) {
      Lines.push_back("+ " + Trimmed(OnlyB[J]));
    }
  }
  // Bytes the decoder does not show (a structure without references only:
  // there the handle is the one field that may differ).
  if (Lines.empty()) {
    bool HasReference = false;
    for (const std::string &Line : LinesA) {
      HasReference = HasReference || Line.find("Handle") != std::string::npos;
    }
    std::vector<uint8_t> BytesA = A.Bytes, BytesB = B.Bytes;
    for (std::vector<uint8_t> *Bytes : {&BytesA, &BytesB}) {
      if (Bytes->size() >= 4) {
        (*Bytes)[2] = (*Bytes)[3] = 0;
      }
    }
    if (!HasReference && BytesA != BytesB) {
      std::string Offsets;
      for (size_t I = 0; I < std::max(BytesA.size(), BytesB.size()) && Offsets.size() < 60; I++) {
        if (I >= BytesA.size() || I >= BytesB.size() || BytesA[I] != BytesB[I]) {
          char Text[8];
          std::snprintf(Text, sizeof(Text), " 0x%02zX", I);
          Offsets += Text;
        }
      }
      Lines.push_back("bytes the decoded fields do not show differ at" + Offsets);
    }
  }
  return Lines;
}

std::vector<std::string> Indented(const std::vector<std::string> &Lines) {
  std::vector<std::string> Out;
  for (const std::string &Line : Lines) {
    Out.push_back(Trimmed(Line));
  }
  return Out;
}

const char *KindName(StructureChange::Kind Kind) {
  switch (Kind) {
  case StructureChange::Kind::Added:
    return "added";
  case StructureChange::Kind::Removed:
    return "removed";
  case StructureChange::Kind::Renumbered:
    return "renumbered";
  default:
    return "changed";
  }
}

const std::string mTen = "Type 10 ";

}  // namespace

std::vector<StructureChange> DiffTables(const smbios::Table &A, const smbios::Table &B) {
  const Side LeftSide = Describe(A), RightSide = Describe(B);
  const std::vector<Described> &Left = LeftSide.Out, &Right = RightSide.Out;
  // Matched key level by key level: a structure whose telling key finds no partner may still
  // find one by a looser key (a Type 17 whose array moved, by its locators alone).
  std::vector<size_t> Partner(Left.size(), SIZE_MAX);
  std::vector<bool> Matched(Right.size(), false);
  for (size_t Level = 0; Level < 3; Level++) {
    std::unordered_map<std::string_view, size_t> Free;  // views of the keys, which stay put
    for (size_t J = 0; J < Right.size(); J++) {
      if (!Matched[J] && !Right[J].Folded && Level < Right[J].Keys.size()) {
        Free.emplace(Right[J].Keys[Level], J);
      }
    }
    for (size_t I = 0; I < Left.size(); I++) {
      if (Partner[I] != SIZE_MAX || Left[I].Folded || Level >= Left[I].Keys.size()) {
        continue;
      }
      auto Found = Free.find(Left[I].Keys[Level]);
      if (Found != Free.end()) {
        Partner[I] = Found->second;
        Matched[Found->second] = true;
        Free.erase(Found);
      }
    }
  }

  // A Type 41's Type 10 is shown in its change, its lines named as the Type 10's.
  auto Ten = [](const Side &Of, const Described &D) { return D.Pair == SIZE_MAX ? nullptr : &Of.Out[D.Pair]; };
  auto WholeLines = [&](const Side &Of, const Described &D) {
    std::vector<std::string> Lines = Indented(Of.Lines(D));
    if (const Described *Pair = Ten(Of, D)) {
      const std::vector<std::string> PairLines = Of.Lines(*Pair);
      for (size_t At = 1; At < PairLines.size(); At++) {  // its fields, without the structure's name
        Lines.push_back(mTen + Trimmed(PairLines[At]));
      }
    }
    return Lines;
  };
  auto TypeOf = [](const Described &D) { return D.S->Bytes.empty() ? uint8_t{0} : D.S->Type(); };
  std::vector<StructureChange> Changes;
  for (size_t I = 0; I < Left.size(); I++) {
    const Described &L = Left[I];
    if (L.Folded) {
      continue;
    }
    if (Partner[I] == SIZE_MAX) {
      Changes.push_back({StructureChange::Kind::Removed, TypeOf(L), L.Keys[0], WholeLines(LeftSide, L)});
      continue;
    }
    const Described &R = Right[Partner[I]];
    std::vector<std::string> Lines = ChangedLines(LeftSide.Lines(L), *L.S, RightSide.Lines(R), *R.S);
    const bool OnlyRenumbered =
        TypeOf(L) == 41 && !Lines.empty() && std::all_of(Lines.begin(), Lines.end(), [](const std::string &Line) {
          return FieldName(Line) == "Type Instance" && Line.find(" -> ") != std::string::npos;
        });
    const Described *TenL = Ten(LeftSide, L), *TenR = Ten(RightSide, R);
    std::vector<std::string> TenLines;
    if (TenL && TenR) {
      for (const std::string &Line : ChangedLines(LeftSide.Lines(*TenL), *TenL->S, RightSide.Lines(*TenR), *TenR->S)) {
        TenLines.push_back(Line.rfind("- ", 0) == 0 || Line.rfind("+ ", 0) == 0
                               ? Line.substr(0, 2) + mTen + Line.substr(2)
                               : mTen + Line);
      }
    } else if (TenL || TenR) {
      const std::vector<std::string> Only = TenL ? LeftSide.Lines(*TenL) : RightSide.Lines(*TenR);
      for (size_t At = 1; At < Only.size(); At++) {
        TenLines.push_back((TenL ? "- " : "+ ") + mTen + Trimmed(Only[At]));
      }
    }
    Lines.insert(Lines.end(), TenLines.begin(), TenLines.end());
    if (!Lines.empty()) {
      const auto Kind =
          OnlyRenumbered && TenLines.empty() ? StructureChange::Kind::Renumbered : StructureChange::Kind::Changed;
      Changes.push_back({Kind, TypeOf(L), L.Keys[0], Lines});
    }
  }
  for (size_t J = 0; J < Right.size(); J++) {
    if (!Matched[J] && !Right[J].Folded) {
      Changes.push_back(
          {StructureChange::Kind::Added, TypeOf(Right[J]), Right[J].Keys[0], WholeLines(RightSide, Right[J])});
    }
  }
  return Changes;
}

std::string DiffText(const std::vector<StructureChange> &Changes) {
  std::string Text;
  for (const StructureChange &Change : Changes) {
    Text += std::string(KindName(Change.What)) + " " + Change.Identity + "\n";
    for (const std::string &Line : Change.Lines) {
      Text += "\t" + Line + "\n";
    }
  }
  if (Changes.empty()) {
    return "the tables are equal\n";
  }
  return Text + CountLine(Changes) + "\n";
}

nlohmann::ordered_json DiffJson(const std::vector<StructureChange> &Changes) {
  nlohmann::ordered_json Out;
  Out["schema"] = mDiffSchema;
  Out["equal"] = Changes.empty();
  nlohmann::ordered_json List = nlohmann::ordered_json::array();
  for (const StructureChange &Change : Changes) {
    nlohmann::ordered_json Entry;
    Entry["change"] = KindName(Change.What);
    Entry["type"] = Change.Type;
    Entry["identity"] = Change.Identity;
    Entry["lines"] = Change.Lines;
    List.push_back(Entry);
  }
  Out["changes"] = List;
  return Out;
}

}  // namespace cli
