#pragma once
// The stuck check between sessions: for every pair of a sending and a target session, how many
// rounds they have had since the target's work last moved. The fourth message without the work
// moving is not delivered; the person is asked instead (a question card and a `going-in-circles`
// event). The count starts again when the work moves, when the person answers, or when the sender
// gives the target a new task (twice in a row at most). The check never delivers anything itself.

#include <optional>
#include <string>
#include <string_view>

#include "ide/agents/session_record.hpp"
#include "ide/mcp/work_observation.hpp"
#include "ide/transcripts/round_states.hpp"

namespace morvik::ide {

struct BoardStore;
struct InboxReach;
struct SessionsContext;

struct StuckTask {
  std::string title;  // trimmed, not empty
  bool read_only = false;
};

// The words joined by single spaces, lower-cased.
std::string normalized_title(std::string_view title);

// Whether the work moved since the state's last observation: a changed work or outputs
// fingerprint or a moved commit; for read-only work (and for six messages after a read-only task) a
// transcript that grew counts too.
bool work_moved(const RoundState& state, const WorkObservation& observation);

// None: the message may go. Otherwise the tool's whole answer, and the message is not delivered.
// Runs git, reads the transcript and lists processes before it takes the round states' lock; the
// inbox's and the event log's locks are taken inside it. Blocks: run it on the blocking pool.
// `sessions` tells the target's helper kind, whether it is held or busy and its transcript; `inbox`
// holds the inbox and event log the card and events go to; `board` the target's outputs (none
// without a board).
std::optional<std::string> stuck_check(RoundStates& rounds, SessionsContext& sessions, const InboxReach& inbox,
                                       BoardStore* board, const Session& sender, const Session& target,
                                       const std::optional<StuckTask>& task);

}  // namespace morvik::ide
