#pragma once
// The act a change card proposes (adding a repository, starting or removing a project, stopping an
// agent, linking, choosing an account, going back to a checkpoint…), kept with the card until the
// person approves it, and for an add of a folder already on this computer what was found there.
// Every key is always written, an absent optional value as null.

#include <cstdint>
#include <optional>
#include <string>

#include "common/json/fwd.hpp"
#include "ide/projects/arrival.hpp"

namespace morvik::ide {

struct StoredChange {
  std::string action;  // any text here; the inbox judges the word when it revives the card
  std::string project;
  std::string source;
  std::string path;
  std::string name;
  std::optional<std::string> clone_url;
  std::optional<std::string> web;
  std::optional<Arrival> arrival;
  std::uint64_t reach_before = 0;
  std::uint64_t reach_after = 0;
  std::optional<std::string> account;
  bool operator==(const StoredChange&) const = default;
};

const json::Record<StoredChange>& json_codec(json::Tag<StoredChange>);

}  // namespace morvik::ide
