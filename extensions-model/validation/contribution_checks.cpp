/*
 * Checks a manifest's `contributes` object and appends what is wrong to the caller's problem list,
 * going on after a problem so that one pass can report many. manifest_check deals with an absent
 * or mistyped object, then lets a Check walk the contribution points in a fixed order. That order
 * carries data: actions record the ids that runs and keybindings look up, and panels record the
 * placements that settings sections look up. PermissionScopes holds what the manifest asks for;
 * Dialect holds the names, rules and phrases that differ between hosts.
 */
#include "extensions-model/validation/contribution_checks.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "common/json/value.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "extensions-model/spawn_rule.hpp"
#include "extensions-model/validation/checks.hpp"

namespace morvik::extensions {
namespace {

using Keys_ = std::vector<std::string_view>;

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Compares with a string_view, so it serves lists of std::string as well as of string_view. The
// comparison is exact and case-sensitive.
template <class List>
bool has(const List& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

template <class List>
std::string joined(const List& list, std::string_view between = ", ") {
  std::string out;
  // The separator goes in once `out` has text, so {"dark", "light"} gives "dark, light" and an
  // empty list gives an empty string.
  for (const auto& w : list) out += (out.empty() ? "" : std::string(between)) + std::string(w);
  return out;
}

std::string at(std::string_view place, std::string_view key) { return std::string(place) + "." + std::string(key); }
// Places are built by nesting these two: at("contributes", "panels") and then index 1 give
// "contributes.panels[1]".
std::string index(std::string_view place, std::size_t i) { return std::string(place) + "[" + std::to_string(i) + "]"; }

bool has_white_space(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = text::decode_utf8_at(text, i);
    if (text::is_white_space(c.value)) return true;
    // Moving on by the decoded length keeps `i` at the start of a character, so white space that
    // takes several bytes is recognised too.
    i += c.length;
  }
  return false;
}

// The desktop program's fixed chord rule: one or more of Ctrl, Alt, Shift, Meta in any order, each
// once, then a key.
bool is_fixed_chord(std::string_view chord) {
  static constexpr std::array<std::string_view, 4> modifiers = {"Ctrl", "Alt", "Shift", "Meta"};
  static constexpr std::array<std::string_view, 14> named = {
      "Tab",    "End",     "Home",     "Enter",     "Space",     "Escape",    "Delete",
      "PageUp", "ArrowUp", "PageDown", "Backspace", "ArrowDown", "ArrowLeft", "ArrowRight"};
  // The last "+" parts the key from the modifiers: "Ctrl+Shift+H" splits into "Ctrl+Shift" and
  // "H". A chord without "+" has no modifier and is refused.
  const std::size_t last = chord.rfind('+');
  if (last == std::string_view::npos) return false;
  std::set<std::string_view> seen;
  // Takes the modifiers off one by one. An empty piece is not a modifier, so "+P" and "Ctrl++"
  // fail here, and "Ctrl+Ctrl+P" fails when the second Ctrl is already in `seen`.
  for (std::string_view rest = chord.substr(0, last);;) {
    const std::size_t plus = rest.find('+');
    // Without a further "+", `plus` is npos and substr takes the whole rest, which makes this the
    // last piece.
    const std::string_view piece = rest.substr(0, plus);
    if (!has(modifiers, piece) || !seen.insert(piece).second) return false;
    if (plus == std::string_view::npos) break;
    rest.remove_prefix(plus + 1);
  }
  const std::string_view key = chord.substr(last + 1);
  // Letters count in upper case alone: "Ctrl+P" is a chord, "Ctrl+p" is not.
  if (key.size() == 1) return (key[0] >= 'A' && key[0] <= 'Z') || (key[0] >= '0' && key[0] <= '9');
  if (has(named, key)) return true;
  // Accepts F1 to F9 with two characters and F10 to F12 with three. "F0" fails on its first digit,
  // "F13" on its second, and "F20" because a third character needs a leading 1.
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F' && key[1] >= '1' && key[1] <= '9') {
    if (key.size() == 2) return true;
    return key[1] == '1' && key[2] >= '0' && key[2] <= '2';
  }
  return false;
}

// One Check serves one manifest, since the ids, tool names, chords and panel placements it gathers
// would otherwise count as duplicates in the next. It holds references to the scopes, the problem
// list and the dialect, so they must outlive it.
class Check {
 public:
  Check(bool is_program, const PermissionScopes& scopes, Problems& problems, const Dialect& dialect)
      : program_(is_program), scopes_(scopes), problems_(problems), d_(dialect) {}

