/*
 * Reads and writes the ideas store as one JSON document. Reading never fails: whatever cannot be
 * used comes back as an empty store. Saving therefore first puts aside a file that would have read
 * as empty, and only then replaces it, so ideas that could not be shown are not lost.
 */
#include "ide/diagnostics/ideas.hpp"

#include "common/fs/read_file.hpp"
#include "common/fs/set_aside.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "common/text/os_error.hpp"

namespace morvik::ide {

// Apart from "sent", the fields are required. One entry such as {"id":"x"} makes the whole file
// unreadable, not just that entry.
const json::Record<Idea>& json_codec(json::Tag<Idea>) {
  static const auto codec = json::Record<Idea>("Idea")
                                .field("id", &Idea::id)
                                .field("at", &Idea::at)
                                .field("kind", &Idea::kind)
                                .field("about", &Idea::about)
                                .field("room", &Idea::room)
                                .field("text", &Idea::text)
                                .field("sent", &Idea::sent, json::optional | json::omit_empty);
  return codec;
}

const json::Record<Ideas>& json_codec(json::Tag<Ideas>) {
  static const auto codec = json::Record<Ideas>("Ideas")
                                .field("waiting", &Ideas::waiting, json::defaulted)
                                .field("sent", &Ideas::sent, json::defaulted);
  return codec;
}

Ideas read_ideas(const std::filesystem::path& file) {
  const auto text = fs::read_state_file(file, fs::k_state_file_limit);
  if (!text) return {};
  auto ideas = json::read_text<Ideas>(*text);
  return ideas ? std::move(*ideas) : Ideas{};
}

std::string serialize_ideas(const Ideas& ideas) { return json::write_text(ideas, json::Layout::pretty); }

std::expected<void, std::string> keep_unreadable_file(const std::filesystem::path& file,
                                                      const std::function<bool(std::string_view)>& reads) {
  const auto text = fs::read_state_file(file, fs::k_state_file_limit);
  if (!text) {
    if (text.error().kind == fs::ReadError::Kind::missing) return {};
    // There is no text to copy here, so the file is set aside by its path.
    if (auto aside = fs::set_aside(file); !aside) return std::unexpected(text::os_error_text(aside.error()));
    return {};
  }
  if (reads(*text)) return {};
  // The text was read but refused, so a copy is enough and the original stays until the new store
  // replaces it.
  if (auto copy = fs::copy_aside(file, *text); !copy) return std::unexpected(text::os_error_text(copy.error()));
  return {};
}

std::expected<void, std::string> save_ideas(const std::filesystem::path& file, const Ideas& ideas) {
  // The check uses the same form as read_ideas, so a file that reads is replaced without a copy.
  // When keeping fails, the return comes before anything is written.
  auto kept = keep_unreadable_file(file, [](std::string_view t) { return json::read_text<Ideas>(t).has_value(); });
  if (!kept) return std::unexpected("The idea could not be kept: " + kept.error());
  if (auto written = fs::write_file_atomic(file, serialize_ideas(ideas)); !written)
    return std::unexpected("The idea could not be kept: " + written.error().sentence());
  return {};
}

}  // namespace morvik::ide
