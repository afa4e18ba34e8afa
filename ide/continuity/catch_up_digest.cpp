#include "ide/continuity/catch_up_digest.hpp"

#include <filesystem>
#include <system_error>

#include "common/text/lines.hpp"
#include "common/text/utf8.hpp"
#include "ide/continuity/held_release.hpp"
#include "ide/git/git.hpp"
#include "ide/state/main_state.hpp"

namespace morvik::ide {
namespace {

bool is_folder(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

// git's answer when it succeeds and prints something.
std::optional<std::string> git_word(const std::string& folder, const std::vector<std::string>& args) {
  auto answer = run_git(folder, args);
  if (!answer || answer->empty()) return std::nullopt;
  return std::move(*answer);
}

// The quotes git puts around a file name with unusual bytes, dropped from both ends.
std::string_view unquoted(std::string_view file) {
  while (file.starts_with('"')) file.remove_prefix(1);
  while (file.ends_with('"')) file.remove_suffix(1);
  return file;
}

}  // namespace

std::vector<CatchUpPlace> catch_up_places(MainState& main, const Project& project) {
  std::vector<CatchUpPlace> places;
  for (const Repository& repository : project.repositories) {
    if (!is_folder(repository.path)) continue;
    if (!run_git(repository.path, {"rev-parse", "--show-toplevel"})) continue;
    places.push_back({repository.path, repository.path, std::nullopt});
  }
  for (const Session& session : sessions_of_project(*main.sessions, project)) {
    if (session.role != SessionRole::agent || !session.worktree || !is_folder(session.cwd)) continue;
    places.push_back({session.cwd, session.repo_path, session.id});
  }
  return places;
}

std::map<std::string, std::string> status_words(std::string_view porcelain) {
  std::map<std::string, std::string> words;
  for (std::string_view line : text::split_lines(porcelain)) {
    if (line.size() < 4) continue;
    const char x = line[0];
    const char y = line[1];
    std::string_view file = line.substr(3);
    if (auto arrow = file.rfind(" -> "); arrow != std::string_view::npos) file.remove_prefix(arrow + 4);
    const char* word = "modified";
    if ((x == '?' && y == '?') || x == 'A' || y == 'A')
      word = "added";
    else if (x == 'D' || y == 'D')
      word = "deleted";
    words.insert_or_assign(std::string(unquoted(file)), word);
  }
  return words;
}

void catch_up_digest(MainState& main, const Project& project) {
  for (const CatchUpPlace& place : catch_up_places(main, project)) {
    LastLook look;
    look.head = git_word(place.path, {"rev-parse", "--verify", "-q", "HEAD"});
    auto status = run_git(place.path, {"status", "--porcelain=v1", "--untracked-files=all"});
    if (!status) continue;
    look.statuses = status_words(*status);
    look.branch = git_word(place.path, {"symbolic-ref", "--short", "-q", "HEAD"});
    auto looked = main.set_aside->last_looked.lock();
    if (!looked) continue;
    (**looked).insert_or_assign(text::lossy_utf8(place.path), std::move(look));
  }
}

}  // namespace morvik::ide
