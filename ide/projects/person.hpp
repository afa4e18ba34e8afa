#pragma once
// Who the person is: `person.json` in the data folder, read wherever a record names who acted, and
// the folder the program keeps per project.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/fs/write_atomic.hpp"
#include "common/json/fwd.hpp"

namespace morvik::ide {

// How person.json is written: through a sibling of its own, `person.json.{writer}.saving`.
inline constexpr morvik::fs::AtomicWriteOptions k_person_write_options{.temp_suffix = "saving", .keep_extension = true};

class CommandRegistry;

struct Person {
  std::string name;      // empty: the person has not said who they are
  std::string standing;  // free text; may be empty
};

// The record as `person.json` holds it and the person commands answer it: an object with `name`
// and `standing`; read also as an array of one or two strings, `standing` defaulting to empty.
const json::Record<Person>& json_codec(json::Tag<Person>);

// `person.json` in `folder`: an object with `name` (required) and `standing`, or an array of one or
// two strings. A missing, unreadable or malformed file gives the empty record, and so does a link
// standing at the name (it is never read through). Never fails.
Person read_person(const std::filesystem::path& folder);

// The `name` of `read_person`.
std::string person_name(const std::filesystem::path& folder);

// Says who the person is: trims both texts, then writes `person.json` in `folder` whole, making the
// folder first. Answers the record as stored, or one sentence: an empty name is refused, and a
// folder or file that cannot be written is named. On any refusal the earlier record stays. A file
// that cannot be read is set aside first (said on standard error), or, when it cannot be moved,
// the write is refused with the sentence that says so.
std::expected<Person, std::string> write_person(const std::filesystem::path& folder, const Person& person);

// `person_get` (the record of the data folder, never failing) and `person_set` (`write_person`).
void register_person_commands(CommandRegistry& commands);

// The slug of `text`: ASCII letters lower-cased, ASCII digits kept, anything else a hyphen, runs of
// hyphens made one and hyphens at the ends dropped; `fallback` when nothing is left.
std::string slug_from_name(std::string_view text, std::string_view fallback);

// {base}/projects/{slug of the name, fallback "project"}. Creates and checks nothing.
std::filesystem::path project_folder_path(const std::filesystem::path& base, std::string_view project);

}  // namespace morvik::ide
