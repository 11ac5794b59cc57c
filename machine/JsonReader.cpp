// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "machine/JsonReader.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <set>

namespace machine {

std::string LoadError::WithoutNul(const std::string &Message) {
  std::string Out;
  for (char C : Message) {
    if (C == '\0') {
      Out += "\\x00";
    } else {
      Out.push_back(C);
    }
  }
  return Out;
}

namespace {

// The value of a hex digit (checked by the caller).
unsigned HexDigit(char C) {
  const unsigned char Digit = static_cast<unsigned char>(C);
  return std::isdigit(Digit) ? Digit - '0' : static_cast<unsigned>(std::tolower(Digit) - 'a' + 10);
}

bool PlainKey(std::string_view Key) {
  return !Key.empty() && !std::isdigit(static_cast<unsigned char>(Key[0])) &&
         std::all_of(Key.begin(), Key.end(),
                     [](char C) { return std::isalnum(static_cast<unsigned char>(C)) || C == '_'; });
}

}  // namespace

void AppendKey(std::string &Path, std::string_view Key) {
  if (PlainKey(Key)) {
    Path += '.';
    Path += Key;
  } else {
    Path += "[\"";
    Path += Key;
    Path += "\"]";
  }
}

void AppendIndex(std::string &Path, size_t Index) {
  Path += '[';
  Path += std::to_string(Index);
  Path += ']';
}

// The parser's events, handed to the reader of the innermost open container.
// Each open container has a frame: its reader, where the parser stands in it
// (the current key or element) and the keys it holds, for the duplicate check.
// Paths are spelt only for a message.
class JsonEvents {
 public:
  using json = nlohmann::json;

  JsonEvents(const std::string &File, const std::filesystem::path &BaseDir, Reader &Document)
      : mFile(File), mBaseDir(BaseDir), mDocument(Document) {}

  bool null() { return Scalar(Value(*this, Value::Kind::Null)); }
  bool boolean(bool Flag) {
    Value Member(*this, Value::Kind::Bool);
    Member.mBool = Flag;
    return Scalar(Member);
  }
  // Only a negative number comes here: -0 is the parser's integer 0.
  bool number_integer(json::number_integer_t Number) {
    if (Number == 0) {
      return number_unsigned(0);
    }
    Value Member(*this, Value::Kind::Negative);
    Member.mSigned = Number;
    return Scalar(Member);
  }
  bool number_unsigned(json::number_unsigned_t Number) {
    Value Member(*this, Value::Kind::Unsigned);
    Member.mNumber = Number;
    return Scalar(Member);
  }
  bool number_float(json::number_float_t Number, const json::string_t &) {
    Value Member(*this, Value::Kind::Float);
    Member.mReal = Number;
    return Scalar(Member);
  }
  bool string(json::string_t &Text) {
    Value Member(*this, Value::Kind::String);
    Member.mText = &Text;
    return Scalar(Member);
  }
  bool binary(json::binary_t &) { return false; }  // not in JSON text
  bool start_object(std::size_t) { return Open(false); }
  bool start_array(std::size_t) { return Open(true); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  bool key(json::string_t &Key);
  bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &Error) {
    mError = std::string(": not valid JSON: ") + Error.what();
    return false;
  }

  // The syntax error or duplicate key that stopped the parse.
  const std::string &Error() const { return mError; }
  // Stop at a key "base" of the document's object, and say whether one came.
  void StopAtBase() { mStopAtBase = true; }
  bool StoppedAtBase() const { return mStoppedAtBase; }
  // The first refusal of a reader, if any.
  const std::string *Refusal() const { return mRefused ? &mRefusal : nullptr; }

  const std::string &File() const { return mFile; }
  const std::filesystem::path &BaseDir() const { return mBaseDir; }
  // The path of the container at Depth (0: the document's value), and of
  // the current member or element of the innermost one.
  std::string PathOf(size_t Depth) const;
  std::string MemberPath() const { return PathOf(mFrames.size()); }
  size_t MemberKey() const { return mFrames.empty() ? 0 : mFrames.back().Place(); }
  const std::string &MemberKeyText() const { return *mFrames.back().KeyText; }

