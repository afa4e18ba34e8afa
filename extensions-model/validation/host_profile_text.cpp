// The host profile as built into the program: the text written with CR LF line ends.

#include <array>
#include <string_view>

#include "extensions-model/validation/host_profile.hpp"

namespace morvik::extensions {
namespace {

// clang-format off
constexpr std::string_view k_text_lf = R"profile({
  "about": "The names this desktop program offers the extensions it hosts: its rooms, the kinds of event it tells of, its own actions and their agent tools, the frame's CSS variables and the keys a keybinding may name. Another host supplies its own profile. This copy follows the host's own values and changes with them. editor and agentProfiles stay false until the host takes editor contributions and can start agent profiles.",
  "host": "Morvik IDE",
  "firstParty": [
    "morvik"
  ],
  "skillsRoot": ".agents/skills",
  "places": [
    "talk",
    "design",
    "build",
    "code",
    "terminal",
    "integrations",
    "frame"
  ],
  "eventKinds": [
    "session-started",
    "session-ended",
    "session-resumed",
    "landed",
    "landing-stopped",
    "checkpoint",
    "rewound",
    "recorded",
    "asked",
    "answered",
    "history-started",
    "task-done",
    "canvas-opened",
    "extension-installed",
    "extension-removed",
    "plain-on",
    "plain-off",
    "files-changed",
    "commits",
    "checks",
    "agent-waiting",
    "agent-working",
    "held",
    "released",
    "came-back",
    "overlap",
    "project-changed",
    "paused",
    "resumed",
    "deferred",
    "going-in-circles",
    "woken",
    "message",
    "permission",
    "permissions-changed",
    "override",
    "adoption",
    "extension-enabled",
    "extension-disabled",
    "skills-added",
    "skills-taken-out",
    "acted",
    "recipe",
    "project-started",
    "extension-failed",
    "extension-updated",
    "extension-rolled-back",
    "extension-withdrawn",
    "library-on",
    "library-off",
    "library-refused",
    "caught",
    "handover",
    "ripple",
    "reviewed"
  ],
  "ownActions": [
    {
      "id": "repository.add",
      "tool": "add_repository"
    },
    {
      "id": "repository.remove",
      "tool": "remove_repository"
    },
    {
      "id": "repository.find",
      "tool": "find_repositories"
    },
    {
      "id": "project.map",
      "tool": "project_map"
    },
    {
      "id": "project.create",
      "tool": "create_project"
    },
    {
      "id": "project.remove",
      "tool": "remove_project"
    },
    {
      "id": "repository.uses",
      "tool": "link_repositories"
    },
    {
      "id": "project.start",
      "tool": null
    },
    {
      "id": "history.start",
      "tool": null
    },
    {
      "id": "template.use",
      "tool": null
    },
    {
      "id": "elsewhere.add",
      "tool": null
    },
    {
      "id": "elsewhere.remove",
      "tool": null
    },
    {
      "id": "elsewhere.terminal",
      "tool": null
    },
    {
      "id": "elsewhere.clone",
      "tool": null
    },
    {
      "id": "projects.all",
      "tool": null
    },
    {
      "id": "record.read",
      "tool": "read_record"
    },
    {
      "id": "record.capture",
      "tool": "propose_decision"
    },
    {
      "id": "decision.change",
      "tool": "propose_decision_change"
    },
    {
      "id": "record.check",
      "tool": "check_record"
    },
    {
      "id": "kit.adopt",
      "tool": "adopt_kit"
    },
    {
      "id": "kit.survey",
      "tool": null
    },
    {
      "id": "why",
      "tool": "why"
    },
    {
      "id": "file.open",
      "tool": null
    },
    {
      "id": "session.start",
      "tool": "open_session"
    },
    {
      "id": "session.message",
      "tool": "message_agent"
    },
    {
      "id": "session.read",
      "tool": "read_agent"
    },
    {
      "id": "session.open",
      "tool": null
    },
    {
      "id": "session.resume",
      "tool": "resume_session"
    },
    {
      "id": "session.stop",
      "tool": "stop_session"
    },
    {
      "id": "session.clear",
      "tool": "clear_session"
    },
    {
      "id": "account.list",
      "tool": "list_accounts"
    },
    {
      "id": "account.add",
      "tool": null
    },
    {
      "id": "models.choose",
      "tool": null
    },
    {
      "id": "app.install",
      "tool": null
    },
    {
      "id": "account.switch",
      "tool": "switch_account"
    },
    {
      "id": "account.choose",
      "tool": "choose_account"
    },
    {
      "id": "account.usage",
      "tool": "account_usage"
    },
    {
      "id": "person.ask",
      "tool": "ask_person"
    },
    {
      "id": "person.answer",
      "tool": "read_answer"
    },
    {
      "id": "landing.land",
      "tool": "request_landing"
    },
    {
      "id": "checkpoint.create",
      "tool": "checkpoint"
    },
    {
      "id": "checkpoint.rewind",
      "tool": "request_rewind"
    },
    {
      "id": "preview.start",
      "tool": "browser_open"
    },
    {
      "id": "preview.look",
      "tool": "browser_look"
    },
    {
      "id": "preview.click",
      "tool": "browser_click"
    },
    {
      "id": "preview.type",
      "tool": "browser_type"
    },
    {
      "id": "preview.console",
      "tool": "browser_console"
    },
    {
      "id": "preview.show",
      "tool": null
    },
    {
      "id": "preview.stop",
      "tool": "stop_preview"
    },
    {
      "id": "preview.point",
      "tool": null
    },
    {
      "id": "plan.read",
      "tool": "read_plan"
    },
    {
      "id": "plan.write",
      "tool": "write_plan"
    },
    {
      "id": "plan.task.mark",
      "tool": null
    },
    {
      "id": "plan.task.build",
      "tool": "build_task"
    },
    {
      "id": "design.open",
      "tool": "open_canvas"
    },
    {
      "id": "design.close",
      "tool": null
    },
    {
      "id": "look.check",
      "tool": "look_check"
    },
    {
      "id": "depth.go",
      "tool": null
    },
    {
      "id": "guidance.set",
      "tool": null
    },
    {
      "id": "orchestrator.talk",
      "tool": null
    },
    {
      "id": "say",
      "tool": null
    },
    {
      "id": "team.pause",
      "tool": null
    },
    {
      "id": "orchestrator.wake",
      "tool": null
    },
    {
      "id": "inbox.open",
      "tool": null
    },
    {
      "id": "view.plain",
      "tool": null
    },
    {
      "id": "view.catch_up",
      "tool": "whats_new"
    },
    {
      "id": "person.focus",
      "tool": "person_focus"
    },
    {
      "id": "session.release",
      "tool": null
    },
    {
      "id": "checks.run",
      "tool": null
    },
    {
      "id": "permissions.change",
      "tool": null
    },
    {
      "id": "recipe.run",
      "tool": "run_recipe"
    },
    {
      "id": "recipe.list",
      "tool": "list_recipes"
    },
    {
      "id": "recipe.save",
      "tool": null
    },
    {
      "id": "diagnostics.send",
      "tool": null
    },
    {
      "id": "diagnostics.save",
      "tool": null
    },
    {
      "id": "extension.install",
      "tool": null
    },
    {
      "id": "extension.switch",
      "tool": null
    },
    {
      "id": "extension.remove",
      "tool": null
    },
    {
      "id": "extension.skills",
      "tool": null
    },
    {
      "id": "extension.agent",
      "tool": null
    },
    {
      "id": "keys.bind",
      "tool": null
    }
  ],
  "themeTokens": [
    "--ambL",
    "--ambS",
    "--ambT",
    "--bg",
    "--blueT",
    "--code",
    "--codeInk",
    "--faint",
    "--greenT",
    "--hover",
    "--ink",
    "--line",
    "--line2",
    "--lnNo",
    "--m1",
    "--m2",
    "--m3",
    "--mo",
    "--mut",
    "--nr",
    "--over",
    "--panel",
    "--panel2",
    "--person",
    "--pj",
    "--redL",
    "--redS",
    "--redT",
    "--scrim",
    "--sel",
    "--selTab",
    "--shadow-lg",
    "--sky",
    "--slateT",
    "--solid",
    "--tealT",
    "--title",
    "--veil",
    "--vioT",
    "--well"
  ],
  "editor": false,
  "keys": {
    "modifiers": [
      "Ctrl",
      "Alt",
      "Shift",
      "Meta"
    ],
    "named": [
      "Enter",
      "Space",
      "Tab",
      "Backspace",
      "Delete",
      "Home",
      "End",
      "PageUp",
      "PageDown",
      "ArrowUp",
      "ArrowDown",
      "ArrowLeft",
      "ArrowRight",
      "Plus",
      "F1",
      "F2",
      "F3",
      "F4",
      "F5",
      "F6",
      "F7",
      "F8",
      "F9",
      "F10",
      "F11",
      "F12"
    ],
    "characters": "`,./;'[]\\-=",
    "alone": [
      "F1",
      "F2",
      "F3",
      "F4",
      "F5",
      "F6",
      "F7",
      "F8",
      "F9",
      "F10",
      "F11",
      "F12"
    ]
  },
  "aliases": {
    "side": "code",
    "bottom": "terminal"
  },
  "panels": false,
  "agentProfiles": false
}
)profile";
// clang-format on

