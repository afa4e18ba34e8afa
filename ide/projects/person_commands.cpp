/*
 * Puts read_person and write_person behind two commands; both look up the data folder at each call
 * and answer a sentence when that state is absent.
 */
#include "common/json/read.hpp"
#include "ide/command/registry.hpp"
#include "ide/context/folders.hpp"
#include "ide/projects/person.hpp"

namespace morvik::ide {
namespace {

struct PersonSetArgs {
  Person person;
};

// The record sits under its own key, as in {"person": {"name": "Ada"}}, and is read by Person's
// codec.
const json::Record<PersonSetArgs>& json_codec(json::Tag<PersonSetArgs>) {
  static const auto codec = json::Record<PersonSetArgs>("PersonSetArgs").field("person", &PersonSetArgs::person);
  return codec;
}

constexpr std::string_view k_unavailable = "the program's state is unavailable";

std::expected<Person, std::string> get(CommandContext& ctx) {
  auto folders = ctx.state<Folders>();
  if (!folders) return std::unexpected(std::string(k_unavailable));
  return read_person(folders->data);
}

std::expected<Person, std::string> set(const PersonSetArgs& a, CommandContext& ctx) {
  auto folders = ctx.state<Folders>();
  if (!folders) return std::unexpected(std::string(k_unavailable));
  return write_person(folders->data, a.person);
}

}  // namespace

void register_person_commands(CommandRegistry& commands) {
  commands.add("person_get", get);
  // Saving makes folders and writes files, hence the blocking mark.
  commands.add("person_set", set, {.work = Work::blocking});
}

}  // namespace morvik::ide
