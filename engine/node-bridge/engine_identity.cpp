/*
 * Works out whether the engine files kept in a repository are the same as those carried by the
 * running engine. The folder comes from the `brain:status` script in package.json, or is
 * tools/brain when that gives no usable answer. `engine_identity` then stops early if the folder
 * has no engines, hashes its files, walks them against the carried list and passes the findings to
 * `engines_compared`, which words the answer. A package file or stamp that cannot be read or
 * parsed is treated as one that says nothing, not as an error.
 */
#include "engine/node-bridge/engine_identity.hpp"

#include <algorithm>

#include "common/fs/read_file.hpp"
#include "common/json/value.hpp"
#include "engine/core/setup/embedded_kit.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;

// Lower-cases A to F along with the other ASCII capitals, so that two labels of the same digest
// compare equal as text.
std::string sha256_digest_label(std::string_view hex_digest) {
  std::string out = "sha256:";
  for (char c : hex_digest) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  return out;
}

namespace {

// Strips every leading mark, not just one, since a stamp may carry several and the parser is
// handed the bare text.
std::string_view without_byte_order_marks(std::string_view text) {
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

constexpr std::uint64_t k_package_file_limit = std::uint64_t{4} << 20;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A folder named relative to the repository that neither climbs out of it nor leads out of it
// through a link.
bool stays_inside(const fs::path& repository, const fs::path& relative) {
  // Joining an absolute path with `/` would discard the repository altogether, so it is turned
  // away first.
  if (relative.has_root_path()) return false;
  // Refuses any "..", even in a path such as a/../b that would end up inside.
  for (const fs::path& part : relative)
    if (part == "..") return false;
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(repository, ec);
  if (ec) return false;
  // Resolves links in the part of the path that exists and accepts a missing remainder, so a
  // folder not yet created can still pass.
  const fs::path resolved = fs::weakly_canonical(repository / relative, ec);
  if (ec) return false;
  // Compares whole path components, not characters: /work/kit-old does not count as inside
  // /work/kit. The path is inside when every component of the base was matched.
  const auto [end, _] = std::mismatch(base.begin(), base.end(), resolved.begin(), resolved.end());
  return end == base.end();
}

}  // namespace

// With the script "node engines/brain-status.mjs --json" the words are taken in turn, the second
// one matches, and the result is the repository's `engines` folder.
fs::path own_engines_dir(const fs::path& repository) {
  const fs::path fallback = repository / "tools" / "brain";
  // A package file is kilobytes; anything that is not a regular file of a sane size is unreadable.
  const auto read = morvik::fs::read_file(repository / "package.json", k_package_file_limit);
  if (!read) return fallback;
  const std::string& text = *read;
  const auto package = json::parse(without_byte_order_marks(text), json::Keys::last_wins, json::k_engine_max_depth);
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
    // The first word with this ending decides. If it has no folder or leads outside, the fallback
    // is returned and later words are not tried.
    if (!word.ends_with("brain-status.mjs")) continue;
    const fs::path parent = fs::path(std::string(word)).parent_path();
    return parent.empty() || !stays_inside(repository, parent) ? fallback : repository / parent;
  }
  return fallback;
}

// Gives nothing alike for a stamp that is missing, too large, invalid, or whose version is not a
// string.
std::optional<std::string> declared_kit_version(const fs::path& folder) {
  const auto read = morvik::fs::read_file(folder / "brain-kit.json", k_package_file_limit);
  if (!read) return std::nullopt;
  const auto stamp = json::parse(without_byte_order_marks(*read), json::Keys::last_wins, json::k_engine_max_depth);
  const json::Value* version = stamp ? stamp->root().find("version") : nullptr;
  if (version == nullptr || !version->is_string()) return std::nullopt;
  return std::string(version->string());
}