 private:
  // Small, as a hostile file can open a frame for each of its bytes.
  struct Frame {
    std::unique_ptr<Reader> Of;            // none once a refusal stopped the reading
    const std::string *KeyText = nullptr;  // the current key, when mKeys holds the object's keys
    size_t Count = 0;                      // the current key's place in the table, or the elements so far
    uint64_t Seen = 0;                     // the keys of the table the object holds
    bool Array = false;
    bool Keyed = false;  // its keys are in mKeys
    // The current key's place in the table, or the current element's index.
    size_t Place() const { return Array ? Count - 1 : Count; }
  };

  Reader &Current() { return mFrames.empty() ? mDocument : *mFrames.back().Of; }
  // A value comes: in an array, it is the next element.
  void Arrive() {
    if (!mFrames.empty() && mFrames.back().Array) {
      mFrames.back().Count++;
    }
  }
  bool Scalar(const Value &Member);
  bool Open(bool Array);
  bool Close();
  bool DuplicateKey(const std::string &Key);
  // Keeps the first refusal; from then on only syntax and duplicate keys
  // are checked, so every object's keys move from its table into a set.
  void Refuse(const LoadError &Error);

  const std::string &mFile;
  const std::filesystem::path &mBaseDir;
  Reader &mDocument;
  std::vector<Frame> mFrames;
  // The keys of open objects whose reader takes any key or that are no
  // longer read, by the depth of their frame.
  std::set<std::pair<size_t, std::string>> mKeys;
  std::string mError;
  bool mStopAtBase = false;
  bool mStoppedAtBase = false;
  bool mRefused = false;
  std::string mRefusal;
};

std::string JsonEvents::PathOf(size_t Depth) const {
  std::string Path = "$";
  for (size_t Level = 0; Level < Depth; Level++) {
    const Frame &F = mFrames[Level];
    if (F.Array) {
      AppendIndex(Path, F.Place());
    } else if (F.KeyText != nullptr) {
      AppendKey(Path, *F.KeyText);
    } else {
      AppendKey(Path, F.Of->Keys()[F.Count]);
    }
  }
  return Path;
}

bool JsonEvents::Scalar(const Value &Member) {
  Arrive();
  if (mRefused) {
    return true;
  }
  try {
    if (Current().Read(Member) != nullptr) {
      throw std::logic_error("a reader took a scalar for a container");
    }
  } catch (const LoadError &Error) {
    Refuse(Error);
  }
  return true;
}

bool JsonEvents::Open(bool Array) {
  Arrive();
  if (mFrames.size() >= mMaxJsonDepth) {
    mError = ": " + MemberPath() + ": expected at most " + std::to_string(mMaxJsonDepth) +
             " objects and arrays one inside another";
    return false;
  }
  std::unique_ptr<Reader> Child;
  if (!mRefused) {
    try {
      Child = Current().Read(Value(*this, Array ? Value::Kind::Array : Value::Kind::Object));
      if (Child == nullptr) {
        throw std::logic_error("a reader gave no reader for a container");
      }
      Child->mAt = this;
      Child->mDepth = mFrames.size();
    } catch (const LoadError &Error) {
      Refuse(Error);
    }
  }
  mFrames.emplace_back();
  mFrames.back().Of = std::move(Child);
  mFrames.back().Array = Array;
  return true;
}

bool JsonEvents::Close() {
  if (!mRefused) {
    try {
      mFrames.back().Of->End();
    } catch (const LoadError &Error) {
      Refuse(Error);
    }
  }
  if (mFrames.back().Keyed) {
    const size_t Depth = mFrames.size() - 1;
    mKeys.erase(mKeys.lower_bound({Depth, std::string()}), mKeys.lower_bound({Depth + 1, std::string()}));
  }
  mFrames.pop_back();
  return true;
}

bool JsonEvents::DuplicateKey(const std::string &Key) {
  mError = ": " + PathOf(mFrames.size() - 1);
  AppendKey(mError, Key);
  mError += ": duplicate key";
  return false;
}

bool JsonEvents::key(json::string_t &Key) {
  if (mStopAtBase && mFrames.size() == 1 && Key == "base") {
    mStoppedAtBase = true;
    return false;
  }
  Frame &F = mFrames.back();
  if (F.Of != nullptr && !F.Of->Keys().empty()) {
    std::span<const std::string_view> Table = F.Of->Keys();
    auto Found = std::find(Table.begin(), Table.end(), Key);
    if (Found != Table.end()) {
      const size_t Place = static_cast<size_t>(Found - Table.begin());
      if ((F.Seen >> Place & 1) != 0) {
        return DuplicateKey(Key);
      }
      F.Seen |= uint64_t{1} << Place;
      F.Count = Place;
      return true;
    }
    std::string List;
    for (std::string_view Name : Table) {
      List += List.empty() ? "" : ", ";
      List += Name;
    }
    std::string Path = PathOf(mFrames.size() - 1);
    AppendKey(Path, Key);
    Refuse(LoadError(mFile + ": " + Path + ": unknown key (expected one of: " + List + ")"));
  }
  // A reader that takes any key, or no reader any more: the keys go into a set.
  auto [It, Added] = mKeys.emplace(mFrames.size() - 1, Key);
  if (!Added) {
    return DuplicateKey(Key);
  }
  F.Keyed = true;
  F.KeyText = &It->second;
  return true;
}

void JsonEvents::Refuse(const LoadError &Error) {
  if (mRefused) {
    return;
  }
  mRefused = true;
  mRefusal = Error.what();
  for (size_t Depth = 0; Depth < mFrames.size(); Depth++) {
    Frame &F = mFrames[Depth];
    if (F.Of == nullptr || F.Array || F.Of->Keys().empty()) {
      continue;
    }
    std::span<const std::string_view> Table = F.Of->Keys();
    F.Keyed = true;
    for (size_t Place = 0; Place < Table.size(); Place++) {
      if ((F.Seen >> Place & 1) != 0) {
        auto It = mKeys.emplace(Depth, Table[Place]).first;
        if (Place == F.Count) {
          F.KeyText = &It->second;
        }
      }
    }
  }
  // Readers hold places in what their parents read: the innermost goes first.
  for (auto F = mFrames.rbegin(); F != mFrames.rend(); ++F) {
    F->Of.reset();
  }
}

size_t Value::Key() const { return mAt->MemberKey(); }

const std::string &Value::KeyText() const { return mAt->MemberKeyText(); }

std::string Value::Path() const { return mAt->MemberPath(); }

void Value::Fail(const std::string &Expected) const {
  throw LoadError(mAt->File() + ": " + Path() + ": expected " + Expected);
}

std::string Reader::Path() const { return mAt->PathOf(mDepth); }

void Reader::Fail(const std::string &Expected) const { FailAt(Path(), Expected); }

void Reader::FailAt(const std::string &Where, const std::string &Expected) const {
  throw LoadError(mAt->File() + ": " + Where + ": expected " + Expected);
}

const std::filesystem::path &Reader::BaseDir() const { return mAt->BaseDir(); }

bool ReadJson(const std::string &Text, const std::string &File, const std::filesystem::path &BaseDir, Reader &Document,
              bool StopAtBase) {
  // The parser takes a NUL for the end of the text.
  if (const size_t Nul = Text.find('\0'); Nul != std::string::npos) {
    throw LoadError(File + ": not valid JSON: a NUL byte at offset " + std::to_string(Nul));
  }
  JsonEvents Events(File, BaseDir, Document);
  if (StopAtBase) {
    Events.StopAtBase();
  }
  bool Parsed = false;
  try {
    Parsed = nlohmann::json::sax_parse(Text, &Events, nlohmann::json::input_format_t::json, true, true);
  } catch (const nlohmann::json::exception &Error) {  // a number too large for a double
    throw LoadError(File + ": not valid JSON: " + Error.what());
  }
  if (Events.StoppedAtBase()) {
    return true;
  }
  if (!Parsed) {
    throw LoadError(File + (Events.Error().empty() ? std::string(": not valid JSON") : Events.Error()));
  }
  if (const std::string *Refusal = Events.Refusal()) {
    throw LoadError(*Refusal);
  }
  return false;
}

uint64_t ParseNumberText(const std::string &Text, bool &Ok) {
  Ok = false;
  size_t Start = 0;
  unsigned Base = 10;
  if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
    Start = 2;
    Base = 16;
  }
  // No limit on the digits: leading zeros add nothing, and a value too large
  // for 64 bits is refused below.
  if (Start >= Text.size()) {
    return 0;
  }
  uint64_t Number = 0;
  for (size_t Index = Start; Index < Text.size(); Index++) {
    int Digit = std::isdigit(static_cast<unsigned char>(Text[Index])) ? Text[Index] - '0'
                : (Base == 16 && std::isxdigit(static_cast<unsigned char>(Text[Index])))
                    ? std::tolower(static_cast<unsigned char>(Text[Index])) - 'a' + 10
                    : -1;
    if (Digit < 0) {
      return 0;
    }
    if (Number > (UINT64_MAX - static_cast<uint64_t>(Digit)) / Base) {
      return 0;
    }
    Number = Number * Base + static_cast<uint64_t>(Digit);
  }
  Ok = true;
  return Number;
}

