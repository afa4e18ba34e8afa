#pragma once
// The inbox store as start-up loads it: the cards of `inbox.jsonl` in file order, the problem met
// while loading, and the slot for the notifier that sends `inbox-changed`. The inbox's own
// commands and its writer come with the inbox; until then the file is only read, never written.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/sync/poisonable.hpp"
#include "ide/inbox/stored_card.hpp"

namespace morvik::ide {

struct InboxStore {
  std::filesystem::path file;
  std::optional<std::string> problem;
  // Set when `inbox.jsonl` is there but could not be read, nor moved aside: the inbox must not write
  // the file this run, or what it holds would be lost.
  bool keep_off_file = false;
  sync::Poisonable<std::vector<Stored>> cards;
  sync::Poisonable<std::function<void()>> notifier;  // `inbox-changed` then `team-changed`
};

// Loads `inbox.jsonl`. A missing file gives no cards. A file that is there but cannot be read (or
// is not UTF-8) is moved aside to "inbox.jsonl.unreadable" (or the next free such name) and gives
// "The inbox ({path}) could not be read ({error}). It is kept as {aside}."; when it cannot be moved,
// the store keeps off the file. Lines that do not read are passed over, the file is copied to
// "inbox.jsonl.unreadable" and the problem is "{n} item(s) of the inbox could not be read; the file
// as it was is kept as {copy}.".
std::shared_ptr<InboxStore> load_inbox(const std::filesystem::path& file);

// The problem noted at load; none also when the lock is poisoned.
std::optional<std::string> inbox_load_problem(const InboxStore& store);

// Copies of every card in inbox order; none when the lock is poisoned.
std::vector<Stored> inbox_items_sorted(InboxStore& store);

}  // namespace morvik::ide