namespace {

// The string elements of the stamp's `customerOwned` list; nothing for a stamp that does not read.
std::vector<std::string> customer_owned_names(const fs::path& folder) {
  std::vector<std::string> names;
  const auto read = morvik::fs::read_file(folder / "brain-kit.json", k_package_file_limit);
  if (!read) return names;
  const auto stamp = json::parse(without_byte_order_marks(*read), json::Keys::last_wins, json::k_engine_max_depth);
  const json::Value* owned = stamp ? stamp->root().find("customerOwned") : nullptr;
  if (owned == nullptr || !owned->is_array()) return names;
  // Elements of other types are skipped, and the remaining names are still used.
  for (const json::Value& element : owned->elements())
    if (element.is_string()) names.emplace_back(element.string());
  return names;
}

}  // namespace

// The repository's own `customerOwned` list goes into the identity, so editing that list can
// matter as well as editing the files.
std::string own_engines_identity(const fs::path& folder, const std::vector<KitFileRecord>& files) {
  return sha256_digest_label(kit_content_identity(files, customer_owned_names(folder)));
}

std::optional<OperationOutcome> no_own_engines(const fs::path& folder) {
  std::error_code ec;
  // Looks at the entry itself without following it, so even a link that leads nowhere counts as
  // present.
  if (fs::exists(fs::symlink_status(folder / "update-check.mjs", ec))) return std::nullopt;
  OperationOutcome out;
  out.outcome = EngineOutcome::Clean;
  out.summary = "The repository has no engines of its own.";
  out.result = IdentityResult{.repository_engines = {.state = EnginesState::Absent}};
  return out;
}

OperationOutcome engines_compared(const fs::path& folder, const std::string& own_identity, bool identities_differ,
                                  std::vector<std::string> differing) {
  // Either sign is enough. The identities can differ while no file is listed, and the summary then
  // counts 0 files.
  const bool differs = identities_differ || !differing.empty();
  OperationOutcome out;
  out.outcome = EngineOutcome::Clean;
  out.summary = differs ? "The repository's own engines differ from the serving engine (" +
                              std::to_string(differing.size()) + " file(s))."
                        : "The repository's own engines are the ones serving.";
  // The list is moved away here, so the summary, which needs its size, has to be built first.
  out.result = IdentityResult{.repository_engines = {.state = differs ? EnginesState::Differs : EnginesState::Same,
                                                     .content_identity = own_identity,
                                                     .declared_version = declared_kit_version(folder),
                                                     .differing = std::move(differing)}};
  return out;
}

OperationOutcome engine_identity(const fs::path& root) {
  const fs::path folder = own_engines_dir(root);
  if (auto none = no_own_engines(folder)) return std::move(*none);
  const std::vector<KitFileRecord> own = sorted_folder_entries(folder);
  const std::string identity = own_engines_identity(folder, own);

  // Both lists are in byte order of name: walk them together.
  std::vector<std::string> differing;
  const auto carried = kit_file_digests();
  std::size_t i = 0, j = 0;
  while (i < own.size() || j < carried.size()) {
    // A list that has run out sorts after everything, so the other one drains. With a, c in the
    // repository and a, b carried, a is compared by digest, b is noted as missing from the
    // repository, then c as extra.
    const int order = i == own.size()       ? 1
                      : j == carried.size() ? -1
                                            : std::string_view(own[i].name).compare(carried[j].name);
    if (order < 0) {
      differing.push_back(own[i++].name);
    } else if (order > 0) {
      differing.emplace_back(carried[j++].name);
    } else {
      if (own[i].digest != carried[j].digest) differing.push_back(own[i].name);
      ++i, ++j;
    }
  }
  // The stamp records this repository's own installation, so its difference is not listed as an
  // engine file that differs.
  std::erase(differing, "brain-kit.json");

  // Both sides have been through `sha256_digest_label`; comparing a label with a bare digest would
  // always differ.
  return engines_compared(folder, identity, identity != sha256_digest_label(carried_content_identity()),
                          std::move(differing));
}

}  // namespace morvik::engine
