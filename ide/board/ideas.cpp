/*
 * Maps the ideas store to and from JSON with one codec for each record. Reading turns every
 * failure into two empty lists, so code that will write the store back must tell a broken file
 * from a missing one itself, as `add_idea` does.
 */
#include "ide/board/ideas.hpp"

#include "common/fs/read_file.hpp"
#include "common/json/read.hpp"

namespace morvik::ide {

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

// Either list may be absent from the text and then reads as empty, so `{}` is a valid store.
const json::Record<Ideas>& json_codec(json::Tag<Ideas>) {
  static const auto codec = json::Record<Ideas>("Ideas")
                                .field("waiting", &Ideas::waiting, json::defaulted)
                                .field("sent", &Ideas::sent, json::defaulted);
  return codec;
}

Ideas read_ideas(const std::filesystem::path& file) {
  const auto text = fs::read_file(file, fs::k_state_file_limit);
  if (!text) return {};
  auto ideas = json::read_text<Ideas>(*text);
  return ideas ? std::move(*ideas) : Ideas{};
}

std::string serialize_ideas(const Ideas& ideas) { return json::write_text(ideas, json::Layout::pretty); }

}  // namespace morvik::ide
