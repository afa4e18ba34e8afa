#include "ide/sources/github_list.hpp"

#include <algorithm>

#include "common/json/read.hpp"
#include "common/text/ascii.hpp"
#include "common/text/os_error.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/projects/clone_places.hpp"
#include "platform/find_program.hpp"
#include "platform/process.hpp"

namespace morvik::ide {
namespace stdfs = std::filesystem;

namespace {

struct GhRepo {
  std::string full_name;
  std::optional<std::string> description;
  bool is_private = false;
  std::string updated_at;
  std::string clone_url;
  std::string html_url;
};

const json::Record<GhRepo>& gh_repo_codec() {
  static const auto codec = json::Record<GhRepo>("GhRepo")
                                .field("full_name", &GhRepo::full_name)
                                .field("description", &GhRepo::description, json::optional)
                                .field("private", &GhRepo::is_private)
                                .field("updated_at", &GhRepo::updated_at)
                                .field("clone_url", &GhRepo::clone_url)
                                .field("html_url", &GhRepo::html_url);
  return codec;
}

constexpr std::string_view k_not_installed =
    "GitHub's own tool, gh, isn't installed here, so the IDE can't list your repositories. Paste the repository's "
    "GitHub link instead \u2014 or install gh (https://cli.github.com) and sign in with it.";

bool names_any(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text.find(w) != text.npos; });
}

platform::Command gh_command(const stdfs::path& gh, const AccountEnvChanges& env) {
  platform::Command command;
  command.program = gh.string();
  command.args = {"api", "--paginate",
                  "user/repos?per_page=100&sort=updated&affiliation=owner,collaborator,organization_member", "--jq",
                  ".[] | {full_name, description, private, updated_at, clone_url, html_url}"};
  // A token in this program's own environment would make every account answer as the token's
  // user; each account signs in through its own configuration folder instead.
  command.env_remove = {"GH_TOKEN", "GITHUB_TOKEN"};
  command.env_remove.insert(command.env_remove.end(), env.unset.begin(), env.unset.end());
  command.env_set.emplace_back("GH_PROMPT_DISABLED", "1");
  command.env_set.insert(command.env_set.end(), env.set.begin(), env.set.end());
  command.in = platform::Stdio::null();
  return command;
}

std::vector<GhRepo> read_gh_lines(std::string_view output) {
  std::vector<GhRepo> repos;
  const std::string text = text::lossy_utf8(output);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line = std::string_view(text).substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!text::trim_white_space(line).empty()) {
      if (auto repo = json::read_text(gh_repo_codec(), line)) repos.push_back(std::move(*repo));
    }
    start = end + 1;
  }
  return repos;
}

bool same_name_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && text::ascii_lower(a) == text::ascii_lower(b);
}

}  // namespace

std::string gh_failure_sentence(std::string_view error_output) {
  const std::string lower = text::to_lower(text::lossy_utf8(error_output));
  if (names_any(lower, {"auth login", "not logged", "401"})) {
    return "You aren't signed in to GitHub's own tool. Run `gh auth login` in a terminal \u2014 GitHub signs you in, "
           "and the IDE never sees it \u2014 or paste the repository's link instead.";
  }
  if (names_any(lower, {"could not resolve", "connect"})) {
    return "GitHub couldn't be reached. Check the connection, or add a folder that is already on this computer.";
  }
  std::string reason = "no reason given";
  if (!lower.empty()) {
    std::string_view first = std::string_view(lower).substr(0, lower.find('\n'));
    if (first.ends_with('\r')) first.remove_suffix(1);
    reason = std::string(first);
  }
  return "GitHub didn't give the list: " + reason;
}

GitHubRepositories list_github_repositories(ProjectsContext& ctx, std::string_view project) {
  std::vector<stdfs::path> everywhere;
  std::vector<stdfs::path> own;
  if (auto projects = ctx.store->projects_snapshot()) {
    for (const Project& p : *projects) {
      for (const Repository& r : p.repositories) {
        everywhere.emplace_back(r.path);
        if (p.name == project) own.emplace_back(r.path);
      }
    }
  }
  const auto clones = local_clones(everywhere, read_places(ctx.data_folder, own));

  GitHubRepositories list;
  const std::vector<GitHubAccount> accounts =
      ctx.github_accounts ? ctx.github_accounts() : std::vector<GitHubAccount>{};
  for (const GitHubAccount& account : accounts) {
    const auto problem = [&](std::string sentence) { list.problems.push_back(account.label + ": " + sentence); };
    const auto gh = platform::find_program("gh");
    if (!gh) {
      problem(std::string(k_not_installed));
      continue;
    }
    auto run = platform::run_captured(gh_command(*gh, account.env));
    if (!run) {
      problem("GitHub's tool could not be run: " + text::os_error_text(run.error().error));
      continue;
    }
    if (run->status != 0) {
      problem(gh_failure_sentence(run->err));
      continue;
    }
    for (GhRepo& repo : read_gh_lines(run->out)) {
      const bool seen = std::any_of(list.repos.begin(), list.repos.end(), [&](const GitHubRepositoryRow& row) {
        return same_name_ignoring_case(row.full_name, repo.full_name);
      });
      if (seen) continue;
      std::optional<std::string> local;
      if (auto here = clones.find(remote_key(repo.clone_url)); here != clones.end()) local = here->second;
      list.repos.push_back({account.id, account.label, std::move(repo.full_name), std::move(repo.description),
                            repo.is_private, std::move(repo.updated_at), std::move(repo.clone_url),
                            std::move(repo.html_url), std::move(local)});
    }
  }
  return list;
}

const json::Record<GitHubRepositoryRow>& json_codec(json::Tag<GitHubRepositoryRow>) {
  static const auto codec = json::Record<GitHubRepositoryRow>("GitHubRepositoryRow")
                                .field("account", &GitHubRepositoryRow::account)
                                .field("accountLabel", &GitHubRepositoryRow::account_label)
                                .field("fullName", &GitHubRepositoryRow::full_name)
                                .field("description", &GitHubRepositoryRow::description)
                                .field("private", &GitHubRepositoryRow::is_private)
                                .field("updated", &GitHubRepositoryRow::updated)
                                .field("url", &GitHubRepositoryRow::url)
                                .field("web", &GitHubRepositoryRow::web)
                                .field("local", &GitHubRepositoryRow::local);
  return codec;
}

const json::Record<GitHubRepositories>& json_codec(json::Tag<GitHubRepositories>) {
  static const auto codec = json::Record<GitHubRepositories>("GitHubRepositories")
                                .field("repos", &GitHubRepositories::repos)
                                .field("problems", &GitHubRepositories::problems);
  return codec;
}

}  // namespace morvik::ide
