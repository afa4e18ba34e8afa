/*
 * Keeps one list of copied skills per extension as JSON and words the answer given after taking
 * them out. Reading goes from id check to file to text to records, and a failure at any of these
 * steps ends in an empty list; writing reports a bad id or a failed write as a sentence. The codec
 * serves both directions.
 */
#include "extensions-model/install/enrolled.hpp"

#include <system_error>

#include "common/fs/paths.hpp"
#include "common/fs/read_file.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "extensions-model/validation/checks.hpp"

namespace morvik::extensions {

// The order of the fields is both the order in which members are written and their position in the
// array form. No field has a default, so renaming a key makes lists already on disk read as empty.
const json::Record<Enrolled>& json_codec(json::Tag<Enrolled>) {
  static const auto codec = json::record<Enrolled>("Enrolled")
                                .field("repository", &Enrolled::repository)
                                .field("skill", &Enrolled::skill)
                                .field("folder", &Enrolled::folder)
                                .field("hash", &Enrolled::hash)
                                .field("at", &Enrolled::at)
                                .array_form();
  return codec;
}

// One bad record empties the whole list, and the result looks the same as that of "[]".
std::vector<Enrolled> read_enrolled_text(std::string_view text) {
  auto read = json::read_text<std::vector<Enrolled>>(text);
  return read ? std::move(*read) : std::vector<Enrolled>{};
}

std::vector<Enrolled> read_enrolled_skills(const std::filesystem::path& extensions_folder, std::string_view id) {
  // The id becomes a folder name in the next step, so something like "../x" has to be turned away
  // before the path is built.
  if (!is_valid_extension_id(id)) return {};
  const auto text = fs::read_state_file(extensions_folder / std::string(id) / "enrolled.json", fs::k_state_file_limit);
  if (!text) return {};
  return read_enrolled_text(*text);
}

std::expected<void, std::string> write_enrolled_skills(const std::filesystem::path& extensions_folder,
                                                       std::string_view id, const std::vector<Enrolled>& records) {
  if (!is_valid_extension_id(id)) return std::unexpected(not_an_extension_id(id));
  const auto file = extensions_folder / std::string(id) / "enrolled.json";
  // No records means no file, rather than a file holding "[]". The overload taking an error code
  // does not throw, and the call succeeds whatever the removal reports.
  if (records.empty()) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return {};
  }
  if (auto written = fs::write_file_atomic(file, json::write_text(records, json::Layout::pretty)); !written)
    return std::unexpected(written.error().sentence());
  return {};
}

std::string skill_count_text(std::size_t count) {
  return count == 1 ? std::string("1 skill") : std::to_string(count) + " skills";
}

std::string take_out_summary(const std::vector<std::string>& taken, const std::vector<std::string>& kept,
                             std::string_view repository) {
  std::string answer =
      "Took " + skill_count_text(taken.size()) + " out of " + std::string(fs::file_name_text(repository)) + ".";
  if (kept.empty()) return answer;
  answer += " Kept " + skill_count_text(kept.size()) + ", changed since it was added: ";
  // The separator goes before every id but the first: kept ids "a" and "b" give "Kept 2 skills,
  // changed since it was added: a, b."
  for (std::size_t i = 0; i < kept.size(); ++i) answer += (i ? ", " : "") + kept[i];
  return answer + ".";
}

}  // namespace morvik::extensions
