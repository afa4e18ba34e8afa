/*
 * Looks up, adds and changes the work items of a board that lives in memory behind a lock and is
 * mirrored line by line in a file. The functions that change it check what they can first, then
 * hand change_board an edit that works on a copy of the list. That copy replaces the list in
 * memory only after it has been written to the file, so a refusal or a failed write leaves the
 * items as they were. The notifier hears of a change after that. Lookups take the same lock
 * briefly and return copies, which later changes do not touch.
 */
#include "ide/board/board_ops.hpp"

#include <functional>
#include <limits>
#include <system_error>

#include "common/clock.hpp"
#include "common/fs/paths.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/text/os_error.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/board/work_routing.hpp"

namespace morvik::ide {
namespace {

// What a change does to its copy of the list: the index of the changed item, or a refusal.
using Edit = std::function<std::expected<std::size_t, std::string>(Board& board, std::vector<BoardItem>& items)>;

// Gives a position and not a pointer, because the position stays right when the edited copy is
// moved into the board. The scan stops at the first match.
std::optional<std::size_t> index_of(const std::vector<BoardItem>& items, std::string_view id) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].id == id) return i;
  }
  return std::nullopt;
}

// The item of `id` in the copy, or the refusal that names it.
std::expected<std::size_t, std::string> item_index(const std::vector<BoardItem>& items, std::string_view id) {
  if (auto i = index_of(items, id)) return *i;
  return std::unexpected(no_such_item(id));
}

// The function is copied out and its lock released before the call, so the callback runs without
// this code holding the slot. If the lock cannot be had, the notice is dropped, but the change
// itself stands.
void announce(BoardStore& store, const BoardChange& change) {
  std::function<void(const BoardChange&)> notifier;
  {
    auto slot = store.notifier.lock();
    if (!slot) return;
    notifier = **slot;
  }
  // Calling an empty std::function throws, so a store with no notifier set is passed over.
  if (notifier) notifier(change);
}

// The change procedure: the lock held from the copy through the file write to the swap, the
// notifier told once the lock is released.
BoardAnswer change_board(BoardStore& store, BoardChange::Kind kind, std::optional<ItemStatus> from, const Edit& edit) {
  // Declared outside the block so that it outlives the board's lock and can be both announced and
  // returned.
  BoardItem changed;
  {
    auto board = store.board.lock();
    if (!board) return std::unexpected(std::string(k_board_unreadable));
    // Tested before the edit runs, so a refused change takes no item number and the unread file is
    // not overwritten.
    if (store.keep_off_file) {
      return std::unexpected(text::path_text(store.file) +
                             " could not be read at start-up and is kept as it was, so the board cannot change "
                             "this run");
    }
    std::vector<BoardItem> copy = (*board)->items;
    // The edit also gets the live board, not a copy of it. What it changes there stays changed
    // even if the write below fails, while its changes to the list are thrown away.
    auto index = edit(**board, copy);
    if (!index) return std::unexpected(index.error());
    // The time is stamped here for every kind of change, so an edit does not set it. It must come
    // before the write, or the file would hold the old time.
    copy[*index].changed_at = now_secs();
    // Writing comes before the swap, so on failure memory still holds the list from before the
    // edit.
    if (auto written = write_board_file(store.file, copy); !written) return std::unexpected(written.error());
    (*board)->items = std::move(copy);
    // The copy has been moved from by now, so the item is read from the board at the same index.
    changed = (*board)->items[*index];
  }
  announce(store, BoardChange{changed, kind, from});
  return changed;
}

// The statuses that mean work is under way. Moving to one sets a missing start time, and an
// investigation without a pick is not allowed into either of them.
bool restarts(ItemStatus status) { return status == ItemStatus::starting || status == ItemStatus::working; }

}  // namespace

std::string no_such_item(std::string_view id) { return "no work item " + std::string(id) + " is on any board"; }

// Empty when the id is unknown and also when the lock cannot be had, so the answer alone does not
// tell the two apart.
std::optional<BoardItem> find_board_item(BoardStore& store, std::string_view id) {
  auto board = store.board.lock();
  if (!board) return std::nullopt;
  if (auto i = index_of((*board)->items, id)) return (*board)->items[*i];
  return std::nullopt;
}

std::vector<BoardItem> board_snapshot(BoardStore& store) {
  auto board = store.board.lock();
  if (!board) return {};
  return (*board)->items;
}

// The repository is compared as a path, not as plain text, while level and project must be equal.
// A seat with a repository never matches one without.
bool same_seat(const Seat& a, const Seat& b) {
  if (a.level != b.level || a.project != b.project) return false;
  if (a.repository.has_value() != b.repository.has_value()) return false;
  return !a.repository || fs::same_path_nocase(*a.repository, *b.repository);
}

