#pragma once
// The work board as start-up loads it from `board.jsonl`: its items in file order, the problem met
// while loading, the next item number, and the slot for the notifier that tells the interface of a
// change. The board's own operations (adding, moving, giving, evidence) and its writer come with the
// board; they take the lock on `board`, change a copy, save it, and call the notifier.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/sync/poisonable.hpp"
#include "ide/board/board_item.hpp"

namespace morvik::ide {

// One change of the board as the notifier hands it on.
struct BoardChange {
  enum class Kind { added, moved, owner, evidence };
  BoardItem item;  // the item after the change
  Kind change = Kind::added;
  std::optional<ItemStatus> from;  // the status before a move
};

struct Board {
  std::vector<BoardItem> items;
  // The number of the next item id ("w" and the number). None once a stored id used the last
  // number there is: the board then adds nothing rather than give an id twice.
  std::optional<std::uint64_t> next_number = 1;
};

struct BoardStore {
  std::filesystem::path file;
  // "line {n} of {path} could not be read ({reason}); the file as it was is kept as {copy}" for the
  // last line passed by, or what became of a file that could not be read at all.
  std::optional<std::string> problem;
  // Set when `board.jsonl` is there but could not be read, nor moved aside: the board must not
  // write the file this run, or what it holds would be lost.
  bool keep_off_file = false;
  sync::Poisonable<Board> board;
  sync::Poisonable<std::function<void(const BoardChange&)>> notifier;
};

// Loads `board.jsonl`. A missing file gives an empty board without a problem. A file that is there
// but cannot be read (not a regular file, no permission, not UTF-8) is moved aside to
// "board.jsonl.unreadable" (or the next free such name) and the problem says so; when it cannot be
// moved, the store keeps off the file. Each other line is read as a board item and checked against
// the address its kind gives; a line that fails either is passed by, and the problem names it
// ("line {n} of {file} could not be read ({reason})") or, when several were, counts them and names
// the last ("{count} lines of {file} could not be read, the last being line {n} ({reason})"). The
// file as it was is then copied aside (the file itself stays) before the board could save over it.
std::shared_ptr<BoardStore> load_board(const std::filesystem::path& file);

// The number after the largest N among the ids "w" N ("w+N" counts too; N an unsigned 64-bit
// decimal), 1 when there is none, and none when N is already the largest there is.
std::optional<std::uint64_t> next_board_number(const std::vector<BoardItem>& items);

}  // namespace morvik::ide
