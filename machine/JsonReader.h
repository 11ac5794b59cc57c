// SPDX-License-Identifier: BSD-2-Clause-Patent
// Reading a machine file straight into what it describes: the parser's events
// go to a stack of readers, one per open object or array, each knowing the
// keys its object may hold and reading every value with its kind and range
// checked. A value of the wrong kind stops the load with a message naming the
// file, the JSON path and what was expected. No document is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace machine {

// The message is a C string (what()): a NUL from the input is kept as the text \x00.
class LoadError : public std::runtime_error {
 public:
  explicit LoadError(const std::string &Message) : std::runtime_error(WithoutNul(Message)) {}

 private:
  static std::string WithoutNul(const std::string &Message);
};

// How paths are spelt: `.key` for a key that is a name, `["key"]` otherwise, `[n]`.
void AppendKey(std::string &Path, std::string_view Key);
void AppendIndex(std::string &Path, size_t Index);

class JsonEvents;
class Reader;

// One value as the parser meets it: a scalar, or the start of an object or an
// array (read by the reader Object or Array returns). A scalar accessor
// called on a value of another kind fails with what it expected.
class Value {
 public:
  enum class Kind : uint8_t { Null, Bool, Unsigned, Negative, Float, String, Object, Array };

  Value(const JsonEvents &At, Kind Of) : mAt(&At), mKind(Of) {}

  Kind Of() const { return mKind; }
  bool IsNull() const { return mKind == Kind::Null; }
  bool IsString() const { return mKind == Kind::String; }
  bool IsObject() const { return mKind == Kind::Object; }
  bool IsArray() const { return mKind == Kind::Array; }

  // Where it stands in its container: the member's position in its reader's
  // key table, or the element's position in its array.
  size_t Key() const;
  size_t Index() const { return Key(); }
  // The member's key as written (for a reader that takes any key).
  const std::string &KeyText() const;
  std::string Path() const;

  // "file: path: expected ..."
  [[noreturn]] void Fail(const std::string &Expected) const;

  // A JSON integer or a "0x.." string within [Min, Max].
  uint64_t Number(uint64_t Min, uint64_t Max) const;
  uint8_t U8() const { return static_cast<uint8_t>(Number(0, 0xFF)); }
  uint16_t U16() const { return static_cast<uint16_t>(Number(0, 0xFFFF)); }
  uint32_t U32() const { return static_cast<uint32_t>(Number(0, 0xFFFFFFFFu)); }
  uint64_t U64() const { return Number(0, UINT64_MAX); }
  bool Bool() const;
  std::string String() const;
  // A string that becomes bytes of a table or an image: each character up
  // to U+00FF is the byte of its number (how the tool writes such bytes),
  // any other stays in UTF-8.
  std::string ByteString() const;
  // Hex digit pairs; spaces, newlines, ':' and '-' between pairs are ignored.
  std::vector<uint8_t> Hex() const;
  // A path relative to the machine file; one holding a NUL is refused.
  std::filesystem::path FilePath() const;
  // A "BB:DD.F" bus/device/function.
  void Bdf(uint8_t &Bus, uint8_t &Device, uint8_t &Function) const;
  // The number as the parser gave it, for a reader that keeps any value:
  // a Negative's, a Float's.
  int64_t Signed() const { return mSigned; }
  double Real() const { return mReal; }

  // The reader of this object or array, or "expected an object/an array".
  template <typename R, typename... Args>
  std::unique_ptr<Reader> Object(Args &&...Arguments) const {
    if (!IsObject()) {
      Fail("an object");
    }
    return std::make_unique<R>(std::forward<Args>(Arguments)...);
  }
  template <typename R, typename... Args>
  std::unique_ptr<Reader> Array(Args &&...Arguments) const {
    if (!IsArray()) {
      Fail("an array");
    }
    return std::make_unique<R>(std::forward<Args>(Arguments)...);
  }

 private:
  friend class JsonEvents;
  const JsonEvents *mAt;
  Kind mKind;
  bool mBool = false;
  uint64_t mNumber = 0;
  int64_t mSigned = 0;
  double mReal = 0;
  const std::string *mText = nullptr;
};

// The reader of one object or array. An object's reader names the keys it
// takes (an unknown key is refused before its value is read); every member
// or element comes to Read, which reads a scalar at once or returns the
// reader of a container; End runs the rules across members.
// The keys an object reader takes, in the order its messages list them.
// Readers name a key by its text (`case mKeys("bdf"):`), resolved to its
// place at compile time, so no second list of names can fall out of step:
// a text that is not in the table does not compile.
template <size_t N>
struct KeyTable {
  std::string_view Names[N];

  consteval size_t operator()(std::string_view Name) const {
    for (size_t Place = 0; Place < N; Place++) {
      if (Names[Place] == Name) {
        return Place;
      }
    }
    throw "not a key of this table";
  }
  constexpr std::string_view operator[](size_t Place) const { return Names[Place]; }
  constexpr operator std::span<const std::string_view>() const { return Names; }
};
template <typename... Texts>
KeyTable(const Texts &...) -> KeyTable<sizeof...(Texts)>;

class Reader {
 public:
  virtual ~Reader() = default;
  // The keys an object may hold (at most 64), in the order its messages list
  // them; empty for an array, or for an object that takes any key.
  virtual std::span<const std::string_view> Keys() const { return {}; }
  virtual std::unique_ptr<Reader> Read(const Value &Member) = 0;
  virtual void End() {}

 protected:
  // This container's path, and "file: path: expected ..." for it.
  std::string Path() const;
  [[noreturn]] void Fail(const std::string &Expected) const;
  // The same for a path inside it (Path() with keys or indices appended).
  [[noreturn]] void FailAt(const std::string &Where, const std::string &Expected) const;
  const std::filesystem::path &BaseDir() const;

 private:
  friend class JsonEvents;
  const JsonEvents *mAt = nullptr;
  size_t mDepth = 0;
};

// How deep containers may nest in a machine file (its own go 8 deep): a
// deeper one stops the parse at once, as a syntax error does.
constexpr size_t mMaxJsonDepth = 16;

// Parses Text, handing the document's value to Document.Read. A syntax error,
// a NUL byte, nesting deeper than mMaxJsonDepth or a key that an object holds
// twice, anywhere in the text, is what is reported; otherwise the first
// refusal of a reader. After a refusal the rest is only checked for those (no
// reader runs, no named file is read). `//` and `/* */` comments are skipped.
// -0 is the integer 0. Messages name the document's value "$".
// With StopAtBase, a key "base" of the document's object stops the reading
// at once (whatever came before it or follows) and ReadJson returns true.
bool ReadJson(const std::string &Text, const std::string &File, const std::filesystem::path &BaseDir, Reader &Document,
              bool StopAtBase = false);

// Parses a number key such as "2" or "0xD0" of a JSON object: decimal, or
// hexadecimal after "0x"; leading zeros are only zeros ("010" is ten).
uint64_t ParseNumberText(const std::string &Text, bool &Ok);
std::vector<uint8_t> ParseHexText(const std::string &Text, bool &Ok);

}  // namespace machine
