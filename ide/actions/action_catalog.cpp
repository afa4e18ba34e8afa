/*
 * Turns the catalog's JSON text into rows on first use and answers every look-up from that one
 * copy, which lives until the process ends. Reading is strict: a repeated key, a missing text or
 * an unknown word throws instead of giving a partial catalog. The listing is written once during
 * the read, whereas a tool's definition is built anew at each request, because some carry
 * placeholders or a schema installed at run time. Rows hold views into the parsed document, so
 * copying one is cheap and the copy stays valid.
 */
#include "ide/actions/action_catalog.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <stdexcept>
#include <vector>

#include "common/json/nlohmann.hpp"
#include "common/json/value.hpp"
#include "common/json/write.hpp"
#include "ide/actions/tier_rules.hpp"

namespace morvik::ide {

// Takes the place of the "{}" in the descriptions of propose_decision and propose_decision_change.
const std::string_view k_ledger_class_rule =
    "Only what the product is and how it behaves goes in the decisions ledger. A trigger or threshold (\"when X, "
    "ask me\") is a gate; a one-off instruction is a plan item; how agents talk or report is guidance; his words "
    "alone are an FS record. Say which it is, and why, before offering anything; never move his words elsewhere "
    "silently.";

namespace {

// Null until a source is installed; until then the report tool keeps its stored definition.
std::atomic<OrchestratorToolSchemas> g_orchestrator_schemas{nullptr};

// The reach sentence of `open_session`: what each tier of orchestrator may start itself.
constexpr std::string_view k_open_session_reach =
    "for the main orchestrator, a repository in no project, and in a project's repositories only {} (anything else "
    "there is handed to the project's orchestrator with file_goal); for a project's, its project's repositories, "
    "handing a repository's work to its own orchestrator where one is running; for a repository's, its own";

// The stuck check's count of messages, in words, and how many messages an agent's reading on a
// read-only task counts as its work moving.
constexpr std::string_view k_stuck_rounds_words = "three";
constexpr int k_read_only_moving_messages = 6;

// The six helper acts (of the seven act codes, all but stopping an orchestrator), in order.
constexpr int k_helper_acts = 6;
// The answer of tier_rule that marks an act the main orchestrator does itself; any other answer
// leaves the act out of its sentence.
constexpr int k_taken_by_main = 1;

// The rows' texts and the definitions point into document, and each row's palette is a span over
// palettes. Neither may be changed once the rows are built.
struct Catalog {
  json::Document document;
  std::vector<CatalogAction> rows;
  std::vector<const json::Value*> definitions;  // per row; null without a tool
  std::vector<std::string_view> palettes;       // every row's phrasings, back to back
  std::string listing;                          // every row as the listing writes it, written once
};

// Thrown while the static catalog is being set up, this leaves it unset, so the next call reads
// the text again and fails the same way.
[[noreturn]] void broken(const std::string& what) { throw std::logic_error("the action catalog is broken: " + what); }

// Refuses a key that stands twice in one object anywhere in the value.
void refuse_repeated_keys(const json::Value& value, std::string_view where) {
  if (value.is_array()) {
    for (const auto& element : value.elements()) refuse_repeated_keys(element, where);
    return;
  }
  const auto members = value.object_members();
  for (std::size_t i = 0; i < members.size(); ++i) {
    // Compares each key with those before it, so every pair is looked at once. A repeated key has
    // to be refused here because find answers with a single value and would hide the other.
    for (std::size_t j = 0; j < i; ++j)
      if (members[j].key == members[i].key)
        broken(std::string(where) + " repeats the key " + std::string(members[i].key));
    refuse_repeated_keys(members[i].value, where);
  }
}

// Missing, not a string and empty are all refused alike, so callers can rely on a non-empty view
// into the document.
std::string_view text_of(const json::Value& row, std::string_view key, std::string_view where) {
  const json::Value* found = row.find(key);
  if (!found || !found->is_string() || found->string().empty())
    broken(std::string(where) + " has no " + std::string(key));
  return found->string();
}

// The word's place in the table becomes the enum's value: "personTaps" is at 1 and gives the
// ActionGate with value 1. The tables must therefore keep the order of their enums; gate_word and
// door_state_word use them in the other direction.
template <class E, std::size_t N>
E word_of(std::string_view word, const std::array<std::string_view, N>& words, std::string_view where) {
  const auto it = std::find(words.begin(), words.end(), word);
  if (it == words.end()) broken(std::string(where) + " says " + std::string(word));
  return static_cast<E>(it - words.begin());
}

constexpr std::array<std::string_view, 3> k_gate_words = {"acts", "personTaps", "personOnly"};
constexpr std::array<std::string_view, 3> k_door_words = {"open", "notYet", "never"};

Door door_of(const json::Value& row, std::string_view key, std::string_view where) {
  const json::Value* door = row.find(key);
  if (!door || !door->is_object()) broken(std::string(where) + " has no " + std::string(key) + " door");
  return Door{word_of<DoorState>(text_of(*door, "state", where), k_door_words, where), text_of(*door, "note", where)};
}

Catalog read_catalog() {
  Catalog catalog;
  auto parsed = json::parse(action_catalog_text());
  if (!parsed) broken(parsed.error());
  // Has to come before any view is taken, since everything below points into the document in its
  // final place.
  catalog.document = std::move(*parsed);
  const json::Value& root = catalog.document.root();
  if (!root.is_array()) broken("it is not a list of rows");
  refuse_repeated_keys(root, "a row");
  // The phrasings are counted first so that the reserve below covers them all. The spans point
  // into the vector's buffer, and a reallocation while later rows are added would leave the
  // earlier spans dangling.
  std::size_t phrasings = 0;
  for (const auto& row : root.elements()) {
    const json::Value* palette = row.find("palette");
    if (!palette || !palette->is_array()) broken("a row has no palette");
    phrasings += palette->size;
  }
  catalog.palettes.reserve(phrasings);
  for (const auto& row : root.elements()) {
    const std::string_view id = text_of(row, "id", "a row");
    CatalogAction action{.id = id,
                         .plain = text_of(row, "plain", id),
                         .exact = id,
                         .hand = door_of(row, "hand", id),
                         .talk = door_of(row, "talk", id),
                         .gate = word_of<ActionGate>(text_of(row, "gate", id), k_gate_words, id),
                         .position = catalog.rows.size()};
    // Marks where this row's phrasings begin: after a row with three, the next starts at 3, and
    // with two of its own its span covers entries 3 and 4.
    const std::size_t first = catalog.palettes.size();
    for (const auto& phrasing : row.find("palette")->elements()) {
      if (!phrasing.is_string() || phrasing.string().empty()) broken(std::string(id) + " has an empty phrasing");
      catalog.palettes.push_back(phrasing.string());
    }
    action.palette =
        std::span<const std::string_view>(catalog.palettes.data() + first, catalog.palettes.size() - first);
    const json::Value* definition = row.find("definition");
    if (definition) {
      if (!definition->is_object()) broken(std::string(id) + "'s definition is not an object");
      action.tool = text_of(*definition, "name", id);
    }
    // Pushed even when null, so that a row's position indexes definitions as well as rows.
    catalog.definitions.push_back(definition);
    catalog.rows.push_back(action);
  }
  catalog.listing = '[';
  for (const CatalogAction& action : catalog.rows) {
    // A size above 1 means that something already follows the opening bracket, so a comma is due.
    if (catalog.listing.size() > 1) catalog.listing += ',';
    append_listed_action(catalog.listing, action);
  }
  catalog.listing += ']';
  return catalog;
}

// Never destroyed: the parsed document gives its storage back to a per-thread pool that is gone by
// the time static objects are destroyed at exit.
const Catalog& catalog() {
  static const Catalog* read = new Catalog(read_catalog());
  return *read;
}

// `format` with its first "{}" replaced by `value`.
std::string fill(std::string format, std::string_view value) {
  // A text without a placeholder comes back unchanged. Only the first one is replaced, so nested
  // calls fill several from left to right, provided the inserted value contains no "{}" itself.
  const auto at = format.find("{}");
  if (at != std::string::npos) format.replace(at, 2, value);
  return format;
}

// What the main orchestrator may start itself in a project's repositories, as phrases.
std::string main_orchestrator_acts() {
  std::string list;
  for (int act = 0; act < k_helper_acts; ++act) {
    if (tier_rule(k_main_tier, act, k_project_repositories_place) != k_taken_by_main) continue;
    if (!list.empty()) list += ", ";
    list += action_phrase(act);
  }
  return list;
}

void build_report(nlohmann::ordered_json& definition) {
  // Asked afresh for every definition, so a source installed later takes effect on the next
  // request. If there is no source, or it has no "report" entry, the stored definition stays as it
  // is.
  const OrchestratorToolSchemas source = g_orchestrator_schemas.load();
  if (!source) return;
  const nlohmann::ordered_json schemas = source();
  const auto entry = schemas.is_object() ? schemas.find("report") : schemas.end();
  if (!schemas.is_object() || entry == schemas.end()) return;
  const auto description = entry->is_object() ? entry->find("description") : entry->end();
  if (entry->is_object() && description != entry->end() && description->is_string())
    definition["description"] = *description;
  // The whole entry becomes the schema, including the description that was also copied to the top
  // level.
  definition["inputSchema"] = *entry;
}

// Tools not named here keep their stored definition. Those with a placeholder need a string at the
// place read, as get throws on any other type.
void build_computed(std::string_view tool, nlohmann::ordered_json& definition) {
  auto description = [&] { return definition["description"].get<std::string>(); };
  if (tool == "propose_decision" || tool == "propose_decision_change") {
    definition["description"] = fill(description(), k_ledger_class_rule);
  } else if (tool == "open_session") {
    // Works from the inside out: the acts go into the reach sentence, which then goes into the
    // tool's description.
    definition["description"] = fill(description(), fill(std::string(k_open_session_reach), main_orchestrator_acts()));
  } else if (tool == "message_agent") {
    // A reference into the definition, so the assignment below changes it in place. The first
    // placeholder receives "three" and the second 6.
    auto& task = definition["inputSchema"]["properties"]["task"]["description"];
    task = fill(fill(task.get<std::string>(), k_stuck_rounds_words), std::to_string(k_read_only_moving_messages));
  } else if (tool == "report") {
    build_report(definition);
  }
}

void append_door(std::string& out, const Door& door) {
  out += "{\"state\":\"";
  out += door_state_word(door.state);
  out += "\",\"note\":";
  json::append_quoted(out, door.note);
  out += '}';
}

}  // namespace

// Works on a copy, leaving the stored placeholders for the next call. A row without a tool gives
// JSON null.
nlohmann::ordered_json CatalogAction::definition() const {
  const json::Value* stored = catalog().definitions[position];
  if (!stored) return nullptr;
  nlohmann::ordered_json built = json::to_ordered(*stored);
  build_computed(tool, built);
  return built;
}

std::span<const CatalogAction> action_catalog() { return catalog().rows; }

std::optional<CatalogAction> action_by_id(std::string_view id) {
  for (const CatalogAction& action : catalog().rows) {
    if (action.id == id) return action;
  }
  return std::nullopt;
}

const CatalogAction* action_by_tool(std::string_view tool) {
  // Rows without a tool hold an empty name, so an empty request would otherwise match the first of
  // them.
  if (tool.empty()) return nullptr;
  for (const CatalogAction& action : catalog().rows) {
    if (action.tool == tool) return &action;
  }
  return nullptr;
}

ActionGate gate_of_action(std::string_view id) {
  const auto action = action_by_id(id);
  // An unknown id gets person_only, so a misspelt or removed action is never reported as one that
  // acts by itself.
  return action ? action->gate : ActionGate::person_only;
}

std::string_view gate_word(ActionGate gate) { return k_gate_words[static_cast<std::size_t>(gate)]; }

std::string_view door_state_word(DoorState state) { return k_door_words[static_cast<std::size_t>(state)]; }

// Runs while the catalog is still being read, so neither it nor its helpers may call catalog():
// entering a static's initialisation again from within itself is undefined. The state and gate
// words come from fixed tables and need no escaping; the texts from the document are quoted.
void append_listed_action(std::string& out, const CatalogAction& action) {
  out += "{\"id\":";
  json::append_quoted(out, action.id);
  out += ",\"plain\":";
  json::append_quoted(out, action.plain);
  out += ",\"exact\":";
  json::append_quoted(out, action.exact);
  out += ",\"hand\":";
  append_door(out, action.hand);
  out += ",\"talk\":";
  append_door(out, action.talk);
  out += ",\"tool\":";
  if (action.tool.empty())
    out += "null";
  else
    json::append_quoted(out, action.tool);
  out += ",\"gate\":\"";
  out += gate_word(action.gate);
  out += "\",\"palette\":[";
  for (std::size_t i = 0; i < action.palette.size(); ++i) {
    if (i) out += ',';
    json::append_quoted(out, action.palette[i]);
  }
  out += "]}";
}

// Returns a copy of the text made during the read. Definitions are not part of it, so a schema
// source installed later does not make it stale.
std::string listed_catalog_json() { return catalog().listing; }

void use_orchestrator_tool_schemas(OrchestratorToolSchemas source) { g_orchestrator_schemas.store(source); }

}  // namespace morvik::ide
