#pragma once
// A JSON file of the kit read strictly: one state word for every way it can fail, and the sentence
// that details it. Leading byte-order marks are not content; invalid UTF-8 is never guessed at; a
// key written twice in one object makes the file ambiguous rather than letting the last one win.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/fs/read_file.hpp"
#include "common/json/value.hpp"

namespace morvik::engine {

struct JsonFileRead {
  // "absent", "unreadable", "undecodable", "invalid-json", "duplicate-keys" or "parsed".
  std::string state;
  std::string detail;  // empty when parsed
  std::string text;    // the text the document was read from (views into it stay valid with it)
  std::optional<json::Document> document;
};

// Never fails: a missing file, a path through a file, and every read error are states. Read
// through `read_kit_file`. The detail of "duplicate-keys" names the keys declared again.
JsonFileRead read_json_file_checked(const std::filesystem::path& path);

// The plain sentence of a state of `read_json_file_checked` ("the file does not exist." for
// "absent", the empty text for "parsed"); nothing for a word that is not one of its states.
std::optional<std::string_view> json_file_state_sentence(std::string_view state);

// Open while a request that only reads runs (status, check). Inside it each kit file read through
// `read_kit_file` (the install stamp, and every file `read_json_file_checked` reads) is read from
// disk once, and every step that reads it is handed that one read's answer, its absence included,
// so many steps asking after one stamp ask the disk once. Scopes may nest and be opened from
// several threads; what was read is let go when the last one closes. Outside one every call reads.
class KitFileReadings {
 public:
  KitFileReadings();
  ~KitFileReadings();
  KitFileReadings(const KitFileReadings&) = delete;
  KitFileReadings& operator=(const KitFileReadings&) = delete;
};

// `file`'s content as `morvik::fs::read_file(file, 16 MiB)` answers it.
using KitFileRead = std::expected<std::string, morvik::fs::ReadError>;
std::shared_ptr<const KitFileRead> read_kit_file(const std::filesystem::path& file);

}  // namespace morvik::engine
