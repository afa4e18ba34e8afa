/*
 * Keeps one reading per kit file while any KitFileReadings scope is open, and turns JSON files
 * into a state word, a sentence and a document. The scopes share one map behind one mutex, and
 * their count decides whether read_kit_file keeps what it reads or goes to disk on each call.
 * read_json_file_checked gets its bytes that way and tests them in a fixed order: readable, UTF-8,
 * JSON, repeated keys.
 */
#include "engine/core/repository/json_file.hpp"

#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "common/fs/read_file.hpp"
#include "common/json/write.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/js/js_parse.hpp"

namespace morvik::engine {
namespace {

constexpr std::uint64_t k_limit = std::uint64_t{16} << 20;

// One kit file's reading, made once by the first step that asks for it.
struct KeptKitFile {
  // A read that throws leaves the flag unset, so the next asker tries again; a read that returns
  // an error counts as done and is kept.
  std::once_flag once;
  std::shared_ptr<const KitFileRead> read;
};

struct KeptKitFiles {
  std::mutex mutex;  // held only to find or add a file's entry, never while a file is read
  std::size_t open = 0;
  std::map<std::string, std::shared_ptr<KeptKitFile>> files;  // by lexically normal path
};

KeptKitFiles& kept_kit_files() {
  static KeptKitFiles kept;
  return kept;
}

}  // namespace

KitFileReadings::KitFileReadings() {
  KeptKitFiles& k = kept_kit_files();
  const std::lock_guard lock(k.mutex);
  ++k.open;
}

KitFileReadings::~KitFileReadings() {
  // Declared before the lock, so it is destroyed after the mutex is released and freeing the texts
  // holds up no other thread. A caller still holding a shared_ptr keeps its answer.
  std::map<std::string, std::shared_ptr<KeptKitFile>> released;
  KeptKitFiles& k = kept_kit_files();
  const std::lock_guard lock(k.mutex);
  if (--k.open == 0) released.swap(k.files);
}

std::shared_ptr<const KitFileRead> read_kit_file(const std::filesystem::path& file) {
  const auto read = [&] { return std::make_shared<const KitFileRead>(morvik::fs::read_file(file, k_limit)); };
  std::shared_ptr<KeptKitFile> kept;
  {
    KeptKitFiles& k = kept_kit_files();
    const std::lock_guard lock(k.mutex);
    if (k.open > 0) {
      // The normalised text is the key: a/./b and a/b share an entry, two links to one file do
      // not.
      auto [at, fresh] = k.files.try_emplace(file.lexically_normal().native());
      if (fresh) at->second = std::make_shared<KeptKitFile>();
      kept = at->second;
    }
  }
  if (!kept) return read();
  // The read is made outside the lock: a second asker of this file waits for it, no other.
  std::call_once(kept->once, [&] { kept->read = read(); });
  return kept->read;
}

std::optional<std::string_view> json_file_state_sentence(std::string_view state) {
  static constexpr std::pair<std::string_view, std::string_view> k_sentences[] = {
      {"absent", "the file does not exist."},
      {"unreadable", "the file exists but could not be read from disk."},
      {"undecodable",
       "its bytes are not valid UTF-8, and Morvik does not guess at an encoding or convert one for you."},
      {"invalid-json", "its text is not valid JSON."},
      {"duplicate-keys",
       "it is valid JSON but declares the same key more than once, so two values claim one field and which one the "
       "file means is ambiguous."},
      {"parsed", ""},
  };
  for (const auto& [word, sentence] : k_sentences)
    if (word == state) return sentence;
  return std::nullopt;
}

JsonFileRead read_json_file_checked(const std::filesystem::path& path) {
  // The sentence is looked up before the state is moved away. The dereference relies on the word
  // being one listed in k_sentences.
  const auto failed = [](std::string state) {
    std::string detail(*json_file_state_sentence(state));
    return JsonFileRead{.state = std::move(state), .detail = std::move(detail)};
  };
  const std::shared_ptr<const KitFileRead> kept = read_kit_file(path);
  const KitFileRead& bytes = *kept;
  if (!bytes) return failed(bytes.error().kind == morvik::fs::ReadError::Kind::missing ? "absent" : "unreadable");
  if (!text::is_valid_utf8(*bytes)) return failed("undecodable");
  // Only the view is narrowed, because the bytes may be shared with other readers.
  std::string_view body = *bytes;
  while (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  JsonFileRead read{.state = "parsed", .text = std::string(body)};
  // Repeated keys pass the parser so that they get their own state below instead of counting as
  // invalid JSON.
  auto parsed = json::parse(read.text, json::Keys::keep_repeated, json::k_engine_max_depth);
  if (!parsed) return failed("invalid-json");
  const std::vector<std::string> duplicates = repeated_key_rows(read.text);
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
