#pragma once
// A decision an agent offers for a repository's record, kept with its inbox card until the person
// records it: the repository, the decision in the fields the record's capture takes, how the agent
// classed the statement, and for a change the clauses it drops with what the person decided about
// each.

#include <optional>
#include <string>
#include <vector>

#include "common/json/fwd.hpp"

namespace morvik::ide {

struct Capture {
  std::string about;  // "decision" or "constraint", not checked here
  std::string product_said;
  std::string now;
  std::string why;
  std::string when;
  std::string supersedes;
  bool operator==(const Capture&) const = default;
};

struct Dropped {
  std::string clause;
  // None while undecided; "drop", or "companion:" and a card's id.
  std::optional<std::string> settled;
  bool operator==(const Dropped&) const = default;
};

// Written with `newBecause` and `dropped` only when they hold something.
struct CaptureOffer {
  std::string repository_path;
  std::string repository_name;
  Capture capture;
  std::string class_word;
  std::string class_why;
  std::string new_because;
  std::vector<Dropped> dropped;
  bool operator==(const CaptureOffer&) const = default;
};

const json::Record<Capture>& json_codec(json::Tag<Capture>);
const json::Record<Dropped>& json_codec(json::Tag<Dropped>);
const json::Record<CaptureOffer>& json_codec(json::Tag<CaptureOffer>);

}  // namespace morvik::ide
