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
  sync::Poisonable<std::vector<Stored>> cards;
  sync::Poisonable<std::function<void()>> notifier;  // `inbox-changed` then `team-changed`
};

// Loads `inbox.jsonl`. A missing file gives no cards. A file that cannot be read (or is not UTF-8)
// is copied to "inbox.jsonl.unreadable" and gives "The inbox ({path}) could not be read
// ({error})."; lines that do not read are passed over, the file is copied the same way and the
// problem is "{n} item(s) of the inbox could not be read; the file as it was is kept as {copy}.".
// The file itself is never changed here.
std::shared_ptr<InboxStore> load_inbox(const std::filesystem::path& file);

// The problem noted at load; none also when the lock is poisoned.
std::optional<std::string> inbox_load_problem(const InboxStore& store);

// Copies of every card in inbox order; none when the lock is poisoned.
std::vector<Stored> inbox_items_sorted(InboxStore& store);

}  // namespace morvik::ide
