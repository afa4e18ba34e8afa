#pragma once
// Who the person is: `person.json` in the data folder, read wherever a record names who acted, and
// the folder the program keeps per project.

#include <filesystem>
#include <string>
#include <string_view>

namespace morvik::ide {

struct Person {
  std::string name;      // empty: the person has not said who they are
  std::string standing;  // free text; may be empty
};

// `person.json` in `folder`: an object with `name` (required) and `standing`, or an array of one or
// two strings. A missing, unreadable or malformed file gives the empty record. Never fails.
Person read_person(const std::filesystem::path& folder);

// The `name` of `read_person`.
std::string person_name(const std::filesystem::path& folder);

// The slug of `text`: ASCII letters lower-cased, ASCII digits kept, anything else a hyphen, runs of
// hyphens made one and hyphens at the ends dropped; `fallback` when nothing is left.
std::string slug_from_name(std::string_view text, std::string_view fallback);

// {base}/projects/{slug of the name, fallback "project"}. Creates and checks nothing.
std::filesystem::path project_folder_path(const std::filesystem::path& base, std::string_view project);

}  // namespace morvik::ide
