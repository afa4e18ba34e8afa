#include "extensions-model/validation/host_profile.hpp"

namespace morvik::extensions {

const HostProfile& built_in_host_profile() {
  static const HostProfile profile{
      .first_party = {"morvik"},
      .places = {"talk", "design", "build", "code", "terminal", "integrations", "frame"},
      .aliases = {{"bottom", "terminal"}, {"side", "code"}},
      .event_kinds = {"session-started", "session-ended", "session-resumed", "landed", "landing-stopped",
                      "checkpoint", "rewound", "recorded", "asked", "answered", "history-started", "task-done",
                      "canvas-opened", "extension-installed", "extension-removed", "plain-on", "plain-off",
                      "files-changed", "commits", "checks", "agent-waiting", "agent-working", "held", "released",
                      "came-back", "overlap", "project-changed", "paused", "resumed", "deferred", "going-in-circles",
                      "woken", "message", "permission", "permissions-changed", "override", "adoption",
                      "extension-enabled", "extension-disabled", "skills-added", "skills-taken-out", "acted", "recipe",
                      "project-started", "extension-failed", "extension-updated", "extension-rolled-back",
                      "extension-withdrawn", "library-on", "library-off", "library-refused", "caught", "handover",
                      "ripple", "reviewed"},
      .editor = false,
      .agent_profiles = false,
  };
  return profile;
}

}  // namespace morvik::extensions
