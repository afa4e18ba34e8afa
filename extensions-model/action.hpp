#pragma once
// An action an extension contributes: something a person may do by hand (the hand door), an agent
// may do through a tool (the talk door), and that does one thing (its run); the tool it gives
// agents; and the `appears` word that settings sections and panels share. The readers judge shape
// only: whether the doors, the tool and the run agree is for the manifest checks.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/json/fwd.hpp"
#include "extensions-model/permissions.hpp"

namespace morvik::extensions {

// When an action, settings section or panel is shown.
enum class Appears { always, with_orchestrator };
// How far an agent may go with the action without the person.
enum class Gate { acts, person_taps, person_only };
// Which agents are given the action's tool.
enum class Reach { every, orchestrator };

// A door, open (the text says where) or never (the text says why there is none); written
// {"open": text} or {"never": text}.
struct DoorOpen {
  std::string text;
  bool operator==(const DoorOpen&) const = default;
};
struct DoorNever {
  std::string text;
  bool operator==(const DoorNever&) const = default;
};
using Door = std::variant<DoorOpen, DoorNever>;

// What doing the action does: says words, runs another action by id, hands a text to the
// extension's own program, or runs a program the extension asked for under `process:spawn`.
struct RunSay {
  std::string text;
  bool operator==(const RunSay&) const = default;
};
struct RunAction {
  std::string id;
  bool operator==(const RunAction&) const = default;
};
struct RunProgram {
  std::string text;
  bool operator==(const RunProgram&) const = default;
};
using ActionRun = std::variant<RunSay, RunAction, RunProgram, Spawn>;

// The tool an action gives agents. `input_schema` and `annotations` are held whole as read, object
// members in their order (a key given twice keeps its later value at the first place).
struct Tool {
  std::string name;
  std::optional<std::string> title;
  std::string description;
  std::optional<nlohmann::ordered_json> input_schema;
  std::optional<nlohmann::ordered_json> annotations;
  bool operator==(const Tool&) const = default;
};

struct Action {
  std::string id;
  std::string plain;
  std::vector<std::string> palette;
  Door hand;
  Door talk;
  std::optional<Tool> tool;
  Gate gate = Gate::person_taps;
  Reach reach = Reach::every;
  Appears appears = Appears::always;
  ActionRun run;
  bool operator==(const Action&) const = default;
};

const json::Words<Appears>& json_codec(json::Tag<Appears>);
const json::Words<Gate>& json_codec(json::Tag<Gate>);
const json::Words<Reach>& json_codec(json::Tag<Reach>);
const json::Newtype<DoorOpen, std::string>& json_codec(json::Tag<DoorOpen>);
const json::Newtype<DoorNever, std::string>& json_codec(json::Tag<DoorNever>);
const json::Newtype<RunSay, std::string>& json_codec(json::Tag<RunSay>);
const json::Newtype<RunAction, std::string>& json_codec(json::Tag<RunAction>);
const json::Newtype<RunProgram, std::string>& json_codec(json::Tag<RunProgram>);
const json::Union<Door>& json_codec(json::Tag<Door>);
const json::Union<ActionRun>& json_codec(json::Tag<ActionRun>);
const json::Record<Tool>& json_codec(json::Tag<Tool>);
const json::Record<Action>& json_codec(json::Tag<Action>);

}  // namespace morvik::extensions