std::vector<BoardItem> board_items_of_seat(BoardStore& store, const Seat& seat) {
  std::vector<BoardItem> out;
  auto board = store.board.lock();
  if (!board) return out;
  for (const BoardItem& item : (*board)->items) {
    if (same_seat(item.seat, seat)) out.push_back(item);
  }
  return out;
}

// Writes the whole list each time, one line per item, so an empty list gives an empty file. The
// error sentence depends on the step that failed.
std::expected<void, std::string> write_board_file(const std::filesystem::path& file,
                                                  const std::vector<BoardItem>& items) {
  std::string text;
  for (const BoardItem& item : items) {
    serialize_board_item(item, text);
    text += '\n';
  }
  auto written = fs::write_file_atomic(file, text, k_board_write_options);
  if (written) return {};
  const fs::AtomicWriteError& failed = written.error();
  const std::string why = " (" + text::os_error_text(failed.error) + ")";
  switch (failed.step) {
    case fs::AtomicWriteError::Step::no_folder:
      return std::unexpected("could not keep " + text::path_text(file) + " (" + failed.sentence() + ")");
    case fs::AtomicWriteError::Step::make_folder:
      // Here and in the next case the path named is the one the failed step was working on, which
      // need not be the board file.
      return std::unexpected("could not create " + text::path_text(failed.path) + why);
    case fs::AtomicWriteError::Step::write_temporary:
      return std::unexpected("could not write " + text::path_text(failed.path) + why);
    case fs::AtomicWriteError::Step::replace:
      // Leaves the switch for the sentence below, which names the board file itself and adds the
      // system's error.
      break;
  }
  return std::unexpected("could not keep " + text::path_text(file) + why);
}

// Findings and outputs replace the stored ones only when given, so a call with neither just marks
// the item as an investigation. An empty outputs list counts as given and clears the old one.
BoardAnswer investigate_board_item(BoardStore& store, std::string_view id, std::optional<std::string> findings,
                                   std::optional<std::vector<std::string>> outputs) {
  // Read ahead of the change because the notice carries the status the item had before. For an
  // unknown id this is empty, and the edit then makes the refusal.
  const auto before = find_board_item(store, id);
  return change_board(store, BoardChange::Kind::moved, before ? std::optional(before->status) : std::nullopt,
                      [&](Board&, std::vector<BoardItem>& items) -> std::expected<std::size_t, std::string> {
                        auto i = item_index(items, id);
                        if (!i) return i;
                        BoardItem& item = items[*i];
                        item.investigation = true;
                        if (findings) item.findings = *findings;
                        if (outputs) item.outputs = *outputs;
                        // An item that is done or already has a pick keeps its status. A Landed
                        // item, for example, takes new findings and stays Landed.
                        if (!item.picked && item.group != ItemGroup::done) {
                          item.group = ItemGroup::working;
                          item.status = ItemStatus::investigating;
                        }
                        return i;
                      });
}

// The pick is trimmed first, so one of blanks alone is refused before the board is touched. A
// later pick replaces an earlier one.
BoardAnswer pick_board_item(BoardStore& store, std::string_view id, std::string_view pick) {
  const std::string_view trimmed = text::trim_white_space(pick);
  if (trimmed.empty()) return std::unexpected(std::string("a pick says which option the person chose"));
  const auto before = find_board_item(store, id);
  return change_board(
      store, BoardChange::Kind::moved, before ? std::optional(before->status) : std::nullopt,
      [&](Board&, std::vector<BoardItem>& items) -> std::expected<std::size_t, std::string> {
        auto i = item_index(items, id);
        if (!i) return i;
        BoardItem& item = items[*i];
        if (!item.investigation) {
          return std::unexpected(std::string(id) + " is not an investigation, so there is nothing to pick");
        }
        item.picked = std::string(trimmed);
        // Only an item still under investigation moves on. It goes to "working" if it has a start
        // time and to "next" if not, while one that is Blocked, say, keeps its status and just
        // records the pick.
        if (item.status == ItemStatus::investigating) {
          item.status = ItemStatus::waiting;
          item.group = item.started_at ? ItemGroup::working : ItemGroup::next;
        }
        return i;
      });
}

// Replaces the owner as a whole, and an empty one takes the item away from its session. Status,
// group and start time stay as they are, and the notice has no earlier status because nothing
// moved.
BoardAnswer assign_board_item(BoardStore& store, std::string_view id, std::optional<Owner> owner) {
  return change_board(store, BoardChange::Kind::owner, std::nullopt,
                      [&](Board&, std::vector<BoardItem>& items) -> std::expected<std::size_t, std::string> {
                        auto i = item_index(items, id);
                        if (i) items[*i].owner = owner;
                        return i;
                      });
}

