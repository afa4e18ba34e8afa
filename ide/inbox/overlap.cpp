/*
 * Defines the JSON codecs for overlap records, nested from the whole record through each file to
 * its line spans.
 */
#include "ide/inbox/overlap.hpp"

#include "common/json/read.hpp"

namespace morvik::ide {

// A span is written as an object such as {"start": 10, "lines": 3}, giving a first line and a
// count rather than an end line.
const json::Record<Lines>& json_codec(json::Tag<Lines>) {
  static const auto codec = json::record<Lines>("Lines").field("start", &Lines::start).field("lines", &Lines::lines);
  return codec;
}

const json::Record<OverlapFile>& json_codec(json::Tag<OverlapFile>) {
  using R = OverlapFile;
  static const auto codec = json::record<R>("OverlapFile")
                                .field("path", &R::path)
                                .field("person", &R::person)
                                .field("agent", &R::agent)
                                .field("sameLines", &R::same_lines);
  return codec;
}

const json::Record<Overlap>& json_codec(json::Tag<Overlap>) {
  using R = Overlap;
  // No key is marked optional, so a key added here as it stands would make cards stored without it
  // unreadable.
  static const auto codec = json::record<R>("Overlap")
                                .field("repository", &R::repository)
                                .field("session", &R::session)
                                .field("label", &R::label)
                                .field("files", &R::files)
                                .field("conflicts", &R::conflicts);
  return codec;
}

}  // namespace morvik::ide