  void run(const json::Value& contributes) {
    check_point_names(contributes);
    // Gives a point's list when the dialect offers the point and the list has entries. Null needs
    // no message here: check_point_names has already reported unknown points, a closed editor and
    // values that are not lists. An empty list has nothing to check, so an empty `actions` does
    // not call for a permission.
    const auto list = [&](std::string_view point) -> const json::Value* {
      if (!has(d_.points, point) || (point == "editor" && !d_.editor_open)) return nullptr;
      const json::Value* v = contributes.find(point);
      return v && v->is_array() && v->size > 0 ? v : nullptr;
    };
    // Actions must come before keybindings and panels before settings, because the later checks
    // look up what the earlier ones recorded. Moved the other way round, valid references would be
    // reported as unresolved.
    if (auto* v = list("actions")) actions(*v);
    // The generic lambda passes the element and its place on to the member function; `each`
    // supplies both.
    if (auto* v = list("themes")) each(*v, "themes", [&](auto&... a) { theme(a...); });
    if (auto* v = list("skills")) each(*v, "skills", [&](auto&... a) { skill(a...); });
    if (auto* v = list("profiles")) each(*v, "profiles", [&](auto&... a) { profile(a...); });
    if (auto* v = list("panels")) each(*v, "panels", [&](auto&... a) { panel(a...); });
    if (auto* v = list("settings")) each(*v, "settings", [&](auto&... a) { settings(a...); });
    if (auto* v = list("layouts")) each(*v, "layouts", [&](auto&... a) { layout(a...); });
    if (auto* v = list("keybindings")) each(*v, "keybindings", [&](auto&... a) { keybinding(a...); });
    if (auto* v = list("events")) {
      // Reported once for the list. The handlers are still checked one by one, so a pack also
      // hears of unknown kinds and permissions it did not ask for.
      if (!program_)
        push(ProblemKind::entry_mismatch, "contributes.events",
             "Only a program is told of events: a pack has no code to tell.");
      each(*v, "events", [&](auto&... a) { event_handler(a...); });
    }
    if (auto* v = list("agents")) each(*v, "agents", [&](auto&... a) { agent(a...); });
    if (auto* v = list("editor")) each(*v, "editor", [&](auto&... a) { editor(a...); });
  }

 private:
  void push(ProblemKind kind, std::string_view path, std::string_view message) {
    push_manifest_problem(problems_, kind, path, message);
  }

  // None means absent or not text. The second is reported by the call itself, and the absence of a
  // required key by `entry`, so callers just skip the value.
  std::optional<std::string> text(const json::Value& object, std::string_view key, std::string_view place) {
    return read_text_field(object, key, place, problems_);
  }

  // Ids are gathered per contribution point, so a panel and an action may both be called "notes",
  // while two panels may not. The problem about a versioned name uses the dialect's phrase.
  std::optional<std::string> id(const json::Value& object, std::string_view place, std::string_view point) {
    return check_manifest_item_id(object, place, ids_[std::string(point)], problems_, d_.built_for);
  }

  // The index advances for refused elements too, so the place in a problem matches the element's
  // position in the manifest.
  template <class F>
  void each(const json::Value& list, std::string_view point, F&& f) {
    std::size_t i = 0;
    for (const auto& e : list.elements()) {
      const std::string item = index("contributes." + std::string(point), i++);
      f(e, item);
    }
  }

  const json::Value* entry(const json::Value& e, std::string_view item, std::string_view words, const Keys_& allowed,
                           const Keys_& required) {
    return check_manifest_list_entries(e, item, words, allowed, required, problems_);
  }

  // Looks at the members that are there, so points the dialect does not know are found here; `run`
  // asks for known names and would pass over them.
  void check_point_names(const json::Value& contributes) {
    for (const auto& m : contributes.object_members()) {
      const std::string place = at("contributes", m.key);
      // Tested before the general lookup, so that a closed editor gets the dialect's own refusal
      // whether or not its list of points includes the name.
      if (m.key == "editor" && !d_.editor_open) {
        push(ProblemKind::not_open_yet, place, d_.editor_refusal);
      } else if (has(d_.points, m.key)) {
        if (!m.value.is_array()) push(ProblemKind::wrong_type, place, "`" + std::string(m.key) + "` must be a list.");
      } else {
        push(ProblemKind::unknown_contribution, place,
             "There is no contribution point called " + in_quotes(m.key) + "; they are " + joined(d_.points) + ".");
      }
    }
  }

  // Actions.

  void actions(const json::Value& list) {
    // Asked once for the list, so ten actions without the permission give one problem about it.
    if (!scopes_.asked.contains("actions:register"))
      push_missing_permission_problem("contributes.actions", "actions", "actions:register", problems_);
    // Two passes, because an action may run another that stands later in the list. The first
    // records the ids, so when action 0 runs "b" and "b" is action 1, the second pass finds it.
    each(list, "actions", [&](const json::Value& e, const std::string& item) { action(e, item); });
    each(list, "actions", [&](const json::Value& e, const std::string& item) { action_run(e, item); });
  }