uint64_t Value::Number(uint64_t Min, uint64_t Max) const {
  auto Range = [Min, Max] { return "a number from " + std::to_string(Min) + " to " + std::to_string(Max); };
  uint64_t Number = 0;
  if (mKind == Kind::Unsigned) {
    Number = mNumber;
  } else if (mKind == Kind::Negative) {
    Fail(Range() + " (got a negative number)");
  } else if (mKind == Kind::String) {
    const std::string &Text = *mText;
    bool Ok = false;
    if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
      Number = ParseNumberText(Text, Ok);
    }
    if (!Ok) {
      Fail(Range() + " (a JSON integer or a \"0x..\" string; got \"" + Text + "\")");
    }
  } else {
    Fail(Range() + " (a JSON integer or a \"0x..\" string)");
  }
  if (Number < Min || Number > Max) {
    Fail(Range() + " (got " + std::to_string(Number) + ")");
  }
  return Number;
}

bool Value::Bool() const {
  if (mKind != Kind::Bool) {
    Fail("true or false");
  }
  return mBool;
}

std::string Value::String() const {
  if (mKind != Kind::String) {
    Fail("a string");
  }
  return *mText;
}

std::string Value::ByteString() const {
  const std::string Text = String();  // valid UTF-8: the parser checks it
  std::string Bytes;
  Bytes.reserve(Text.size());
  for (size_t At = 0; At < Text.size(); At++) {
    const unsigned char Lead = static_cast<unsigned char>(Text[At]);
    if ((Lead == 0xC2 || Lead == 0xC3) && At + 1 < Text.size()) {
      Bytes.push_back(static_cast<char>((Lead & 0x03) << 6 | (static_cast<unsigned char>(Text[At + 1]) & 0x3F)));
      At++;
    } else {
      Bytes.push_back(static_cast<char>(Lead));
    }
  }
  return Bytes;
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
    Bytes.push_back(static_cast<uint8_t>(HexDigit(Text[Index]) << 4 | HexDigit(Text[Index + 1])));
    Index += 2;
  }
  Ok = true;
  return Bytes;
}

