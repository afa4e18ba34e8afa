#pragma once
// One work item on a seat's board, with the small records it is made of, as one line of
// `board.jsonl`, the `item` of a `board-changed` event and what the board's commands answer. The
// writer puts the keys in a fixed order; the reader takes them in any order, counts a key given twice
// with its last value (a board line is parsed into a value first), and normalises what it read: a
// stored Quiet becomes Waiting, a missing start time is the creation time, and the group follows
// from the status.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/agents/agent_kind.hpp"
#include "ide/agents/seat.hpp"
#include "ide/board/address.hpp"
#include "ide/board/work_kind.hpp"

namespace morvik::json {
struct Value;
}

namespace morvik::ide {

// Where the work stands, in the order the board compares statuses.
enum class ItemStatus {
  starting,
  working,
  waiting,
  needs_you,
  blocked,
  finished,
  landed,
  stopped,
  paused,
  quiet,
  investigating
};
// The board column an item shows in.
enum class ItemGroup { needs_you, working, next, done };

// The group a status puts an item in; Waiting depends on whether the item has started.
ItemGroup group_for_status(ItemStatus status, bool started);

// The session an item is given to, copied from the session's record.
struct Owner {
  std::string session;
  std::string label;
  SessionRole role = SessionRole::agent;
  std::optional<OrchestratorLevel> level;
  bool operator==(const Owner&) const = default;
};

// The item one tier up that an item's work comes from.
struct Parent {
  Seat seat;
  std::string id;
  bool operator==(const Parent&) const = default;
};

// What an item waits on: a card of the person's inbox, or a reason in plain words. Written as an
// object with its one key; read as the card form first ({"card": text}, whatever else it holds),
// then as the reason form.
struct WaitingOnCard {
  std::string card;
  bool operator==(const WaitingOnCard&) const = default;
};
struct WaitingOnReason {
  std::string reason;
  bool operator==(const WaitingOnReason&) const = default;
};
using WaitingOn = std::variant<WaitingOnCard, WaitingOnReason>;

struct Commit {
  std::string sha;
  std::string branch;
  bool operator==(const Commit&) const = default;
};
struct Tests {
  std::uint32_t passed = 0;
  std::uint32_t failed = 0;
  std::string suite;
  bool operator==(const Tests&) const = default;
};
// What proves an item's work; every part may be empty, but the record itself is never null.
struct Evidence {
  std::optional<Commit> commit;
  std::optional<Tests> tests;
  std::optional<std::string> pictures;
  bool operator==(const Evidence&) const = default;
};

struct BoardItem {
  std::string id;
  Seat seat;
  std::string title;
  WorkKind work;
  RaisedAt raised_at;
  Address address;
  std::optional<Owner> owner;
  ItemStatus status = ItemStatus::waiting;
  std::optional<std::uint64_t> started_at;
  ItemGroup group = ItemGroup::next;
  Evidence evidence;
  std::optional<WaitingOn> waiting_on;
  std::optional<Parent> parent;
  std::uint64_t created_at = 0;
  std::uint64_t changed_at = 0;
  bool investigation = false;
  std::optional<std::string> findings;
  std::optional<std::string> picked;
  std::vector<std::string> outputs;
  bool operator==(const BoardItem&) const = default;
};

// Appends the item's compact object: fifteen keys always, then `investigation`, `findings`,
// `picked` and `outputs` only when they hold something.
void serialize_board_item(const BoardItem& item, std::string& out);
// Reads one line (without its line end) and normalises it; the error is the reader's sentence.
std::expected<BoardItem, std::string> parse_board_item(std::string_view line);

// The readers the board's commands use for what their callers give.
std::expected<ItemStatus, std::string> deserialize_item_status(const json::Value& value);
std::expected<Evidence, std::string> deserialize_evidence(const json::Value& value);
std::string_view status_word(ItemStatus status);

const json::Words<ItemStatus>& json_codec(json::Tag<ItemStatus>);
const json::Words<ItemGroup>& json_codec(json::Tag<ItemGroup>);
const json::Record<Owner>& json_codec(json::Tag<Owner>);
const json::Record<Parent>& json_codec(json::Tag<Parent>);
const json::Union<WaitingOn>& json_codec(json::Tag<WaitingOn>);
const json::Record<Commit>& json_codec(json::Tag<Commit>);
const json::Record<Tests>& json_codec(json::Tag<Tests>);
const json::Record<Evidence>& json_codec(json::Tag<Evidence>);
const json::Record<BoardItem>& json_codec(json::Tag<BoardItem>);

}  // namespace morvik::ide
