#pragma once
// The board's operations over the store start-up loaded: the reads every board user calls, and the
// one change procedure every change follows. A change takes the board lock, changes a copy of the
// list, writes the whole copy as `board.jsonl` (through a part file and a rename), puts the
// copy in place, releases the lock, and only then tells the notifier. When the write fails, the
// write's sentence comes back and the list in memory, the file and the notifier are left alone.
//
// Every function is safe from any thread; changes never overlap, and the notifier is called with
// no lock held, so it may read the board again.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs/write_atomic.hpp"
#include "ide/board/board_store.hpp"

namespace morvik::ide {

using BoardAnswer = std::expected<BoardItem, std::string>;

inline constexpr std::string_view k_board_unreadable = "the board could not be read";

// "no work item {id} is on any board".
std::string no_such_item(std::string_view id);

// The first item whose id is `id` byte for byte; none when there is none or the lock is broken.
std::optional<BoardItem> find_board_item(BoardStore& store, std::string_view id);
// Copies of every item in board order; empty when the lock is broken.
std::vector<BoardItem> board_snapshot(BoardStore& store);

// Same level, projects both absent or equal byte for byte, repositories both absent or the same
// place by their path keys.
bool same_seat(const Seat& a, const Seat& b);
// Copies of the items of one seat's board, in board order; empty when the lock is broken.
std::vector<BoardItem> board_items_of_seat(BoardStore& store, const Seat& seat);

// How the board file is written: through a sibling of its own, `board.{writer}.jsonl.part`.
inline constexpr morvik::fs::AtomicWriteOptions k_board_write_options{.temp_suffix = "jsonl.part"};

// Replaces `file` with one compact line per item, each ending in a line feed, written whole through
// its part file (`morvik::fs::write_file_atomic`). The sentences: "could not create {folder}
// ({error})", "could not write {part file} ({error})", "could not keep {file} ({error})". A failed
// write leaves neither the file changed nor a part file behind.
std::expected<void, std::string> write_board_file(const std::filesystem::path& file,
                                                  const std::vector<BoardItem>& items);

// Marks the item as an investigation, replaces the findings and outputs that are given, and, while
// it has no pick and is not done, puts it in "working" as Investigating.
BoardAnswer investigate_board_item(BoardStore& store, std::string_view id, std::optional<std::string> findings,
                                   std::optional<std::vector<std::string>> outputs);
// Records the person's pick (trimmed) on an investigation; an item still Investigating then waits.
BoardAnswer pick_board_item(BoardStore& store, std::string_view id, std::string_view pick);

// Gives the item to `owner`, or takes it back with none; status, group and start stay.
BoardAnswer assign_board_item(BoardStore& store, std::string_view id, std::optional<Owner> owner);
// Moves the item to `status` (never Quiet), replacing or clearing what it waits on.
BoardAnswer move_board_item(BoardStore& store, std::string_view id, ItemStatus status,
                            std::optional<WaitingOn> waiting_on);

struct NewBoardItem {
  std::string title;  // untrimmed
  RaisedAt raised_at;
  Seat seat;
  std::optional<Owner> owner;
  std::optional<Parent> parent;
  WorkKind work;
};
// Checks the title, the kind and the parent, takes the next item number (a later failure leaves a
// gap) and appends the new item.
BoardAnswer add_board_item(BoardStore& store, const NewBoardItem& request);

// Replaces the parts of the item's evidence that `given` holds; the others stay.
BoardAnswer record_board_evidence(BoardStore& store, std::string_view id, const Evidence& given);

}  // namespace morvik::ide
