/*
 * Reads a JSON file in stages and stops at the first that fails, returning a state word and a
 * sentence for the user instead of an error. The order matters: the bytes are checked as UTF-8
 * before parsing, and repeated keys are searched for once a parsed tree exists.
 */
#include "engine/core/checks/json_file.hpp"

#include <set>
#include <vector>

#include "common/fs/read_file.hpp"
#include "common/json/write.hpp"
#include "common/text/utf8.hpp"

namespace morvik::engine {
namespace {

constexpr std::uint64_t k_limit = std::uint64_t{16} << 20;

std::string quoted(std::string_view key) {
  std::string out;
  json::append_quoted(out, key);
  return out;
}

// Walks the tree depth first. The scope is the nearest enclosing key, not a full path, and array
// elements keep the scope of their array: {"a": [{"b": 1, "b": 2}]} gives "b" inside "a". A key
// written three times is listed twice.
void find_duplicates(const json::Value& v, const std::string& scope, std::vector<std::string>& out) {
  if (v.is_array()) {
    for (const json::Value& e : v.elements()) find_duplicates(e, scope, out);
    return;
  }
  if (!v.is_object()) return;
  std::set<std::string_view> seen;
  for (const json::Member& m : v.object_members()) {
    if (!seen.insert(m.key).second)
      out.push_back(quoted(m.key) + " " + (scope.empty() ? "at the top level" : "inside " + scope));
    find_duplicates(m.value, quoted(m.key), out);
  }
}

}  // namespace

JsonFileRead read_json_file_checked(const std::filesystem::path& path) {
  auto bytes = morvik::fs::read_file(path, k_limit);
  if (!bytes)
    return bytes.error().kind == morvik::fs::ReadError::Kind::missing
               ? JsonFileRead{.state = "absent", .detail = "the file does not exist."}
               : JsonFileRead{.state = "unreadable", .detail = "the file exists but could not be read from disk."};
  if (!text::is_valid_utf8(*bytes))
    return {
        .state = "undecodable",
        .detail = "its bytes are not valid UTF-8, and Morvik does not guess at an encoding or convert one for you."};
  // Leading byte-order marks are dropped, even repeated ones, so the returned text starts at the
  // JSON itself.
  std::string_view body = *bytes;
  while (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  JsonFileRead read{.state = "parsed", .text = std::string(body)};
  auto parsed = json::parse(read.text);
  if (!parsed) return {.state = "invalid-json", .detail = "its text is not valid JSON."};
  std::vector<std::string> duplicates;
  find_duplicates(parsed->root(), "", duplicates);
  if (!duplicates.empty()) {
    std::string list;
    // Names at most four entries; with six, the list ends in ", and 2 more".
    for (std::size_t i = 0; i < duplicates.size() && i < 4; ++i) list += (i ? ", " : "") + duplicates[i];
    if (duplicates.size() > 4) list += ", and " + std::to_string(duplicates.size() - 4) + " more";
    return {.state = "duplicate-keys",
            .detail = "it is valid JSON but declares the same key more than once (" + list +
                      "), so two values claim one field and which one the file means is ambiguous."};
  }
  read.document = std::move(*parsed);
  return read;
}

}  // namespace morvik::engine
