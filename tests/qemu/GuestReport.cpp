// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "tests/qemu/GuestReport.h"

#include <charconv>
#include <cstdio>
#include <optional>

namespace qemu {

namespace {

constexpr std::string_view mBegin = "@@BEGIN ";
constexpr std::string_view mEnd = "@@END ";
constexpr std::string_view mDone = "@@DONE";

bool ValidName(std::string_view Name) {
  if (Name.empty() || Name.size() > mGuestNameMax) {
    return false;
  }
  for (char C : Name) {
    bool Ok = (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '_' || C == '.' ||
              C == ':' || C == '/' || C == '-';
    if (!Ok) {
      return false;
    }
  }
  return true;
}

// Splits Line at single spaces into exactly Count fields.
bool Fields(std::string_view Line, size_t Count, std::vector<std::string_view> &Out) {
  Out.clear();
  while (!Line.empty()) {
    size_t Space = Line.find(' ');
    Out.push_back(Line.substr(0, Space));
    if (Space == std::string_view::npos) {
      break;
    }
    Line.remove_prefix(Space + 1);
    if (Line.empty()) {
      return false;  // a trailing space
    }
  }
  return Out.size() == Count;
}

template <typename T>
bool Number(std::string_view Text, int Base, T &Value) {
  if (Text.empty()) {
    return false;
  }
  auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value, Base);
  return Error == std::errc() && End == Text.data() + Text.size();
}

int HexDigit(char C) {
  if (C >= '0' && C <= '9') {
    return C - '0';
  }
  if (C >= 'a' && C <= 'f') {
    return C - 'a' + 10;
  }
  return -1;
}

// Appends a data line's bytes: two lower-case hex digits each, separated by spaces.
bool AppendHex(std::string_view Line, std::vector<uint8_t> &Bytes) {
  size_t At = 0;
  while (At < Line.size()) {
    if (Line[At] == ' ') {
      At++;
      continue;
    }
    if (At + 1 >= Line.size()) {
      return false;
    }
    int High = HexDigit(Line[At]), Low = HexDigit(Line[At + 1]);
    if (High < 0 || Low < 0 || (At + 2 < Line.size() && Line[At + 2] != ' ')) {
      return false;
    }
    Bytes.push_back(static_cast<uint8_t>(High * 16 + Low));
    At += 2;
  }
  return true;
}

struct Open {
  std::string Name;
  GuestItem Item;
  bool Bad = false;
};

}  // namespace

uint32_t Crc32(const uint8_t *Data, size_t Size) {
  uint32_t Crc = 0xFFFFFFFFu;
  for (size_t I = 0; I < Size; I++) {
    Crc ^= Data[I];
    for (int Bit = 0; Bit < 8; Bit++) {
      Crc = (Crc >> 1) ^ (0xEDB88320u & (0u - (Crc & 1u)));
    }
  }
  return ~Crc;
}

std::string FrameGuestItem(const std::string &Name, const GuestItem &Item) {
  std::string Text = std::string(mBegin) + Name + " " + std::to_string(Item.Status) + "\n";
  char Digits[4];
  for (size_t I = 0; I < Item.Bytes.size(); I++) {
    std::snprintf(Digits, sizeof(Digits), " %02x", Item.Bytes[I]);
    Text += Digits;
    if (I % 16 == 15 || I + 1 == Item.Bytes.size()) {
      Text += "\n";
    }
  }
  char End[32];
  std::snprintf(End, sizeof(End), " %08x %zu\n", Crc32(Item.Bytes.data(), Item.Bytes.size()), Item.Bytes.size());
  return Text + std::string(mEnd) + Name + End;
}

const GuestItem *GuestReport::Find(const std::string &Name) const {
  auto Found = Items.find(Name);
  return Found == Items.end() ? nullptr : &Found->second;
}

std::optional<std::string> GuestReport::Attribute(const std::string &Name) const {
  const GuestItem *Item = Find(Name);
  if (Item == nullptr) {
    return std::nullopt;
  }
  std::string Value(Item->Bytes.begin(), Item->Bytes.end());
  if (!Value.empty() && Value.back() == '\n') {
    Value.pop_back();
  }
  return Value;
}

std::string GuestReport::Text(const std::string &Name) const {
  const GuestItem *Item = Find(Name);
  return Item == nullptr ? std::string() : std::string(Item->Bytes.begin(), Item->Bytes.end());
}

GuestReport ReadGuestReport(std::string_view Serial) {
  GuestReport Report;
  std::optional<Open> Current;
  std::vector<std::string_view> Parts;
  while (!Serial.empty()) {
    size_t Newline = Serial.find('\n');
    std::string_view Line = Serial.substr(0, Newline);
    Serial.remove_prefix(Newline == std::string_view::npos ? Serial.size() : Newline + 1);
    while (!Line.empty() && Line.back() == '\r') {
      Line.remove_suffix(1);  // the tty's CR LF
    }
    if (Line.substr(0, mBegin.size()) == mBegin) {
      if (Current) {
        Report.Problems.push_back(Current->Name + ": no @@END before the next @@BEGIN");
      }
      Current.reset();
      int Status = 0;
      if (!Fields(Line.substr(mBegin.size()), 2, Parts) || !ValidName(Parts[0]) || !Number(Parts[1], 10, Status)) {
        Report.Problems.push_back("a malformed @@BEGIN line");
        continue;
      }
      Current = Open{std::string(Parts[0]), GuestItem{Status, {}}, false};
    } else if (Line.substr(0, mEnd.size()) == mEnd) {
      if (!Current) {
        Report.Problems.push_back("an @@END outside a frame");
        continue;
      }
      Open Closing = std::move(*Current);
      Current.reset();
      uint32_t Crc = 0;
      size_t Size = 0;
      if (!Fields(Line.substr(mEnd.size()), 3, Parts) || Parts[0] != Closing.Name || Parts[1].size() != 8 ||
          !Number(Parts[1], 16, Crc) || !Number(Parts[2], 10, Size)) {
        Report.Problems.push_back(Closing.Name + ": a malformed @@END line");
      } else if (Closing.Bad) {
        Report.Problems.push_back(Closing.Name + ": a data line that is not hex bytes");
      } else if (Size != Closing.Item.Bytes.size()) {
        Report.Problems.push_back(Closing.Name + ": " + std::to_string(Closing.Item.Bytes.size()) + " bytes arrived, " +
                                  std::to_string(Size) + " were sent");
      } else if (Crc != Crc32(Closing.Item.Bytes.data(), Closing.Item.Bytes.size())) {
        Report.Problems.push_back(Closing.Name + ": CRC-32 mismatch");
      } else if (Report.Items.count(Closing.Name)) {
        Report.Problems.push_back(Closing.Name + ": sent twice");
      } else {
        Report.Items.emplace(Closing.Name, std::move(Closing.Item));
      }
    } else if (Line == mDone && !Current) {
      Report.Done = true;
    } else if (Current && !Current->Bad) {
      Current->Bad = !AppendHex(Line, Current->Item.Bytes);
    }
  }
  if (Current) {
    Report.Problems.push_back(Current->Name + ": the report ends inside its frame");
  }
  return Report;
}

}  // namespace qemu
