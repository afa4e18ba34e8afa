/*
 * Turns a project name into the repository folder that keeps its plan, and an entry or document
 * kind into a file inside that folder. Failures travel as ready-made sentences in `std::expected`,
 * so each step hands the earlier step's text on or adds its own. `plan_home_for_writing` puts a
 * check for live agents on top of `plan_home`; the two write functions take a folder and do not
 * repeat that check, so a caller acting for the person asks for the home through it first. Nothing
 * is cached: projects, sessions and folder contents are looked up on each call.
 */
#include "ide/plan/plan_home.hpp"

#include <algorithm>
#include <system_error>

#include "common/fs/paths.hpp"
#include "common/text/ascii.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/plan/plan_documents.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {
namespace {

// `kind` later becomes a folder name in the path, so an unknown one has to end as `nullopt` here
// and reach no path.
std::optional<std::string_view> collection_extension(std::string_view kind) {
  if (kind == "pages" || kind == "flows") return "md";
  if (kind == "mock") return "html";
  return std::nullopt;
}

// Runs of other characters collapse to one dash, and none stays at either end: "User Login (v2)"
// gives "user-login-v2", where the bracket adds nothing after the space's dash and the closing one
// is popped. With no dots or separators left, the stem cannot lead out of its folder. A name
// without an ASCII letter or digit after lower-casing gives an empty stem, which `plan_entry_path`
// refuses.
std::string entry_stem(std::string_view name) {
  std::string stem;
  for (char32_t c : text::utf8_to_utf32(text::trim_white_space(name))) {
    // One code point may lower to several, so each result is filtered on its own.
    for (char32_t lower : text::lower_mapping(c)) {
      if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9'))
        stem += static_cast<char>(lower);
      else if (!stem.empty() && !stem.ends_with('-'))
        stem += '-';
    }
  }
  while (stem.ends_with('-')) stem.pop_back();
  return stem;
}

// The name of a file in `folder` that is the entry `stem.extension` but for letter case, if any.
std::optional<std::string> existing_spelling(const std::filesystem::path& folder, const std::string& file) {
  std::error_code ec;
  // The exact name wins when the folder holds several spellings.
  if (std::filesystem::exists(folder / file, ec)) return file;
  // With the error code, a folder that does not exist yet gives an empty iteration instead of an
  // exception, and the entry counts as new.
  for (const auto& item : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = item.path().filename().string();
    std::error_code kind_error;
    // Only the name on disk is lowered, because `file` comes from `entry_stem` and is lower-case
    // already. A directory with a matching name is passed over by this scan.
    if (text::ascii_lower(name) == file && item.is_regular_file(kind_error)) return name;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Repository> plan_home_repository(std::span<const Repository> repositories) {
  // The outer loop runs over the candidates, so stored order decides and not the order inside
  // `uses`. For app (uses lib, core), core, lib the answer is core. A repository that lists its
  // own name counts as used too.
  for (const Repository& candidate : repositories)
    for (const Repository& user : repositories)
      if (std::ranges::find(user.uses, candidate.name) != user.uses.end()) return candidate;
  // `front()` on an empty span is undefined, so this test has to stay ahead of it.
  if (repositories.empty()) return std::nullopt;
  return repositories.front();
}

std::expected<std::string, std::string> plan_home(const PlanReach& reach, std::string_view project) {
  if (!reach.projects) return std::unexpected(std::string(k_project_list_unavailable));
  auto projects = reach.projects->projects_snapshot();
  if (!projects) return std::unexpected(projects.error());
  const auto found = std::ranges::find(*projects, project, &Project::name);
  if (found == projects->end()) return std::unexpected(no_project_called(project));
  // This is a copy of the repository, so it does not depend on the snapshot it was chosen from.
  const auto home = plan_home_repository(found->repositories);
  if (!home)
    return std::unexpected(std::string(project) +
                           " has no repository yet, so its plan has nowhere to live. Add one first.");
  return home->path;
}

std::vector<std::string> agents_working_in(std::string_view folder, std::span<const Session> sessions) {
  std::vector<std::string> labels;
  for (const Session& s : sessions)
    if (s.live && s.role == SessionRole::agent && fs::same_path_nocase(s.cwd, folder)) labels.push_back(s.label);
  return labels;
}

std::expected<std::string, std::string> plan_home_for_writing(const PlanReach& reach, std::string_view project) {
  auto home = plan_home(reach, project);
  if (!home) return home;
  // Needs `reach.sessions` to be set; `plan_home` tests only `reach.projects`. The answer reflects
  // the sessions at this moment, so ask again before each change and do not keep it.
  const auto labels = agents_working_in(*home, sessions_snapshot(*reach.sessions));
  if (labels.empty()) return home;
  std::string who;
  for (const std::string& label : labels) who += (who.empty() ? "" : ", ") + label;
  return std::unexpected(who + " is writing in " + *home + ", so the plan is read-only to you until it stops.");
}

std::expected<EntryPath, std::string> plan_entry_path(const std::filesystem::path& home, std::string_view kind,
                                                      std::string_view name) {
  const auto extension = collection_extension(kind);
  if (!extension) return std::unexpected("The plan has no collection called " + std::string(kind) + ".");
  const std::string stem = entry_stem(name);
  if (stem.empty())
    return std::unexpected("\"" + std::string(name) + "\" needs a letter or a digit to be a name in the plan.");
  const std::string rel_folder = std::string(k_plan_folder) + "/" + std::string(kind);
  // The folder is searched for the lower-case name, and a spelling found there replaces it in both
  // paths. With only "About.md" on a case-sensitive disk, "about" in pages gives
  // "design/plan/pages/About.md".
  const std::string file = existing_spelling(home / rel_folder, stem + "." + std::string(*extension))
                               .value_or(stem + "." + std::string(*extension));
  const std::string rel = rel_folder + "/" + file;
  // Both members come from the same `rel`, so they name one file: `full` for reading and writing,
  // `rel` with "/" separators as `commit_plan_change` takes it.
  return EntryPath{home / rel, rel};
}

std::expected<std::string, std::string> plan_document_rel(std::string_view kind) {
  // The empty home is enough because only the file name is kept from the result.
  auto path = plan_document_path("", kind);
  if (!path) return std::unexpected(path.error());
  return std::string(k_plan_folder) + "/" + path->filename().string();
}

std::expected<std::string, std::string> write_plan_document(const std::filesystem::path& home, std::string_view kind,
                                                            std::string_view text) {
  // Resolved before the write, so an unknown kind leaves the disk untouched.
  auto rel = plan_document_rel(kind);
  if (!rel) return rel;
  if (auto written = write_file_creating_folder(home / *rel, text); !written) return std::unexpected(written.error());
  return rel;
}

std::expected<std::string, std::string> write_plan_entry(const std::filesystem::path& home, std::string_view kind,
                                                         std::string_view name, std::string_view text) {
  // An existing entry under another letter case is the one overwritten, since the path already
  // carries its spelling.
  auto entry = plan_entry_path(home, kind, name);
  if (!entry) return std::unexpected(entry.error());
  if (auto written = write_file_creating_folder(entry->full, text); !written) return std::unexpected(written.error());
  return entry->rel;
}

}  // namespace morvik::ide
