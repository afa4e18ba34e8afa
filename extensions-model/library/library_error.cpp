/*
 * Turns a refusal into text by looking up its code's word in a table, and checks permission names
 * against a fixed list.
 */
#include "extensions-model/library/library_error.hpp"

#include <algorithm>

namespace morvik::extensions {
namespace {

// Indexed by the enum's value, so the words must stay in the enum's order: `path_trick` is 8 and
// finds "path-trick". A new code needs a word at the same place and a higher
// `k_library_error_codes`; a word left out would leave an empty one at the end.
constexpr std::array<std::string_view, k_library_error_codes> k_words = {
    "library-off",       "no-library-key", "unreachable", "not-pinned",  "too-large",   "too-many", "not-a-bundle",
    "not-an-index",      "path-trick",     "link",        "unsigned",    "wrong-key",   "tampered", "not-enrolled",
    "revoked-key",       "revoked-bundle", "stale-index", "rolled-back", "not-indexed", "yanked",   "incompatible",
    "already-installed", "manifest"};

constexpr std::array<std::string_view, 9> k_known_permissions = {
    "fs:read",    "fs:write",         "network:connect", "process:spawn", "events:subscribe",
    "brain:read", "actions:register", "ui:panel",        "project:read"};

}  // namespace

std::string_view code_word(LibraryErrorCode code) { return k_words[static_cast<std::size_t>(code)]; }

std::string install_error_text(const LibraryError& error) {
  std::string out = error.message;
  out += " (";
  out += code_word(error.code);
  out += ')';
  return out;
}

bool is_known_permission(std::string_view name) {
  return std::find(k_known_permissions.begin(), k_known_permissions.end(), name) != k_known_permissions.end();
}

}  // namespace morvik::extensions
