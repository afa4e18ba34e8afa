#include "ide/sources/source_read.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "common/fs/paths.hpp"
#include "common/json/read.hpp"
#include "common/text/ascii.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/projects/clone_places.hpp"
#include "ide/projects/examine.hpp"
#include "ide/projects/repository_name.hpp"

namespace morvik::ide {
namespace stdfs = std::filesystem;

namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

bool is_recipe_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::string github_clone_url(std::string_view owner, std::string_view name) {
  return std::string(k_github_web_root) + std::string(owner) + "/" + std::string(name) + ".git";
}

std::string github_page(std::string_view owner, std::string_view name) {
  return std::string(k_github_web_root) + std::string(owner) + "/" + std::string(name);
}

bool is_github_host(std::string_view host, bool www_too) {
  const std::string lower = text::ascii_lower(host);
  return lower == k_github_host_name || (www_too && lower == "www." + std::string(k_github_host_name));
}

// A text that joined to a folder stays one folder inside it.
bool is_single_folder_name(std::string_view piece) {
  return !piece.empty() && piece != "." && piece != ".." && piece.find_first_of("/\\") == std::string_view::npos &&
         piece.find('\0') == std::string_view::npos;
}

std::string does_not_name(std::string_view shown) { return std::string(shown) + " does not name a repository."; }

std::expected<ParsedSource, std::string> read_recipe(std::string_view cleaned, std::string_view prefix) {
  const std::string name(text::trim_white_space(cleaned.substr(prefix.size())));
  if (name.empty() || !std::all_of(name.begin(), name.end(), is_recipe_character)) {
    return std::unexpected(std::string(cleaned) + " does not name a recipe: use " + std::string(prefix) +
                           "name, in letters, digits, - and _.");
  }
  return TemplateSource{name};
}

std::expected<ParsedSource, std::string> read_web_address(const std::string& cleaned, std::size_t scheme_length,
                                                          const std::string& shown) {
  const std::string_view rest = std::string_view(cleaned).substr(scheme_length);
  const std::size_t slash = rest.find('/');
  const std::string_view host = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  std::vector<std::string_view> pieces;
  for (std::string_view piece : split(path, '/')) {
    if (!piece.empty()) pieces.push_back(piece);
  }
  if (is_github_host(host, true)) {
    if (pieces.size() < 2) {
      return std::unexpected(shown + " is a GitHub page, not a repository. Copy the repository's own page (" +
                             std::string(k_github_host_name) + "/owner/name).");
    }
    const std::string owner(pieces[0]);
    const std::string name = bare_repository_name(pieces[1]);
    return RemoteSource{github_clone_url(owner, name), name, owner, github_page(owner, name)};
  }
  if (pieces.empty()) return std::unexpected(does_not_name(shown));
  const std::string name = bare_repository_name(pieces.back());
  if (!is_plain_repository_name(name)) return std::unexpected(does_not_name(shown));
  std::optional<std::string> owner;
  if (pieces.size() >= 2) owner = std::string(pieces[pieces.size() - 2]);
  return RemoteSource{cleaned, name, owner, std::nullopt};
}

std::expected<ParsedSource, std::string> read_scp_address(const std::string& cleaned, const std::string& shown) {
  const std::string_view rest = std::string_view(cleaned).substr(4);
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return std::unexpected(shown + " is not a git address.");
  const std::string_view host = rest.substr(0, colon);
  const std::string_view path = rest.substr(colon + 1);
  const std::vector<std::string_view> pieces = split(path, '/');
  const std::string name = bare_repository_name(pieces.back());
  if (!is_plain_repository_name(name)) return std::unexpected(does_not_name(shown));
  std::optional<std::string> web;
  if (is_github_host(host, false)) {
    std::string page(path);
    while (page.ends_with(".git")) page.resize(page.size() - 4);
    web = std::string(k_github_web_root) + page;
  }
  std::optional<std::string> owner;
  if (pieces.size() >= 2) owner = std::string(pieces[pieces.size() - 2]);
  return RemoteSource{cleaned, name, owner, web};
}

std::expected<ParsedSource, std::string> read_git_address(const std::string& cleaned, const std::string& shown) {
  std::string_view text = cleaned;
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  const std::vector<std::string_view> pieces = split(text, '/');
  const std::string name = bare_repository_name(pieces.back());
  if (!is_plain_repository_name(name)) return std::unexpected(does_not_name(shown));
  std::optional<std::string> owner;
  if (pieces.size() >= 2) {
    const std::string_view before = pieces[pieces.size() - 2];
    // The host of "git://host/name" may be the owner; a drive such as "C:" never is.
    if (!before.empty() && !before.ends_with(':')) owner = std::string(before);
  }
  return RemoteSource{cleaned, name, owner, std::nullopt};
}

std::optional<ParsedSource> read_owner_and_name(const std::string& cleaned, const SourceSurroundings& surroundings) {
  const std::vector<std::string_view> pieces = split(cleaned, '/');
  if (pieces.size() != 2) return std::nullopt;
  if (cleaned.find_first_of("\\:") != std::string::npos) return std::nullopt;
  if (!is_plain_repository_name(pieces[0]) || !is_plain_repository_name(pieces[1])) return std::nullopt;
  if (surroundings.exists_here && surroundings.exists_here(cleaned)) return std::nullopt;
  const std::string owner(pieces[0]);
  const std::string name = bare_repository_name(pieces[1]);
  return RemoteSource{github_clone_url(owner, name), name, owner, github_page(owner, name)};
}

FolderSource read_folder(const std::string& cleaned, const SourceSurroundings& surroundings) {
  if (!cleaned.starts_with('~')) return FolderSource{stdfs::path(cleaned)};
  std::string_view rest = std::string_view(cleaned).substr(1);
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  const stdfs::path home(surroundings.home.value_or("."));
  return FolderSource{rest.empty() ? home : home / std::string(rest)};
}

// A clone lands in {clone folder}/{owner}/{name}: both must be single folder names there.
std::expected<ParsedSource, std::string> inside_clone_folder(RemoteSource remote, const std::string& shown) {
  const auto refuse = [&shown](const std::string& piece) -> std::expected<ParsedSource, std::string> {
    return std::unexpected(shown + " does not name a repository: \"" + piece +
                           "\" can't be the name of a folder to clone into.");
  };
  if (remote.owner && !remote.owner->empty() && !is_single_folder_name(*remote.owner)) return refuse(*remote.owner);
  if (!is_single_folder_name(remote.name)) return refuse(remote.name);
  return remote;
}

std::string shown_path(const stdfs::path& path) { return text::lossy_utf8(path.string()); }

// Something other than an empty folder stands at `path`.
bool taken(const stdfs::path& path) {
  std::error_code error;
  const stdfs::file_status status = stdfs::status(path, error);
  if (error || status.type() == stdfs::file_type::not_found) return false;
  if (status.type() != stdfs::file_type::directory) return true;
  stdfs::directory_iterator it(path, error);
  return error || it != stdfs::directory_iterator();
}

}  // namespace

