#pragma once
// Stopping previews: `end_preview` lets everything a preview holds go (its site server or
// development server, its build, its page windows, connections and frames) and takes it out of the
// registry. The sweep stops previews that have been off the screen and unused for fifteen minutes
// while a server runs for them, and an ended session takes its previews with it; both tell the
// person why in the event log.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace morvik::ide {

class PreviewRegistry;

// What stopping needs of the features above the previews; start-up fills it.
struct PreviewStopHooks {
  std::function<void(const std::string& session)> stop_terminal;  // ends a terminal session
  // Writes a "machine-care" event with `summary`, for `repository` (empty: none).
  std::function<void(const std::string& summary, const std::string& repository)> care_event;
  // Ends a terminal session the sweep stops, so that its end reads as machine care's (a stop that
  // did not happen leaves the session no cause); when unset, `stop_terminal` stops it.
  std::function<void(const std::string& session)> stop_for_care;
};

inline constexpr std::uint64_t k_idle_preview_seconds = 900;

// "There is no preview {id}." when it is not registered. Blocks while terminals stop.
std::expected<void, std::string> end_preview(PreviewRegistry& previews, const std::string& id);
// One round of the sweep of unused previews.
void preview_sweep_round(PreviewRegistry& previews);
// The previews that belonged to the ended session `session`, and those whose development server it was.
void end_previews_of_session(PreviewRegistry& previews, std::string_view session);

}  // namespace morvik::ide
