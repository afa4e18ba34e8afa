/*
 * Makes a plain folder into a local git repository with one commit, then records the event and
 * answers the refreshed projects. Each git step that changes the folder runs only after the one
 * before it succeeded, and the first failure is returned at once. The order matters: the work-tree
 * check must precede init, and the exclude file must be in place before files are staged. The
 * event is written after the commit exists, since its text carries the commit's short id.
 */
#include "ide/projects/private_history.hpp"

#include "common/fs/paths.hpp"
#include "common/fs/read_file.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/text/os_error.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/git/git.hpp"
#include "ide/projects/person.hpp"
#include "ide/projects/repository_name.hpp"

namespace morvik::ide {
namespace stdfs = std::filesystem;

namespace {

// No pattern has a slash before its end, so git matches these at any depth; the ending slash
// limits them to folders.
constexpr std::string_view k_exclude_lines =
    "# Folders a tool rebuilds, kept out of this private history by the Morvik IDE.\n"
    "node_modules/\n"
    ".venv/\n"
    "venv/\n"
    "__pycache__/\n"
    ".next/\n";

constexpr std::string_view k_first_commit_message =
    "Private history started by the Morvik IDE\n\n"
    "The folder as it was when its history began. This history has no remote and is never pushed.";

std::expected<void, std::string> extend_exclude_file(const stdfs::path& folder) {
  const stdfs::path file = folder / ".git" / "info" / "exclude";
  auto read = morvik::fs::read_state_bytes(file, morvik::fs::k_state_file_limit);
  // A missing file starts from empty text; any other read failure stops here, because writing on
  // would replace lines that were never read.
  if (!read && read.error().kind != morvik::fs::ReadError::Kind::missing)
    return std::unexpected(read.error().sentence());
  std::string text = read ? std::move(*read) : std::string();
  // Without this, a last line "*.log" would run into the comment line and stop matching.
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += k_exclude_lines;

  std::error_code error;
  stdfs::create_directories(file.parent_path(), error);
  if (error) return std::unexpected(text::os_error_text(error));
  if (auto written = morvik::fs::write_file_atomic(file, text); !written) {
    return std::unexpected("could not write " + text::path_text(file) + " (" +
                           text::os_error_text(written.error().error) + ")");
  }
  return {};
}

}  // namespace

std::expected<std::string, std::string> start_private_history(const stdfs::path& folder, std::string_view person) {
  std::error_code error;
  if (!stdfs::is_directory(folder, error)) return std::unexpected(text::path_text(folder) + " is not a folder.");
  // Success means git found a work tree here or in a parent folder.
  if (run_git(folder, {"rev-parse", "--show-toplevel"})) {
    return std::unexpected(text::path_text(folder) + " already keeps a history in git.");
  }
  if (auto init = run_git(folder, {"init", "-q", "-b", "main"}); !init) return std::unexpected(init.error());
  if (auto excluded = extend_exclude_file(folder); !excluded) return std::unexpected(excluded.error());
  if (auto added = run_git(folder, {"add", "-A"}); !added) return std::unexpected(added.error());

  std::vector<std::string> commit;
  // An identity is supplied when git has no user name, through -c options that hold for this one
  // commit and leave the configuration alone. They must stand before the subcommand, so "commit"
  // is appended after them.
  const auto configured = run_git(folder, {"config", "user.name"});
  if (!configured || text::trim_white_space(*configured).empty()) {
    std::string name(text::trim_white_space(person));
    if (name.empty()) name = "Morvik IDE";
    commit = {"-c", "user.name=" + name, "-c", "user.email=" + std::string(k_private_history_email)};
  }
  // An empty folder has nothing staged, and git would refuse the commit without --allow-empty.
  commit.insert(commit.end(), {"commit", "-q", "--allow-empty", "-m", std::string(k_first_commit_message)});
  if (auto made = run_git(folder, commit); !made) return std::unexpected(made.error());
  return run_git(folder, {"rev-parse", "HEAD"});
}

void record_history_started(ProjectsContext& ctx, const stdfs::path& folder, std::string_view commit) {
  if (!ctx.events) return;
  const std::string_view last = last_normal_component(folder.native());
  // When no last component is found, the path is shown in full.
  std::string name = last.empty() ? text::path_text(folder) : text::lossy_utf8(last);
  const std::string_view short_id = commit.substr(0, 7);
  Event event = new_event(
      "history-started",
      name + " began a private history (" + std::string(short_id) + "); it has no remote and is never pushed.",
      *ctx.clock);
  event = event_with_repository(std::move(event), text::path_text(folder));
  record_event(*ctx.events, event_with_by(std::move(event), person_name(ctx.data_folder)));
}

std::expected<ProjectsAnswer, std::string> history_start(ProjectsContext& ctx, std::string_view path) {
  const stdfs::path folder{std::string(path)};
  auto commit = start_private_history(folder, person_name(ctx.data_folder));
  if (!commit) return std::unexpected(std::move(commit.error()));
  record_history_started(ctx, folder, *commit);
  return project_repository_states(ctx.store->file(), ctx.store->projects_snapshot());
}

}  // namespace morvik::ide
