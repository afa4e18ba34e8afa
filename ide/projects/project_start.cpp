/*
 * Turns a project name into a folder and carries out the start of a project in it. project_start
 * reads the keep choice and hands over to start_project_with_folder, which checks the name and the
 * place, makes the folder, adds the project, begins a history if wanted and adds the folder as a
 * repository, in that order. A StartRecord remembers what was made, so a failure after the folder
 * is in place can be undone. Events about the start are written only once the repository is in the
 * list, so a failed start announces nothing.
 */
#include "ide/projects/project_start.hpp"

#include <algorithm>
#include <vector>

#include "common/json/read.hpp"
#include "common/text/ascii.hpp"
#include "common/text/os_error.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/git/git.hpp"
#include "ide/projects/clone_places.hpp"
#include "ide/projects/person.hpp"
#include "ide/projects/private_history.hpp"

namespace morvik::ide {
namespace stdfs = std::filesystem;

namespace {

// Control characters include tab and newline, and they are dropped before white space is
// collapsed, so a tab between two words joins them: "My", tab, "Shop" gives "MyShop".
bool is_unsafe(char32_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == U'"' || c == U'*' || c == U'/' || c == U':' || c == U'<' ||
         c == U'>' || c == U'?' || c == U'\\' || c == U'|';
}

// Only the part before the first dot counts, in any ASCII letter case, so "Aux.txt" is a device
// name. The com and lpt names need exactly one digit after them: "COM7" matches, "COM10" has five
// characters and does not.
bool is_device_name(std::string_view name) {
  const std::string stem = text::ascii_lower(name.substr(0, name.find('.')));
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
  return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '0' && stem[3] <= '9';
}

// A folder that can't be listed counts as not empty, so a start refuses it and an undo leaves it
// alone.
bool is_empty_listing(const stdfs::path& folder) {
  std::error_code error;
  stdfs::directory_iterator it(folder, error);
  return !error && it == stdfs::directory_iterator();
}

// What a start made and must take back when a later step fails.
struct StartRecord {
  std::string name;
  stdfs::path folder;
  std::vector<stdfs::path> made;  // folders this call created, innermost first
};

// Takes the project out again and removes every folder this start made that is still empty; a
// folder that holds anything, or that was there before, stays. Errors are passed over.
void undo_half_started_project(ProjectsContext& ctx, const StartRecord& record, bool project_added) {
  // `project_added` must be false when adding the project itself failed. Another call may have
  // added the same name in the meantime, and removing by name would take out that project.
  if (project_added) (void)remove_project_from_list(ctx, record.name);
  for (const stdfs::path& folder : record.made) {
    // The folders run innermost first, so one that stays also keeps its parents from being empty,
    // and the walk can end.
    if (!is_empty_listing(folder)) break;
    std::error_code ignored;
    // This removes a folder only if it is empty, so something put there after the check above is
    // not lost.
    stdfs::remove(folder, ignored);
  }
}

// Creates `folder` and its missing parents, noting each one made, innermost first.
std::expected<std::vector<stdfs::path>, std::string> make_folder(const stdfs::path& folder) {
  std::vector<stdfs::path> missing;
  std::error_code error;
  // Walks up to the nearest path that exists. For /h/Morvik/Shop with only /h there, `missing`
  // becomes Shop, Morvik.
  for (stdfs::path at = folder; !at.empty() && !stdfs::exists(at, error); at = at.parent_path()) {
    missing.push_back(at);
    // The root is its own parent, so without this the walk would never end if even the root seemed
    // missing.
    if (at == at.parent_path()) break;
  }
  std::vector<stdfs::path> made;
  // Goes from the outermost folder inwards, because create_directory makes one level and needs the
  // parent to be there.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // A false answer without an error means the folder is already there. That happens with a
    // trailing slash: the parent of "/h/new/" is "/h/new", so the last step finds its folder made.
    if (!stdfs::create_directory(*it, error) && error) {
      std::reverse(made.begin(), made.end());
      return std::unexpected("Couldn't make the folder " + text::path_text(folder) + " (" + text::os_error_text(error) +
                             ").");
    }
    made.push_back(*it);
  }
  std::reverse(made.begin(), made.end());
  return made;
}

}  // namespace

std::expected<KeepChoice, std::string> read_keep_choice(std::string_view keep) {
  const std::string_view trimmed = text::trim_white_space(keep);
  if (trimmed == "private") return KeepChoice::private_history;
  if (trimmed == "plain") return KeepChoice::plain;
  return std::unexpected("\"" + std::string(trimmed) +
                         "\" is not a choice for a folder with no history: a private history (private), or a plain "
                         "folder (plain).");
}

stdfs::path suggest_project_folder(std::string_view name, const stdfs::path& home) {
  std::string kept;
  for (char32_t c : text::utf8_to_utf32(text::lossy_utf8(name))) {
    if (!is_unsafe(c)) text::append_utf8(kept, c);
  }
  std::string collapsed;
  std::string piece;
  for (char32_t c : text::utf8_to_utf32(kept)) {
    if (text::is_white_space(c)) {
      // A run of white space closes a word once, since the next blanks find `piece` empty. "  My
      // Shop  " thus gives "My Shop", with no space at either end.
      if (!piece.empty()) collapsed += (collapsed.empty() ? "" : " ") + piece;
      piece.clear();
    } else {
      text::append_utf8(piece, c);
    }
  }
  // A word that ends the name has no white space after it to close it.
  if (!piece.empty()) collapsed += (collapsed.empty() ? "" : " ") + piece;
  while (!collapsed.empty() && (collapsed.back() == '.' || collapsed.back() == ' ')) collapsed.pop_back();
  // The order of these last steps matters. "con." first loses its dot and is only then seen as a
  // device name, giving "con project".
  if (collapsed.empty()) collapsed = "Project";
  if (is_device_name(collapsed)) collapsed += " project";
  return home / collapsed;
}

