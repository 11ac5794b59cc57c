#include "machine/JsonReader.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace machine {

void JsonNode::Fail(const std::string &Expected) const {
  throw LoadError(mFile + ": " + mPath + ": expected " + Expected);
}

void JsonNode::ExpectObject(std::initializer_list<const char *> Allowed) const {
  if (!mValue.is_object()) {
    Fail("an object");
  }
  for (auto It = mValue.begin(); It != mValue.end(); ++It) {
    bool Known = std::any_of(Allowed.begin(), Allowed.end(), [&](const char *Key) { return It.key() == Key; });
    if (!Known) {
      std::string List;
      for (const char *Key : Allowed) {
        List += List.empty() ? "" : ", ";
        List += Key;
      }
      throw LoadError(mFile + ": " + ChildPath(It.key()) + ": unknown key (expected one of: " + List + ")");
    }
  }
}

bool JsonNode::Has(const char *Key) const { return mValue.is_object() && mValue.contains(Key); }

JsonNode JsonNode::Member(const char *Key) const { return MemberByKey(Key); }

std::string JsonNode::ChildPath(const std::string &Key) const {
  bool Plain = !Key.empty() && std::all_of(Key.begin(), Key.end(), [](char C) {
    return std::isalnum(static_cast<unsigned char>(C)) || C == '_';
  }) && !std::isdigit(static_cast<unsigned char>(Key[0]));
  return Plain ? mPath + "." + Key : mPath + "[\"" + Key + "\"]";
}

JsonNode JsonNode::MemberByKey(const std::string &Key) const {
  return JsonNode(mValue.at(Key), ChildPath(Key), mFile, mBaseDir);
}

std::vector<JsonNode> JsonNode::Elements() const {
  if (!mValue.is_array()) {
    Fail("an array");
  }
  std::vector<JsonNode> Result;
  for (size_t Index = 0; Index < mValue.size(); Index++) {
    Result.emplace_back(mValue[Index], mPath + "[" + std::to_string(Index) + "]", mFile, mBaseDir);
  }
  return Result;
}

std::vector<std::pair<std::string, JsonNode>> JsonNode::Members() const {
  if (!mValue.is_object()) {
    Fail("an object");
  }
  std::vector<std::pair<std::string, JsonNode>> Result;
  for (auto It = mValue.begin(); It != mValue.end(); ++It) {
    Result.emplace_back(It.key(), MemberByKey(It.key()));
  }
  return Result;
}

uint64_t ParseNumberText(const std::string &Text, bool &Ok) {
  Ok = false;
  size_t Start = 0;
  unsigned Base = 10;
  if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
    Start = 2;
    Base = 16;
  }
  if (Start >= Text.size() || Text.size() - Start > 16) {
    return 0;
  }
  uint64_t Value = 0;
  for (size_t Index = Start; Index < Text.size(); Index++) {
    int Digit = std::isdigit(static_cast<unsigned char>(Text[Index])) ? Text[Index] - '0'
                : (Base == 16 && std::isxdigit(static_cast<unsigned char>(Text[Index])))
                    ? std::tolower(static_cast<unsigned char>(Text[Index])) - 'a' + 10
                    : -1;
    if (Digit < 0) {
      return 0;
    }
    uint64_t Next = Value * Base + static_cast<uint64_t>(Digit);
    if (Base == 10 && (Value > UINT64_MAX / 10 || Next < Value * 10)) {
      return 0;
    }
    Value = Next;
  }
  Ok = true;
  return Value;
}

uint64_t JsonNode::Number(uint64_t Min, uint64_t Max) const {
  std::string Range = "a number from " + std::to_string(Min) + " to " + std::to_string(Max);
  uint64_t Value = 0;
  if (mValue.is_number_unsigned()) {
    Value = mValue.get<uint64_t>();
  } else if (mValue.is_number_integer()) {
    Fail(Range + " (got a negative number)");
  } else if (mValue.is_string()) {
    const std::string &Text = mValue.get_ref<const std::string &>();
    bool Ok = false;
    if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
      Value = ParseNumberText(Text, Ok);
    }
    if (!Ok) {
      Fail(Range + " (a JSON integer or a \"0x..\" string; got \"" + Text + "\")");
    }
  } else {
    Fail(Range + " (a JSON integer or a \"0x..\" string)");
  }
  if (Value < Min || Value > Max) {
    Fail(Range + " (got " + std::to_string(Value) + ")");
  }
  return Value;
}

bool JsonNode::Bool() const {
  if (!mValue.is_boolean()) {
    Fail("true or false");
  }
  return mValue.get<bool>();
}

std::string JsonNode::String() const {
  if (!mValue.is_string()) {
    Fail("a string");
  }
  return mValue.get<std::string>();
}

std::vector<uint8_t> ParseHexText(const std::string &Text, bool &Ok) {
  std::vector<uint8_t> Bytes;
  Ok = false;
  size_t Index = 0;
  auto Separator = [](char C) { return C == ' ' || C == '\n' || C == '\r' || C == '\t' || C == ':' || C == '-'; };
  while (Index < Text.size()) {
    if (Separator(Text[Index])) {
      Index++;
      continue;
    }
    if (Index + 1 >= Text.size() || !std::isxdigit(static_cast<unsigned char>(Text[Index])) ||
        !std::isxdigit(static_cast<unsigned char>(Text[Index + 1]))) {
      return {};
    }
    Bytes.push_back(static_cast<uint8_t>(std::stoul(Text.substr(Index, 2), nullptr, 16)));
    Index += 2;
  }
  Ok = true;
  return Bytes;
}

std::vector<uint8_t> JsonNode::Hex() const {
  if (!mValue.is_string()) {
    Fail("a hex byte string (pairs of hex digits)");
  }
  bool Ok = false;
  std::vector<uint8_t> Bytes = ParseHexText(mValue.get_ref<const std::string &>(), Ok);
  if (!Ok) {
    Fail("a hex byte string (pairs of hex digits; spaces, ':' and '-' allowed between pairs)");
  }
  return Bytes;
}

std::filesystem::path JsonNode::FilePath() const {
  std::filesystem::path Path(String());
  if (Path.empty()) {
    Fail("a file path");
  }
  return Path.is_absolute() ? Path : mBaseDir / Path;
}

void JsonNode::Bdf(uint8_t &Bus, uint8_t &Device, uint8_t &Function) const {
  // Exactly "BB:DD.F" in hex: no sign, blank or missing digit slips through.
  std::string Text = mValue.is_string() ? mValue.get<std::string>() : std::string();
  auto Digits = [&](size_t At, size_t Count) {
    unsigned Value = 0;
    for (size_t Index = At; Index < At + Count; Index++) {
      if (!std::isxdigit(static_cast<unsigned char>(Text[Index]))) {
        return -1;
      }
      Value = Value * 16 + static_cast<unsigned>(std::stoi(std::string(1, Text[Index]), nullptr, 16));
    }
    return static_cast<int>(Value);
  };
  int B = -1, D = -1, F = -1;
  if (Text.size() == 7 && Text[2] == ':' && Text[5] == '.') {
    B = Digits(0, 2);
    D = Digits(3, 2);
    F = Digits(6, 1);
  }
  if (B < 0 || D < 0 || F < 0 || D > 31 || F > 7) {
    Fail("a bus:device.function such as \"00:1c.0\" (device 0-1f, function 0-7)");
  }
  Bus = static_cast<uint8_t>(B);
  Device = static_cast<uint8_t>(D);
  Function = static_cast<uint8_t>(F);
}

}  // namespace machine
