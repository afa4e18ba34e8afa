#include "engine/node-bridge/engine_identity.hpp"

#include "common/fs/read_file.hpp"
#include "common/json/value.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;

std::string sha256_digest_label(std::string_view hex_digest) {
  std::string out = "sha256:";
  for (char c : hex_digest) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  return out;
}

namespace {

std::string_view without_byte_order_marks(std::string_view text) {
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

constexpr std::uint64_t k_package_file_limit = std::uint64_t{4} << 20;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

fs::path own_engines_dir(const fs::path& repository) {
  const fs::path fallback = repository / "tools" / "brain";
  // A package file is kilobytes; anything that is not a regular file of a sane size is unreadable.
  const auto read = morvik::fs::read_file(repository / "package.json", k_package_file_limit);
  if (!read) return fallback;
  const std::string& text = *read;
  const auto package = json::parse(without_byte_order_marks(text), json::Keys::last_wins);
  const json::Value* scripts = package ? package->root().find("scripts") : nullptr;
  const json::Value* script = scripts ? scripts->find("brain:status") : nullptr;
  if (script == nullptr || !script->is_string()) return fallback;
  std::string_view rest = script->string();
  while (!rest.empty()) {
    while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
    std::size_t end = 0;
    while (end < rest.size() && !is_space(rest[end])) ++end;
    const std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end);
    if (!word.ends_with("brain-status.mjs")) continue;
    const fs::path parent = fs::path(std::string(word)).parent_path();
    return parent.empty() ? fallback : repository / parent;
  }
  return fallback;
}

OperationOutcome engine_identity(const fs::path& root) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(own_engines_dir(root) / "update-check.mjs", ec))) {
    OperationOutcome out;
    out.summary = "The repository has no engines of its own.";
    out.result = IdentityResult{.repository_engines = {.state = EnginesState::Absent}};
    out.outcome = EngineOutcome::Clean;
    return out;
  }
  // Telling "same" from "differs" needs the kit this program carries, which it does not carry yet;
  // answering either would be a guess.
  return could_not_run(EngineErrorKind::UnsupportedOperation,
                       "EngineIdentity has no native implementation yet for a repository with engines of its "
                       "own; ask the oracle engine.");
}

}  // namespace morvik::engine
