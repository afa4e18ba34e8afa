/*
 * Keeps the inbox's cards in memory and in a file of one line per card. Loading parses the lines,
 * fills in what older lines lack, and settles cards whose session ended with the last run. Later
 * changes follow one path: alter the card under the cards' lock, let go of it, then save the file
 * and call the notifier. Saving takes `save_lock` first and the cards' lock inside it, so nothing
 * that holds the cards may call a save. Old answers are trimmed from memory during the save, while
 * open cards stay.
 */
#include "ide/inbox/inbox_store.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/clock.hpp"
#include "common/fs/own_folder.hpp"
#include "common/fs/paths.hpp"
#include "common/fs/read_file.hpp"
#include "common/fs/set_aside.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/text/lines.hpp"
#include "common/text/os_error.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/c2/session_id.hpp"
#include "ide/events/event_log.hpp"
#include "ide/inbox/card_risk.hpp"
#include "ide/inbox/inbox_hooks.hpp"
#include "ide/inbox/session_cards.hpp"
#include "ide/projects/set_aside.hpp"
#include "platform/tree_removal.hpp"

namespace morvik::ide {
namespace {

void set_problem(InboxStore& store, std::string problem) {
  if (auto held = store.problem.lock()) **held = std::move(problem);
}

// The seat a card raised before seats were kept had, told by its label.
std::optional<Seat> seat_from_label(const Stored& card) {
  if (card.from_label == "Main orchestrator") return Seat{OrchestratorLevel::main, std::nullopt, std::nullopt};
  // A card about a project has a name and no path, while one about a repository keeps its path, so
  // an empty path here points to a project.
  if (card.from_label.starts_with("Orchestrator") && !card.about.empty() && card.about_path.empty())
    return Seat{OrchestratorLevel::project, card.about, std::nullopt};
  return std::nullopt;
}

// Rebuilds a card from its line; none when its change names an act the inbox does not know.
std::optional<Stored> revive(Stored card) {
  // An unknown kind is turned into a question before the rank and the waiting line are derived
  // from it, so the card is kept and not lost.
  if (!is_card_kind(card.kind)) card.kind = "question";
  card.rank = card_rank(card.kind);
  if (card.change && !is_change_act(card.change->action)) return std::nullopt;
  // `given` is set even when the kind has no waiting line, which tells "none" apart from "not
  // worked out yet".
  if (!card.cost.given) card.cost = {true, card_waiting_line(card.kind, card.from_label)};
  if (!card.seat) card.seat = seat_from_label(card);
  // Derived last, from the card with its kind, cost and seat already put right.
  card.risk = card_risk_wording(card);
  return card;
}

// A card of an earlier run whose session cannot answer any more is settled.
void settle_earlier_run(Stored& card, std::uint64_t now, const ProgramsLeft& left) {
  // Set on answered cards too; those keep their session id, because the function returns before
  // clearing it.
  card.earlier_run = true;
  if (card.answer) return;
  // A session of the structured route is never started again: what it raised ends with it.
  const bool ends_with_run = card.kind == "choice" || card.kind == "error" ||
                             is_structured_session_id(card.from_session) ||
                             (card.change && (card.change->action == "stop" || card.change->action == "switch"));
  // Looked up by the session id, so this has to come before the id is cleared at the end.
  const auto found = left.find(card.from_session);
  if (ends_with_run && found != left.end() && found->second.found != ProgramLeft::Found::ended) {
    // Its program outlived the program's end: what became of it is said as this start found it.
    card.answer = "Settled at this start: " + program_left_sentence(found->second, card.from_label);
    card.answered_at = now;
  } else if (ends_with_run) {
    card.answer = "Settled when the IDE closed: " + card.from_label + " ended with it.";
    card.answered_at = now;
  } else if ((card.kind == "waiting" || card.kind == "unsent") && !card.card) {
    card.answer = card.from_label + " ended before this was answered; nothing was sent.";
    card.answered_at = now;
  }
  // What is still open, such as a plain question, stays in the inbox but no longer points to a
  // session. Its label still says who asked.
  card.from_session.clear();
}

void notify(InboxStore& store) {
  // The notifier is copied and called with the slot's lock released, so it may run long or reach
  // the slot itself without blocking on this thread's lock.
  std::function<void()> notifier;
  if (auto slot = store.notifier.lock()) notifier = **slot;
  if (notifier) notifier();
}

// Drops the oldest answers beyond the limit; open cards always stay.
void keep_newest_answers(std::vector<Stored>& cards) {
  // Counting first spares the usual save the sorting, and ensures that the subtraction of sizes
  // below cannot wrap.
  if (std::ranges::count_if(cards, [](const Stored& c) { return c.answer.has_value(); }) <=
      static_cast<std::ptrdiff_t>(k_answered_cards_kept))
    return;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> answered;
  // Sorted by time and then by card number; an answer without a time counts as the oldest.
  for (const Stored& c : cards)
    if (c.answer) answered.emplace_back(c.answered_at.value_or(0), card_id_number(c.id));
  std::ranges::sort(answered);
  std::set<std::uint64_t> dropped;
  // If the limit were 3 and 5 cards were answered, `i` would take 0 and 1, and the two oldest
  // would go.
  for (std::size_t i = 0; i < answered.size() - k_answered_cards_kept; ++i) dropped.insert(answered[i].second);
  // The answer is tested again because ids without a readable number share the number 0, and an
  // open card must not go with an answered one.
  std::erase_if(cards, [&](const Stored& c) { return c.answer && dropped.contains(card_id_number(c.id)); });
}

// Removes the picture folders of cards that are neither in the saved file (the ids kept with their
// lines, under the save lock) nor in the inbox now (a card raised while the file was written keeps
// its pictures). Without a pictures folder there is nothing to look at.
void remove_dropped_pictures(InboxStore& store) {
  // The pictures lie beside the inbox file, with one folder per card named by the card's id.
  const auto folder = store.file.parent_path() / "pictures" / "inbox";
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return;
  std::set<std::string> keep;
  // `saved_lines` may be read here because the caller, `save_inbox`, still holds `save_lock`.
  for (const auto& saved : store.saved_lines) keep.insert(saved->card.id);
  if (auto held = store.cards.lock())
    for (const Stored& c : **held) keep.insert(c.id);
  // Nothing is listed or removed through a link in the data folder.
  for (const fs::FolderEntry& entry : fs::list_folder(folder).value_or(std::vector<fs::FolderEntry>()))
    if (entry.type == std::filesystem::file_type::directory && !keep.contains(entry.name))
      (void)platform::remove_tree(folder / entry.name);
}

}  // namespace

bool is_change_act(std::string_view word) { return std::ranges::find(k_change_acts, word) != std::end(k_change_acts); }

bool is_card_kind(std::string_view kind) { return std::ranges::find(k_card_kinds, kind) != std::end(k_card_kinds); }

std::uint8_t card_rank(std::string_view kind) {
  // One rank for each entry of `k_card_kinds`, in the same order, so a kind added or moved there
  // needs the same here. Lower ranks stand higher among the open cards. An unknown kind gets the
  // first entry's rank, 4.
  static constexpr std::uint8_t ranks[] = {4, 3, 6, 5, 7, 5, 7, 7, 7, 4, 0, 1, 2, 3, 3};
  const auto at = std::ranges::find(k_card_kinds, kind);
  return at == std::end(k_card_kinds) ? ranks[0] : ranks[at - std::begin(k_card_kinds)];
}

// The result is never null: a file that cannot be read gives an empty inbox with a problem to
// show. The order matters, since the cards are settled and counted before they are moved into the
// store, and a save can only follow that.
std::shared_ptr<InboxStore> load_inbox(const std::filesystem::path& file, const ProgramsLeft& left) {
  auto store = std::make_shared<InboxStore>();
  store->file = file;
  auto read = fs::read_state_file(file, fs::k_state_file_limit);
  std::vector<Stored> cards;
  // A missing file is no problem; the inbox starts empty and the first card gets number 1.
  if (!read && read.error().kind != fs::ReadError::Kind::missing) {
    // The save below writes the whole file: move this one out of the way first.
    std::string problem = "The inbox (" + text::path_text(file) + ") could not be read (" + read.error().reason + ").";
    if (auto aside = fs::set_aside(file)) {
      problem += " It is kept as " + text::path_text(*aside) + ".";
    } else {
      problem += " It could not be set aside either (" + text::os_error_text(aside.error()) +
                 "), so the inbox is not saved this run.";
      // This makes `save_inbox` return at once, so the unreadable file left in place is not
      // written over.
      store->keep_off_file = true;
    }
    **store->problem.lock() = std::move(problem);
  } else if (read) {
    int unreadable = 0;
    for (std::string_view line : text::split_lines(*read)) {
      if (text::trim_white_space(line).empty()) continue;
      auto parsed = parse_stored_card(line);
      std::optional<Stored> card = parsed ? revive(std::move(*parsed)) : std::nullopt;
      // Either the line did not parse or `revive` refused its change. The line is counted and the
      // rest of the inbox still loads.
      if (!card) {
        ++unreadable;
        continue;
      }
      cards.push_back(std::move(*card));
    }
    if (unreadable > 0) {
      // A copy of its own name, never over one kept before (an inbox set aside whole at an earlier start).
      const auto copy = fs::copy_aside(file, *read);
      std::string problem = std::to_string(unreadable) + " item(s) of the inbox could not be read";
      if (copy) {
        problem += "; the file as it was is kept as " + text::path_text(*copy) + ".";
      } else {
        // Without the copy, saving would lose the lines passed by.
        problem += ". The copy could not be made (" + text::os_error_text(copy.error()) +
                   "), so the inbox is not saved this run.";
        store->keep_off_file = true;
      }
      **store->problem.lock() = std::move(problem);
    }
  }
  const std::uint64_t now = now_secs();
  std::uint64_t highest = 0;
  // Both texts come from the same writer, after `revive`, so they differ only through settling. A
  // line that was merely formatted differently in the file does not cause a save.
  std::string as_read, as_settled;
  for (Stored& card : cards) {
    as_read += write_stored_card(card);
    settle_earlier_run(card, now, left);
    as_settled += write_stored_card(card);
    highest = std::max(highest, card_id_number(card.id));
  }
  // The highest number is taken over all loaded cards, including answers about to be trimmed. With
  // q3 and q7 loaded, the next card is q8.
  store->next_number = highest + 1;
  const bool too_many = std::ranges::count_if(cards, [](const Stored& c) { return c.answer.has_value(); }) >
                        static_cast<std::ptrdiff_t>(k_answered_cards_kept);
  **store->cards.lock() = std::move(cards);
  // The file is written again when start-up settled or trimmed something. A file that had lines
  // passed by keeps its bytes until the next change (its copy is kept beside it either way).
  const bool had_problem = inbox_load_problem(*store).has_value();
  if (!had_problem && (as_read != as_settled || too_many)) save_inbox(*store);
  return store;
}

std::optional<std::string> inbox_load_problem(InboxStore& store) {
  auto held = store.problem.lock();
  if (!held) return std::nullopt;
  return **held;
}

void attach_event_log(InboxStore& store, EventLog* events) {
  EventLog* none = nullptr;
  // The first log attached stays; later calls change nothing. The store holds a plain pointer, so
  // the log has to outlive its use here.
  store.events.compare_exchange_strong(none, events);
}

void attach_set_aside(InboxStore& store, SetAsideState* set_aside) {
  SetAsideState* none = nullptr;
  // As with the event log, the first one attached stays and is not owned.
  store.set_aside.compare_exchange_strong(none, set_aside);
}

namespace {

// Whether the session works for a project whose orchestrator the person set aside: by the project's
// name, or by its folder among the folders of such a project.
bool kept_for_return(InboxStore& store, const Session& session) {
  SetAsideState* set_aside = store.set_aside.load();
  if (set_aside == nullptr) return false;
  auto plain = set_aside->plain.lock();
  if (!plain) return false;
  // The name is tried first as the cheap test; the folders catch a session that works in the
  // project's folder without carrying its name.
  if (session.project && (*plain)->contains(*session.project)) return true;
  // Without a path there is no folder to compare.
  if (session.repo_path.empty()) return false;
  for (const auto& [name, project] : **plain) {
    for (const std::string& folder : project.folders)
      if (fs::same_path_key(folder, session.repo_path)) return true;
  }
  return false;
}

}  // namespace

// Open cards come before answered ones. Open cards go by rank, then oldest first; answered cards
// go newest first. So an open card of rank 0 asked at 50 stands before one of rank 3 asked at 10,
// and an answer given at 200 before one given at 100.
bool inbox_order(const Stored& x, const Stored& y) {
  if (!x.answer != !y.answer) return !x.answer;
  if (!x.answer) {
    if (x.rank != y.rank) return x.rank < y.rank;
    if (x.asked_at != y.asked_at) return x.asked_at < y.asked_at;
    return card_id_number(x.id) < card_id_number(y.id);
  }
  // Answers without a time go last. Past this line both cards have a time or neither has, which is
  // why the next line tests only `x`.
  if (x.answered_at.has_value() != y.answered_at.has_value()) return x.answered_at.has_value();
  if (x.answered_at && *x.answered_at != *y.answered_at) return *x.answered_at > *y.answered_at;
  return card_id_number(x.id) > card_id_number(y.id);
}

// Sorts pointers, not cards, and keeps the cards locked for as long as the object lives, since any
// change to the vector could leave the pointers dangling. The thread that holds one must not call
// anything that locks the cards. If the lock fails, the list is empty.
InboxInOrder::InboxInOrder(InboxStore& store) {
  auto cards = store.cards.lock();
  if (!cards) return;
  guard_.emplace(std::move(*cards));
  cards_.reserve((*guard_)->size());
  for (const Stored& card : **guard_) cards_.push_back(&card);
  std::ranges::stable_sort(cards_, [](const Stored* x, const Stored* y) { return inbox_order(*x, *y); });
}

void InboxInOrderCodec::write(json::Writer& w, const InboxInOrder& x) const {
  w.begin_array();
  for (const Stored* card : x.cards()) write_page_card(w, *card);
  w.end_array();
}

const InboxInOrderCodec& json_codec(json::Tag<InboxInOrder>) {
  static const InboxInOrderCodec codec;
  return codec;
}

// The view and its lock end on return, so callers may change the inbox while they walk the copy.
std::vector<Stored> inbox_items_sorted(InboxStore& store) {
  const InboxInOrder in_order(store);
  std::vector<Stored> copy;
  copy.reserve(in_order.cards().size());
  for (const Stored* card : in_order.cards()) copy.push_back(*card);
  return copy;
}

// Reads the number after any leading "q" and one optional "+"; anything else gives 0. So "q12"
// gives 12, "q+7" gives 7 and "q1x" gives 0.
std::uint64_t card_id_number(std::string_view id) {
  while (id.starts_with('q')) id.remove_prefix(1);
  if (id.empty() || id == "+" || id == "-") return 0;
  if (id.starts_with('+')) id.remove_prefix(1);
  std::uint64_t n = 0;
  for (char c : id) {
    if (c < '0' || c > '9') return 0;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so `n` cannot wrap. After 1844674407370955161 a final 5 is
    // accepted, as it makes the largest 64-bit value, while a final 6 gives 0.
    if (n > (UINT64_MAX - digit) / 10) return 0;
    n = n * 10 + digit;
  }
  return n;
}

// None means that nothing is said to be waiting, as for a kind not listed here. An empty label
// matters just for questions and choices, whose sentence begins with it.
std::optional<std::string> card_waiting_line(std::string_view kind, std::string_view label) {
  if (kind == "question" || kind == "choice")
    return label.empty() ? std::string("An agent is waiting for this answer.")
                         : std::string(label) + " is waiting for this answer.";
  if (kind == "landing") return "Work is finished and waiting to land.";
  if (kind == "overlap") return "An agent's work overlaps what you changed, and waits on this.";
  if (kind == "stopped") return "An agent stopped before acting and is waiting on you.";
  if (kind == "money") return "Real money is involved, so this always asks.";
  if (kind == "publish") return "Something would go live, so this always asks.";
  if (kind == "unsent") return "A message for it waits until its box is clear.";
  return std::nullopt;
}

void save_inbox(InboxStore& store) {
  if (store.file.empty() || store.keep_off_file) return;
  // Held to the end, through writing and removing pictures, so two saves cannot write out of order
  // and the views into `saved_lines` stay good.
  std::lock_guard saving(store.save_lock);
  // The file's lines in card order, as views of the lines kept in `store.saved_lines` (which only a
  // save changes, under `save_lock`).
  std::vector<std::string_view> pieces;
  std::size_t bytes = 0;
  {
    auto held = store.cards.lock();
    if (!held) return;
    const std::vector<Stored>& cards = **held;
    // Trims the store's own vector, which `cards` refers to, so memory and file agree and the
    // sizes below are those after trimming.
    keep_newest_answers(**held);
    pieces.reserve(cards.size());
    // Most cards are as the last save found them, where it found them, and comparing a card with its
    // copy costs far less than writing it; any change at all, made anywhere, has the card written
    // anew. A card is looked for where the last save had it, after the one before it; only when it
    // is not there are the earlier cards found by their ids.
    std::vector<std::unique_ptr<InboxStore::SavedLine>>& earlier = store.saved_lines;
    constexpr std::size_t k_none = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> found(cards.size(), k_none);
    {
      // Each earlier line may be used once. Were two cards to share an id, the second would
      // otherwise take a line already moved away.
      std::vector<bool> taken(earlier.size(), false);
      std::unordered_map<std::string_view, std::size_t> by_id;
      std::size_t next = 0;  // where the card after the last one found stood
      for (std::size_t n = 0; n < cards.size(); ++n) {
        const std::string& id = cards[n].id;
        std::size_t at = next;
        // Say the last save had q1, q2, q3, q4 and the cards are now q1, q3, q4, q5. q1 is found
        // at 0; q3 is not at 1, so the map gives 2; q4 is then found at 3 directly; q5 is in
        // neither place and gets a new line.
        if (at >= earlier.size() || taken[at] || earlier[at]->card.id != id) {
          // Built at the first miss, so a save in which cards were only changed in place needs no
          // map.
          if (by_id.empty()) {
            by_id.reserve(earlier.size());
            for (std::size_t k = 0; k < earlier.size(); ++k) by_id.try_emplace(earlier[k]->card.id, k);
          }
          const auto known = by_id.find(id);
          if (known == by_id.end() || taken[known->second]) continue;
          at = known->second;
        }
        taken[at] = true;
        found[n] = at;
        next = at + 1;
      }
    }
    std::vector<std::unique_ptr<InboxStore::SavedLine>> lines;
    lines.reserve(cards.size());
    for (std::size_t n = 0; n < cards.size(); ++n) {
      // The id only located the earlier line; the whole card is compared before its text is used
      // again.
      if (found[n] != k_none && earlier[found[n]]->card == cards[n]) {
        lines.push_back(std::move(earlier[found[n]]));
      } else {
        // The card is copied beside its line, as the next save compares against this copy.
        auto fresh = std::make_unique<InboxStore::SavedLine>(InboxStore::SavedLine{cards[n], {}});
        append_stored_card_line(fresh->line, cards[n]);
        lines.push_back(std::move(fresh));
      }
      pieces.push_back(lines.back()->line);
      bytes += lines.back()->line.size();
    }
    // Each line stays where it is as its holder moves, and so every view of it.
    store.saved_lines = std::move(lines);
  }
  ++store.saved_generation;
  store.saved_bytes = bytes;
  // The cards' lock is already released, so a slow disk does not hold up readers of the inbox. The
  // pieces make up the whole file, so after a failed write the next one that succeeds puts
  // everything down.
  auto written = fs::write_file_atomic(store.file, std::span<const std::string_view>(pieces), k_inbox_write_options);
  if (!written) {
    set_problem(store, "The inbox could not be kept in " + text::path_text(store.file) + " (" +
                           written.error().sentence() + "); it is shown this run only.");
    // The pictures are left alone, because the file still on disk may name cards that memory has
    // dropped.
    return;
  }
  remove_dropped_pictures(store);
}

// Call this with the cards unlocked, as the save locks them. The notifier is called even when the
// save fails, since the cards in memory have changed all the same.
void inbox_changed(InboxStore& store) {
  save_inbox(store);
  notify(store);
}

// Builds a card without putting it in the inbox; `push_inbox_card` does that. The number is used
// up here, so a card that is never pushed leaves a gap.
Stored new_inbox_card(InboxStore& store, const Session& session, std::string_view kind, std::string question,
                      std::optional<CaptureOffer> capture, std::optional<std::string> suggestion, std::uint64_t now) {
  Stored card;
  card.for_return = kept_for_return(store, session);
  card.id = "q" + std::to_string(store.next_number.fetch_add(1));
  card.kind = std::string(kind);
  card.rank = card_rank(kind);
  card.from_session = session.id;
  card.from_label = session.label;
  card.seat = orchestrator_seat_of_session(session);
  // A project is kept by name alone and a repository by name and path. `record_card_event` later
  // tells the two apart by whether the path is empty.
  if (session.project) {
    card.about = *session.project;
  } else {
    card.about = session.repo_name;
    card.about_path = session.repo_path;
  }
  card.question = std::move(question);
  card.capture = std::move(capture);
  if (suggestion) {
    const std::string_view trimmed = text::trim_white_space(*suggestion);
    // A suggestion of white space alone is treated as none.
    if (!trimmed.empty()) card.suggested = std::string(trimmed);
  }
  card.cost = {true, card_waiting_line(kind, card.from_label)};
  card.asked_at = now;
  return card;
}

std::expected<Stored, std::string> add_inbox_card(InboxStore& store, const Session& session, std::string_view kind,
                                                  std::string question, std::optional<CaptureOffer> capture,
                                                  std::optional<std::string> suggestion, std::uint64_t now) {
  return push_inbox_card(
      store, new_inbox_card(store, session, kind, std::move(question), std::move(capture), std::move(suggestion), now));
}

namespace {
// The watches of this thread: one sees the cards pushed on its own thread while it lives, and
// nested watches each get the id.
thread_local std::vector<std::vector<std::string>*> t_raised_watches;
}  // namespace

// The address of `ids_` is registered, so the watch must stay where it was made and end on the
// same thread, whose list the destructor clears.
RaisedCardsWatch::RaisedCardsWatch() { t_raised_watches.push_back(&ids_); }

RaisedCardsWatch::~RaisedCardsWatch() { std::erase(t_raised_watches, &ids_); }

std::expected<Stored, std::string> push_inbox_card(InboxStore& store, Stored card, std::optional<std::string> summary) {
  // Rank and risk are derived here whatever the caller put in them, so a card built by hand is
  // sorted and worded like the others.
  card.rank = card_rank(card.kind);
  card.risk = card_risk_wording(card);
  {
    auto held = store.cards.lock();
    if (!held) return std::unexpected(std::string(k_inbox_unavailable));
    (*held)->push_back(card);
  }
  // The watches learn the id before the event is recorded and the file saved, and also when that
  // save fails.
  for (std::vector<std::string>* watch : t_raised_watches) watch->push_back(card.id);
  if (!summary) {
    const std::string& label = card.from_label;
    if (card.kind == "choice") {
      summary = label + "'s own menu asks: " + card.question;
    } else if (card.kind == "capture") {
      summary = label + " offered a decision for the record: " + (card.capture ? card.capture->capture.now : "");
    } else if (card.kind == "landing") {
      summary = label + " asked for " + card.about + "'s work to land.";
    } else if (card.kind == "overlap") {
      summary = label + "'s work overlaps your own edits: " + card.question;
    } else {
      summary = label + " asked: " + card.question;
    }
  }
  // Added to a summary passed in by the caller as well as to the ones made above.
  if (card.for_return) *summary += " (kept for your return)";
  log_card_event(store, card, "asked", std::move(*summary));
  inbox_changed(store);
  return card;
}

std::optional<Stored> find_inbox_card(InboxStore& store, std::string_view id) {
  auto cards = store.cards.lock();
  if (!cards) return std::nullopt;
  const auto found = std::ranges::find(**cards, id, &Stored::id);
  if (found == (*cards)->end()) return std::nullopt;
  // The caller gets a copy, which does not follow later changes to the card.
  return *found;
}

// Reserves an open card for one approval at a time. The claim is an id in `approving`, guarded by
// the cards' lock, and the card itself is not changed. Whoever gets a claim has to release it with
// `release_inbox_card`, also after a failure, or later claims are refused.
std::expected<Stored, ClaimRefusal> claim_inbox_card(InboxStore& store, std::string_view id) {
  auto cards = store.cards.lock();
  if (!cards) return std::unexpected(ClaimRefusal::unavailable);
  const auto found = std::ranges::find(**cards, id, &Stored::id);
  if (found == (*cards)->end()) return std::unexpected(ClaimRefusal::missing);
  if (found->answer) return std::unexpected(ClaimRefusal::answered);
  if (!store.approving.insert(found->id).second) return std::unexpected(ClaimRefusal::claimed);
  return *found;
}

void release_inbox_card(InboxStore& store, std::string_view id) {
  auto cards = store.cards.lock();
  // The cards' lock is taken for `approving`, not for the cards; releasing an id that was not
  // claimed does nothing.
  if (cards) store.approving.erase(std::string(id));
}

std::string claim_refusal_sentence(ClaimRefusal refusal, std::string_view id, std::string missing) {
  switch (refusal) {
    case ClaimRefusal::unavailable:
      return std::string(k_inbox_unavailable);
    case ClaimRefusal::missing:
      return missing;
    case ClaimRefusal::answered:
      return "That has already been answered.";
    case ClaimRefusal::claimed:
      break;
  }
  return std::string(id) + " is being approved already.";
}

// Settles a card once: a second answer is refused and the first stays. `also` can change further
// fields in the same step, but it runs with the cards locked and so must not call anything that
// locks them.
std::expected<Stored, std::string> answer_inbox_card(InboxStore& store, EventLog* events, std::string_view id,
                                                     std::string_view words, std::uint64_t now,
                                                     const std::function<void(Stored&)>& also) {
  const std::string answer(text::trim_white_space(words));
  if (answer.empty()) return std::unexpected(std::string("An answer needs words."));
  Stored card;
  {
    auto held = store.cards.lock();
    if (!held) return std::unexpected(std::string(k_inbox_unavailable));
    const auto found = std::ranges::find(**held, id, &Stored::id);
    if (found == (*held)->end()) return std::unexpected("there is no question " + std::string(id));
    if (found->answer) return std::unexpected(std::string("That has already been answered."));
    found->answer = answer;
    found->answered_at = now;
    if (also) also(*found);
    // Copied under the lock, because the event and the return value are made after it is released.
    card = *found;
  }
  // The log passed in is used first; the store's own stands in when that is null.
  record_card_event(events ? events : store.events.load(), card, "answered",
                    card.from_label + "'s question settled: " + answer);
  inbox_changed(store);
  return card;
}

std::expected<Stored, std::string> change_inbox_card_by(InboxStore& store, std::string_view id,
                                                        const std::function<std::string(Stored&)>& change) {
  Stored card;
  {
    auto held = store.cards.lock();
    if (!held) return std::unexpected(std::string(k_inbox_unavailable));
    const auto found = std::ranges::find(**held, id, &Stored::id);
    if (found == (*held)->end()) return std::unexpected(std::string("the item went missing"));
    // `change` works on a copy and answers an empty string to accept. If it refuses, the stored
    // card is untouched and nothing is saved or announced.
    Stored changed = *found;
    if (std::string refused = change(changed); !refused.empty()) return std::unexpected(std::move(refused));
    *found = std::move(changed);
    // The wording depends on fields that `change` may have altered.
    found->risk = card_risk_wording(*found);
    card = *found;
  }
  inbox_changed(store);
  return card;
}

void log_card_event(InboxStore& store, const Stored& card, std::string kind, std::string summary) {
  record_card_event(store.events.load(), card, std::move(kind), std::move(summary));
}

void record_card_event(EventLog* log, const Stored& card, std::string kind, std::string summary,
                       std::optional<std::string> by) {
  if (!log) return;
  Event event = new_event(std::move(kind), std::move(summary));
  event.by = std::move(by);
  // A card that has lost its session, as after a restart, is recorded without session, repository
  // or project.
  if (!card.from_session.empty()) {
    event = event_with_session(std::move(event), card.from_session, card.from_label);
    if (!card.about_path.empty()) {
      event.repository = card.about_path;
    } else {
      event.project = card.about;
    }
  }
  record_event(*log, event);
}

const InboxHooks& inbox_hooks(const InboxStore& store) {
  static const InboxHooks none;
  const auto* hooks = store.hooks.get();
  // Either the slot is missing or it is not filled yet; both give the shared empty set. That one
  // is static, so the returned reference stays good.
  return hooks && *hooks ? **hooks : none;
}

}  // namespace morvik::ide