SourceSurroundings SourceSurroundings::of_process() {
  SourceSurroundings surroundings;
  if (const char* home = std::getenv("HOME")) surroundings.home = home;
  surroundings.exists_here = [](std::string_view relative) {
    std::error_code error;
    (void)stdfs::status(stdfs::path(std::string(relative)), error);
    return !error;
  };
  return surroundings;
}

std::string cleaned_source_text(std::string_view input) {
  std::string_view text = text::trim_white_space(input);
  while (!text.empty() && (text.front() == '\'' || text.front() == '"')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '\'' || text.back() == '"')) text.remove_suffix(1);
  return std::string(text::trim_white_space(text));
}

std::string bare_repository_name(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  while (text.ends_with(".git")) text.remove_suffix(4);
  return std::string(text);
}

bool is_plain_repository_name(std::string_view text) {
  if (text.empty() || text.front() == '.') return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
  });
}

std::expected<ParsedSource, std::string> parse_source(std::string_view input, const SourceSurroundings& surroundings) {
  const std::string cleaned = cleaned_source_text(input);
  if (cleaned.empty()) return std::unexpected("Paste a folder's path, a GitHub link, or owner/name.");
  if (text::utf8_character_count(cleaned) > k_source_text_limit) {
    return std::unexpected("That is too long for a folder's path or an address: paste at most " +
                           std::to_string(k_source_text_limit) + " characters.");
  }
  const std::string lower = text::ascii_lower(cleaned);
  const std::string shown = without_user_parts(cleaned);

  if (lower.starts_with("recipe:")) return read_recipe(cleaned, "recipe:");
  if (lower.starts_with("template:")) return read_recipe(cleaned, "template:");

  std::expected<ParsedSource, std::string> remote = std::unexpected(std::string());
  if (lower.starts_with("https://"))
    remote = read_web_address(cleaned, 8, shown);
  else if (lower.starts_with("http://"))
    remote = read_web_address(cleaned, 7, shown);
  else if (cleaned.starts_with("git@"))
    remote = read_scp_address(cleaned, shown);
  else if (lower.starts_with("ssh://") || lower.starts_with("git://") || lower.starts_with("file://")) {
    remote = read_git_address(cleaned, shown);
  } else if (auto pair = read_owner_and_name(cleaned, surroundings)) {
    remote = std::move(*pair);
  } else {
    return read_folder(cleaned, surroundings);
  }
  if (!remote) return remote;
  return inside_clone_folder(std::get<RemoteSource>(std::move(*remote)), shown);
}