  void action(const json::Value& e, const std::string& item) {
    static const Keys_ allowed = {"id", "plain", "palette", "hand", "talk", "tool", "gate", "reach", "appears", "run"};
    static const Keys_ required = {"id", "plain", "hand", "talk", "run"};
    const json::Value* a = entry(e, item, "actions", allowed, required);
    if (!a) return;
    id(*a, item, "actions");
    // An absent name has been reported by `entry`; this covers one that is there but blank.
    if (auto plain = text(*a, "plain", item); plain && is_blank(*plain))
      push(ProblemKind::missing, at(item, "plain"), "An action's plain name must have words.");
    if (const json::Value* palette = a->find("palette")) {
      const auto elements = palette->elements();
      // One blank or non-text phrase refuses the list with a single problem. An empty list passes,
      // as no phrase in it is wrong.
      if (!palette->is_array() || std::any_of(elements.begin(), elements.end(), [](const json::Value& p) {
            return !p.is_string() || is_blank(p.string());
          }))
        push(ProblemKind::wrong_type, at(item, "palette"),
             "`palette` is a list of how it reads in the command palette.");
    }
    // A door that is absent or malformed reads as none, which equals neither `open` nor `never`.
    // The comparisons below are then false, so a broken door brings no further problem about doors
    // that disagree.
    const auto hand = read_door(a->find("hand"), item, "hand", problems_);
    const auto talk = read_door(a->find("talk"), item, "talk", problems_);
    const json::Value* tool = a->find("tool");
    const bool neither = hand == DoorKind::never && talk == DoorKind::never;
    // A tool and the talk door must agree both ways: a closed door with a tool and an open door
    // without one are both problems. With both doors closed and a tool given, this problem and the
    // one about neither door are both added.
    if (tool && talk == DoorKind::never)
      push(ProblemKind::doors_disagree, at(item, "tool"), "It gives agents a tool but says its talk door is closed.");
    if (!tool && talk == DoorKind::open)
      push(ProblemKind::doors_disagree, at(item, "tool"),
           "Its talk door is open but it gives agents no tool; name the tool, or say why there is no talk door with "
           "{\"never\": …}.");
    if (neither) push(ProblemKind::doors_disagree, item, "An action with neither door open can be done by no one.");
    if (tool) action_tool(*tool, at(item, "tool"));
    // The member may be left out, but when it is there it must be one of the three words; a number
    // or null fails the is_string test before string() is read.
    if (const json::Value* gate = a->find("gate");
        gate && !(gate->is_string() && has(Keys_{"acts", "personTaps", "personOnly"}, gate->string())))
      push(ProblemKind::wrong_type, at(item, "gate"), "`gate` is \"acts\", \"personTaps\" or \"personOnly\".");
    if (const json::Value* reach = a->find("reach");
        reach && !(reach->is_string() && has(Keys_{"every", "orchestrator"}, reach->string())))
      push(ProblemKind::wrong_type, at(item, "reach"), "`reach` is \"every\" or \"orchestrator\".");
    read_appears_field(*a, item, problems_);
  }

