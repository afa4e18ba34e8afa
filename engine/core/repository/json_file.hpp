#pragma once
// A JSON file of the kit read strictly: one state word for every way it can fail, and the sentence
// that details it. Leading byte-order marks are not content; invalid UTF-8 is never guessed at; a
// key written twice in one object makes the file ambiguous rather than letting the last one win.

#include <filesystem>
#include <optional>
#include <string>

#include "common/json/value.hpp"

namespace morvik::engine {

struct JsonFileRead {
  // "absent", "unreadable", "undecodable", "invalid-json", "duplicate-keys" or "parsed".
  std::string state;
  std::string detail;  // empty when parsed
  std::string text;    // the text the document was read from (views into it stay valid with it)
  std::optional<json::Document> document;
};

// Never fails: a missing file, a path through a file, and every read error are states.
JsonFileRead read_json_file_checked(const std::filesystem::path& path);

}  // namespace morvik::engine
