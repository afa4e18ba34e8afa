#pragma once
// Where a project stands as the interface is told it: whether it runs plain or orchestrated now,
// and the marker of its current (else last) set-aside.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/projects/set_aside.hpp"

namespace morvik::ide {

struct ContinuityReach;

struct CatchUpAnswer {
  std::string mode;  // "plain" or "orchestrated"
  std::optional<SetAsideMarker> marker;
  std::optional<std::string> catch_up;  // the account's JSON text; none without an account
  std::vector<std::string> digest;      // the account told as lines; empty without one
};
// {"mode", "marker" (null or {"at", "checkpoint"}), "catchUp", "digest"}, every key always written.
const json::Record<CatchUpAnswer>& json_codec(json::Tag<CatchUpAnswer>);
// {"at", "checkpoint"}, the checkpoint null when none was taken.
const json::Record<SetAsideMarker>& json_codec(json::Tag<SetAsideMarker>);

struct CatchUpAccount;

// The project's mode and marker, with the account and its lines when one is given. Never fails;
// unreadable tables count as holding nothing.
CatchUpAnswer catch_up_answer(const ContinuityReach& reach, std::string_view project,
                              const CatchUpAccount* account = nullptr);

}  // namespace morvik::ide
