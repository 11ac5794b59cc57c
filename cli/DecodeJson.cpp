// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "cli/DecodeJson.h"

#include <string>

#include "cli/Schemas.h"

namespace cli {

namespace {

const char *AnchorOf(smbios::EntryPointKind Kind) {
  switch (Kind) {
  case smbios::EntryPointKind::Smbios3:
    return "_SM3_";
  case smbios::EntryPointKind::Legacy:
    return "_DMI_";
  case smbios::EntryPointKind::Smbios2:
    break;
  }
  return "_SM_";
}

nlohmann::ordered_json EntryPointJson(const smbios::EntryPoint &Entry) {
  nlohmann::ordered_json Out = {{"anchor", AnchorOf(Entry.Kind)},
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

}  // namespace

nlohmann::ordered_json DecodeJson(const smbios::Dump &D, const std::vector<smbios::DecodedBlock> &Blocks) {
  nlohmann::ordered_json Structures = nlohmann::ordered_json::array();
  for (const smbios::DecodedBlock &Block : Blocks) {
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
    Structures.push_back(std::move(Entry));
  }
  return {{"schema", mDecodeSchema},
          {"version", std::to_string(D.Tbl.Major) + "." + std::to_string(D.Tbl.Minor)},
          {"entry_point", EntryPointJson(D.Entry)},
          {"warnings", D.Warnings},
          {"structures", std::move(Structures)}};
}

}  // namespace cli
