/*
 * Defines how actions and their parts are read from and written to JSON, one codec for each type.
 * The codecs nest: an Action's fields are read through those for Door, Tool, ActionRun and the
 * three word enums, found by overload on json::Tag. Each is a function-local static, built on
 * first use and returned by reference from then on. The order of words, cases and fields matters,
 * since it shows in error messages and, for records, in the output and the array form.
 */
#include "extensions-model/action.hpp"

#include "common/json/nlohmann.hpp"
#include "common/json/read.hpp"

namespace morvik::extensions {

const json::Words<Appears>& json_codec(json::Tag<Appears>) {
  static const json::Words<Appears> codec(
      "Appears", {{"always", Appears::always}, {"withOrchestrator", Appears::with_orchestrator}});
  return codec;
}
const json::Words<Gate>& json_codec(json::Tag<Gate>) {
  static const json::Words<Gate> codec(
      "Gate", {{"acts", Gate::acts}, {"personTaps", Gate::person_taps}, {"personOnly", Gate::person_only}});
  return codec;
}
const json::Words<Reach>& json_codec(json::Tag<Reach>) {
  static const json::Words<Reach> codec("Reach", {{"every", Reach::every}, {"orchestrator", Reach::orchestrator}});
  return codec;
}

const json::Newtype<DoorOpen, std::string>& json_codec(json::Tag<DoorOpen>) {
  // A newtype has no object of its own: the member pointed to is read and written as the bare
  // string.
  static const auto codec = json::newtype(&DoorOpen::text);
  return codec;
}
const json::Newtype<DoorNever, std::string>& json_codec(json::Tag<DoorNever>) {
  static const auto codec = json::newtype(&DoorNever::text);
  return codec;
}
// The case name is the single key around the payload, so `{"open":"the side bar"}` gives a
// DoorOpen holding that text. An object with two keys is refused, as is the bare word `"open"`,
// which has no payload.
const json::Union<Door>& json_codec(json::Tag<Door>) {
  static const auto codec = json::Union<Door>::external("Door").newtype<DoorOpen>("open").newtype<DoorNever>("never");
  return codec;
}

const json::Newtype<RunSay, std::string>& json_codec(json::Tag<RunSay>) {
  static const auto codec = json::newtype(&RunSay::text);
  return codec;
}
const json::Newtype<RunAction, std::string>& json_codec(json::Tag<RunAction>) {
  static const auto codec = json::newtype(&RunAction::id);
  return codec;
}
const json::Newtype<RunProgram, std::string>& json_codec(json::Tag<RunProgram>) {
  static const auto codec = json::newtype(&RunProgram::text);
  return codec;
}
// The first three cases wrap a string, while `spawn` wraps a whole Spawn struct, read by that
// type's own codec.
const json::Union<ActionRun>& json_codec(json::Tag<ActionRun>) {
  static const auto codec = json::Union<ActionRun>::external("ActionRun")
                                .newtype<RunSay>("say")
                                .newtype<RunAction>("action")
                                .newtype<RunProgram>("program")
                                .newtype<Spawn>("spawn");
  return codec;
}

// Field order is also position in the array form: `["t",null,"d"]` sets the name, no title and the
// description, and leaves the last two at their defaults. Moving a field changes what existing
// arrays mean.
const json::Record<Tool>& json_codec(json::Tag<Tool>) {
  constexpr auto maybe = json::defaulted | json::omit_empty;
  static const auto codec = json::record<Tool>("Tool")
                                .field("name", &Tool::name)
                                .field("title", &Tool::title, maybe)
                                .field("description", &Tool::description)
                                .field("inputSchema", &Tool::input_schema, maybe)
                                .field("annotations", &Tool::annotations, maybe)
                                .array_form()
                                .refuse_unknown();
  return codec;
}

const json::Record<Action>& json_codec(json::Tag<Action>) {
  using A = Action;
  // Such a member may be missing when read and is left out of the output when empty. Missing is
  // not the same as null: `"tool":null` reads as no tool because the member is optional, but
  // `"palette":null` is refused, since a vector needs a sequence.
  constexpr auto maybe = json::defaulted | json::omit_empty;
  // The three settings are always written, their defaults included.
  static const auto codec = json::record<A>("Action")
                                .field("id", &A::id)
                                .field("plain", &A::plain)
                                .field("palette", &A::palette, maybe)
                                .field("hand", &A::hand)
                                .field("talk", &A::talk)
                                .field("tool", &A::tool, maybe)
                                .field("gate", &A::gate, json::defaulted)
                                .field("reach", &A::reach, json::defaulted)
                                .field("appears", &A::appears, json::defaulted)
                                .field("run", &A::run)
                                .array_form()
                                .refuse_unknown();
  return codec;
}

}  // namespace morvik::extensions
