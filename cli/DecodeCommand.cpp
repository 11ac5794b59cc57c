// SPDX-License-Identifier: BSD-2-Clause-Patent
// decode: a dump or the running system's table, as dmidecode prints it.
#include <filesystem>
#include <memory>

#include "cli/CliDocs.h"
#include "cli/Commands.h"
#include "cli/DecodeJson.h"
#include "cli/DumpBin.h"
#include "cli/DumpFile.h"
#include "cli/Output.h"
#include "machine/InputFile.h"
#include "smbios/DecodeOptions.h"
#include "smbios/Sysfs.h"
#include "smbios/Table.h"

namespace cli {

namespace {

struct DecodeArgs {
  std::string Dump, FromDump, OemString, Handle, Sysfs = "/sys", DumpBin;
  std::vector<std::string> Types, Strings;
  bool Quiet = false, Raw = false, Json = false;
  CLI::Option *StringOption = nullptr, *OemStringOption = nullptr, *HandleOption = nullptr;
  CLI::Option *DumpOption = nullptr, *FromDumpOption = nullptr, *DumpBinOption = nullptr, *SysfsOption = nullptr;
};

std::string Joined(const std::vector<std::string_view> &Names) {
  std::string Text;
  for (std::string_view Name : Names) {
    Text.append(Text.empty() ? "" : ", ").append(Name);
  }
  return Text;
}

std::string TypeKeywordList() {
  std::vector<std::string_view> Names;
  for (const smbios::TypeKeyword &K : smbios::TypeKeywords()) {
    Names.push_back(K.Name);
  }
  return Joined(Names);
}

std::string StringKeywordList() {
  std::vector<std::string_view> Names;
  for (const smbios::StringKeyword &K : smbios::StringKeywords()) {
    Names.push_back(K.Name);
  }
  return Joined(Names);
}

int DecodeTable(const DecodeArgs &Args) {
  smbios::DecodeOptions Options;
  Options.Quiet = Args.Quiet;
  Options.Raw = Args.Raw;
  std::string Error;
  if (!Args.Types.empty()) {
    Options.Types.emplace();
    for (const std::string &Type : Args.Types) {
      if (!smbios::AddTypes(Type, *Options.Types, Error)) {
        throw CommandError("decode: -t: " + Error + " (type keywords: " + TypeKeywordList() + ")");
      }
    }
  }
  std::optional<smbios::StringQuery> Query;
  // -s takes one keyword; a second is refused here, in the words dmidecode's users expect.
  if (Args.StringOption->count() > 1 || Args.StringOption->count() + Args.OemStringOption->count() > 1) {
    throw CommandError("decode: only one string can be asked for (-s or --oem-string, once)");
  }
  if (Args.StringOption->count() > 0) {
    Query.emplace();
    Query->Keyword = smbios::FindStringKeyword(Args.Strings.front());
    if (!Query->Keyword) {
      throw CommandError("decode: -s: unknown keyword \"" + Args.Strings.front() +
                         "\" (one of: " + StringKeywordList() + ")");
    }
  }
  if (Args.OemStringOption->count() > 0) {
    Query.emplace();
    if (!smbios::ParseOemString(Args.OemString, *Query, Error)) {
      throw CommandError("decode: --oem-string: " + Error);
    }
  }
  if (Args.HandleOption->count() > 0) {
    uint16_t Handle = 0;
    if (!smbios::ParseHandle(Args.Handle, Handle, Error)) {
      throw CommandError("decode: -H: " + Error);
    }
    Options.Handle = Handle;
  }
  if (int(Query.has_value()) + int(Options.Types.has_value()) + int(Options.Handle.has_value()) > 1) {
    throw CommandError("decode: options -s/--oem-string, -t and -H exclude one another");
  }

  const std::string Given = FileArgument(Args.DumpOption, Args.Dump);
  const std::string Path = Given.empty() ? FileArgument(Args.FromDumpOption, Args.FromDump) : Given;
  if (!Path.empty() && Args.SysfsOption->count() > 0) {
    throw CommandError("decode: --sysfs reads the running system's table; it goes with no dump file");
  }
  // --dump-bin saves the table instead of decoding it; its file is made before anything is read.
  OutputSet Outputs;
  std::optional<size_t> DumpBin;
  if (const std::string Saved = FileArgument(Args.DumpBinOption, Args.DumpBin, true); !Saved.empty()) {
    Outputs.Input(Path);
    DumpBin = Outputs.Add(Saved, "--dump-bin");
  }
  std::vector<uint8_t> Bytes;
  std::string Source = InputName(Path);
  if (Path.empty()) {
    uint64_t Address = 0;
    Bytes = ReadSysfsDump(Args.Sysfs, Address);
    Options.TableAddress = Address;
    Source = (std::filesystem::path(Args.Sysfs) / "firmware" / "dmi" / "tables").string();
  } else {
    Bytes = ReadDumpFile(Path);
  }
  smbios::Dump Dump;
  if (!smbios::ReadDump(Bytes, Dump, Error)) {
    throw CommandError(Source + ": not a valid SMBIOS dump: " + Error);
  }
  if (DumpBin) {
    std::vector<uint8_t> Saved;
    if (!DmidecodeDumpBin(Bytes, Dump.Entry, Saved, Error)) {
      throw CommandError(Source + ": " + Error);
    }
    for (const std::string &Warning : Options.Quiet ? std::vector<std::string>() : Dump.Warnings) {
      PrintMessage(Source + ": warning: " + Warning);
    }
    Outputs.Set(*DumpBin, std::string(Saved.begin(), Saved.end()));
    Outputs.Commit();
    return mExitSuccess;
  }
  // As dmidecode is: quiet (and -s, --oem-string) says nothing of the table's faults.
  const bool Quiet = Options.Quiet || Query;
  for (const std::string &Warning : Quiet ? std::vector<std::string>() : Dump.Warnings) {
    PrintMessage(Source + ": warning: " + Warning);
  }
  if (Query) {
    std::vector<std::string> Messages;
    std::string Text = smbios::QueryString(Dump, *Query, Messages);
    for (const std::string &Message : Messages) {
      PrintMessage(Message);
    }
    WriteStdout(std::move(Text));
    return mExitSuccess;
  }
  WriteStdout(Args.Json ? DecodeJsonDocument(Dump, Options) : smbios::Decode(Dump, Options));
  return mExitSuccess;
}

}  // namespace

Command AddDecodeCommand(CLI::App &App) {
  auto Args = std::make_shared<DecodeArgs>();
  CLI::App *Decode = App.add_subcommand(
      "decode", "decode a dump (ours or dmidecode --dump-bin's) as dmidecode does; no file: this machine's table");
  Args->DumpOption = Decode->add_option("dump", Args->Dump, "dump file (- for stdin); none: /sys/firmware/dmi/tables")
                         ->type_name("FILE");
  Args->FromDumpOption = Decode->add_option("--from-dump", Args->FromDump, "dump file (as dmidecode names it)")
                             ->excludes(Args->DumpOption)
                             ->type_name("FILE");
  CLI::Option *TypeOption =
      Decode
          ->add_option("-t,--type", Args->Types,
                       "only the structures of these types: numbers separated by commas, or a keyword (" +
                           TypeKeywordList() + ")")
          ->type_name("TYPE")
          ->expected(1)
          ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
          ->allow_extra_args(false);
  Args->StringOption = Decode
                           ->add_option("-s,--string", Args->Strings,
                                        "only the value of this field, one line per structure: " + StringKeywordList())
                           ->type_name("KEYWORD")
                           ->expected(1)
                           ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
                           ->allow_extra_args(false);
  Args->HandleOption =
      Decode->add_option("-H,--handle", Args->Handle, "only the structure with this handle (0 to 0xFFFF)")
          ->type_name("HANDLE");
  Args->OemStringOption =
      Decode->add_option("--oem-string", Args->OemString, "only OEM string N (1 to 255) of Type 11, or count")
          ->type_name("N");
  Args->DumpBinOption =
      Decode
          ->add_option("--dump-bin", Args->DumpBin,
                       "do not decode: save the table as dmidecode --dump-bin saves it (entry point at 0, table at "
                       "0x20; - for stdout)")
          ->type_name("FILE")
          ->excludes(Args->StringOption)
          ->excludes(Args->OemStringOption)
          ->excludes(Args->HandleOption)
          ->excludes(TypeOption);
  CLI::Option *Quiet =
      Decode->add_flag("-q,--quiet", Args->Quiet, "no summary, handles, references, inactive or undecoded structures");
  CLI::Option *Raw =
      Decode->add_flag("-u,--dump", Args->Raw, "each structure's bytes and strings in hex instead of its fields")
          ->excludes(Args->DumpBinOption);
  Decode->add_flag("--json", Args->Json, "the structures as JSON: their decoded lines, strings and the warnings")
      ->excludes(Quiet)
      ->excludes(Raw)
      ->excludes(Args->StringOption)
      ->excludes(Args->OemStringOption)
      ->excludes(Args->DumpBinOption);
  Args->SysfsOption =
      Decode->add_option("--sysfs", Args->Sysfs, "with no file: the sysfs tree to read the table from (default /sys)")
          ->type_name("DIR");
  std::vector<std::string> Types, Strings;
  for (const smbios::TypeKeyword &K : smbios::TypeKeywords()) {
    Types.emplace_back(K.Name);
  }
  for (const smbios::StringKeyword &K : smbios::StringKeywords()) {
    Strings.emplace_back(K.Name);
  }
  CompleteWith(TypeOption, std::move(Types));
  CompleteWith(Args->StringOption, std::move(Strings));
  return {Decode, [Args] { return DecodeTable(*Args); }};
}

}  // namespace cli