std::vector<uint8_t> Value::Hex() const {
  if (mKind != Kind::String) {
    Fail("a hex byte string (pairs of hex digits)");
  }
  bool Ok = false;
  std::vector<uint8_t> Bytes = ParseHexText(*mText, Ok);
  if (!Ok) {
    Fail("a hex byte string (pairs of hex digits; spaces, ':' and '-' allowed between pairs)");
  }
  return Bytes;
}

std::filesystem::path Value::FilePath() const {
  const std::string Text = String();
  if (Text.find('\0') != std::string::npos) {
    Fail("a file path (without a NUL character)");
  }
  std::filesystem::path Path(Text);
  if (Path.empty()) {
    Fail("a file path");
  }
  return Path.is_absolute() ? Path : mAt->BaseDir() / Path;
}

void Value::Bdf(uint8_t &Bus, uint8_t &Device, uint8_t &Function) const {
  // Exactly "BB:DD.F" in hex: no sign, blank or missing digit slips through.
  static const std::string mNone;
  const std::string &Text = IsString() ? *mText : mNone;
  auto Digits = [&](size_t At, size_t Count) {
    unsigned Number = 0;
    for (size_t Index = At; Index < At + Count; Index++) {
      if (!std::isxdigit(static_cast<unsigned char>(Text[Index]))) {
        return -1;
      }
      Number = Number * 16 + HexDigit(Text[Index]);
    }
    return static_cast<int>(Number);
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
