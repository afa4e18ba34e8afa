/*
 * Decides whether and how one recipe step can be carried out. check_step looks the action up
 * through find_step_action, which brings catalogue rows and extension records into one shape, and
 * then either marks the step as done by hand or compares its arguments with the tool's input
 * schema. The checks run in a fixed order and stop at the first problem, which is put in the
 * result instead of being raised as an error. The two codecs give that result its JSON form.
 */
#include "ide/recipes/step_check.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "common/json/nlohmann.hpp"
#include "common/text/unicode.hpp"
#include "ide/actions/action_catalog.hpp"
#include "ide/actions/actions_registry.hpp"

namespace morvik::ide {

// These words are the JSON form of the enum, so changing one changes what readers of the JSON see.
// The static is built on the first call and shared by later ones.
const json::Words<StepHow>& json_codec(json::Tag<StepHow>) {
  static const json::Words<StepHow> codec(
      "StepHow", {{"gate", StepHow::gate}, {"proposes", StepHow::proposes}, {"byHand", StepHow::by_hand}});
  return codec;
}

// `from_extension` has no field here, so it stays in memory and does not reach the JSON.
const json::Record<CheckedStep>& json_codec(json::Tag<CheckedStep>) {
  static const auto codec = json::record<CheckedStep>("CheckedStep")
                                .field("n", &CheckedStep::n)
                                .field("words", &CheckedStep::words)
                                .field("action", &CheckedStep::action)
                                .field("plain", &CheckedStep::plain)
                                .field("how", &CheckedStep::how)
                                .field("tool", &CheckedStep::tool, json::optional)
                                .field("arguments", &CheckedStep::arguments)
                                .field("hand", &CheckedStep::hand, json::optional)
                                .field("problem", &CheckedStep::problem, json::optional);
  return codec;
}

namespace {

using Json = nlohmann::ordered_json;

// What the check reads of an action, from the catalogue or from an extension.
struct FoundAction {
  std::string plain;
  bool hand_open = false;
  // Serves two ends in check_step: where the person does the step when the door is open, or the
  // close of the problem text when it is not.
  std::string hand_note;
  bool person_only = false;
  std::optional<Json> tool;  // the tool's definition
  bool from_extension = false;
};

// The catalogue is asked first, so an extension's action with the same id as a catalogue row is
// not reached. A null registry ends the search there.
std::optional<FoundAction> find_step_action(ActionsRegistry* registry, const std::string& id) {
  if (const auto row = action_by_id(id)) {
    FoundAction found{.plain = std::string(row->plain),
                      .hand_open = row->hand.state == DoorState::open,
                      .hand_note = std::string(row->hand.note),
                      .person_only = row->gate == ActionGate::person_only};
    // A row without a tool leaves `tool` unset, and check_step then treats the step as done by
    // hand.
    if (!row->tool.empty()) found.tool = row->definition();
    return found;
  }
  if (!registry) return std::nullopt;
  const auto entry = find_action(*registry, id);
  if (!entry) return std::nullopt;
  const auto& record = entry->record;
  // Only DoorOpen counts as open. The visit below reads `text` from whichever alternative is held,
  // so each door type must have that member.
  const bool open = std::holds_alternative<extensions::DoorOpen>(record.hand);
  return FoundAction{.plain = record.plain,
                     .hand_open = open,
                     .hand_note = std::visit([](const auto& d) { return d.text; }, record.hand),
                     .person_only = record.gate == extensions::Gate::person_only,
                     .tool = record.tool,
                     .from_extension = true};
}

bool kind_fits(std::string_view type, const Json& value) {
  if (type == "array") return value.is_array();
  if (type == "integer") return value.is_number_integer();
  if (type == "boolean") return value.is_boolean();
  if (type == "string") return value.is_string();
  if (type == "number") return value.is_number();
  if (type == "object") return value.is_object();
  return true;
}

// The first way `arguments` do not fit `schema`, or none.
std::optional<std::string> schema_problem(const Json& schema, const Json& arguments) {
  if (!schema.is_object()) return std::nullopt;
  // Missing names are looked for before the given ones are judged, so a step with both faults is
  // told what it lacks.
  if (const auto required = schema.find("required"); required != schema.end() && required->is_array()) {
    for (const Json& name : *required) {
      if (name.is_string() && !arguments.contains(name.get<std::string>()))
        return "It needs `" + name.get<std::string>() + "`.";
    }
  }
  const auto properties = schema.find("properties");
  // Without a `properties` object there is nothing to compare names or types with, and the
  // arguments pass.
  if (properties == schema.end() || !properties->is_object()) return std::nullopt;
  // ordered_json keeps keys in the order they were inserted, so the problem reported belongs to
  // the first argument that does not fit, and the known names are listed in the schema's order.
  for (const auto& [name, value] : arguments.items()) {
    const auto property = properties->find(name);
    if (property == properties->end()) {
      if (properties->empty()) return "`" + name + "` is not one of its arguments: it takes none.";
      std::string names;
      for (const auto& [known, _] : properties->items()) names += (names.empty() ? "" : ", ") + known;
      return "`" + name + "` is not one of its arguments (" + names + ").";
    }
    if (!property->is_object()) continue;
    // Only a single type word is checked; a `type` given as a list is passed over.
    if (const auto type = property->find("type"); type != property->end() && type->is_string()) {
      const std::string word = type->get<std::string>();
      if (!kind_fits(word, value))
        return word == "integer" ? "`" + name + "` should be a whole number."
                                 : "`" + name + "` should be a " + word + ".";
    }
    if (const auto allowed = property->find("enum"); allowed != property->end() && allowed->is_array()) {
      // Whole JSON values are compared, so the text "2" does not match the number 2. The message
      // uses dump(), which keeps the quotes around text values.
      if (std::find(allowed->begin(), allowed->end(), value) != allowed->end()) continue;
      std::string values;
      for (const Json& item : *allowed) values += (values.empty() ? "" : ", ") + item.dump();
      return "`" + name + "` is one of " + values + ".";
    }
  }
  return std::nullopt;
}

}  // namespace

// The position, words, action and arguments are filled in first, so an early return still
// describes the step. `how` stays at gate unless a later branch changes it.
CheckedStep check_step(ActionsRegistry* registry, std::uint64_t n, const RecipeStep& step) {
  CheckedStep checked{.n = n, .words = step.words, .action = std::string(text::trim_white_space(step.action))};
  checked.arguments = step.arguments;
  const auto found = find_step_action(registry, checked.action);
  if (!found) {
    checked.plain = checked.action;
    checked.problem = "There is no action " + checked.action +
                      " in the action list: an extension that adds it may be off or not installed.";
    return checked;
  }
  checked.plain = found->plain;
  checked.from_extension = found->from_extension;
  if (text::trim_white_space(checked.words).empty()) checked.words = found->plain;
  // Comes after the lookup, so an unknown id such as recipe.x is reported as missing, while a
  // known one such as recipe.run gets this refusal.
  if (checked.action.starts_with("recipe.")) {
    checked.problem = "A recipe does not run or save recipes: write the steps themselves here.";
    return checked;
  }
  const Json arguments = json::to_ordered(step.arguments);
  if (!arguments.is_object()) {
    checked.problem = "Its arguments are not a JSON object {…}.";
    return checked;
  }
  // A tool alone is not enough: a person_only action goes by hand even when it has one. The return
  // comes before the schema check, so arguments of by-hand steps are not compared with a schema
  // and `tool` stays unset.
  if (!found->tool || found->person_only) {
    checked.how = StepHow::by_hand;
    if (found->hand_open)
      checked.hand = found->hand_note;
    else
      checked.problem = "Only you can do this step, and it has no hand door yet: " + found->hand_note;
    return checked;
  }
  // Only `how` differs for these two actions; their tool name and arguments go through the same
  // lines below.
  if (checked.action == "decision.change" || checked.action == "record.capture") checked.how = StepHow::proposes;
  const auto name = found->tool->find("name");
  checked.tool = name != found->tool->end() && name->is_string() ? name->get<std::string>() : std::string();
  const auto schema = found->tool->find("inputSchema");
  if (schema != found->tool->end()) checked.problem = schema_problem(*schema, arguments);
  return checked;
}

}  // namespace morvik::ide