FolderSuggestion project_folder_suggest(std::string_view name) {
  const stdfs::path home = default_clone_folder();
  const stdfs::path folder = suggest_project_folder(name, home);
  std::error_code error;
  bool taken = false;
  // A file at this path leaves `taken` false, as does a folder that can't be listed; the start
  // makes its own check of the place.
  if (stdfs::is_directory(folder, error)) {
    stdfs::directory_iterator it(folder, error);
    taken = !error && it != stdfs::directory_iterator();
  }
  return {text::path_text(folder), text::path_text(home), taken};
}

const json::Record<FolderSuggestion>& json_codec(json::Tag<FolderSuggestion>) {
  // Built on the first call and kept for the whole run, so the returned reference stays valid.
  static const auto codec = json::Record<FolderSuggestion>("FolderSuggestion")
                                .field("folder", &FolderSuggestion::folder)
                                .field("home", &FolderSuggestion::home)
                                .field("taken", &FolderSuggestion::taken);
  return codec;
}

std::expected<std::pair<ProjectList, Arrival>, std::string> start_project_with_folder(
    ProjectsContext& ctx, std::string_view name, const std::optional<std::string>& folder, KeepChoice keep) {
  StartRecord record{std::string(text::trim_white_space(name)), {}, {}};
  if (auto refusal = project_name_refusal(record.name)) return std::unexpected(std::move(*refusal));
  auto projects = ctx.store->projects_snapshot();
  if (!projects) return std::unexpected(std::move(projects.error()));
  // add_project_to_list makes this check again on the list it changes. Doing it here too keeps a
  // taken name from making a folder first.
  for (const Project& p : *projects) {
    if (text::ascii_lower(p.name) == text::ascii_lower(record.name)) {
      return std::unexpected("There is already a project called \"" + record.name + "\".");
    }
  }

  // No folder and a blank one both end as an empty view and get the suggested place.
  const std::string_view given = folder ? text::trim_white_space(*folder) : std::string_view();
  record.folder =
      given.empty() ? suggest_project_folder(record.name, default_clone_folder()) : stdfs::path(std::string(given));
  const std::string path = text::path_text(record.folder);

  std::error_code error;
  const stdfs::file_status status = stdfs::status(record.folder, error);
  // A path that can't be examined is treated as missing, so make_folder supplies the sentence.
  // "a-file/below", under a plain file, is refused this way.
  if (error || status.type() == stdfs::file_type::not_found) {
    auto made = make_folder(record.folder);
    if (!made) return std::unexpected(std::move(made.error()));
    // Stays empty when an existing empty folder is used, so an undo never removes that folder.
    record.made = std::move(*made);
  } else if (status.type() != stdfs::file_type::directory) {
    return std::unexpected(path + " is a file, not a folder. Choose another place.");
  } else if (!is_empty_listing(record.folder)) {
    return std::unexpected("There is already a folder at " + path +
                           " with things in it. Choose another place, or add that folder to a project as it is.");
  }

  if (auto added = add_project_to_list(ctx, record.name); !added) {
    undo_half_started_project(ctx, record, false);
    return std::unexpected(std::move(added.error()));
  }
  const std::string person = person_name(ctx.data_folder);

  std::optional<std::string> commit;
  // rev-parse succeeds inside a work tree, and such a folder gets no history of its own; `commit`
  // then stays empty and the event calls it a plain folder.
  if (keep == KeepChoice::private_history && !run_git(record.folder, {"rev-parse", "--show-toplevel"})) {
    auto started = start_private_history(record.folder, person);
    if (!started) {
      undo_half_started_project(ctx, record, true);
      return std::unexpected(std::move(started.error()));
    }
    commit = std::move(*started);
  }

  auto added = add_repository_to_project(ctx, record.name, path);
  if (!added) {
    undo_half_started_project(ctx, record, true);
    return std::unexpected(std::move(added.error()));
  }

  std::string label = "as a plain folder";
  if (commit) {
    // Recorded here and not where the history began, because adding the repository could still
    // have failed.
    record_history_started(ctx, added->second.path, *commit);
    label = "with a private history, never pushed";
  }
  if (ctx.events) {
    Event event = new_event("project-started", person + " started " + record.name + " in " + path + ", " + label + ".",
                            *ctx.clock);
    record_event(*ctx.events, event_with_by(event_with_project(std::move(event), record.name), person));
  }
  return added;
}

std::expected<ProjectsAndArrival, std::string> project_start(ProjectsContext& ctx, std::string_view name,
                                                             const std::optional<std::string>& folder,
                                                             std::string_view keep) {
  auto choice = read_keep_choice(keep);
  if (!choice) return std::unexpected(std::move(choice.error()));
  auto started = start_project_with_folder(ctx, name, folder, *choice);
  if (!started) return std::unexpected(std::move(started.error()));
  // The list and the arrival are separate members of the pair, so each can be moved out on its
  // own.
  return ProjectsAndArrival{project_repository_states(ctx.store->file(), std::move(started->first)),
                            std::move(started->second)};
}

}  // namespace morvik::ide
