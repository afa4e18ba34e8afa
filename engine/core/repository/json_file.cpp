#include "engine/core/repository/json_file.hpp"

#include <set>
#include <vector>

#include "common/fs/read_file.hpp"
#include "common/json/write.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/js/js_parse.hpp"

namespace morvik::engine {
namespace {

constexpr std::uint64_t k_limit = std::uint64_t{16} << 20;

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
  std::string_view body = *bytes;
  while (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  JsonFileRead read{.state = "parsed", .text = std::string(body)};
  auto parsed = json::parse(read.text);
  if (!parsed) return {.state = "invalid-json", .detail = "its text is not valid JSON."};
  const std::vector<std::string> duplicates = repeated_key_rows(parsed->root());
  if (!duplicates.empty()) {
    const std::string list = list_with_more(duplicates, 4);
    return {.state = "duplicate-keys",
            .detail = "it is valid JSON but declares the same key more than once (" + list +
                      "), so two values claim one field and which one the file means is ambiguous."};
  }
  read.document = std::move(*parsed);
  return read;
}

}  // namespace morvik::engine
