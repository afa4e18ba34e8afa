#pragma once
// What the tests of the host-call and door records share: every record reachable by a name, read
// from JSON text on either road, with its result as one comparable outcome.

#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/read.hpp"
#include "common/json/value.hpp"
#include "common/json/write.hpp"
#include "ide/loop_host/host_call.hpp"
#include "ide/mv_door/tool_call.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide::records_testing {

// The value road reads a parsed value (a repeated key keeps its last value); the content road reads
// buffered content (a repeated key stays, and the content rules hold). For a host call's or a tool
// call's input, the content road is the input standing before its kind.
enum class Way { value, content };

struct Outcome {
  bool ok = false;
  std::string text;  // the error, or the record written back as compact JSON
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

template <class T>
Outcome outcome_of(const std::expected<T, std::string>& read) {
  if (!read) return {false, read.error()};
  return {true, json::write_text(*read)};
}

// A record of type T read from a parsed value.
template <class T>
Outcome read_typed(const json::Value& v, Way way) {
  return outcome_of(way == Way::value ? json::read_value<T>(v) : json::read_content<T>(v));
}

template <class T>
Outcome read_typed_text(std::string_view text, Way way) {
  auto doc = json::parse(text, way == Way::value ? json::Keys::last_wins : json::Keys::keep_repeated);
  if (!doc) return {false, "parse: " + doc.error()};
  return read_typed<T>(doc->root(), way);
}

// The member `input` of a written call, or "null" when it was left out.
inline std::string written_input(const std::string& call) {
  auto doc = json::parse(call);
  if (!doc) return call;
  const json::Value* input = doc->root().find("input");
  if (!input) return "null";
  json::Writer w;
  w.value(*input);
  return w.take();
}

// The input of one host-call kind, placed after its tag (value road) or before it (content road).
inline Outcome read_host_input(std::string_view kind, std::string_view input, Way way) {
  std::string call = way == Way::value
                         ? R"({"call":")" + std::string(kind) + R"(","input":)" + std::string(input) + "}"
                         : R"({"input":)" + std::string(input) + R"(,"call":")" + std::string(kind) + "\"}";
  auto doc = json::parse(call, json::Keys::last_wins);
  if (!doc) return {false, "parse: " + doc.error()};
  Outcome out = outcome_of(json::read_value<loop_host::HostCall>(doc->root()));
  if (out.ok) out.text = written_input(out.text);
  return out;
}

// The input of one door tool whose name was matched already.
inline Outcome read_tool_input(door::ToolKind tool, const json::Value& input, Way way) {
  std::expected<door::ToolCall, std::string> read;
  if (way == Way::value) {
    read = door::read_tool_input(tool, input);
  } else {
    json::Reader r(json::Road::content);
    door::ToolCall call;
    if (json_codec(json::Tag<door::ToolCall>{}).read_variant(static_cast<std::size_t>(tool), input, r, call))
      read = std::move(call);
    else
      read = std::unexpected(r.message());
  }
  Outcome out = outcome_of(read);
  if (out.ok) out.text = written_input(out.text);
  return out;
}

inline Outcome read_tool_input_text(door::ToolKind tool, std::string_view input, Way way) {
  auto doc = json::parse(input, way == Way::value ? json::Keys::last_wins : json::Keys::keep_repeated);
  if (!doc) return {false, "parse: " + doc.error()};
  return read_tool_input(tool, doc->root(), way);
}

using TextReader = std::function<Outcome(std::string_view text, Way way)>;

