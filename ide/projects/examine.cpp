#include "ide/projects/examine.hpp"

#include <thread>

#include "common/fs/file_kind.hpp"
#include "common/fs/paths.hpp"
#include "common/fs/read_file.hpp"
#include "common/json/value.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/git/git.hpp"
#include "ide/git/worktrees.hpp"
#include "ide/projects/clone_places.hpp"
#include "ide/projects/repository_name.hpp"

namespace morvik::ide {
namespace stdfs = std::filesystem;

namespace {

// The GitHub page of an address whose key names GitHub, in the address's own letter case.
std::string github_page(std::string_view address) {
  std::string text(text::trim_white_space(address));
  while (!text.empty() && text.back() == '/') text.pop_back();
  if (text.ends_with(".git")) text.resize(text.size() - 4);
  std::string name;
  std::string owner;
  const std::size_t cut = text.find_last_of("/:");
  if (cut == std::string::npos) {
    name = text;
  } else {
    name = text.substr(cut + 1);
    const std::string before = text.substr(0, cut);
    const std::size_t cut2 = before.find_last_of("/:");
    owner = cut2 == std::string::npos ? before : before.substr(cut2 + 1);
  }
  return "https://" + std::string(k_github_host_name) + "/" + owner + "/" + name;
}

std::optional<std::string> origin_page(std::string_view origin) {
  if (origin.empty()) return std::nullopt;
  if (remote_key(origin).starts_with(std::string(k_github_host_name) + "/")) return github_page(origin);
  // An address may carry a sign-in ("https://ana:token@host/x"); the arrival is shown and stored
  // on cards, so it keeps the address without it.
  return address_without_user(origin);
}

// What `git remote -v` says: whether there is any remote, and the fetch address of `origin`.
struct Remotes {
  bool any = false;
  std::string origin;
};

Remotes read_remotes(const std::expected<std::string, std::string>& listed) {
  Remotes remotes;
  if (!listed) return remotes;
  std::size_t start = 0;
  while (start < listed->size()) {
    std::size_t end = listed->find('\n', start);
    if (end == std::string::npos) end = listed->size();
    const std::string_view line = std::string_view(*listed).substr(start, end - start);
    start = end + 1;
    if (text::trim_white_space(line).empty()) continue;
    remotes.any = true;
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos || line.substr(0, tab) != "origin" || !line.ends_with(" (fetch)")) continue;
    if (remotes.origin.empty()) remotes.origin = std::string(line.substr(tab + 1, line.size() - tab - 1 - 8));
  }
  return remotes;
}

// The branch HEAD names, read from the repository's HEAD file when it names a branch plainly, else
// asked of git (a symbolic HEAD outside refs/heads/, or another refs backend).
std::optional<std::string> current_branch(const stdfs::path& top, const stdfs::path& git_dir) {
  // HEAD holds one line; anything else there is left to git.
  if (const auto text = morvik::fs::read_file(git_dir / "HEAD", 4096)) {
    std::string head = text->substr(0, text->find('\n'));
    while (!head.empty() && (head.back() == '\r' || head.back() == ' ')) head.pop_back();
    constexpr std::string_view branch_ref = "ref: refs/heads/";
    if (head.starts_with(branch_ref) && head.size() > branch_ref.size()) return head.substr(branch_ref.size());
    const bool detached = head.size() >= 40 && head.find_first_not_of("0123456789abcdef") == std::string::npos;
    if (detached) return std::nullopt;
  }
  auto branch = run_git(top, {"symbolic-ref", "--short", "-q", "HEAD"});
  if (branch && !branch->empty()) return *branch;
  return std::nullopt;
}

std::uint64_t count_left_worktrees(const stdfs::path& top, const stdfs::path& common_dir,
                                   const stdfs::path& worktree_folder) {
  // Linked worktrees are registered under the common folder; without any, git has none to list.
  std::error_code error;
  stdfs::directory_iterator registered(common_dir / "worktrees", error);
  if (error || registered == stdfs::directory_iterator()) return 0;
  auto listed = run_git(top, {"worktree", "list", "--porcelain"});
  if (!listed) return 0;
  std::uint64_t count = 0;
  for (const Worktree& w : parse_worktree_porcelain(*listed)) {
    if (w.main || !w.branch || !w.branch->starts_with("morvik/")) continue;
    if (morvik::fs::is_inside(w.path, worktree_folder.native())) ++count;
  }
  return count;
}

void fill_folder_facts(Arrival& arrival, const stdfs::path& folder) {
  arrival.has_brain = fs::is_folder(folder / ".ai");
  arrival.preview = package_preview_command(folder);
  arrival.tokens = fs::is_file(folder / "design" / "tokens.json") || fs::is_file(folder / "design" / "tokens.css");
}

}  // namespace

