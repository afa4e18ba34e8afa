#pragma once
// The check of one recipe step before it runs, is listed or is saved: whether its action exists,
// whether only the person can take it, which tool carries it out and whether its arguments fit that
// tool's input schema. Runs nothing and changes nothing; safe from any thread.

#include <cstdint>
#include <optional>
#include <string>

#include "common/json/fwd.hpp"
#include "ide/actions/stored_runs.hpp"

namespace morvik::ide {

struct ActionsRegistry;

// How a step is carried out: a tool call, a tool call that only offers a decision for the person
// to record, or by the person's own hand.
enum class StepHow { gate, proposes, by_hand };

struct CheckedStep {
  std::uint64_t n = 0;
  std::string words;   // as written, or the action's plain title when empty
  std::string action;  // trimmed
  std::string plain;
  StepHow how = StepHow::gate;
  std::optional<std::string> tool;
  json::Raw arguments{"{}"};
  std::optional<std::string> hand;     // where the person does a by-hand step
  std::optional<std::string> problem;  // why the step cannot run
  // Set for a step of an action an extension contributes: its runner carries the step out.
  bool from_extension = false;
  friend bool operator==(const CheckedStep&, const CheckedStep&) = default;
};

const json::Words<StepHow>& json_codec(json::Tag<StepHow>);
const json::Record<CheckedStep>& json_codec(json::Tag<CheckedStep>);

// Checks step `n` (its position, from 1) of a recipe against the catalogue and then the extensions'
// actions in `registry` (none: the catalogue alone). The first problem found is the step's problem.
// A tool step of the catalogue is carried out by its tool, in the name of the session running the
// recipe, so that session's seat and the action's gate decide as they do for any call.
CheckedStep check_step(ActionsRegistry* registry, std::uint64_t n, const RecipeStep& step);

}  // namespace morvik::ide
