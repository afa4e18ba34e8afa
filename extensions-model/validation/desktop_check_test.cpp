/*
 * Feeds small JSON manifests to the manifest check twice, once with the built-in host profile and
 * once with the desktop dialect, and pins down where the two verdicts part. One helper assembles
 * the manifest text and another parses it and reduces both verdicts to path and kind, so a test
 * compares whole lists at once. The later tests look at the desktop side alone: first the exact
 * message texts, then which key chords it takes. An empty list of problems stands for an accepted
 * manifest throughout.
 */
#include <gtest/gtest.h>

#include "common/json/value.hpp"
#include "extensions-model/validation/dialect.hpp"
#include "extensions-model/validation/validate.hpp"

namespace morvik::extensions {
namespace desktop_check_test {

using K = ProblemKind;

// The desktop program's catalogue as far as these checks look: one action that the host profile
// also has, and one only the catalogue has.
Dialect desktop() { return desktop_dialect({"repository.add", "catalogue.only"}, {"add_repository"}); }

// The arguments are pasted in as raw text, so `permissions` and `contributes` must each be a
// complete JSON value. `extra` lands straight after the kind array and has to bring its own
// leading comma, as the default does, or be empty. With "{}" for both, the text ends in
// "kind":["program"],"entry":"main.wasm","permissions":{},"contributes":{}}.
std::string manifest(std::string_view permissions, std::string_view contributes, std::string_view kind = "program",
                     std::string_view extra = R"(,"entry":"main.wasm")") {
  return R"({"id":"acme.notes","name":"Notes","publisher":"acme","version":"1.0.0","ide_api":"^0.1","kind":[")" +
         std::string(kind) + "\"]" + std::string(extra) + R"(,"permissions":)" + std::string(permissions) +
         R"(,"contributes":)" + std::string(contributes) + "}";
}

// Each problem as path and kind, under the model's check with the built-in profile, then under
// the desktop's.
std::pair<std::vector<std::pair<std::string, K>>, std::vector<std::pair<std::string, K>>> both(std::string_view text) {
  auto doc = json::parse(text, json::Keys::last_wins);
  EXPECT_TRUE(doc) << text;
  // A verdict that holds is turned into an empty list; otherwise the problems keep the order in
  // which the check reported them, which the comparisons below rely on.
  const auto places = [](const ManifestVerdict& verdict) {
    std::vector<std::pair<std::string, K>> out;
    if (!verdict)
      for (const auto& p : verdict.error()) out.emplace_back(p.path, p.kind);
    return out;
  };
  const Dialect d = desktop();
  // Both checks read the same parsed document, so a difference between the two lists comes from
  // the dialects and not from the parsing.
  return {places(validate_manifest(doc->root(), built_in_host_profile())),
          places(validate_desktop_manifest(doc->root(), d))};
}

TEST(DesktopCheck, DiffersFromTheModelOnlyWhereItsListsDo) {
  // An empty `model` or `desktop` list means that side must accept the text. The lists are
  // compared whole, so an extra problem or another order fails the row too.
  struct Case {
    std::string text;
    std::vector<std::pair<std::string, K>> model;
    std::vector<std::pair<std::string, K>> desktop;
  };
  // Both dialects offer this permission without a scope member, so the reason alone completes it.
  const std::string register_actions = R"({"actions:register":{"why":"w"}})";
  // The action runs "catalogue.only", which desktop() passes in as an own action. The desktop
  // check can therefore resolve it, while the model's check, which knows only the profile's
  // actions, reports `run`.
  const std::string run_action = R"({"actions":[{"id":"a","plain":"A","hand":{"open":"x"},"talk":{"never":"n"},)"
                                 R"("run":{"action":"catalogue.only"}}]})";
  // Each row leans on one list. "secrets" and "git:write" stand in the model's refusal tables but
  // in none of the desktop's, so there they come out as unknown. "side" is a place only through
  // the profile, while "room:frame" passes both. "new-task" is a desktop kind and "reviewed" is
  // not, hence index 1 there and index 0 for the model. Of the chords, "Shift+Ctrl+K" fails only
  // the model and "F5", which has no modifier, only the desktop, which also refuses the `mac`
  // member.
  const std::vector<Case> cases = {
      {manifest("{}", R"({"profiles":[]})"), {}, {{"contributes.profiles", K::unknown_contribution}}},
      {manifest("{}", R"({"editor":[]})"),
       {{"contributes.editor", K::not_open_yet}},
       {{"contributes.editor", K::not_open_yet}}},
      {manifest(R"({"brain:read":{"why":"w","views":["plan"]}})", "{}"),
       {},
       {{"permissions.brain:read", K::unknown_permission}}},
      {manifest(R"({"secrets":{},"git:write":{}})", "{}"),
       {{"permissions.secrets", K::never_granted}, {"permissions.git:write", K::not_open_yet}},
       {{"permissions.secrets", K::unknown_permission}, {"permissions.git:write", K::unknown_permission}}},
      {manifest(R"({"ui:panel":{"why":"w","placements":["side","room:frame"]}})",
                R"({"panels":[{"id":"p","title":"P","entry":"p.html","placement":"side"}]})"),
       {},
       {{"permissions.ui:panel.placements[0]", K::bad_scope}, {"contributes.panels[0].placement", K::bad_scope}}},
      {manifest(R"({"events:subscribe":{"why":"w","kinds":["new-task","reviewed"]}})",
                R"({"events":[{"kinds":["new-task","reviewed"]}]})"),
       {{"permissions.events:subscribe.kinds[0]", K::bad_scope}, {"contributes.events[0].kinds[0]", K::unresolved}},
       {{"permissions.events:subscribe.kinds[1]", K::bad_scope}, {"contributes.events[0].kinds[1]", K::unresolved}}},
      {manifest(register_actions, run_action), {{"contributes.actions[0].run", K::unresolved}}, {}},
      {manifest(
           register_actions,
           R"({"keybindings":[{"key":"Shift+Ctrl+K","action":"repository.add"},{"key":"F5","action":"repository.add"},)"
           R"({"key":"Ctrl+Shift+K","mac":"Ctrl+K","action":"repository.add"}]})"),
       {{"contributes.keybindings[0].key", K::wrong_type}},
       {{"contributes.keybindings[1].key", K::wrong_type}, {"contributes.keybindings[2].mac", K::unknown_field}}},
      {manifest("{}", R"({"profiles":[{"id":"p","path":"agents/p.md"}]})"),
       {{"contributes.profiles", K::not_open_yet}},
       {{"contributes.profiles", K::unknown_contribution}}},
  };
  for (const auto& c : cases) {
    const auto [model, desk] = both(c.text);
    // The manifest is printed with a failure because the rows have no names, and EXPECT lets the
    // remaining rows run after one has failed.
    EXPECT_EQ(model, c.model) << "model: " << c.text;
    EXPECT_EQ(desk, c.desktop) << "desktop: " << c.text;
  }
}

// Compares complete sentences, so a change to a table, a reason or a hint in the desktop dialect
// shows up here, even a mere reordering of the offered permissions or the contribution points.
TEST(DesktopCheck, ItsOwnWords) {
  const auto messages = [](const std::string& text) {
    auto doc = json::parse(text, json::Keys::last_wins);
    std::vector<std::string> out;
    const Dialect d = desktop();
    auto verdict = validate_desktop_manifest(doc->root(), d);
    if (!verdict)
      for (const auto& p : verdict.error()) out.push_back(p.message);
    return out;
  };
  EXPECT_EQ(messages(manifest("{}", R"({"editor":[],"profiles":[]})")),
            (std::vector<std::string>{
                "\"editor\" is not open yet: editor contributions wait for the editor.",
                "There is no contribution point called \"profiles\"; they are actions, themes, skills, settings, "
                "panels, layouts, keybindings, events, agents."}));
  // Written out by hand because manifest() fixes the id and the `ide_api` range, and this text
  // needs others: a versioned id and a range the IDE does not meet. The caret in ^0.2 admits 0.2.0
  // up to but not including 0.3.0, so 0.1.0 falls outside.
  const std::string text = R"({"id":"acme.notes-v2","name":"Notes","publisher":"acme","version":"1.0.0",)"
                           R"("ide_api":"^0.2","kind":["pack"],"permissions":{"keys":{},"home":{}},)"
                           R"("contributes":{"layouts":[{"id":"l","name":"L","open":"code","rooms":{"attic":{}}}]}})";
  // Five messages from one manifest show that the check carries on after a problem. "keys" is in
  // the desktop's never-granted table and gets its reason quoted; "home" is only in the model's,
  // so here it is an unknown name answered with the list of offered ones.
  EXPECT_EQ(messages(text),
            (std::vector<std::string>{
                "\"acme.notes-v2\" is a versioned name (\"v2\"): a name is timeless and says no version (law 2). The "
                "extension's number goes in `version`, and the IDE it was built for in `ide_api`.",
                "It was built for the IDE's interface ^0.2, and this IDE offers 0.1.0, which that range does not "
                "include.",
                "\"keys\" can never be granted to an extension: the person's accounts and each vendor's sign-in stay "
                "with the vendor; the IDE never holds a key.",
                "There is no permission called \"home\"; the permissions are fs:read, fs:write, network:connect, "
                "process:spawn, events:subscribe, actions:register, ui:panel, project:read.",
                "There is no room called \"attic\"; a layout is a preset over the IDE's own rooms."}));
  // The modifier is there, so it is the key "/" that gets this chord refused.
  const auto refused_key = messages(manifest(R"({"actions:register":{"why":"w"}})",
                                             R"({"keybindings":[{"key":"Ctrl+/","action":"repository.add"}]})"));
  EXPECT_EQ(refused_key, std::vector<std::string>{"\"Ctrl+/\" is not a key: one or more of Ctrl, Alt, Shift, Meta, "
                                                  "then a key, as in Ctrl+Shift+H."});
  // What follows the semicolon is the dialect's placement hint, closed with a full stop.
  const auto room = messages(manifest(R"({"ui:panel":{"why":"w","placements":["side"]}})", "{}"));
  EXPECT_EQ(room, std::vector<std::string>{"There is no place called \"side\"; a panel goes in settings or room: and "
                                           "one of talk, design, build, code, terminal, integrations, frame."});
}

// The accepted rows show modifiers in either order and a capital letter, a digit, a function key
// or Escape as the key. The refused ones mark the edges: no modifier, a modifier given twice, a
// small letter, F0 and F13 on either side of F1 to F12, and F05 with a leading zero.
TEST(DesktopCheck, FixedChordRule) {
  for (auto [chord, valid] : std::initializer_list<std::pair<std::string_view, bool>>{{"Ctrl+Shift+K", true},
                                                                                      {"Shift+Ctrl+K", true},
                                                                                      {"Meta+F12", true},
                                                                                      {"Alt+Escape", true},
                                                                                      {"Ctrl+F1", true},
                                                                                      {"Ctrl+7", true},
                                                                                      {"F5", false},
                                                                                      {"Ctrl+Ctrl+K", false},
                                                                                      {"Ctrl+k", false},
                                                                                      {"Ctrl+F0", false},
                                                                                      {"Ctrl+F13", false},
                                                                                      {"Ctrl+F05", false},
                                                                                      {"Ctrl+/", false},
                                                                                      {"Ctrl+Plus", false}}) {
    // The permission is asked for and "repository.add" is in the desktop's catalogue, so the chord
    // is the one thing left that can be refused.
    const std::string text =
        manifest(R"({"actions:register":{"why":"w"}})",
                 R"({"keybindings":[{"key":")" + std::string(chord) + R"(","action":"repository.add"}]})");
    // `second` is the desktop's list; the model's result for the same text is ignored, since its
    // chord rule differs.
    EXPECT_EQ(both(text).second.empty(), valid) << chord;
  }
}

}  // namespace desktop_check_test
}  // namespace morvik::extensions
