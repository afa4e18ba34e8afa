/*
 * Maps the project records to JSON and moves the whole list between `projects.json` and memory.
 * Each record has a codec tying its members to field names, and reading and writing share it, so
 * the two directions agree. Loading parses the bytes of the file in the data folder, while saving
 * renders the full list and replaces the file in one step. Failures come back as finished
 * sentences, and a missing file counts as an empty list.
 */
#include "ide/projects/projects_file.hpp"

#include "common/fs/read_file.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "common/text/os_error.hpp"
#include "common/text/utf8.hpp"

namespace morvik::ide {

const json::Words<AccountVendor>& json_codec(json::Tag<AccountVendor>) {
  // These words are stored in the file, so renaming one makes files saved with the old word fail
  // to load: an unknown key such as "gemini" refuses the whole file.
  static const json::Words<AccountVendor> codec(
      "AccountVendor",
      {{"claude", AccountVendor::claude}, {"codex", AccountVendor::codex}, {"github", AccountVendor::github}});
  return codec;
}

const json::Record<Archived>& json_codec(json::Tag<Archived>) {
  // Neither member has a default, so `{"at": 1}` is refused for want of `by`.
  static const auto codec =
      json::Record<Archived>("Archived").field("at", &Archived::at).field("by", &Archived::by).array_form();
  return codec;
}

const json::Record<RecordsFolder>& json_codec(json::Tag<RecordsFolder>) {
  static const auto codec = json::Record<RecordsFolder>("RecordsFolder")
                                .field("folder", &RecordsFolder::folder)
                                .field("at", &RecordsFolder::at)
                                .field("by", &RecordsFolder::by)
                                .array_form();
  return codec;
}

const json::Record<Repository>& json_codec(json::Tag<Repository>) {
  // The order of the `field` calls is part of the format. In the array form a value is known by
  // its position, so `["p", "n", [], {}]` gives path, name, uses and accounts, and moving a field
  // would read stored arrays into the wrong member.
  static const auto codec = json::Record<Repository>("Repository")
                                .field("path", &Repository::path)
                                .field("name", &Repository::name)
                                .field("uses", &Repository::uses, json::defaulted | json::omit_empty)
                                .field("accounts", &Repository::accounts, json::defaulted | json::omit_empty)
                                .array_form();
  return codec;
}

const json::Record<Project>& json_codec(json::Tag<Project>) {
  // `repositories` may be missing on reading but is written even when empty, so a bare project
  // keeps `"repositories": []` while its empty accounts, archived and records vanish.
  static const auto codec = json::Record<Project>("Project")
                                .field("name", &Project::name)
                                .field("repositories", &Project::repositories, json::defaulted)
                                .field("accounts", &Project::accounts, json::defaulted | json::omit_empty)
                                .field("archived", &Project::archived, json::defaulted | json::omit_empty)
                                .field("records", &Project::records, json::defaulted | json::omit_empty)
                                .array_form();
  return codec;
}

const json::Record<ProjectsFile>& json_codec(json::Tag<ProjectsFile>) {
  static const auto codec = json::Record<ProjectsFile>("ProjectsFile")
                                .field("projects", &ProjectsFile::projects, json::defaulted)
                                .array_form();
  return codec;
}

std::expected<ProjectsFile, std::string> deserialize_projects_file(std::string_view bytes) {
  return json::read_text<ProjectsFile>(bytes);
}

std::string serialize_projects_file(const std::vector<Project>& projects) {
  ProjectsFile file{projects};
  std::string text = json::write_text(file, json::Layout::pretty);
  text.push_back('\n');
  return text;
}

namespace {}  // namespace

std::expected<void, std::string> write_projects_file(const std::filesystem::path& path,
                                                     const std::vector<Project>& projects) {
  // The temporary name is unique to the write rather than the fixed "projects.json.saving", so a
  // failed rename never leaves a sibling that another writer could half-overwrite; it keeps the
  // ".json.saving" ending by which the program's temporary state files are recognised.
  auto written = fs::write_file_atomic(path, serialize_projects_file(projects), k_projects_write_options);
  if (written) return {};
  const fs::AtomicWriteError& failure = written.error();
  const std::string error = text::os_error_text(failure.error);
  switch (failure.step) {
    case fs::AtomicWriteError::Step::make_folder:
      return std::unexpected("could not create " + text::path_text(failure.path) + " (" + error + ")");
    case fs::AtomicWriteError::Step::replace:
      return std::unexpected("could not replace " + text::path_text(failure.path) + " (" + error + ")");
    // This sentence names the requested `path` and a fixed is-a-directory error, not the path and
    // error carried by the failure.
    case fs::AtomicWriteError::Step::no_folder:
      return std::unexpected("could not write " + text::path_text(path) + " (" +
                             text::os_error_text(std::make_error_code(std::errc::is_a_directory)) + ")");
    case fs::AtomicWriteError::Step::write_temporary:
      // Falls to the shared sentence after the switch, where `failure.path` is the temporary file.
      break;
  }
  return std::unexpected("could not write " + text::path_text(failure.path) + " (" + error + ")");
}

std::expected<std::vector<Project>, std::string> load_projects_file(const std::filesystem::path& data_folder) {
  const std::filesystem::path path = data_folder / "projects.json";
  auto bytes = fs::read_state_file(path, fs::k_state_file_limit);
  if (!bytes) {
    // Absence is the one failure that means a fresh start. Any other must stay an error, because
    // an empty list here would let the next change overwrite projects that merely could not be
    // read.
    if (bytes.error().error == std::errc::no_such_file_or_directory) return std::vector<Project>{};
    return std::unexpected(text::path_text(path) + " could not be opened (" + bytes.error().reason + ")");
  }
  auto file = deserialize_projects_file(*bytes);
  if (!file)
    return std::unexpected(text::path_text(path) + " could not be read (" + file.error() +
                           "); it has been left untouched");
  return std::move(file->projects);
}

}  // namespace morvik::ide
