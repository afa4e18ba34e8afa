#pragma once
// The board as the person's screen and the agents' tools change it: who an item may be given to,
// where new work is raised, the commit check behind evidence, and the board commands' slots of the
// command table. Each operation reads the session registry and the project list through their own
// copies before the board lock is taken; none holds two locks at once.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/fwd.hpp"
#include "ide/board/board_ops.hpp"

namespace morvik::ide {

struct BoardReach;
class CommandRegistry;

// The owner a session makes: "no session {id} is open", or "{label} is not an agent or an
// orchestrator, so it cannot be given work".
std::expected<Owner, std::string> owner_from_session(const BoardReach& reach, std::string_view session);

// Where work for `seat` is raised: its project (checked against the project list when the seat
// names one and a repository is known), the repository as given, whether a repository
// orchestrator runs there, and the seat's tier.
std::expected<RaisedAt, std::string> raised_at_for(const BoardReach& reach, const Seat& seat,
                                                   const std::optional<std::string>& repository, std::string session);

struct SeatWork {
  Seat seat;
  std::string title;
  WorkKind work;
  std::optional<std::string> repository;
  std::optional<Parent> parent;
};
// The `board_add` arguments: seat, title, work, repository (optional), parent (optional).
const json::Record<SeatWork>& json_codec(json::Tag<SeatWork>);

// Adds work to a seat's board for the person: the seat's live orchestrator is the raiser (a person
// decision needs one), no owner.
BoardAnswer add_work_for_seat(const BoardReach& reach, const SeatWork& request);

// Nothing when git finds `sha` as a commit in one of the folders the item's work lives in (its
// owner's folder, its address's repository, its seat's repository, in that order), else the
// sentence to show. Runs git; takes no board lock.
std::optional<std::string> check_item_commit(const BoardReach& reach, const BoardItem& item, std::string_view sha);

// Records evidence on an item after checking what can be checked.
BoardAnswer board_evidence(const BoardReach& reach, std::string_view id, const Evidence& evidence);

// The seat of a session as an orchestrator; none for any other session or one that does not exist.
std::optional<Seat> board_seat_of(const BoardReach& reach, std::string_view session);

// Fills board_list, board_seat_of, board_add, board_move, board_assign and board_evidence.
void register_board_commands(CommandRegistry& commands);

}  // namespace morvik::ide
