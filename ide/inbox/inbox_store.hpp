#pragma once
// The inbox store: the live cards of the person's inbox, in the order they were raised, behind one
// lock, kept whole in `inbox.jsonl`. Every change of the cards is made under the lock; the file is
// written after it is released, by one save at a time, so the newest cards are always written last.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "common/fs/write_atomic.hpp"
#include "common/sync/once_slot.hpp"
#include "common/sync/poisonable.hpp"
#include "ide/inbox/stored_card.hpp"
#include "ide/sessions/programs_at_work.hpp"

namespace morvik::ide {

class EventLog;
struct InboxHooks;
struct Session;
struct SetAsideState;

// The live card is the stored record: the fields the loader works out again (`rank`, `risk`,
// `cost`, `seat`) are set on it whenever it is made, loaded or changed.
using InboxCard = Stored;

// The fifteen kinds of card and their fixed ranks, lower first in the inbox order.
inline constexpr std::string_view k_card_kinds[] = {"question", "choice", "capture", "landing", "change",
                                                    "overlap",  "action", "install", "adopt",   "error",
                                                    "stopped",  "money",  "publish", "waiting", "unsent"};
bool is_card_kind(std::string_view kind);

// The ten acts a change card can propose; a card with any other word is never carried out.
inline constexpr std::string_view k_change_acts[] = {"add",    "remove", "project", "project-remove", "stop",
                                                     "switch", "link",   "unlink",  "account",        "rewind"};
bool is_change_act(std::string_view word);
std::uint8_t card_rank(std::string_view kind);

// The most answered cards a save keeps; older answers are dropped with their pictures.
inline constexpr std::size_t k_answered_cards_kept = 300;

// How inbox.jsonl is written: through a sibling of its own, `inbox.{writer}.saving`.
inline constexpr morvik::fs::AtomicWriteOptions k_inbox_write_options{.temp_suffix = "saving"};

struct InboxStore {
  std::filesystem::path file;  // empty: nothing is ever written
  // Set when `inbox.jsonl` is there but could not be read, nor kept aside: the inbox must not write
  // the file this run, or what it holds would be lost.
  bool keep_off_file = false;
  sync::Poisonable<std::optional<std::string>> problem;  // the load problem, then the last save problem
  sync::Poisonable<std::vector<Stored>> cards;
  sync::Poisonable<std::function<void()>> notifier;  // `inbox-changed` then `team-changed`
  std::atomic<std::uint64_t> next_number{1};
  std::atomic<EventLog*> events{nullptr};  // attached once; card events are dropped until then
  // The projects whose orchestrator the person set aside, attached once: a new card for one of
  // them (or for one of their folders) is kept for the person's return. None are until then.
  std::atomic<SetAsideState*> set_aside{nullptr};
  // The open cards an approval is carrying out; read and changed only while `cards` is held.
  std::set<std::string> approving;
  // Question cards an orchestrator asked on a helper's behalf this run: card id → the helper's
  // session id, which hears the answer too.
  sync::Poisonable<std::map<std::string, std::string>> deferred_cards;
  // What answers ask of the features above the inbox, filled once at start-up (inbox_hooks.hpp).
  sync::OnceSlot<std::shared_ptr<const InboxHooks>> hooks;

  // Saves run one at a time; each takes its snapshot under `save_lock`, so a later snapshot is
  // never overwritten by an earlier one. `saved_generation` counts the snapshots written, and
  // `saved_bytes` is the size of the last one.
  std::mutex save_lock;
  std::uint64_t saved_generation = 0;
  std::size_t saved_bytes = 0;
  // Every card of the last snapshot as it was then, in its order, with its line: a card equal to its
  // copy here is saved with that line again instead of being written anew. Held under `save_lock`.
  struct SavedLine {
    Stored card;
    std::string line;
  };
  std::vector<std::unique_ptr<SavedLine>> saved_lines;
};

// Loads `inbox.jsonl`: cards rebuilt from their lines (kind, rank, cost, seat and risk worked out),
// cards of an earlier run settled, the next number set, and the file saved once. A missing file
// gives no cards. A file that cannot be read, or lines that do not read, are kept as
// "inbox.jsonl.unreadable" or the next free such name (the same bytes kept before are not copied
// again) before anything is written; when that copy cannot be made, the store keeps off the file.
// `left` tells what this start found of the earlier runs' programs: a card that ends with its
// session is settled as ended with the program only when nothing of its session's program ran.
std::shared_ptr<InboxStore> load_inbox(const std::filesystem::path& file, const ProgramsLeft& left = {});

// The problem noted at load or by the last failed save; none also when the lock is poisoned.
std::optional<std::string> inbox_load_problem(InboxStore& store);

// Attaches the event log card events go to; a second attachment is ignored.
void attach_event_log(InboxStore& store, EventLog* events);
// Attaches the set-aside projects, which must outlive the store; a second attachment is ignored.
void attach_set_aside(InboxStore& store, SetAsideState* set_aside);

// Copies of every card in inbox order; none when the lock is poisoned.
std::vector<Stored> inbox_items_sorted(InboxStore& store);

// Every card of the inbox in inbox order, read where it stands: the view holds the store's lock
// while it lives, so it is for writing the cards out at once (as a command's answer is) and letting
// go, on the thread that took it. No cards when the lock is poisoned.
class InboxInOrder {
 public:
  explicit InboxInOrder(InboxStore& store);
  const std::vector<const Stored*>& cards() const { return cards_; }

