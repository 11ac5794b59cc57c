// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "cli/DecodeJson.h"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "cli/RunOutput.h"
#include "cli/Schemas.h"

namespace cli {

namespace {

// The anchor of each kind of entry point, in EntryPointKind's order.
constexpr const char *mAnchors[] = {"_SM_", "_SM3_", "_DMI_"};
static_assert(static_cast<size_t>(smbios::EntryPointKind::Smbios2) == 0 &&
              static_cast<size_t>(smbios::EntryPointKind::Smbios3) == 1 &&
              static_cast<size_t>(smbios::EntryPointKind::Legacy) == 2);

nlohmann::ordered_json EntryPointJson(const smbios::EntryPoint &Entry) {
  nlohmann::ordered_json Out = {{"anchor", mAnchors[static_cast<size_t>(Entry.Kind)]},
                                {"major", Entry.Major},
                                {"minor", Entry.Minor},
                                {"table_address", Entry.TableAddress}};
  if (Entry.Kind == smbios::EntryPointKind::Smbios3) {
    Out["revision"] = Entry.Revision;
    Out["table_maximum_size"] = Entry.TableLength;
  } else {
    Out["table_length"] = Entry.TableLength;
    Out["structure_count"] = Entry.StructureCount;
  }
  return Out;
}

nlohmann::ordered_json LineJson(const smbios::DecodedLine &Line) {
  if (Line.Kind == smbios::DecodedLine::Title) {
    return {{"title", Line.Label}};
  }
  nlohmann::ordered_json Out = {{"label", Line.Label}};
  if (Line.Kind == smbios::DecodedLine::Field) {
    Out["value"] = Line.Value;
  }
  if (Line.Kind == smbios::DecodedLine::Heading || !Line.Items.empty()) {
    Out["items"] = Line.Items;
  }
  return Out;
}

nlohmann::ordered_json BlockJson(const smbios::DecodedBlock &Block) {
  nlohmann::ordered_json Fields = nlohmann::ordered_json::array();
  for (const smbios::DecodedLine &Line : Block.Decoded.Lines) {
    Fields.push_back(LineJson(Line));
  }
  nlohmann::ordered_json Entry = {{"handle", Block.Handle}, {"type", Block.Type}, {"length", Block.Length}};
  if (!Block.Decoded.Title.empty()) {
    Entry["title"] = Block.Decoded.Title;
  }
  if (Block.Truncated) {
    Entry["truncated"] = true;
  }
  Entry["fields"] = std::move(Fields);
  Entry["strings"] = Block.Strings;  // bytes as they are; JsonDocument writes them
  return Entry;
}

}  // namespace

std::string DecodeJsonDocument(const smbios::Dump &D, const smbios::DecodeOptions &Options) {
  const nlohmann::ordered_json Head = {{"schema", mDecodeSchema},
                                       {"version", std::to_string(D.Tbl.Major) + "." + std::to_string(D.Tbl.Minor)},
                                       {"entry_point", EntryPointJson(D.Entry)},
                                       {"warnings", D.Warnings},
                                       {"structures", nlohmann::ordered_json::array()}};
  std::string Text = JsonDocument(Head);
  // The document ends "[]\n}\n": the blocks go between the brackets, each indented as the
  // array's members of a whole document are.
  constexpr std::string_view mEmptyEnd = "[]\n}\n";
  Text.resize(Text.size() - mEmptyEnd.size());
  bool First = true;
  smbios::DecodeBlocks(D, Options, [&](const smbios::DecodedBlock &Block) {
    const std::string Member = JsonDocument(BlockJson(Block));
    Text += First ? "[\n    " : ",\n    ";
    First = false;
    for (size_t I = 0; I + 1 < Member.size(); ++I) {  // without its final newline
      Text += Member[I];
      if (Member[I] == '\n') {
        Text += "    ";
      }
    }
  });
  Text += First ? "[]\n}\n" : "\n  ]\n}\n";
  return Text;
}

}  // namespace cli
