#pragma once
// The Before you go sheet: what still needs the person, what can wait, what the agents go on doing
// and what will not move, how much room the machine has and how much of each agent plan is used,
// which projects run without their orchestrator, the step-away already running and any store in
// trouble. Gathering it meets an agent's request to open the sheet; it changes nothing else.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/accounts/account_usage.hpp"
#include "ide/board/board_item.hpp"
#include "ide/inbox/away.hpp"
#include "ide/inbox/stored_card.hpp"
#include "ide/machine/machine_snapshot.hpp"

namespace morvik::json {
struct Value;
class Reader;
}  // namespace morvik::json

namespace morvik::ide {

// Inbox cards as the inbox's commands answer them; written only.
struct ShownCards {
  std::vector<Stored> cards;
};
struct ShownCardsCodec {
  bool read(const json::Value&, json::Reader&, ShownCards&) const { return false; }
  void write(json::Writer& w, const ShownCards& x) const;
};
const ShownCardsCodec& json_codec(json::Tag<ShownCards>);

// One piece of board work: its title's plain words, where and who, and what becomes of it.
struct WorkLine {
  std::string title;
  std::optional<std::string> project;
  std::optional<std::string> who;
  std::string state;
  std::optional<std::string> waits_on_card;
  std::vector<std::string> why;  // "Board item {id}", then the title's details
  bool operator==(const WorkLine&) const = default;
};
const json::Record<WorkLine>& json_codec(json::Tag<WorkLine>);

struct AccountLine {
  std::string name;
  std::string says;
  std::optional<std::uint64_t> at;
  bool operator==(const AccountLine&) const = default;
};
const json::Record<AccountLine>& json_codec(json::Tag<AccountLine>);

struct SpendNote {
  std::string memory;
  std::string disk;
  std::vector<AccountLine> accounts;
  std::vector<std::string> why;  // the heavy-window report, then the plan usage text
};
const json::Record<SpendNote>& json_codec(json::Tag<SpendNote>);

struct BeforeYouGo {
  ShownCards questions;
  ShownCards approvals;
  std::uint64_t can_wait = 0;
  std::vector<WorkLine> plan;
  std::vector<WorkLine> not_tonight;
  SpendNote spend;
  std::vector<std::string> set_aside;
  std::optional<away::Away> away;  // the step-away running now; none when the person is here
  std::vector<std::string> problems;
};
// Written only, as the command answers it.
const json::Record<BeforeYouGo>& json_codec(json::Tag<BeforeYouGo>);

// What the sheet is made of, each copied from its store beforehand.
struct BeforeYouGoSources {
  std::filesystem::path data_folder;
  std::vector<Stored> cards;  // in inbox order
  std::vector<BoardItem> board;
  std::vector<std::string> live_sessions;  // the ids of the sessions running now
  MachineSnapshot machine;
  std::vector<UsageReading> readings;
  std::vector<std::string> set_aside;
  std::vector<std::string> store_problems;  // the inbox's, the board's and the event log's, in order
};

// An amount of MB as "{GB with one decimal} GB" (1536 gives "1.5 GB").
std::string gigabytes(std::uint64_t mb);

// The board work that goes on while the person is away (in progress and held by a running session
// of `live_sessions`, then up next) and the work that will not move (waiting for them, blocked,
// stopped or paused, or in progress with no running agent holding it: "No agent holds it"). Pure.
std::vector<WorkLine> plan_lines(const std::vector<BoardItem>& board, const std::vector<std::string>& live_sessions);
std::vector<WorkLine> not_tonight_lines(const std::vector<BoardItem>& board,
                                        const std::vector<std::string>& live_sessions);

// The sheet. Clears the away record's `asked` under the away lock (a data folder without
// `away.json` gets one holding no step-away); a poisoned lock or a failed write becomes a line of
// `problems` and the step-away is then read without the lock. Never fails.
BeforeYouGo before_you_go(BeforeYouGoSources sources);

}  // namespace morvik::ide