 private:
  std::optional<sync::Poisonable<std::vector<Stored>>::Guard> guard_;
  std::vector<const Stored*> cards_;
};
// Writes the view as PageCards are written.
struct InboxInOrderCodec {
  void write(json::Writer& w, const InboxInOrder& x) const;
};
const InboxInOrderCodec& json_codec(json::Tag<InboxInOrder>);
// Whether `x` comes before `y` in the inbox order: open before answered; open by rank, time and
// number; answered newest answer first.
bool inbox_order(const Stored& x, const Stored& y);
// The number in a card id ("q12", "qq12", "q+012" give 12), 0 when it has none.
std::uint64_t card_id_number(std::string_view id);
// What waiting costs for a new card of the kind, or none.
std::optional<std::string> card_waiting_line(std::string_view kind, std::string_view label);

// Writes the inbox file (keeping at most 300 answered cards, the newest answers) and removes the
// picture folders of cards no longer in it. A failure becomes the store's problem.
void save_inbox(InboxStore& store);
// Saves, then tells the interface the inbox changed.
void inbox_changed(InboxStore& store);

// Makes a card of `kind` for the session (id, rank, about, seat, waiting line, time, and whether it
// is kept for the person's return) without adding it; `add_inbox_card` adds it.
Stored new_inbox_card(InboxStore& store, const Session& session, std::string_view kind, std::string question,
                      std::optional<CaptureOffer> capture, std::optional<std::string> suggestion, std::uint64_t now);
std::expected<Stored, std::string> add_inbox_card(InboxStore& store, const Session& session, std::string_view kind,
                                                  std::string question, std::optional<CaptureOffer> capture,
                                                  std::optional<std::string> suggestion, std::uint64_t now);
// Appends a finished card (its risk line worked out again), logs its "asked" event with the summary
// (or the kind's own), saves and notifies. Fails with "the inbox is unavailable".
std::expected<Stored, std::string> push_inbox_card(InboxStore& store, Stored card,
                                                   std::optional<std::string> summary = std::nullopt);

// While it lives, notes the id of every card this thread adds to any inbox, so that work run on
// this thread can tell its own cards from those other roads raised meanwhile. Watches may nest.
class RaisedCardsWatch {
 public:
  RaisedCardsWatch();
  ~RaisedCardsWatch();
  RaisedCardsWatch(const RaisedCardsWatch&) = delete;
  RaisedCardsWatch& operator=(const RaisedCardsWatch&) = delete;
  const std::vector<std::string>& ids() const { return ids_; }

 private:
  std::vector<std::string> ids_;
};

// A copy of the card, or none (also when the inbox's lock is poisoned).
std::optional<Stored> find_inbox_card(InboxStore& store, std::string_view id);

// Why a card could not be claimed for approving.
enum class ClaimRefusal : std::uint8_t { unavailable, missing, answered, claimed };
// Claims the open card `id` for one approval under the inbox lock: a second claim, or a claim of an
// answered card, is refused until `release_inbox_card`. Answers the card as it stood.
std::expected<Stored, ClaimRefusal> claim_inbox_card(InboxStore& store, std::string_view id);
void release_inbox_card(InboxStore& store, std::string_view id);
// The sentence for a refused claim; `missing` is the caller's own for a card that is not there.
std::string claim_refusal_sentence(ClaimRefusal refusal, std::string_view id, std::string missing);
// Releases a claim when it goes out of scope, also when the work under it failed.
class HeldCardClaim {
 public:
  HeldCardClaim(InboxStore& store, std::string id) : store_(store), id_(std::move(id)) {}
  HeldCardClaim(const HeldCardClaim&) = delete;
  HeldCardClaim& operator=(const HeldCardClaim&) = delete;
  ~HeldCardClaim() { release_inbox_card(store_, id_); }

 private:
  InboxStore& store_;
  std::string id_;
};

// Records `words` (trimmed) as the card's answer at `now`, with `also` (who answered and how, say)
// made to the card in the same change, logs an "answered" event, saves once and notifies. Fails
// with "An answer needs words.", "the inbox is unavailable", "there is no question {id}" or "That
// has already been answered.".
std::expected<Stored, std::string> answer_inbox_card(InboxStore& store, EventLog* events, std::string_view id,
                                                     std::string_view words, std::uint64_t now,
                                                     const std::function<void(Stored&)>& also = {});

// Changes the card with `id` under the lock, works its risk line out again, saves and notifies.
// Fails with "the inbox is unavailable", "the item went missing", or the change's own refusal (a
// non-empty text, when the change gives one; the card is then left as it was).
std::expected<Stored, std::string> change_inbox_card_by(InboxStore& store, std::string_view id,
                                                        const std::function<std::string(Stored&)>& change);
template <class Change>
std::expected<Stored, std::string> change_inbox_card(InboxStore& store, std::string_view id, Change change) {
  return change_inbox_card_by(store, id, [&](Stored& card) -> std::string {
    if constexpr (std::is_void_v<decltype(change(card))>) {
      change(card);
      return {};
    } else {
      return change(card);
    }
  });
}

// Records one event about a card in the attached log (nothing when none is attached).
void log_card_event(InboxStore& store, const Stored& card, std::string kind, std::string summary);
// The same into the given log (nothing when none), naming who acted when `by` is given.
void record_card_event(EventLog* log, const Stored& card, std::string kind, std::string summary,
                       std::optional<std::string> by = {});

}  // namespace morvik::ide
