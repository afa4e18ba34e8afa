#pragma once
// Choosing the talk split: which orchestrator seats the person talks with apart from the work the
// loop routes for them, kept in `talk-split.json` in the data folder (read with the seat keys in
// talk_split.hpp), and telling the orchestrator loop which session holds a split seat's Talk and
// when a seat is no longer split.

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
#include <vector>

#include "common/json/fwd.hpp"
#include "common/sync/poisonable.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/talk_split/talk_split.hpp"

namespace morvik::ide {

class ProjectsStore;

// The file's text for `seats`: indented by two spaces a level, keys in byte order, no final line feed.
std::string write_talk_split_seats(const std::map<std::string, bool>& seats);

// The orchestrator loop as the split sees it: whether one is attached, and a host call to it
// ("talkSession" with a seat and a session, "endTalk" with a seat) that waits for its answer.
struct TalkLoop {
  std::function<bool()> attached;
  std::function<std::expected<void, std::string>(std::string_view kind, const std::string& seat,
                                                 const std::optional<std::string>& session)>
      ask;
};

// The program's own loop: attached once the loop's slot holds its sender.
TalkLoop program_talk_loop();

// What the running program remembers of the split (lost when it ends), each under its own lock,
// and the lock that serialises changes of the file.
struct TalkSplitMemory {
  sync::Poisonable<std::set<std::string>> told;                // "{seat}={session id}"
  sync::Poisonable<std::map<std::string, std::string>> notes;  // seat → the loop's failure
  std::mutex file_lock;
};

// What the talk split reads and keeps: the data folder that holds `talk-split.json`, the session
// list, the project list (null: only the main seat and the repositories' seats), and its memory.
// Start-up registers one; tests make their own.
struct TalkSplitContext {
  std::filesystem::path data_folder;
  std::shared_ptr<SessionRegistry> sessions;
  std::shared_ptr<ProjectsStore> projects;
  TalkSplitMemory memory;
};

struct SeatRow {
  std::string seat;
  std::string label;
  bool on = false;
  bool chosen = false;
  std::optional<std::string> session;
  std::optional<std::string> note;
};
const json::Record<SeatRow>& json_codec(json::Tag<SeatRow>);

// `talk_split_list`: tells the loop of the live sessions in split seats, then answers the rows.
std::vector<SeatRow> talk_split_list(TalkSplitContext& split, const TalkLoop& loop);

// `talk_split_set`: keeps the seat's choice in the file (written whole through a temporary sibling,
// an unreadable file set aside first, said on standard error), tells the loop, and answers the rows.
// Fails with "The choice could not be kept ({error})." when the file cannot be written, or with the
// sentence of an unreadable file that could not be set aside (nothing is then written).
std::expected<std::vector<SeatRow>, std::string> talk_split_set(TalkSplitContext& split, const TalkLoop& loop,
                                                                const std::string& seat, bool on);

}  // namespace morvik::ide
