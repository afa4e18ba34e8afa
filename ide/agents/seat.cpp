/*
 * Holds the single JSON codec for Seat, built on the first call and kept for the program's life,
 * so the returned reference stays valid.
 */
#include "ide/agents/seat.hpp"

#include "common/json/read.hpp"

namespace morvik::ide {

const json::Record<Seat>& json_codec(json::Tag<Seat>) {
  static const auto codec = json::Record<Seat>("Seat")
                                .field("level", &Seat::level)
                                .field("project", &Seat::project, json::optional)
                                .field("repository", &Seat::repository, json::optional)
                                .array_form();
  return codec;
}

}  // namespace morvik::ide