// The status asked for is not always the one stored, so callers should go by the returned item.
BoardAnswer move_board_item(BoardStore& store, std::string_view id, ItemStatus status,
                            std::optional<WaitingOn> waiting_on) {
  if (status == ItemStatus::quiet) {
    return std::unexpected(
        std::string("an item is never Quiet: queued and not begun is Waiting (\"waiting for room\"), under \"next\""));
  }
  const auto before = find_board_item(store, id);
  return change_board(store, BoardChange::Kind::moved, before ? std::optional(before->status) : std::nullopt,
                      [&](Board&, std::vector<BoardItem>& items) -> std::expected<std::size_t, std::string> {
                        auto i = item_index(items, id);
                        if (!i) return i;
                        BoardItem& item = items[*i];
                        // Until a pick is made, an investigation asked to go to Starting, Working
                        // or Waiting is put under Investigating, and its start time is left alone.
                        // Other statuses, such as Blocked or Finished, are taken as asked.
                        if (item.investigation && !item.picked && (restarts(status) || status == ItemStatus::waiting)) {
                          item.status = ItemStatus::investigating;
                          item.group = ItemGroup::working;
                        } else {
                          item.status = status;
                          // The start is set once and kept. An item first moved to Working at 500
                          // and later to Waiting still has 500, so it shows under "working" and
                          // not "next". This must come before the group is worked out, which
                          // depends on it.
                          if (restarts(status) && !item.started_at) item.started_at = now_secs();
                          item.group = group_for_status(status, item.started_at.has_value());
                        }
                        // Replaced on every move, so a move that gives no reason clears the
                        // earlier one.
                        item.waiting_on = waiting_on;
                        return i;
                      });
}

// Title, route and parent are checked before change_board is called, so a request refused for one
// of them uses up no number.
BoardAnswer add_board_item(BoardStore& store, const NewBoardItem& request) {
  const std::string_view title = text::trim_white_space(request.title);
  if (title.empty()) return std::unexpected(std::string("a work item says what the work is"));
  // Besides checking the work, this yields the address that is stored on the item.
  auto address = check_work_kind(request.work, request.raised_at);
  if (!address) return std::unexpected(address.error());
  if (request.parent && !find_board_item(store, request.parent->id)) {
    return std::unexpected("the item it comes from, " + request.parent->id + ", is not on any board");
  }
  const std::uint64_t now = now_secs();
  BoardItem item;
  item.title = std::string(title);
  item.seat = request.seat;
  if (item.seat.repository) item.seat.repository = fs::path_key(*item.seat.repository);
  item.work = request.work;
  item.raised_at = request.raised_at;
  item.address = std::move(*address);
  item.owner = request.owner;
  // An item added with an owner counts as begun at once, so it gets a start time. Without one it
  // has no start time and waits under "next".
  if (item.owner) {
    item.status = ItemStatus::starting;
    item.group = ItemGroup::working;
    item.started_at = now;
  } else {
    item.status = ItemStatus::waiting;
    item.group = ItemGroup::next;
  }
  item.parent = request.parent;
  item.created_at = now;
  item.changed_at = now;
  return change_board(store, BoardChange::Kind::added, std::nullopt,
                      [&](Board& board, std::vector<BoardItem>& items) -> std::expected<std::size_t, std::string> {
                        // The number is used up here, whatever becomes of the write.
                        if (!board.next_number) {
                          return std::unexpected(
                              std::string("the board has given out every item number there is, so it cannot add "
                                          "another item"));
                        }
                        // With 7 as the next number the item becomes "w7" and 8 is kept. After the
                        // largest 64-bit number the counter becomes empty instead of wrapping to
                        // 0, so ids do not start over and the next add is refused above.
                        const std::uint64_t n = *board.next_number;
                        board.next_number = n == std::numeric_limits<std::uint64_t>::max()
                                                ? std::nullopt
                                                : std::optional<std::uint64_t>(n + 1);
                        item.id = "w" + std::to_string(n);
                        items.push_back(item);
                        // The new item is last in the list, and its index lets change_board stamp
                        // and return it.
                        return items.size() - 1;
                      });
}

// Merges part by part: giving only tests replaces the tests and keeps the commit and pictures. An
// empty part means "not given", so this call cannot clear one.
BoardAnswer record_board_evidence(BoardStore& store, std::string_view id, const Evidence& given) {
  return change_board(store, BoardChange::Kind::evidence, std::nullopt,
                      [&](Board&, std::vector<BoardItem>& items) -> std::expected<std::size_t, std::string> {
                        auto i = item_index(items, id);
                        if (!i) return i;
                        Evidence& evidence = items[*i].evidence;
                        if (given.commit) evidence.commit = given.commit;
                        if (given.tests) evidence.tests = given.tests;
                        if (given.pictures) evidence.pictures = given.pictures;
                        return i;
                      });
}

}  // namespace morvik::ide
