#pragma once
// The skills an extension's pack copied into the person's repositories, kept as `enrolled.json` in
// the installed extension's folder so that exactly those copies can be taken out again: for each,
// the repository as the person named it, the skill, where it lies and the hash of what was written.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"

namespace morvik::extensions {

struct Enrolled {
  std::string repository;  // exactly as the person gave it
  std::string skill;       // the skill's id in the manifest
  std::string folder;      // ".agents/skills/{skill}", relative to the repository
  std::string hash;        // "sha256:" and 64 lower-case hex digits of the SKILL.md written
  std::uint64_t at = 0;    // whole seconds since 1970
  bool operator==(const Enrolled&) const = default;
};
const json::Record<Enrolled>& json_codec(json::Tag<Enrolled>);

// The records of `enrolled.json` as its text reads: none for anything malformed (a member missing
// or twice, a wrong type, text after the list).
std::vector<Enrolled> read_enrolled_text(std::string_view text);

// The records of the extension `id`, in the order they were added; none for an id that is not an
// extension's id, a missing or unreadable file, one that is not UTF-8 or one that is malformed.
std::vector<Enrolled> read_enrolled_skills(const std::filesystem::path& extensions_folder, std::string_view id);

// Replaces the file with `records`, or deletes it when there are none. Fails with the writer's
// sentence, or "\"{id}\" is not an extension's id.".
std::expected<void, std::string> write_enrolled_skills(const std::filesystem::path& extensions_folder,
                                                       std::string_view id, const std::vector<Enrolled>& records);

// "1 skill", else "{n} skills".
std::string skill_count_text(std::size_t count);

// "Took {n skills} out of {folder}." and, when some were kept, " Kept {n skills}, changed since it
// was added: {ids}.", the folder being the repository's last component.
std::string take_out_summary(const std::vector<std::string>& taken, const std::vector<std::string>& kept,
                             std::string_view repository);

}  // namespace morvik::extensions