std::optional<std::string> package_preview_command(const stdfs::path& folder) {
  // A manifest holds kilobytes; a larger file is no manifest to read here.
  const auto bytes = morvik::fs::read_file(folder / "package.json", std::uint64_t{4} << 20);
  if (!bytes) return std::nullopt;
  auto parsed = json::parse(*bytes, json::Keys::last_wins);
  if (!parsed) return std::nullopt;
  const json::Value& root = parsed->root();
  if (!root.is_object()) return std::nullopt;
  const json::Value* scripts = root.find("scripts");
  if (scripts == nullptr || !scripts->is_object()) return std::nullopt;
  if (scripts->find("dev") != nullptr) return "npm run dev";
  if (scripts->find("start") != nullptr) return "npm run start";
  return std::nullopt;
}

std::expected<Arrival, std::string> read_arrival(const stdfs::path& folder, const stdfs::path& worktree_folder) {
  std::error_code error;
  const stdfs::file_status status = stdfs::status(folder, error);
  if (error || status.type() == stdfs::file_type::not_found) {
    return std::unexpected("There is no folder at " + text::path_text(folder) + ".");
  }
  if (status.type() != stdfs::file_type::directory)
    return std::unexpected(text::path_text(folder) + " is a file, not a folder.");

  // The remotes are asked on a thread of their own while git tells where the repository is, so a
  // reading as the person types costs about one git start.
  std::expected<std::string, std::string> listed_remotes = std::unexpected(std::string());
  std::thread remotes_reader([&] { listed_remotes = run_git(folder, {"remote", "-v"}); });
  auto located =
      run_git(folder, {"rev-parse", "--path-format=absolute", "--show-toplevel", "--git-dir", "--git-common-dir"});
  remotes_reader.join();

  Arrival arrival;
  std::vector<std::string> places;
  if (located) {
    for (std::string_view rest = *located; !rest.empty();) {
      const std::size_t end = rest.find('\n');
      places.emplace_back(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
  }
  if (places.size() != 3) {
    arrival.path = text::path_text(folder);
    arrival.name = text::lossy_utf8(last_normal_component(folder.native()));
    arrival.history = std::string(k_history_none);
    fill_folder_facts(arrival, folder);
    return arrival;
  }
  const stdfs::path top(places[0]);
  const std::string& git_dir = places[1];
  const std::string& common_dir = places[2];

  const bool under_worktrees = morvik::fs::is_inside(top.native(), worktree_folder.native());
  const bool linked = morvik::fs::path_key(git_dir) != morvik::fs::path_key(common_dir);
  if (under_worktrees || linked) {
    std::string hint;
    if (const stdfs::path common(common_dir); common.has_relative_path()) {
      hint = " Add " + text::path_text(stdfs::path(morvik::fs::trim_trailing_separators(common_dir)).parent_path()) +
             " instead.";
    }
    return std::unexpected(text::path_text(top) +
                           " is an agent's worktree \u2014 its own copy of another repository, not a repository of "
                           "its own." +
                           hint);
  }

  arrival.left_worktrees = count_left_worktrees(top, common_dir, worktree_folder);
  arrival.path = text::path_text(top);
  arrival.name = text::lossy_utf8(morvik::fs::last_component(top.native()));
  arrival.branch = current_branch(top, git_dir);
  fill_folder_facts(arrival, top);
  const Remotes remotes = read_remotes(listed_remotes);
  arrival.remote = origin_page(remotes.origin);
  arrival.history = std::string(remotes.any ? k_history_shared : k_history_private);
  return arrival;
}

}  // namespace morvik::ide
