#include "ide/sessions/conduct.hpp"

#include <algorithm>

#include "common/fs/read_file.hpp"
#include "common/json/read.hpp"
#include "common/text/utf8.hpp"

namespace morvik::ide {

const json::Record<Pause>& json_codec(json::Tag<Pause>) {
  static const auto codec = json::record<Pause>("Pause").field("at", &Pause::at).field("by", &Pause::by);
  return codec;
}

const json::Record<Conduct>& json_codec(json::Tag<Conduct>) {
  static const auto codec = json::record<Conduct>("Conduct")
                                .field("paused", &Conduct::paused, json::defaulted)
                                .field("quiet", &Conduct::quiet, json::defaulted);
  return codec;
}

Conduct read_conduct(std::string_view text) {
  auto conduct = json::read_text<Conduct>(text);
  if (!conduct) return {};
  // Held as a set: in name order, each name once.
  std::sort(conduct->quiet.begin(), conduct->quiet.end());
  conduct->quiet.erase(std::unique(conduct->quiet.begin(), conduct->quiet.end()), conduct->quiet.end());
  return std::move(*conduct);
}

std::shared_ptr<ConductStore> load_conduct(const std::filesystem::path& file) {
  auto store = std::make_shared<ConductStore>();
  store->file = file;
  auto bytes = fs::read_file(file, fs::k_state_file_limit);
  if (!bytes || !text::is_valid_utf8(*bytes)) return store;
  Conduct conduct = read_conduct(*bytes);
  **store->paused.lock() = std::move(conduct.paused);
  **store->quiet.lock() = std::set<std::string>(conduct.quiet.begin(), conduct.quiet.end());
  return store;
}

}  // namespace morvik::ide
