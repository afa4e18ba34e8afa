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

struct KeptKitFiles {
  std::mutex mutex;  // held while a file is read, so a second asker waits for that read
  std::size_t open = 0;
  std::map<std::string, std::shared_ptr<const KitFileRead>> files;  // by lexically normal path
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
  std::map<std::string, std::shared_ptr<const KitFileRead>> released;
  KeptKitFiles& k = kept_kit_files();
  const std::lock_guard lock(k.mutex);
  if (--k.open == 0) released.swap(k.files);
}

std::shared_ptr<const KitFileRead> read_kit_file(const std::filesystem::path& file) {
  const auto read = [&] { return std::make_shared<const KitFileRead>(morvik::fs::read_file(file, k_limit)); };
  KeptKitFiles& k = kept_kit_files();
  const std::lock_guard lock(k.mutex);
  if (k.open == 0) return read();
  auto [at, fresh] = k.files.try_emplace(file.lexically_normal().native());
  if (fresh) at->second = read();
  return at->second;
}

JsonFileRead read_json_file_checked(const std::filesystem::path& path) {
  const std::shared_ptr<const KitFileRead> kept = read_kit_file(path);
  const KitFileRead& bytes = *kept;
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