  void action_tool(const json::Value& value, const std::string& place) {
    static const Keys_ allowed = {"name", "title", "description", "inputSchema", "annotations"};
    static const Keys_ required = {"name", "description"};
    const json::Value* tool = entry(value, place, "tools", allowed, required);
    if (!tool) return;
    if (auto name = text(*tool, "name", place)) {
      const std::string name_place = at(place, "name");
      // The emptiness test must come first, because the next conditions read character 0. "read_2"
      // passes; "2read", "_read" and "Read" fail on the first character. Hyphens are refused here
      // although ids allow them.
      const bool ok = !name->empty() && name->size() <= 64 && (*name)[0] >= 'a' && (*name)[0] <= 'z' &&
                      std::all_of(name->begin(), name->end(),
                                  [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
      if (!ok) {
        push(ProblemKind::bad_id, name_place,
             "The tool's name " + in_quotes(*name) +
                 " may use only lower-case letters, digits and underscores, beginning with a letter, at most 64.");
      } else {
        // Well-formed names alone get this far, so a name with bad characters is neither judged
        // for a version nor recorded as used.
        check_versioned_name(name_place, *name, problems_, d_.built_for);
        if (has(d_.own_tools, *name))
          push(ProblemKind::duplicate, name_place,
               in_quotes(*name) + " is one of " + std::string(d_.whose) +
                   " own tools; an extension's tool needs a name of its own.");
        // The set spans the whole manifest, so two different actions cannot give their tools the
        // same name.
        if (!tool_names_.insert(*name).second)
          push(ProblemKind::duplicate, name_place, "The tool " + in_quotes(*name) + " is named twice.");
      }
    }
    // Read directly and not through text(), so that an absent, a non-text and a blank description
    // all get the message that says why it is needed.
    const json::Value* description = tool->find("description");
    if (!description || !description->is_string() || is_blank(description->string()))
      push(ProblemKind::missing, at(place, "description"),
           "A tool says what it does, so an agent knows when to use it.");
    // Both may be left out. Their shape is tested here and their members are not looked at.
    for (std::string_view key : {"inputSchema", "annotations"})
      if (const json::Value* v = tool->find(key); v && !v->is_object())
        push(ProblemKind::wrong_type, at(place, key), "`" + std::string(key) + "` is an object.");
  }

  void action_run(const json::Value& e, const std::string& item) {
    // The second pass gets the raw element again, so it tests for an object itself. An element
    // that is no object, or has no `run`, was reported in the first pass and is skipped in
    // silence.
    const json::Value* run = e.is_object() ? e.find("run") : nullptr;
    if (!run) return;
    const std::string place = at(item, "run");
    // Exactly one member is required, which also makes reading element 0 below valid. {"say": "x",
    // "action": "b"} is refused as a whole, since nothing says which of the two would be done.
    if (!run->is_object() || run->size != 1)
      return push(ProblemKind::wrong_type, place,
                  "`run` says one thing it does: {\"say\": …}, {\"action\": …}, {\"program\": …} or {\"spawn\": …}.");
    const json::Member& only = run->object_members()[0];
    const std::string_view k = only.key;
    const json::Value& v = only.value;
    // A blank or non-text `say` does not return here and ends at the last problem of this method.
    if (k == "say" && v.is_string() && !is_blank(v.string())) return;
    if (k == "spawn") {
      auto spawn = check_spawn(at(place, "spawn"), v, problems_);
      // The permission is compared once the spawn itself is well formed; otherwise check_spawn has
      // reported it already. Program and arguments must both fit a rule that was asked for.
      if (spawn && !rule_matches_path(scopes_.spawns, spawn->program, spawn->args))
        push(ProblemKind::not_asked, place,
             "It runs " + spawn->program +
                 " with arguments its process:spawn does not ask for; the person is asked for every program an "
                 "extension runs.");
      return;
    }
    if (k == "action" && v.is_string()) {
      // The id is read straight from the member, because a second call of id() would meet the id
      // recorded in the first pass and report it as a duplicate.
      const json::Value* own = e.find("id");
      const bool itself = own && own->is_string() && own->string() == v.string();
      // Its own id is in the recorded set, so running itself has to be ruled out separately:
      // action "a" may run "b" but not "a".
      if (itself || !(ids_["actions"].contains(std::string(v.string())) || has(d_.own_actions, v.string())))
        push(ProblemKind::unresolved, place,
             "It runs the action " + in_quotes(v.string()) +
                 ", which is neither another of its own actions nor one of " + std::string(d_.whose) + ".");
      return;
    }
    if (k == "program" && v.is_string()) {
      // A pack is told that it has no code, and the form of the name is then left alone, since
      // another name would not help it.
      if (!program_)
        push(ProblemKind::entry_mismatch, place,
             "It runs program code, but the extension is a pack, which has none; say \"program\" in its kind.");
      else if (!is_valid_id_part(v.string()))
        push(ProblemKind::bad_id, place,
             in_quotes(v.string()) + " may use only lower-case letters, digits and hyphens.");
      return;
    }
    // Reached by an unknown key, and by `say`, `action` or `program` with a value of the wrong
    // type.
    push(ProblemKind::wrong_type, place,
         "`run` cannot " + in_quotes(k) +
             "; it can say words, run an action, call its program, or spawn a program it asked for.");
  }

  // Themes, skills, agent profiles, panels, settings sections, layouts.

  void theme(const json::Value& e, const std::string& item) {
    // Passed as both the allowed and the required list, so a theme has exactly these keys.
    static const Keys_ keys = {"id", "name", "tokens"};
    const json::Value* t = entry(e, item, "themes", keys, keys);
    if (!t) return;
    id(*t, item, "themes");
    text(*t, "name", item);
    const json::Value* tokens = t->find("tokens");
    if (!tokens) return;
    const std::string tokens_place = at(item, "tokens");
    if (!tokens->is_object())
      return push(ProblemKind::wrong_type, tokens_place,
                  "A theme's tokens are an object with a set for dark and one for light.");
    // The two looks are tested apart, so a theme lacking both gets two problems. An empty set
    // counts as missing, and `continue` skips the token loop, which needs an object.
    for (std::string_view look : {"dark", "light"}) {
      const std::string set_place = at(tokens_place, look);
      const json::Value* set = tokens->find(look);
      if (!set || !set->is_object() || set->size == 0) {
        push(ProblemKind::missing, set_place,
             "A theme needs a set of tokens for " + std::string(look) + ", so it works in both of the frame's looks.");
        continue;
      }
      for (const auto& token : set->object_members()) theme_token(token, at(set_place, token.key));
    }
    // A second loop, as the one above looks up two known names and would not notice a third look.
    for (const auto& m : tokens->object_members())
      if (m.key != "dark" && m.key != "light")
        push(ProblemKind::unknown_field, at(tokens_place, m.key),
             "A theme has tokens for dark and light, not for " + in_quotes(m.key) + ".");
  }

  void theme_token(const json::Member& token, const std::string& place) {
    const std::string_view name = token.key;
    // The length test comes first, so that begin() + 2 stays inside the name. "--bg" passes and
    // "--" alone fails. A bad name does not end the check; the value is still judged.
    if (name.size() < 3 || !name.starts_with("--") || !std::all_of(name.begin() + 2, name.end(), [](char c) {
          return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        }))
      push(ProblemKind::bad_id, place,
           in_quotes(name) + " is not one of the frame's CSS variables, which are named like --bg, --ink and --ambT.");
    if (!token.value.is_string()) return push(ProblemKind::wrong_type, place, "Each token's value is words.");
    const std::string_view value = token.value.string();
    // The searched words are lower case, so a lowered copy lets "URL(" be found as "url(". The
    // message quotes the value as it was written.
    std::string lower(value);
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // In CSS a semicolon or brace would end the declaration or begin a rule, and a backslash
    // escape can spell a word such as url without its plain letters, so these characters are
    // refused outright. The limit of 200 counts bytes, unlike the limits on editor rules, which
    // count characters.
    const bool unsafe = lower.find("url(") != std::string::npos || lower.find("expression(") != std::string::npos ||
                        lower.find("@import") != std::string::npos ||
                        value.find_first_of(";{}<>\\") != std::string_view::npos || is_blank(value) ||
                        value.size() > 200;
    if (unsafe)
      push(ProblemKind::unsafe_value, place,
           in_quotes(value) +
               " is not a plain value: a theme sets colours and sizes, and never loads anything or adds a "
               "rule.");
  }

  void skill(const json::Value& e, const std::string& item) {
    static const Keys_ keys = {"id", "path"};
    const json::Value* s = entry(e, item, "skills", keys, keys);
    if (!s) return;
    id(*s, item, "skills");
    if (auto path = text(*s, "path", item)) {
      // The two path tests are independent: "../notes.md" is reported for leaving the bundle and
      // for not being a SKILL.md.
      check_bundle_path(at(item, "path"), *path, problems_);
      if (!path->ends_with("SKILL.md"))
        push(ProblemKind::wrong_type, at(item, "path"),
             "A skill is a SKILL.md file, routed by its frontmatter; " + in_quotes(*path) + " is not.");
    }
  }

  void profile(const json::Value& e, const std::string& item) {
    static const Keys_ keys = {"id", "path"};
    const json::Value* p = entry(e, item, "profiles", keys, keys);
    if (!p) return;
    const auto accepted = id(*p, item, "profiles");
    if (auto path = text(*p, "path", item)) {
      check_bundle_path(at(item, "path"), *path, problems_);
      // The file name follows from the id: "scout" needs exactly "agents/scout.md". Without a
      // well-formed id there is nothing to compare with, so the test is skipped.
      if (accepted && *path != "agents/" + *accepted + ".md")
        push(ProblemKind::wrong_type, at(item, "path"),
             "An agent profile is the file \"agents/" + *accepted + ".md\", named for its id; " + in_quotes(*path) +
                 " is not.");
    }
  }

  void panel(const json::Value& e, const std::string& item) {
    static const Keys_ allowed = {"id", "title", "entry", "placement", "appears"};
    static const Keys_ required = {"id", "title", "entry", "placement"};
    const json::Value* p = entry(e, item, "panels", allowed, required);
    if (!p) return;
    const auto accepted = id(*p, item, "panels");
    text(*p, "title", item);
    if (auto entry_path = text(*p, "entry", item)) check_bundle_path(at(item, "entry"), *entry_path, problems_);
    if (auto placement = text(*p, "placement", item)) {
      const std::string place = at(item, "placement");
      // A place the host does not offer is reported as such, and the permission for it is not
      // mentioned; it is compared for offered places.
      if (!is_offered_placement(d_, *placement))
        push(ProblemKind::bad_scope, place,
             "There is no place called " + in_quotes(*placement) + "; " + d_.placement_hint + ".");
      else if (!scopes_.placements.contains(*placement))
        push_missing_permission_problem(place, "a panel in " + *placement, "ui:panel with " + *placement, problems_);
      // Recorded even when the placement was just refused, so that a settings section naming this
      // panel is not also told that the panel does not exist. A panel without a well-formed id
      // cannot be named and is left out.
      if (accepted) panel_places_[*accepted] = *placement;
    }
    read_appears_field(*p, item, problems_);
  }

  void settings(const json::Value& e, const std::string& item) {
    static const Keys_ allowed = {"id", "title", "panel", "appears"};
    static const Keys_ required = {"id", "title", "panel"};
    const json::Value* s = entry(e, item, "settings sections", allowed, required);
    if (!s) return;
    id(*s, item, "settings");
    text(*s, "title", item);
    if (auto name = text(*s, "panel", item)) {
      // Two different failures: no such panel was recorded, or it was recorded for another place.
      // A panel "prefs" placed in "side" gives the second, with "side" in the message.
      const auto found = panel_places_.find(*name);
      if (found == panel_places_.end())
        push(ProblemKind::unresolved, at(item, "panel"),
             "There is no panel " + in_quotes(*name) + " among its panels; a settings section shows one of them.");
      else if (found->second != "settings")
        push(ProblemKind::unresolved, at(item, "panel"),
             "The panel " + in_quotes(*name) + " is placed in " + found->second +
                 "; a settings section shows a panel placed in settings.");
    }
    read_appears_field(*s, item, problems_);
  }

  void layout(const json::Value& e, const std::string& item) {
    static const Keys_ allowed = {"id", "name", "open", "rooms"};
    static const Keys_ required = {"id", "name", "open"};
    const json::Value* l = entry(e, item, "layouts", allowed, required);
    if (!l) return;
    id(*l, item, "layouts");
    text(*l, "name", item);
    if (auto open = text(*l, "open", item); open && !has(d_.places, *open))
      push(ProblemKind::unresolved, at(item, "open"),
           "There is no room called " + in_quotes(*open) + "; the rooms are " + joined(d_.places) + ".");
    // `rooms` may be left out. Its keys must be rooms the host has and its values objects, whose
    // contents are not checked here.
    const json::Value* rooms = l->find("rooms");
    if (!rooms) return;
    if (!rooms->is_object()) return push(ProblemKind::wrong_type, at(item, "rooms"), "`rooms` is an object, by room.");
    for (const auto& room : rooms->object_members()) {
      const std::string place = at(at(item, "rooms"), room.key);
      if (!has(d_.places, room.key))
        push(ProblemKind::unresolved, place,
             "There is no room called " + in_quotes(room.key) + "; a layout is a preset over " + std::string(d_.whose) +
                 " own rooms.");
      else if (!room.value.is_object())
        push(ProblemKind::wrong_type, place, "What a room remembers is an object.");
    }
  }

  // Keybindings, event handlers, agent adapters, editor contributions.

  bool chord_ok(const Keys* keys, std::string_view chord) const {
    // The pointer is followed when the dialect has no fixed chords, so such a dialect must supply
    // both `keys` and `mac_keys`; with fixed chords they are not touched.
    return d_.fixed_chords ? is_fixed_chord(chord) : is_valid_key_chord(*keys, chord);
  }

  std::string chord_refusal(const Keys* keys, std::string_view chord, std::string_view on) const {
    if (d_.fixed_chords)
      return in_quotes(chord) + " is not a key: one or more of Ctrl, Alt, Shift, Meta, then a key, as in Ctrl+Shift+H.";
    // The example uses the host's first modifier, so it agrees with the list in the same sentence.
    // "Ctrl" stands in when the list is empty, where front() would not be valid.
    const std::string first = keys->modifiers.empty() ? "Ctrl" : keys->modifiers.front();
    return in_quotes(chord) + " is not a key this host binds" + std::string(on) + ": " + joined(keys->modifiers) +
           ", in that order, then a key, as in " + first + "+P.";
  }

  void keybinding(const json::Value& e, const std::string& item) {
    static const Keys_ with_mac = {"key", "mac", "action"};
    static const Keys_ without_mac = {"key", "action"};
    static const Keys_ required = {"key", "action"};
    // With fixed chords `mac` is not an allowed key, so `entry` reports it as unknown and the
    // block for macOS below is skipped.
    const json::Value* k = entry(e, item, "keybindings", d_.fixed_chords ? without_mac : with_mac, required);
    if (!k) return;
    if (auto key = text(*k, "key", item)) {
      if (!chord_ok(d_.keys, *key))
        push(ProblemKind::wrong_type, at(item, "key"), chord_refusal(d_.keys, *key, ""));
      else if (!chords_.insert(*key).second)
        push(ProblemKind::duplicate, at(item, "key"), *key + " is bound twice.");
    }
    if (!d_.fixed_chords) {
      if (auto mac = text(*k, "mac", item)) {
        // The macOS chords have their own set, so the same chord as `key` and as `mac` is no
        // duplicate.
        if (!chord_ok(d_.mac_keys, *mac))
          push(ProblemKind::wrong_type, at(item, "mac"), chord_refusal(d_.mac_keys, *mac, " on macOS"));
        else if (!mac_chords_.insert(*mac).second)
          push(ProblemKind::duplicate, at(item, "mac"), *mac + " is bound twice on macOS.");
      }
    }
    // Depends on the actions having been checked first; their ids are recorded there even when
    // other parts of the action were refused.
    if (auto action = text(*k, "action", item);
        action && !ids_["actions"].contains(*action) && !has(d_.own_actions, *action))
      push(ProblemKind::unresolved, at(item, "action"),
           "The key runs " + in_quotes(*action) + ", which is neither one of its own actions nor one of " +
               std::string(d_.whose) + ".");
  }

  void event_handler(const json::Value& e, const std::string& item) {
    static const Keys_ keys = {"kinds"};
    const json::Value* h = entry(e, item, "event handlers", keys, keys);
    if (!h) return;
    const json::Value* kinds = h->find("kinds");
    const std::string place = at(item, "kinds");
    // The loop below needs a list with elements, so an absent, mistyped or empty `kinds` ends the
    // check of this handler.
    if (!kinds || !kinds->is_array() || kinds->size == 0)
      return push(ProblemKind::missing, place, "An event handler names the kinds of event it is told of.");
    std::size_t j = 0;
    for (const auto& kind : kinds->elements()) {
      const std::string element = index(place, j++);
      if (!kind.is_string()) {
        push(ProblemKind::wrong_type, element, "Each kind of event is a name.");
      } else if (!has(d_.event_kinds, kind.string())) {
        // Existence comes before permission: an unknown kind is reported as unknown, and just a
        // known one can be missing from what was asked for.
        push(ProblemKind::unresolved, element,
             "There is no kind of event called " + in_quotes(kind.string()) + "; " + d_.event_kind_hint + ".");
      } else if (!scopes_.kinds.contains(kind.string())) {
        const std::string k(kind.string());
        push_missing_permission_problem(element, "a handler for " + k, "events:subscribe with " + k, problems_);
      }
    }
  }

  void agent(const json::Value& e, const std::string& item) {
    // `env` is listed as allowed so that `entry` does not report it as an unknown key; the test
    // below refuses it with the real reason.
    static const Keys_ allowed = {"id", "name", "program", "args", "env"};
    static const Keys_ required = {"id", "name", "program"};
    const json::Value* a = entry(e, item, "agent adapters", allowed, required);
    if (!a) return;
    id(*a, item, "agents");
    if (a->find("env"))
      push(ProblemKind::unknown_field, at(item, "env"),
           "An agent adapter sets no environment and carries no keys: the agent's sign-in stays the vendor's own (law "
           "7).");
    text(*a, "name", item);
    auto spawn = check_spawn_call(item, a->find("program"), a->find("args"), problems_);
    // The arguments count as well as the program: asking for claude alone does not cover an
    // adapter that passes "--x". When the call itself is malformed, `spawn` is none and no
    // permission is compared.
    if (spawn && !rule_matches_path(scopes_.spawns, spawn->program, spawn->args))
      push_missing_permission_problem(item, "an agent that runs " + spawn->program,
                                      "process:spawn for " + spawn->program, problems_);
  }

  void editor(const json::Value& e, const std::string& item) {
    static const Keys_ kinds = {"language", "decoration", "diagnostic", "completion"};
    // The kind is read ahead of `entry`, because it decides which keys are allowed. Without a
    // known kind the other keys cannot be judged, so this is then the entry's one problem, also
    // when the entry is no object.
    const json::Value* kind = e.is_object() ? e.find("kind") : nullptr;
    if (!kind || !kind->is_string() || !has(kinds, kind->string()))
      return push(ProblemKind::wrong_type, at(item, "kind"),
                  "An editor contribution's `kind` is one of language, decoration, diagnostic, completion.");
    const std::string_view k = kind->string();
    static const Keys_ language = {"id", "kind", "name", "files", "rules", "comment"};
    static const Keys_ language_required = {"id", "kind", "name", "files", "rules"};
    static const Keys_ ruled = {"id", "kind", "files", "rules"};
    static const Keys_ completion = {"id", "kind", "files", "words"};
    // Decoration and diagnostic share `ruled`. For these and for completion the allowed keys are
    // also the required ones; a language may leave out `comment`.
    const Keys_& allowed = k == "language" ? language : k == "completion" ? completion : ruled;
    const Keys_& required = k == "language" ? language_required : allowed;
    const json::Value* c = entry(e, item, "editor contributions", allowed, required);
    if (!c) return;
    id(*c, item, "editor");
    // The limit counts characters and not bytes, so 40 letters of two bytes each still pass.
    if (auto name = text(*c, "name", item); name && (is_blank(*name) || character_count(*name) > 40))
      push(ProblemKind::wrong_type, at(item, "name"), "A language's name must have words, at most 40 characters.");
    if (auto comment = text(*c, "comment", item);
        comment && (comment->empty() || character_count(*comment) > 8 || has_white_space(*comment)))
      push(ProblemKind::wrong_type, at(item, "comment"),
           "A line comment is a few characters with no spaces, such as # or //.");
    if (const json::Value* files = c->find("files")) editor_files(*files, at(item, "files"));
    if (const json::Value* rules = c->find("rules")) {
      if (!rules->is_array() || rules->size == 0)
        return push(ProblemKind::missing, at(item, "rules"),
                    "`rules` is a list of at least one pattern and what it does.");
      editor_rules(*rules, k, at(item, "rules"));
    }
    if (const json::Value* words = c->find("words")) editor_words(*words, at(item, "words"));
  }

  void editor_files(const json::Value& files, const std::string& place) {
    if (!files.is_array())
      return push(ProblemKind::wrong_type, place, "`files` is a list of patterns, such as [\"*.todo\"].");
    // An empty list would match no file, so it is told apart from a wrong type and gets its own
    // message.
    if (files.size == 0)
      return push(ProblemKind::missing, place,
                  "An editor contribution names the files it is for, such as *.todo, or ** for every file.");
    std::size_t j = 0;
    for (const auto& f : files.elements()) {
      const std::string element = index(place, j++);
      if (!f.is_string()) {
        push(ProblemKind::wrong_type, element, "Each pattern of files is words, such as *.todo.");
      } else if (auto reason = path_escape_reason(f.string())) {
        push(ProblemKind::scope_escapes, element,
             in_quotes(f.string()) + " leaves the project (" + *reason +
                 "); a pattern of a project's files is relative, with forward slashes.");
      }
    }
  }

  void editor_rules(const json::Value& rules, std::string_view kind, const std::string& place) {
    static const Keys_ language = {"match", "style"};
    static const Keys_ decoration = {"match", "style", "note"};
    static const Keys_ diagnostic = {"match", "severity", "message"};
    static const Keys_ language_styles = {"keyword", "string",   "comment", "number",      "name",   "type",
                                          "heading", "emphasis", "link",    "punctuation", "invalid"};
    static const Keys_ decoration_styles = {"amber", "blue", "green", "red", "violet", "teal", "dim", "underline"};
    // Diagnostic rules have a severity and no `style`, so they have no styles to choose from.
    static const Keys_ no_styles;
    const Keys_& allowed = kind == "language" ? language : kind == "decoration" ? decoration : diagnostic;
    // Decoration borrows the language list, as `match` and `style` are its two required keys; its
    // `note` may be left out.
    const Keys_& required = kind == "decoration" ? language : allowed;
    const Keys_& styles = kind == "language" ? language_styles : kind == "decoration" ? decoration_styles : no_styles;
    // Too many rules is one problem for the list, and the rules are still checked one by one.
    if (rules.size > 50)
      push(ProblemKind::unsafe_value, place, "An editor contribution has at most 50 rules, so the editor stays quick.");
    std::size_t j = 0;
    for (const auto& r : rules.elements()) {
      const std::string rule_place = index(place, j++);
      const json::Value* rule = entry(r, rule_place, "rules", allowed, required);
      if (!rule) continue;
      // The pattern's length is tested here, not whether it is well formed.
      if (auto match = text(*rule, "match", rule_place)) {
        if (match->empty())
          push(ProblemKind::missing, at(rule_place, "match"), "A rule's pattern must match something.");
        else if (character_count(*match) > 200)
          push(ProblemKind::unsafe_value, at(rule_place, "match"),
               "A rule's pattern is at most 200 characters, so the editor stays quick.");
      }
      // The fields from here on belong to different kinds of rule. text() gives none for an absent
      // one, so a single loop body serves the three kinds.
      if (auto style = text(*rule, "style", rule_place); style && !has(styles, *style))
        push(ProblemKind::unresolved, at(rule_place, "style"),
             "There is no style " + in_quotes(*style) + " here; they are " + joined(styles) + ".");
      if (auto severity = text(*rule, "severity", rule_place);
          severity && !has(Keys_{"error", "warning", "info"}, *severity))
        push(ProblemKind::unresolved, at(rule_place, "severity"),
             "A problem is error, warning, info; not " + in_quotes(*severity) + ".");
      for (std::string_view field : {"message", "note"})
        if (auto words = text(*rule, field, rule_place); words && (is_blank(*words) || character_count(*words) > 200))
          push(ProblemKind::wrong_type, at(rule_place, field),
               "A rule's " + std::string(field) + " must have words, at most 200 characters.");
    }
  }

  void editor_words(const json::Value& words, const std::string& place) {
    if (!words.is_array() || words.size == 0)
      return push(ProblemKind::missing, place, "`words` is a list of at least one word to offer.");
    // With 501 words the list gets this problem, and the words are still checked.
    if (words.size > 500) push(ProblemKind::unsafe_value, place, "A completion offers at most 500 words.");
    static const Keys_ allowed = {"label", "detail", "insert"};
    static const Keys_ required = {"label"};
    std::size_t j = 0;
    for (const auto& w : words.elements()) {
      const std::string word_place = index(place, j++);
      const json::Value* word = entry(w, word_place, "words", allowed, required);
      if (!word) continue;
      // The first pair spells out its type, which lets the bare braces after it be read as the
      // same type. The limits count characters.
      for (auto [field, limit] :
           {std::pair<std::string_view, std::size_t>{"label", 80}, {"detail", 200}, {"insert", 200}})
        if (auto value = text(*word, field, word_place); value && (value->empty() || character_count(*value) > limit))
          push(ProblemKind::wrong_type, at(word_place, field),
               "A word's " + std::string(field) + " must have something in it, at most " + std::to_string(limit) +
                   " characters.");
    }
  }

  bool program_;
  const PermissionScopes& scopes_;
  Problems& problems_;
  const Dialect& d_;
  // The ids met so far, by contribution point. Besides finding duplicates, the "actions" set
  // answers whether a run or a keybinding names an action that exists.
  std::map<std::string, std::set<std::string>> ids_;
  std::set<std::string> tool_names_;
  std::set<std::string> chords_;
  std::set<std::string> mac_chords_;
  // Panel id to placement, filled by the panels and read by the settings sections. If an id is
  // used twice, the later placement replaces the earlier.
  std::map<std::string, std::string> panel_places_;
};

}  // namespace

void manifest_check(const json::Value* contributes, bool is_program, const PermissionScopes& scopes, Problems& problems,
                    const Dialect& dialect) {
  // Null means the manifest has no `contributes`, which is accepted without a problem.
  if (!contributes) return;
  if (!contributes->is_object()) {
    push_manifest_problem(problems, ProblemKind::wrong_type, "contributes",
                          "`contributes` must be an object: what it adds, by contribution point.");
    return;
  }
  // The Check is a temporary, so nothing it gathered carries over to the next manifest.
  Check(is_program, scopes, problems, dialect).run(*contributes);
}

}  // namespace morvik::extensions
