// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "machine/Resolve.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "machine/InputFile.h"
#include "machine/Machine.h"

namespace machine {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// A document costs some 16 times the bytes of a file of small values: the
// values of one chain are bounded (a machine file holds a few thousand).
constexpr size_t mMaxValues = size_t{1} << 20;

// Builds the document from the parser's events, so a file read here is
// refused as the loader refuses its syntax (duplicate keys, nesting, NUL).
class DocumentReader : public Reader {
 public:
  DocumentReader(Json &Into, size_t &Values) : mInto(Into), mValues(Values) {}
  std::unique_ptr<Reader> Read(const Value &Member) override {
    if (++mValues > mMaxValues) {
      Member.Fail("at most " + std::to_string(mMaxValues) + " values in the files of a chain of bases");
    }
    // The parent does not grow while a child is open: the reference holds.
    Json &Slot = mInto.is_array() ? mInto.emplace_back() : mInto.is_object() ? mInto[Member.KeyText()] : mInto;
    switch (Member.Of()) {
    case Value::Kind::Null:
      Slot = nullptr;
      return nullptr;
    case Value::Kind::Bool:
      Slot = Member.Bool();
      return nullptr;
    case Value::Kind::Unsigned:
      Slot = Member.U64();
      return nullptr;
    case Value::Kind::Negative:
      Slot = Member.Signed();
      return nullptr;
    case Value::Kind::Float:
      Slot = Member.Real();
      return nullptr;
    case Value::Kind::String:
      Slot = Member.String();
      return nullptr;
    case Value::Kind::Object:
      Slot = Json::object();
      return std::make_unique<DocumentReader>(Slot, mValues);
    default:
      Slot = Json::array();
      return std::make_unique<DocumentReader>(Slot, mValues);
    }
  }

 private:
  Json &mInto;
  size_t &mValues;
};

// The files a chain has read, to find a loop, their names for messages, and
// the values its documents hold.
struct Chain {
  std::vector<fs::path> Seen;
  std::string Names;
  size_t Values = 0;
};

Json Parse(const std::string &Text, const std::string &Name, Chain &Chain) {
  Json Document;
  DocumentReader Reader(Document, Chain.Values);
  ReadJson(Text, Name, ".", Reader);
  return Document;
}

// A base's relative file names, made relative to the file naming the base.
void Rebase(Json &Machine, const fs::path &Prefix) {
  if (Prefix.empty()) {
    return;
  }
  auto Fix = [&](Json &Name) {
    if (Name.is_string()) {
      const fs::path Path(Name.get<std::string>());
      if (!Path.empty() && Path.is_relative()) {
        Name = (Prefix / Path).lexically_normal().string();
      }
    }
  };
  if (Machine.contains("ipmi") && Machine["ipmi"].is_object() && Machine["ipmi"].contains("fru") &&
      Machine["ipmi"]["fru"].is_object()) {
    for (auto &[Id, Image] : Machine["ipmi"]["fru"].items()) {
      if (Image.is_object() && Image.contains("file")) {
        Fix(Image["file"]);
      }
    }
  }
  if (Machine.contains("pci") && Machine["pci"].is_object() && Machine["pci"].contains("root_bridges") &&
      Machine["pci"]["root_bridges"].is_array()) {
    for (Json &Bridge : Machine["pci"]["root_bridges"]) {
      if (Bridge.is_object() && Bridge.contains("lspci")) {
        Fix(Bridge["lspci"]);
      }
    }
  }
}

// The document with its chain of bases laid in; Dir resolves its base's name.
Json Resolve(Json Document, const std::string &Name, const fs::path &Dir, Chain &Chain, size_t Depth) {
  if (!Document.is_object() || !Document.contains("base")) {
    return Document;
  }
  auto Fail = [&](const std::string &Expected) { return LoadError(Name + ": $.base: expected " + Expected); };
  const Json &Named = Document["base"];
  if (!Named.is_string() || Named.get<std::string>().empty() ||
      Named.get<std::string>().find('\0') != std::string::npos) {
    throw Fail("\"default\" or the path of a machine file");
  }
  const std::string BaseName = Named.get<std::string>();
  Document.erase("base");
  Json Machine;
  if (BaseName == "default") {
    Machine = Parse(DefaultMachineText(), "<default machine>", Chain);
  } else {
    const fs::path Path = fs::path(BaseName).is_absolute() ? fs::path(BaseName) : Dir / BaseName;
    Chain.Names += " -> " + Path.string();
    if (Depth >= mMaxBases) {
      throw Fail("at most " + std::to_string(mMaxBases) + " bases in a chain (" + Chain.Names + ")");
    }
    std::string Text;
    try {
      Text = ReadInputFile(Path, mMaxMachineFile);
    } catch (const LoadError &Error) {
      throw Fail(std::string("a readable machine file (") + Error.what() + ")");
    }
    std::error_code Ignored;
    const fs::path Identity = fs::canonical(Path, Ignored);
    if (std::find(Chain.Seen.begin(), Chain.Seen.end(), Identity) != Chain.Seen.end()) {
      throw Fail("a chain of bases without a loop (" + Chain.Names + ")");
    }
    Chain.Seen.push_back(Identity);
    Machine = Resolve(Parse(Text, Path.string(), Chain), Path.string(), Path.parent_path(), Chain, Depth + 1);
    if (!Machine.is_object()) {
      throw LoadError(Path.string() + ": $: expected an object");
    }
    Rebase(Machine, fs::path(BaseName).parent_path());
  }
  Machine.merge_patch(Document);
  return Machine;
}

}  // namespace

std::string ResolveBases(const std::string &Text, const std::string &Name, const fs::path &BaseDir,
                         const fs::path *Self) {
  Chain Chain{{}, Name};
  Json Document = Parse(Text, Name, Chain);
  if (!Document.is_object() || !Document.contains("base")) {
    return Text;
  }
  if (Self != nullptr) {
    std::error_code Ignored;
    Chain.Seen.push_back(fs::canonical(*Self, Ignored));
  }
  return Resolve(std::move(Document), Name, BaseDir, Chain, 0).dump();
}

std::string ResolveMachineFile(const fs::path &Path) {
  const std::string Machine =
      ResolveBases(ReadInputFile(Path, mMaxMachineFile), Path.string(), Path.parent_path(), &Path);
  (void)LoadMachineText(Machine, Path.string(), Path.parent_path());
  return Json::parse(Machine, nullptr, true, true).dump(2) + "\n";
}

}  // namespace machine
