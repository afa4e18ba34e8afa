#include "ide/projects/clone_places.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <thread>

#include "common/fs/paths.hpp"
#include "common/fs/read_file.hpp"
#include "common/json/read.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/git/git.hpp"

namespace morvik::ide {
namespace stdfs = std::filesystem;

namespace {

constexpr std::size_t k_git_at_once = 8;

struct Places {
  std::optional<std::string> clone_into;
};

const json::Record<Places>& places_codec() {
  static const auto codec = json::Record<Places>("Places").field("cloneInto", &Places::clone_into, json::defaulted);
  return codec;
}

void strip_trailing_slashes(std::string& text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
}

}  // namespace

stdfs::path default_clone_folder() {
  const char* home = std::getenv("HOME");
  return (home != nullptr ? stdfs::path(home) : stdfs::path(".")) / "Morvik";
}

namespace {

// The file's content, none for a missing file; why, for a file that is there and cannot be read.
std::expected<Places, std::string> read_places_checked(const stdfs::path& data_folder) {
  auto bytes = morvik::fs::read_state_file(data_folder / "places.json", morvik::fs::k_state_file_limit);
  if (!bytes) {
    if (bytes.error().kind == morvik::fs::ReadError::Kind::missing) return Places{};
    return std::unexpected(bytes.error().reason);
  }
  return json::read_text(places_codec(), *bytes);
}

}  // namespace

std::optional<std::string> places_file_problem(const stdfs::path& data_folder) {
  auto places = read_places_checked(data_folder);
  if (places) return std::nullopt;
  return std::move(places.error());
}

stdfs::path read_places(const stdfs::path& data_folder, const std::vector<stdfs::path>& repository_folders) {
  if (auto places = read_places_checked(data_folder); places && places->clone_into)
    return stdfs::path(*places->clone_into);
  if (!repository_folders.empty()) {
    // A root or an empty path has no parent and falls through; a bare name has the empty one.
    const stdfs::path path(morvik::fs::trim_trailing_separators(repository_folders.front().native()));
    if (path.has_relative_path()) return path.parent_path();
  }
  return default_clone_folder();
}

std::string remote_key(std::string_view address) {
  std::string text(text::trim_white_space(address));
  strip_trailing_slashes(text);
  text = text::to_lower(text);
  if (text.ends_with(".git")) text.resize(text.size() - 4);
  if (text.empty()) return text;
  if (text.starts_with("git@")) {
    std::string rest = text.substr(4);
    if (auto colon = rest.find(':'); colon != std::string::npos) rest[colon] = '/';
    return rest;
  }
  for (std::string_view prefix : {"https://", "http://", "ssh://git@", "ssh://", "git://"}) {
    if (!text.starts_with(prefix)) continue;
    std::string rest = text.substr(prefix.size());
    if (auto at = rest.find('@'); at != std::string::npos) return rest.substr(at + 1);
    return rest;
  }
  for (std::string_view prefix : {"file:///", "file://"}) {
    if (!text.starts_with(prefix)) continue;
    std::string rest = text.substr(prefix.size());
    for (char& c : rest) {
      if (c == '\\') c = '/';
    }
    return rest;
  }
  return text;
}

std::string address_without_user(std::string_view address) { return without_user_parts(address); }

std::string without_user_parts(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t done = 0;
  for (std::size_t scheme = text.find("://"); scheme != std::string_view::npos; scheme = text.find("://", done)) {
    const std::size_t host = scheme + 3;
    // The authority ends at the first "/", white space or quote; a user part is what stands before
    // its last "@".
    std::size_t end = host;
    while (end < text.size() && text[end] != '/' && text[end] != '\\' && text[end] != '\'' && text[end] != '"' &&
           text[end] != ' ' && text[end] != '\t' && text[end] != '\n' && text[end] != '\r') {
      ++end;
    }
    const std::size_t at = text.substr(host, end - host).rfind('@');
    out.append(text.substr(done, host - done));
    done = at == std::string_view::npos ? host : host + at + 1;
  }
  out.append(text.substr(done));
  return out;
}

std::map<std::string, std::string> local_clones(const std::vector<stdfs::path>& repository_folders,
                                                const stdfs::path& clone_folder) {
  std::vector<stdfs::path> candidates = repository_folders;
  std::error_code error;
  for (stdfs::directory_iterator it(clone_folder, error), end; !error && it != end; it.increment(error)) {
    // A clone still being made, or one a kill cut short, is no clone of anything yet.
    if (it->path().filename().native().ends_with("." + std::string(k_partial_clone_options.temp_suffix))) continue;
    std::error_code exists_error;
    if (stdfs::exists(it->path() / ".git", exists_error)) candidates.push_back(it->path());
  }
  // One git start per candidate is most of the cost; a few run at once, and the answers are taken in
  // candidate order so the first folder with a key still wins.
  std::vector<std::optional<std::string>> origins(candidates.size());
  std::atomic<std::size_t> next{0};
  const auto ask = [&] {
    for (std::size_t i = next++; i < candidates.size(); i = next++) {
      if (auto origin = run_git(candidates[i], {"remote", "get-url", "origin"})) origins[i] = std::move(*origin);
    }
  };
  const std::size_t helpers = std::min<std::size_t>(k_git_at_once, candidates.size()) - (candidates.empty() ? 0 : 1);
  std::vector<std::thread> threads;
  threads.reserve(helpers);
  for (std::size_t t = 0; t < helpers; ++t) threads.emplace_back(ask);
  ask();
  for (std::thread& thread : threads) thread.join();

  std::map<std::string, std::string> clones;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (origins[i]) clones.try_emplace(remote_key(*origins[i]), text::lossy_utf8(candidates[i].string()));
  }
  return clones;
}

}  // namespace morvik::ide
