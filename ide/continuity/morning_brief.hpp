#pragma once
// The morning brief: what happened while the person was away, from the moment they stepped away to
// the moment they came back (or to now), in short plain sentences with the technical details kept
// apart. It is assembled on demand from what the program already keeps; nothing of it is stored
// but the mark that it has shown itself once.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "common/json/fwd.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/board/board_item.hpp"
#include "ide/continuity/before_you_go.hpp"
#include "ide/events/event_log.hpp"
#include "ide/inbox/away.hpp"
#include "ide/inbox/stored_card.hpp"
#include "ide/machine/machine_snapshot.hpp"
#include "ide/projects/projects_file.hpp"

namespace morvik::ide {

// One line of the brief: the plain sentence, the project it concerns, when it happened, and the
// details behind it.
struct BriefLine {
  std::string words;
  std::optional<std::string> project;
  std::optional<std::uint64_t> at;
  std::vector<std::string> why;
  bool operator==(const BriefLine&) const = default;
};
const json::Record<BriefLine>& json_codec(json::Tag<BriefLine>);

// A work item on the board with a recorded test run, as the check-run description tells it.
struct BuiltEntry {
  std::string title;
  std::optional<std::string> project;
  std::string tested;  // "green", "failed", "earlier" or "notChecked"
  std::string words;
  std::vector<std::string> why;
  bool operator==(const BuiltEntry&) const = default;
};
const json::Record<BuiltEntry>& json_codec(json::Tag<BuiltEntry>);

// What a "checks" event recorded of its run: the script and whether it passed.
struct RecordedCheck {
  std::string script;
  bool passed = false;
};

struct HelperState {
  std::string label;
  std::optional<std::string> project;
  std::string state;  // "running", "waiting", "held" or "ended"
  bool operator==(const HelperState&) const = default;
};
const json::Record<HelperState>& json_codec(json::Tag<HelperState>);

struct MorningBrief {
  away::Away away;
  std::uint64_t until = 0;
  std::vector<BuiltEntry> built;
  std::vector<BriefLine> checks;
  std::vector<BriefLine> landed;
  ShownCards to_install;
  std::vector<BriefLine> blockers;
  ShownCards waiting;
  std::vector<BriefLine> recorded;
  std::vector<BriefLine> noticed;
  std::vector<BriefLine> commits;
  std::vector<HelperState> helpers;
  std::vector<BriefLine> night;  // the 200 latest
  std::optional<std::uint64_t> record_from;
  std::vector<std::string> set_aside;
  std::vector<std::string> problems;
};
// Written only, as the command answers it.
const json::Record<MorningBrief>& json_codec(json::Tag<MorningBrief>);

// What the brief is made of, each copied from its store beforehand.
struct BriefSources {
  std::vector<Project> projects;
  std::vector<BoardItem> board;
  std::vector<Event> events;  // every event the history holds, oldest first
  std::vector<Stored> cards;  // in inbox order
  std::vector<Session> registry;
  std::vector<std::string> held;  // the held sessions' ids
  std::vector<std::string> set_aside;
  MachineSnapshot machine;
  std::vector<std::string> store_problems;  // the inbox's, the board's and the event log's, in order
  // The board's items changed since a time that carry a test run, told by the checks; none without.
  std::function<std::vector<BuiltEntry>(std::uint64_t since)> built;
  // The check run a "checks" event recorded; none when its payload does not read as one.
  std::function<std::optional<RecordedCheck>(const Event& event)> check_run;
};

// The blocked board work that is not done, each with what it waits for.
std::vector<BriefLine> blocked_board_lines(const std::vector<BoardItem>& board);

// The brief of `away` at `now`. Runs git in every repository, one after another; never fails: what
// cannot be read is an empty section or a line of `problems`.
MorningBrief build_morning_brief(const BriefSources& sources, const away::Away& away, std::uint64_t now);

// The brief as the interface asks for it. Popping (the brief showing itself) is answered once per
// step-away while the person is away and marks the record; otherwise it is answered whenever a
// step-away exists. `sources` is called only once the brief is to be built.
std::expected<MorningBrief, std::string> away_brief(const std::filesystem::path& data_folder, bool popping,
                                                    const std::function<BriefSources()>& sources,
                                                    const Clock& clock = real_clock());

}  // namespace morvik::ide
