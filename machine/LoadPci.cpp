#include <map>
#include <set>
#include <tuple>

#include "machine/InputFile.h"
#include "machine/Machine.h"
#include "machine/PciEncoder.h"

namespace machine {

namespace {

const char *const mDescriptionKeys[] = {"vendor",         "device", "class", "revision", "header_type",
                                        "multi_function", "bridge", "pcie",  "pm"};

PciePortType PortTypeOf(const JsonNode &Node) {
  static const std::map<std::string, PciePortType> mNames = {
      {"endpoint", PciePortType::Endpoint},
      {"legacy_endpoint", PciePortType::LegacyEndpoint},
      {"root_port", PciePortType::RootPort},
      {"upstream", PciePortType::Upstream},
      {"downstream", PciePortType::Downstream},
      {"pcie_to_pci", PciePortType::PcieToPci},
      {"pci_to_pcie", PciePortType::PciToPcie},
      {"integrated", PciePortType::Integrated},
      {"event_collector", PciePortType::EventCollector},
  };
  auto Found = Node.IsString() ? mNames.find(Node.String()) : mNames.end();
  if (Found == mNames.end()) {
    Node.Fail(
        "a port type: endpoint, legacy_endpoint, root_port, upstream, downstream, pcie_to_pci, "
        "pci_to_pcie, integrated or event_collector");
  }
  return Found->second;
}

PcieCapabilityDescription LoadPcie(const JsonNode &Node, bool Bridge) {
  Node.ExpectObject(
      {"port_type", "slot_implemented", "link_speed", "link_width", "slot_number", "hot_plug", "presence"});
  PcieCapabilityDescription Pcie;
  Pcie.PortType = Bridge ? PciePortType::RootPort : PciePortType::Endpoint;
  if (Node.Has("port_type")) {
    Pcie.PortType = PortTypeOf(Node.Member("port_type"));
  }
  if (Node.Has("slot_implemented")) {
    Pcie.SlotImplemented = Node.Member("slot_implemented").Bool();
  }
  if (Node.Has("link_speed")) {
    Pcie.LinkSpeed = static_cast<uint8_t>(Node.Member("link_speed").Number(0, 15));
  }
  if (Node.Has("link_width")) {
    Pcie.LinkWidth = static_cast<uint8_t>(Node.Member("link_width").Number(0, 63));
  }
  if (Node.Has("slot_number")) {
    Pcie.SlotNumber = static_cast<uint16_t>(Node.Member("slot_number").Number(0, 0x1FFF));
  }
  if (Node.Has("hot_plug")) {
    Pcie.HotPlug = Node.Member("hot_plug").Bool();
  }
  if (Node.Has("presence")) {
    Pcie.Presence = Node.Member("presence").Bool();
  }
  return Pcie;
}

PmCapabilityDescription LoadPm(const JsonNode &Node) {
  Node.ExpectObject({"pme"});
  PmCapabilityDescription Pm;
  if (!Node.Has("pme")) {
    return Pm;
  }
  static const std::map<std::string, uint8_t> mStates = {
      {"d0", 0x01}, {"d1", 0x02}, {"d2", 0x04}, {"d3hot", 0x08}, {"d3cold", 0x10}};
  for (const JsonNode &State : Node.Member("pme").Elements()) {
    auto Found = State.IsString() ? mStates.find(State.String()) : mStates.end();
    if (Found == mStates.end()) {
      State.Fail("a power state: d0, d1, d2, d3hot or d3cold");
    }
    Pm.PmeSupport |= Found->second;
  }
  return Pm;
}

struct LoadedFunction {
  sim::PciFunctionConfig Function;
  std::optional<PciFunctionDescription> Description;  // the convenient form, encoded once all are known
  bool MultiFunctionGiven = false;
};

LoadedFunction LoadFunction(const JsonNode &Node) {
  Node.ExpectObject({"bdf", "config", "vendor", "device", "class", "revision", "header_type", "multi_function",
                     "bridge", "pcie", "pm"});
  if (!Node.Has("bdf")) {
    Node.Fail("an object with \"bdf\"");
  }
  LoadedFunction Loaded;
  Node.Member("bdf").Bdf(Loaded.Function.Bus, Loaded.Function.Device, Loaded.Function.Function);

  if (Node.Has("config")) {
    for (const char *Key : mDescriptionKeys) {
      if (Node.Has(Key)) {
        Node.Fail(std::string("no \"") + Key + "\" next to \"config\" (raw bytes and a description do not mix)");
      }
    }
    JsonNode Config = Node.Member("config");
    Loaded.Function.Config = Config.Hex();
    if (Loaded.Function.Config.size() < 64 || Loaded.Function.Config.size() > 4096) {
      Config.Fail("64 to 4096 bytes of configuration space (got " + std::to_string(Loaded.Function.Config.size()) +
                  ")");
    }
    return Loaded;
  }

  if (!Node.Has("vendor") || !Node.Has("device")) {
    Node.Fail("an object with \"bdf\" and \"config\", or with \"bdf\", \"vendor\" and \"device\"");
  }
  PciFunctionDescription D;
  D.VendorId = Node.Member("vendor").U16();
  D.DeviceId = Node.Member("device").U16();
  if (Node.Has("bridge")) {
    JsonNode Bridge = Node.Member("bridge");
    Bridge.ExpectObject({"secondary_bus", "subordinate_bus"});
    if (!Bridge.Has("secondary_bus")) {
      Bridge.Fail("an object with \"secondary_bus\"");
    }
    D.Bridge = true;
    D.PrimaryBus = Loaded.Function.Bus;
    D.SecondaryBus = Bridge.Member("secondary_bus").U8();
    D.SubordinateBus = Bridge.Has("subordinate_bus") ? Bridge.Member("subordinate_bus").U8() : D.SecondaryBus;
    D.ClassCode = 0x060400;
  }
  if (Node.Has("class")) {
    D.ClassCode = static_cast<uint32_t>(Node.Member("class").Number(0, 0xFFFFFF));
  } else if (!D.Bridge) {
    Node.Fail(
        "a \"class\" (base class, sub-class and programming interface, e.g. \"0x020000\") for a function "
        "that is no bridge");
  }
  if (Node.Has("revision")) {
    D.Revision = Node.Member("revision").U8();
  }
  if (Node.Has("multi_function")) {
    D.MultiFunction = Node.Member("multi_function").Bool();
    Loaded.MultiFunctionGiven = true;
  }
  if (Node.Has("header_type")) {
    D.HeaderType = Node.Member("header_type").U8();
  }
  if (Node.Has("pm")) {
    D.Pm = LoadPm(Node.Member("pm"));
  }
  if (Node.Has("pcie")) {
    D.Pcie = LoadPcie(Node.Member("pcie"), D.Bridge);
  }
  Loaded.Description = D;
  return Loaded;
}

std::string ReadTextFile(const JsonNode &Node) {
  try {
    return ReadInputFile(Node.FilePath(), mMaxCaptureFile);
  } catch (const LoadError &Error) {
    Node.Fail(std::string("a readable `lspci -xxx` capture (") + Error.what() + ")");
  }
}

// Functions of a capture that belong to this root bridge: those of its
// segment, or every one when the capture names no domain.
std::vector<sim::PciFunctionConfig> LoadLspci(const JsonNode &Node, uint32_t Segment) {
  std::vector<LspciFunction> Captured;
  try {
    Captured = ParseLspci(ReadTextFile(Node));
  } catch (const LspciError &Error) {
    Node.Fail(std::string("an `lspci -xxx` capture (") + Node.FilePath().string() + ": " + Error.what() + ")");
  }
  std::vector<sim::PciFunctionConfig> Functions;
  for (LspciFunction &Entry : Captured) {
    if (Entry.Domain && *Entry.Domain != Segment) {
      continue;
    }
    sim::PciFunctionConfig Function;
    Function.Bus = Entry.Bus;
    Function.Device = Entry.Device;
    Function.Function = Entry.Function;
    Function.Config = std::move(Entry.Config);
    Functions.push_back(std::move(Function));
  }
  if (Functions.empty()) {
    Node.Fail("a capture with functions of domain " + std::to_string(Segment) + " (the root bridge's segment)");
  }
  return Functions;
}

}  // namespace

void LoadPci(const JsonNode &Node, sim::Config &Config) {
  Node.ExpectObject({"root_bridges"});
  if (!Node.Has("root_bridges")) {
    return;
  }
  for (const JsonNode &BridgeNode : Node.Member("root_bridges").Elements()) {
    BridgeNode.ExpectObject({"segment", "bus_ranges", "functions", "lspci"});
    sim::RootBridgeConfig Bridge;
    if (BridgeNode.Has("segment")) {
      Bridge.Segment = static_cast<uint32_t>(BridgeNode.Member("segment").Number(0, 0xFFFF));
    }
    if (BridgeNode.Has("bus_ranges")) {
      for (const JsonNode &Range : BridgeNode.Member("bus_ranges").Elements()) {
        std::vector<JsonNode> Ends = Range.Elements();
        if (Ends.size() != 2) {
          Range.Fail("a [first, last] bus range");
        }
        uint8_t First = Ends[0].U8();
        uint8_t Last = Ends[1].U8();
        if (Last < First) {
          Range.Fail("a [first, last] bus range with first <= last");
        }
        Bridge.BusRanges.emplace_back(First, Last);
      }
    }
    std::vector<LoadedFunction> Loaded;
    std::vector<JsonNode> Sources;  // where each function came from, for messages
    if (BridgeNode.Has("functions")) {
      for (const JsonNode &FunctionNode : BridgeNode.Member("functions").Elements()) {
        Loaded.push_back(LoadFunction(FunctionNode));
        Sources.push_back(FunctionNode);
      }
    }
    if (BridgeNode.Has("lspci")) {
      JsonNode Capture = BridgeNode.Member("lspci");
      for (sim::PciFunctionConfig &Function : LoadLspci(Capture, Bridge.Segment)) {
        LoadedFunction Entry;
        Entry.Function = std::move(Function);
        Loaded.push_back(std::move(Entry));
        Sources.push_back(Capture);
      }
    }
    // One place per function; a described function 0 is multi-function when
    // the machine lists another function of its device, unless it says otherwise.
    std::set<std::tuple<uint8_t, uint8_t, uint8_t>> Seen;
    std::set<std::pair<uint8_t, uint8_t>> HasOtherFunctions;
    for (size_t Index = 0; Index < Loaded.size(); Index++) {
      const sim::PciFunctionConfig &F = Loaded[Index].Function;
      if (!Seen.insert({F.Bus, F.Device, F.Function}).second) {
        char Bdf[16];
        std::snprintf(Bdf, sizeof(Bdf), "%02x:%02x.%x", F.Bus, F.Device, F.Function);
        Sources[Index].Fail(std::string("each function once on a root bridge (") + Bdf + " is listed twice)");
      }
      if (F.Function != 0) {
        HasOtherFunctions.insert({F.Bus, F.Device});
      }
    }
    for (LoadedFunction &Entry : Loaded) {
      if (Entry.Description) {
        if (!Entry.MultiFunctionGiven && Entry.Function.Function == 0) {
          Entry.Description->MultiFunction = HasOtherFunctions.count({Entry.Function.Bus, Entry.Function.Device}) != 0;
        }
        Entry.Function.Config = EncodePciFunction(*Entry.Description);
      }
      Bridge.Functions.push_back(std::move(Entry.Function));
    }
    Config.Pci.RootBridges.push_back(std::move(Bridge));
  }
}

}  // namespace machine