std::expected<Project, std::string> project_named(const ProjectsStore& store, std::string_view name) {
  auto projects = store.projects_snapshot();
  if (!projects) return std::unexpected(std::move(projects.error()));
  for (Project& p : *projects) {
    if (p.name == name) return std::move(p);
  }
  return std::unexpected(no_project_called(name));
}

SourceAnswer folder_answer(const Project& project, const stdfs::path& folder, const stdfs::path& worktree_folder) {
  SourceAnswer answer{.kind = "folder"};
  auto examined = read_arrival(folder, worktree_folder);
  if (!examined) {
    answer.name = text::lossy_utf8(last_normal_component(folder.native()));
    answer.path = shown_path(folder);
    answer.problem = std::move(examined.error());
    return answer;
  }
  answer.name = examined->name;
  answer.path = examined->path;
  for (const Repository& r : project.repositories) {
    if (morvik::fs::same_path_nocase(r.path, examined->path)) {
      answer.problem = examined->name + " is already part of \"" + project.name + "\".";
      break;
    }
  }
  answer.arrival = std::move(*examined);
  return answer;
}

std::expected<SourceAnswer, std::string> read_source(ProjectsContext& ctx, std::string_view project_name,
                                                     std::string_view input, const SourceSurroundings& surroundings) {
  auto project = project_named(*ctx.store, project_name);
  if (!project) return std::unexpected(std::move(project.error()));
  auto parsed = parse_source(input, surroundings);
  if (!parsed) return std::unexpected(std::move(parsed.error()));

  if (auto* folder = std::get_if<FolderSource>(&*parsed))
    return folder_answer(*project, folder->path, ctx.worktree_folder);
  if (auto* recipe = std::get_if<TemplateSource>(&*parsed)) {
    return std::unexpected("A template is a recipe: \"" + recipe->recipe +
                           "\" is handed to the recipe of that name, which replays its actions through the same "
                           "gates and proposes its decisions, dashed, for you to keep. Recipes are not in this build "
                           "yet (EQ-039), so nothing was added.");
  }
  const RemoteSource& remote = std::get<RemoteSource>(*parsed);

  std::vector<stdfs::path> own;
  for (const Repository& r : project->repositories) own.emplace_back(r.path);
  const stdfs::path clone_folder = read_places(ctx.data_folder, own);

  std::vector<stdfs::path> everywhere;
  if (auto all = ctx.store->projects_snapshot()) {
    for (const Project& p : *all) {
      for (const Repository& r : p.repositories) everywhere.emplace_back(r.path);
    }
  }
  const auto clones = local_clones(everywhere, clone_folder);
  if (auto here = clones.find(remote_key(remote.clone_url)); here != clones.end()) {
    SourceAnswer answer = folder_answer(*project, stdfs::path(here->second), ctx.worktree_folder);
    answer.already_here = true;
    answer.clone_url = remote.clone_url;
    answer.web = remote.web;
    return answer;
  }

  stdfs::path destination = clone_folder;
  if (remote.owner && !remote.owner->empty()) destination /= *remote.owner;
  destination /= remote.name;
  SourceAnswer answer{.kind = "remote",
                      .name = remote.name,
                      .path = shown_path(destination),
                      .clone_url = remote.clone_url,
                      .web = remote.web,
                      .home = shown_path(clone_folder)};
  if (taken(destination)) {
    answer.problem =
        "There is already a folder at " + answer.path + ". Choose another place to put " + remote.name + ".";
  }
  return answer;
}

namespace {

const json::Record<SourceAnswer>& source_answer_record() {
  static const auto codec = json::Record<SourceAnswer>("SourceAnswer")
                                .field("kind", &SourceAnswer::kind)
                                .field("name", &SourceAnswer::name)
                                .field("path", &SourceAnswer::path)
                                .field("arrival", &SourceAnswer::arrival)
                                .field("cloneUrl", &SourceAnswer::clone_url)
                                .field("web", &SourceAnswer::web)
                                .field("home", &SourceAnswer::home)
                                .field("alreadyHere", &SourceAnswer::already_here)
                                .field("problem", &SourceAnswer::problem);
  return codec;
}

}  // namespace

bool SourceAnswerCodec::read(const json::Value& v, json::Reader& r, SourceAnswer& out) const {
  return source_answer_record().read(v, r, out);
}

void SourceAnswerCodec::write(json::Writer& w, const SourceAnswer& answer) const {
  if (!answer.clone_url) return source_answer_record().write(w, answer);
  SourceAnswer shown = answer;
  shown.clone_url = address_without_user(*answer.clone_url);
  source_answer_record().write(w, shown);
}

const SourceAnswerCodec& json_codec(json::Tag<SourceAnswer>) {
  static const SourceAnswerCodec codec;
  return codec;
}

}  // namespace morvik::ide