// Every record by name: "HostCall", "ToolCall", the nested records and words by their type names,
// "Name?" for the optional one (null is none) and "[Name]" for a list of them.
inline const std::map<std::string, TextReader, std::less<>>& typed_readers() {
  static const auto readers = [] {
    std::map<std::string, TextReader, std::less<>> m;
    auto add = [&m]<class T>(std::string name, std::type_identity<T>) {
      m[name] = read_typed_text<T>;
      m[name + "?"] = read_typed_text<std::optional<T>>;
      m["[" + name + "]"] = read_typed_text<std::vector<T>>;
    };
    using namespace door;
    using namespace loop_host;
    add("HostCall", std::type_identity<HostCall>{});
    add("ToolCall", std::type_identity<ToolCall>{});
    add("CheckOutcome", std::type_identity<CheckOutcome>{});
    add("RecordPart", std::type_identity<RecordPart>{});
    add("ContractState", std::type_identity<ContractState>{});
    add("HelperState", std::type_identity<HelperState>{});
    add("Space", std::type_identity<Space>{});
    add("BasisKind", std::type_identity<BasisKind>{});
    add("AgentVendor", std::type_identity<AgentVendor>{});
    add("CardOption", std::type_identity<door::CardOption>{});
    add("GuidedWording", std::type_identity<GuidedWording>{});
    add("DirectWording", std::type_identity<DirectWording>{});
    add("Basis", std::type_identity<Basis>{});
    add("Evidence", std::type_identity<Evidence>{});
    add("OnBehalf", std::type_identity<OnBehalf>{});
    add("RouteChoice", std::type_identity<RouteChoice>{});
    add("UpReport", std::type_identity<UpReport>{});
    add("PanelArtefact", std::type_identity<PanelArtefact>{});
    add("PanelSource", std::type_identity<PanelSource>{});
    add("PanelEntry", std::type_identity<PanelEntry>{});
    add("PanelConflict", std::type_identity<PanelConflict>{});
    add("PanelChange", std::type_identity<PanelChange>{});
    add("PanelReport", std::type_identity<PanelReport>{});
    add("Finding", std::type_identity<Finding>{});
    add("KnownTask", std::type_identity<KnownOrWhy<ReportTask>>{});
    add("KnownText", std::type_identity<KnownOrWhy<std::string>>{});
    add("KnownFlag", std::type_identity<KnownOrWhy<bool>>{});
    add("ReportTask", std::type_identity<ReportTask>{});
    add("Tests", std::type_identity<Tests>{});
    add("Also", std::type_identity<Also>{});
    add("ReportOutput", std::type_identity<ReportOutput>{});
    add("Blocking", std::type_identity<Blocking>{});
    add("ResourceShape", std::type_identity<ResourceShape>{});
    add("Quiet", std::type_identity<Quiet>{});
    add("PermissionLevel", std::type_identity<PermissionLevel>{});
    add("FocusMode", std::type_identity<FocusMode>{});
    add("PersonFocus", std::type_identity<PersonFocus>{});
    add("Addressee", std::type_identity<loop_host::Addressee>{});
    add("PersonMessage", std::type_identity<PersonMessage>{});
    add("CardAnswer", std::type_identity<CardAnswer>{});
    add("ComingBackChoice", std::type_identity<ComingBackChoice>{});
    add("ComingBack", std::type_identity<ComingBack>{});
    add("AskAnswer", std::type_identity<AskAnswer>{});
    add("AskSetting", std::type_identity<AskSetting>{});
    add("MoneyLimit", std::type_identity<MoneyLimit>{});
    add("Dial", std::type_identity<Dial>{});
    add("Answerer", std::type_identity<Answerer>{});
    add("Advanced", std::type_identity<Advanced>{});
    add("SetLoopDecisions", std::type_identity<SetLoopDecisions>{});
    add("Machine", std::type_identity<Machine>{});
    add("ReceivedFileKind", std::type_identity<ReceivedFileKind>{});
    add("ReceivedFile", std::type_identity<ReceivedFile>{});
    add("ReceivedFiles", std::type_identity<ReceivedFiles>{});
    add("ReportedCheck", std::type_identity<ReportedCheck>{});
    add("LiveSignal", std::type_identity<LiveSignal>{});
    add("ContractReport", std::type_identity<ContractReport>{});
    add("RenderedView", std::type_identity<RenderedView>{});
    add("ReportedLook", std::type_identity<ReportedLook>{});
    add("Compact", std::type_identity<Compact>{});
    add("ExplorationChoice", std::type_identity<ExplorationChoice>{});
    add("ReleaseKind", std::type_identity<ReleaseKind>{});
    add("ReleaseWhy", std::type_identity<ReleaseWhy>{});
    add("ReleaseEvidence", std::type_identity<ReleaseEvidence>{});
    add("ShowMe", std::type_identity<ShowMe>{});
    add("Shipped", std::type_identity<Shipped>{});
    add("Credit", std::type_identity<Credit>{});
    add("ReleaseRecord", std::type_identity<ReleaseRecord>{});
    add("CardDetailMode", std::type_identity<CardDetailMode>{});
    add("RailScope", std::type_identity<RailScope>{});
    add("Caller", std::type_identity<Caller>{});
    return m;
  }();
  return readers;
}

