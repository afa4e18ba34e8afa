#pragma once
// What the records' cards, captures and folder checks reach besides the repositories: the data
// folder (who the person is), the inbox, the event log, and a road that tells a session words.
// Start-up registers one; tests make their own.

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

namespace morvik::ide {

class EventLog;
struct InboxStore;

struct RecordsReach {
  std::filesystem::path data_folder;
  std::shared_ptr<InboxStore> inbox;  // null: no card is raised or answered
  std::shared_ptr<EventLog> events;   // null: nothing is recorded
  // Tells the session words from a sender; nothing is told while it is unset.
  std::function<void(std::string_view session, std::string_view from, std::string_view words)> tell;
};

}  // namespace morvik::ide
