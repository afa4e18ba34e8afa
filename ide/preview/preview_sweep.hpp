#pragma once
// The previews' housekeeping: stopping previews that have been off the screen and unused for too
// long, and ending those of a session that ended. Until previews run there is nothing to stop.

#include <string_view>

namespace morvik::ide {

struct PreviewRegistry;

// One round of the sweep.
void preview_sweep_round(PreviewRegistry& previews);
// The previews that belonged to the ended session `session`.
void end_previews_of_session(PreviewRegistry& previews, std::string_view session);

}  // namespace morvik::ide