// The reader that a corpus entry names: "host" and "tool" for the whole call, "host:KIND" and
// "tool:NAME" for one kind's input, "loop_call" for the command's arguments, or a type name.
inline std::optional<TextReader> entry_reader(std::string_view entry) {
  if (entry == "host") return typed_readers().find("HostCall")->second;
  if (entry == "tool") return typed_readers().find("ToolCall")->second;
  if (entry == "loop_call") {
    return [](std::string_view text, Way) {
      auto doc = json::parse(text, json::Keys::last_wins);
      if (!doc) return Outcome{false, "parse: " + doc.error()};
      return outcome_of(loop_host::read_loop_call(doc->root()));
    };
  }
  if (entry.starts_with("host:")) {
    std::string kind(entry.substr(5));
    return [kind](std::string_view text, Way way) { return read_host_input(kind, text, way); };
  }
  if (entry.starts_with("tool:")) {
    auto tool = door::tool_named(entry.substr(5));
    if (!tool) return std::nullopt;
    return [tool = *tool](std::string_view text, Way way) { return read_tool_input_text(tool, text, way); };
  }
  auto it = typed_readers().find(entry);
  if (it == typed_readers().end()) return std::nullopt;
  return it->second;
}

// One case of the corpus (testdata/records.corpus): what is read, the road ("value", "content" or
// "both"), the JSON, and the expectation ("! error text", "= summary JSON" or "ok").
struct Case {
  std::string section;  // the title of the "# ==== Title ====" line above it
  int line = 0;
  std::string entry;
  std::string road;
  std::string input;
  std::string expected;
};

// Two lines a case: "ENTRY ROAD JSON" and the expectation. Blank lines and lines starting with '#'
// stand between cases.
inline std::vector<Case> load_corpus() {
  std::vector<Case> cases;
  std::istringstream in(testing::read_file(testing::source_dir() / "ide/loop_host/testdata/records.corpus"));
  std::string line;
  int number = 0;
  Case pending;
  bool have_case = false;
  while (std::getline(in, line)) {
    ++number;
    if (line.starts_with("# ==== ")) {
      pending.section = line.substr(7, line.find_last_not_of("= ") - 6);
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    if (!have_case) {
      std::istringstream words(line);
      words >> pending.entry >> pending.road;
      std::getline(words >> std::ws, pending.input);
      pending.line = number;
      have_case = true;
    } else {
      pending.expected = line;
      cases.push_back(pending);
      have_case = false;
    }
  }
  if (have_case) cases.push_back(pending);  // an expectation left out fails as unknown
  return cases;
}

// Whether `actual` holds everything `expected` says: the same scalars, arrays of the same length
// whose elements match, and objects that have each expected key with a matching value (other keys
// may stand beside them).
inline bool matches(const json::Value& expected, const json::Value& actual) {
  if (expected.kind != actual.kind) return false;
  switch (expected.kind) {
    case json::Kind::null:
      return true;
    case json::Kind::boolean:
      return expected.boolean_value == actual.boolean_value;
    case json::Kind::unsigned_integer:
      return expected.unsigned_value == actual.unsigned_value;
    case json::Kind::negative_integer:
      return expected.negative_value == actual.negative_value;
    case json::Kind::floating:
      return expected.float_value == actual.float_value;
    case json::Kind::string:
      return expected.string() == actual.string();
    case json::Kind::array: {
      if (expected.size != actual.size) return false;
      for (std::size_t i = 0; i < expected.size; ++i) {
        if (!matches(expected.items[i], actual.items[i])) return false;
      }
      return true;
    }
    case json::Kind::object:
      for (const json::Member& m : expected.object_members()) {
        const json::Value* found = actual.find(m.key);
        if (!found || !matches(m.value, *found)) return false;
      }
      return true;
    case json::Kind::error:
      break;
  }
  return false;
}

}  // namespace morvik::ide::records_testing