constexpr std::size_t k_line_ends = [] {
  // Counts the line ends while compiling, because the size of the array below must be a constant.
  // Each LF in the source text adds one byte to the result, so a count that differed from the loop
  // below would leave spare bytes at the end or run out of room.
  std::size_t n = 0;
  // The comparison gives 0 or 1, so "{\n}\n" adds up to 2. Just real line ends count: a backslash
  // followed by an n typed inside a raw literal is two ordinary characters.
  for (char c : k_text_lf) n += c == '\n';
  return n;
}();

// The whole conversion is done at compile time and its result is a constant, so no work or
// allocation is left for run time and there is no order of initialisation to mind: a static object
// elsewhere may ask for the text while it is being built.
constexpr auto k_text = [] {
  // The size is exact. For "{\n}\n", 4 characters and 2 line ends make 6 bytes, "{\r\n}\r\n". The
  // view's size leaves out the literal's closing NUL, so the array holds none.
  std::array<char, k_text_lf.size() + k_line_ends> out{};
  // `at` is the place in the output and moves ahead of the place in the input by one at each line
  // end. After the last character it equals the size of `out`; a write past the end would not
  // compile, since this is evaluated as a constant.
  std::size_t at = 0;
  for (char c : k_text_lf) {
    // The CR goes in before the LF is copied by the next line. The source text must use bare LF: a
    // CR already standing before an LF would be copied as it is and then followed by a second one.
    if (c == '\n') out[at++] = '\r';
    out[at++] = c;
  }
  return out;
}();

}  // namespace

// The length is passed along because the bytes do not end in a NUL, so a caller must not hand
// `data()` to a function that expects a C string. The array is a constant at namespace scope, so
// the view stays valid for as long as the program runs and callers may keep it without copying.
std::string_view host_profile_text() { return {k_text.data(), k_text.size()}; }

}  // namespace morvik::extensions
