/*
 * Finds the engine scripts a repository carries itself and asks the kit engine how they compare
 * with its own. fill_kit_identity drives the work: it checks for a brain and an engine, locates
 * the scripts through package.json or the default folder, then runs the engine and condenses its
 * answer into the record. Its return value says whether the caller may go on, not whether the
 * comparison succeeded.
 */
#include "ide/records/kit_identity.hpp"

#include <algorithm>

#include "common/fs/read_file.hpp"
#include "common/json/read.hpp"
#include "common/json/value.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/kit_cli/engine_runner.hpp"

namespace morvik::ide {
namespace {

// The part of the engine's answer about the repository's own scripts. `state` is free text here;
// fill_kit_identity narrows it to three known values.
struct RepositoryEngines {
  std::string state;
  std::optional<std::string> declaredVersion;
  std::vector<std::string> differing;
};
const json::Record<RepositoryEngines>& json_codec(json::Tag<RepositoryEngines>) {
  static const auto codec = json::record<RepositoryEngines>("RepositoryEngines")
                                .field("state", &RepositoryEngines::state, json::defaulted)
                                .field("declaredVersion", &RepositoryEngines::declaredVersion, json::defaulted)
                                .field("differing", &RepositoryEngines::differing, json::defaulted)
                                .array_form()
                                .last_wins();
  return codec;
}

// Wraps the one member that is used from the engine's identity result.
struct IdentityResult {
  RepositoryEngines repositoryEngines;
};
const json::Record<IdentityResult>& json_codec(json::Tag<IdentityResult>) {
  static const auto codec = json::record<IdentityResult>("IdentityResult")
                                .field("repositoryEngines", &IdentityResult::repositoryEngines, json::defaulted)
                                .array_form()
                                .last_wins();
  return codec;
}

// The words of `text` between runs of Unicode white space.
std::vector<std::string_view> white_space_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0, at = 0;
  while (at < text.size()) {
    // Decoding whole characters, not bytes, lets white space that takes several bytes separate
    // words too, and keeps `at` on a character boundary.
    const text::Utf8Char c = text::decode_utf8_at(text, at);
    if (text::is_white_space(c.value)) {
      // Two white space characters in a row leave `at` equal to `start`, so no empty word is
      // added.
      if (at > start) words.push_back(text.substr(start, at - start));
      start = at + c.length;
    }
    at += c.length;
  }
  if (at > start) words.push_back(text.substr(start, at - start));
  return words;
}

// Follows symbolic links, so a link to a file counts. An error while asking counts as no file.
bool is_file(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

// The folder that package.json's "brain:status" script runs brain-status.mjs from, as written there.
std::optional<std::string> scripted_folder(const std::filesystem::path& repository) {
  auto text = fs::read_text_file(repository / "package.json", fs::k_state_file_limit);
  if (!text) return std::nullopt;
  auto doc = json::parse(*text, json::Keys::last_wins);
  if (!doc) return std::nullopt;
  const json::Value* scripts = doc->root().find("scripts");
  // The type is checked before the lookup, because package.json is the repository's own and may
  // hold any JSON under "scripts".
  const json::Value* script = scripts && scripts->is_object() ? scripts->find("brain:status") : nullptr;
  if (!script || !script->is_string()) return std::nullopt;
  for (std::string_view word : white_space_words(script->string())) {
    while (!word.empty() && (word.front() == '\'' || word.front() == '"')) word.remove_prefix(1);
    while (!word.empty() && (word.back() == '\'' || word.back() == '"')) word.remove_suffix(1);
    if (word.empty()) continue;
    std::string path(word);
    // With forward slashes throughout, one search for '/' finds the folder: node
    // "tools\brain\brain-status.mjs" gives tools/brain.
    std::replace(path.begin(), path.end(), '\\', '/');
    if (!path.ends_with("brain-status.mjs")) continue;
    const auto slash = path.rfind('/');
    // A bare file name has no folder to report. The search ends here without looking at later
    // words, and the caller falls back to the default folder.
    if (slash == std::string::npos) return std::nullopt;
    return slash == 0 ? std::string("/") : path.substr(0, slash);
  }
  return std::nullopt;
}

}  // namespace

bool engine_scripts_present(const std::filesystem::path& repository, const std::string& folder) {
  const auto dir = repository / folder;
  return is_file(dir / "brain-status.mjs") && is_file(dir / "brain-correct.mjs");
}

// The folder named by the script wins only if both engine scripts are really there; a stale
// package.json therefore still leads to the check of tools/brain.
std::optional<std::string> find_repository_engines(const std::filesystem::path& repository) {
  if (auto candidate = scripted_folder(repository); candidate && engine_scripts_present(repository, *candidate))
    return candidate;
  if (engine_scripts_present(repository, "tools/brain")) return "tools/brain";
  return std::nullopt;
}

std::string engine_missing_problem() { return "The record cannot be read. " + std::string(k_engine_missing_message); }

// Once a brain and an engine are found the result is true, even if the comparison fails. In that
// case `record.kit` is left as it was, so callers must not take true to mean that it is filled.
bool fill_kit_identity(const std::string& repository, RepositoryRecord& record) {
  if (!record.hasBrain) return false;
  if (!find_kit_engine()) {
    record.problems.push_back(engine_missing_problem());
    return false;
  }
  record.engines = find_repository_engines(repository);
  // Without scripts of its own the repository has nothing to compare, so the engine is not run.
  if (!record.engines) return true;
  const Envelope envelope = run_kit_engine(repository, kit_request::EngineIdentity{}, [] { return false; });
  if (envelope.outcome == EngineOutcome::CouldNotRun || !envelope.result) return true;
  auto identity = read_engine_result<IdentityResult>(envelope);
  if (!identity) return true;
  KitIdentity kit;
  // The engine describes itself in separate JSON text. If that cannot be parsed or holds no string
  // version, `carried` keeps its default and the rest is still filled in.
  if (auto engine = json::parse(envelope.engine.text, json::Keys::last_wins); engine && engine->root().is_object())
    if (const json::Value* version = engine->root().find("declaredVersion"); version && version->is_string())
      kit.carried = std::string(version->string());
  const RepositoryEngines& own = identity->repositoryEngines;
  // Any other state, including an empty one, is reported as "none", so readers of the record meet
  // just three values.
  kit.own = own.state == "same" ? "same" : own.state == "differs" ? "differs" : "none";
  kit.ownVersion = own.declaredVersion;
  // At most five differing names are listed and the rest counted: 8 names give 5 shown and `more`
  // 3, while 3 names give 3 and 0.
  const std::size_t shown = std::min<std::size_t>(own.differing.size(), 5);
  kit.differing.assign(own.differing.begin(), own.differing.begin() + static_cast<std::ptrdiff_t>(shown));
  kit.more = own.differing.size() - shown;
  record.kit = std::move(kit);
  return true;
}

}  // namespace morvik::ide
