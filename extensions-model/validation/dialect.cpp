/*
 * Keeps the fixed tables of permissions, contribution points, rooms and event kinds, and assembles
 * from them the two dialects that the manifest checks run with. The model's dialect joins its
 * tables with views into a host profile; the desktop's uses tables alone, plus the actions and
 * tools its caller passes. A dialect mostly holds spans, string views and pointers, so whatever it
 * refers to has to outlive it: the tables do so by static storage, the rest is up to the caller.
 * The placement test at the end asks the profile if the dialect has one and the list of rooms if
 * not.
 */
#include "extensions-model/validation/dialect.hpp"

#include <algorithm>
#include <array>

#include "extensions-model/validation/permission_checks.hpp"

namespace morvik::extensions {
namespace {

// A reason is a clause without capital or full stop, because the refusal sets it after a colon and
// closes the sentence itself. The array size is written out: when a row is added or dropped, the
// number must follow, since too many rows do not compile and too few leave entries with an empty
// name.
constexpr std::array<RefusedPermission, 12> k_never_granted = {{
    {"accounts", "the person's accounts and each vendor's sign-in stay with the vendor; the host never holds a key"},
    {"credentials", "the person's accounts and each vendor's sign-in stay with the vendor; the host never holds a key"},
    {"keys", "the person's accounts and each vendor's sign-in stay with the vendor; the host never holds a key"},
    {"sign-in", "the person's accounts and each vendor's sign-in stay with the vendor; the host never holds a key"},
    {"inbox:approve", "only the person answers the inbox; an extension can ask, never answer for them"},
    {"inbox:answer", "only the person answers the inbox; an extension can ask, never answer for them"},
    {"session:token", "a session's key is that session's alone"},
    {"extensions", "one extension never reaches another's data"},
    {"secrets", "environment secrets and credentials are never visible to an extension"},
    {"environment", "environment secrets and credentials are never visible to an extension"},
    {"env", "environment secrets and credentials are never visible to an extension"},
    {"home",
     "the person's home folder is never an extension's; files are reached only inside a repository or its own data "
     "folder"},
}};

// Kept apart from the table above because the two give different kinds of problem: "git:write" is
// reported as not open yet, "secrets" as never granted.
constexpr std::array<RefusedPermission, 2> k_not_offered_yet = {{
    {"git:write", "writing to git is not offered to any extension, and is never offered to a guard extension"},
    {"facts:read", "reading repository facts waits for the native fact model; no facts interface exists in the WIT"},
}};

// The second column names the member of the request that carries its scope: "ui:panel" is narrowed
// by its `placements`, "events:subscribe" by its `kinds`. "brain:read" is offered here and not in
// the desktop's table.
constexpr std::array<OfferedPermission, 9> k_offered = {{
    {"fs:read", "paths"},
    {"fs:write", "paths"},
    {"network:connect", "hosts"},
    {"process:spawn", "run"},
    {"events:subscribe", "kinds"},
    {"actions:register", ""},
    {"ui:panel", "placements"},
    {"project:read", ""},
    {"brain:read", "views"},
}};

// Includes "profiles" and "editor", which the desktop's list leaves out. Being listed does not
// make a point open: whether "editor" is taken depends on the profile's own flag.
constexpr std::array<std::string_view, 11> k_points = {"actions", "themes",   "skills",      "settings",
                                                       "panels",  "layouts",  "keybindings", "events",
                                                       "agents",  "profiles", "editor"};

// Shared by four rows below. It says "the IDE" where the model's reason says "the host", so the
// two wordings are separate strings and a change of meaning has to be made in both.
constexpr std::string_view k_ide_accounts =
    "the person's accounts and each vendor's sign-in stay with the vendor; the IDE never holds a key";
// Lacks the model's "secrets", "environment", "env" and "home". The desktop check answers those as
// unknown permissions, so adding one here changes the kind of problem reported as well as its
// message.
constexpr std::array<RefusedPermission, 8> k_desktop_never_granted = {{
    {"accounts", k_ide_accounts},
    {"credentials", k_ide_accounts},
    {"keys", k_ide_accounts},
    {"sign-in", k_ide_accounts},
    {"inbox:approve", "only the person answers the inbox; an extension can ask, never answer for them"},
    {"inbox:answer", "only the person answers the inbox; an extension can ask, never answer for them"},
    {"session:token", "a session's key is that session's alone"},
    {"extensions", "one extension never reaches another's data"},
}};

// The order of the rows is visible to people: the unknown-permission message lists the names just
// as they stand here.
constexpr std::array<OfferedPermission, 8> k_desktop_offered = {{
    {"fs:read", "paths"},
    {"fs:write", "paths"},
    {"network:connect", "hosts"},
    {"process:spawn", "run"},
    {"events:subscribe", "kinds"},
    {"actions:register", ""},
    {"ui:panel", "placements"},
    {"project:read", ""},
}};

// "editor" is absent, yet the desktop check still reports it as not open yet, with the dialect's
// refusal text, and not as an unknown point like "profiles".
constexpr std::array<std::string_view, 9> k_desktop_points = {"actions", "themes",      "skills", "settings", "panels",
                                                              "layouts", "keybindings", "events", "agents"};

// The vector is a function-local static, built on the first call and kept until the program ends,
// because the dialect stores only a span over it; a vector returned by value would leave that span
// dangling. It holds std::string because `places` is a span of those, the same type the profile's
// places fill. The names carry no "room:" prefix.
const std::vector<std::string>& desktop_rooms() {
  static const std::vector<std::string> rooms = {"talk",     "design",       "build", "code",
                                                 "terminal", "integrations", "frame"};
  return rooms;
}

// Static for the same reason as the rooms. The order here is also the order in the hint, which is
// built from this list, so a new kind needs adding in this one place.
const std::vector<std::string>& desktop_event_kinds() {
  static const std::vector<std::string> kinds = {"session-started",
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
                                                 "new-task",
                                                 "woken",
                                                 "message",
                                                 "permission",
                                                 "permissions-changed",
                                                 "override",
                                                 "connector-ask",
                                                 "connector-revoked",
                                                 "adoption",
                                                 "extension-enabled",
                                                 "extension-disabled",
                                                 "skills-added",
                                                 "skills-taken-out",
                                                 "acted",
                                                 "recipe",
                                                 "project-started",
                                                 "observation",
                                                 "record-kept",
                                                 "extension-auto-update",
                                                 "on-the-persons-word",
                                                 "machine-care",
                                                 "update-needs-person",
                                                 "extension-waits",
                                                 "extension-restarted",
                                                 "extension-updated",
                                                 "extension-rolled-back",
                                                 "extension-withdrawn",
                                                 "extension-failed",
                                                 "library-on",
                                                 "library-off",
                                                 "library-refused",
                                                 "noted",
                                                 "stepped-away",
                                                 "back-from-away",
                                                 "send-checked",
                                                 "record-uncommitted",
                                                 "card-annotated",
                                                 "card-failed",
                                                 "after-menu"};
  return kinds;
}

}  // namespace

// Members not set here keep their defaults, and the check depends on some of them: `profile` stays
// null, which sends placements to the fixed rooms, `not_offered_yet` stays empty, and
// `editor_open` stays false.
Dialect desktop_dialect(std::vector<std::string_view> own_actions, std::vector<std::string_view> own_tools) {
  Dialect d;
  d.built_for = BuiltFor::ide;
  d.whose = "the IDE's";
  d.interface_words = "the IDE's interface";
  d.host_words = "this IDE";
  d.never_granted = k_desktop_never_granted;
  d.offered = k_desktop_offered;
  d.points = k_desktop_points;
  d.editor_refusal = "\"editor\" is not open yet: editor contributions wait for the editor.";
  d.places = desktop_rooms();
  // Spells the rooms out by hand, unlike the event hint below, so a change to desktop_rooms() has
  // to be repeated here.
  d.placement_hint =
      "a panel goes in settings or room: and one of talk, design, build, code, terminal, integrations, frame";
  d.event_kinds = desktop_event_kinds();
  d.event_kind_hint = "the kinds are ";
  // The separator goes in front of every kind but the first, giving "the kinds are
  // session-started, session-ended" and so on with no comma left at the end.
  for (std::size_t i = 0; i < desktop_event_kinds().size(); ++i)
    d.event_kind_hint += (i ? ", " : "") + desktop_event_kinds()[i];
  // Moving hands over the vectors, not the characters: the views inside still point at the
  // caller's strings.
  d.own_actions = std::move(own_actions);
  d.own_tools = std::move(own_tools);
  // Goes together with `keys` and `mac_keys` staying null, as this dialect has no key vocabulary
  // to look chords up in.
  d.fixed_chords = true;
  return d;
}

// The wording members keep their defaults, which speak of "this host". The result points into
// `profile` in several places, so a temporary profile must not be passed if the dialect is used
// after that statement.
Dialect model_dialect(const HostProfile& profile) {
  Dialect d;
  d.never_granted = k_never_granted;
  d.not_offered_yet = k_not_offered_yet;
  d.offered = k_offered;
  d.points = k_points;
  d.editor_open = profile.editor;
  d.editor_refusal = "\"editor\" is not open in this host yet: its editor does not take editor contributions.";
  d.profile = &profile;
  d.places = profile.places;
  d.placement_hint = placement_hint(profile);
  d.event_kinds = profile.event_kinds;
  d.event_kind_hint = event_kind_hint(profile);
  // Bound by reference so that a view taken from an entry looks into the profile and not into a
  // loop copy that is gone after each round.
  for (const auto& a : profile.own_actions) {
    d.own_actions.push_back(a.id);
    // The tool is optional, so the two lists can differ in length and must not be matched by
    // index: three actions of which one has a tool give three ids and one tool name.
    if (a.tool) d.own_tools.push_back(*a.tool);
  }
  d.keys = &profile.keys;
  // A profile without a separate mac vocabulary uses its general one for both, so this pointer is
  // never null here. The profile keeps ownership either way.
  d.mac_keys = profile.keys.mac ? profile.keys.mac.get() : &profile.keys;
  return d;
}

// For the fixed rooms, "room:code" passes because "code", what is left after the five characters
// of "room:", is in the list. "side" and a bare "code" lack the prefix and fail, and "room:attic"
// fails on the lookup. The prefix is tested first, which also guarantees that substr(5) stays
// within the name.
bool is_offered_placement(const Dialect& dialect, std::string_view name) {
  // With a profile the decision is wholly its own, so its aliases count too and `places` is not
  // looked at here.
  if (dialect.profile) return is_valid_placement(*dialect.profile, name);
  return name == "settings" || (name.starts_with("room:") && std::find(dialect.places.begin(), dialect.places.end(),
                                                                       name.substr(5)) != dialect.places.end());
}

}  // namespace morvik::extensions
