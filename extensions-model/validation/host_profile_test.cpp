/*
 * Checks the built-in host profile against its expected contents, then the reader's handling of
 * absent, unknown and faulty keys, and last the placement and chord rules. The last two tests
 * mostly judge names against `built_in_host_profile`, so a change to the built-in text can alter
 * their results too. Small profiles made by hand cover the cases that the built-in one cannot
 * show.
 */
#include "extensions-model/validation/host_profile.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace morvik::extensions {
namespace {

// The counts here are pinned to the built-in text, so adding or removing a place, event kind,
// action, token or key means changing the matching number.
TEST(HostProfile, BuiltInTextReadsToTheHostsVocabularies) {
  const std::string_view text = host_profile_text();
  // `about` has no member in the record, so it appears here in the raw text and nowhere in the
  // parsed profile.
  EXPECT_TRUE(text.starts_with("{\r\n  \"about\": "));
  EXPECT_TRUE(text.ends_with("}\r\n"));
  // Equal counts of the two characters catch a line end that lost its CR or a CR written twice.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::count(text.begin(), text.end(), '\r'));

  auto profile = read_host_profile();
  ASSERT_TRUE(profile) << profile.error();
  EXPECT_EQ(profile->host, "Morvik IDE");
  EXPECT_EQ(profile->first_party, std::vector<std::string>{"morvik"});
  EXPECT_EQ(profile->skills_root, ".agents/skills");
  EXPECT_EQ(profile->places.size(), 7u);
  EXPECT_EQ(profile->event_kinds.size(), 55u);
  EXPECT_EQ(profile->own_actions.size(), 81u);
  EXPECT_EQ(profile->theme_tokens.size(), 40u);
  EXPECT_EQ(profile->keys.named.size(), 26u);
  EXPECT_EQ(profile->keys.characters, "`,./;'[]\\-=");
  EXPECT_EQ(profile->keys.alone.size(), 12u);
  // The built-in text gives no `mac`, so the pointer stays null rather than pointing at an empty
  // vocabulary.
  EXPECT_FALSE(profile->keys.mac);
  EXPECT_FALSE(profile->editor);
  EXPECT_FALSE(profile->panels);
  EXPECT_FALSE(profile->agent_profiles);
  EXPECT_EQ(profile->aliases, (std::map<std::string, std::string>{{"bottom", "terminal"}, {"side", "code"}}));

  // A set drops repeats, so 81 ids in it from a list of 81 actions proves that no id occurs twice.
  // Tools are gathered just where an action has one.
  std::set<std::string> ids, tools;
  for (const auto& a : profile->own_actions) {
    ids.insert(a.id);
    if (a.tool) tools.insert(*a.tool);
  }
  EXPECT_EQ(ids.size(), 81u);
  EXPECT_EQ(tools.size(), 43u);
  // The first and last entries are compared whole, which pins the order of the list at both ends
  // and covers an action with a tool and one without.
  EXPECT_EQ(profile->own_actions[0], (OwnAction{"repository.add", "add_repository"}));
  EXPECT_EQ(profile->own_actions[80], (OwnAction{"keys.bind", std::nullopt}));
}

TEST(HostProfile, AbsentKeysTakeTheirDefaultsAndFaultsMakeItUnreadable) {
  auto empty = read_host_profile_text("{}");
  ASSERT_TRUE(empty);
  // An empty object is a valid profile. Its `panels` is true from the struct's default, unlike
  // `empty_host_profile`, which turns it off.
  EXPECT_TRUE(empty->places.empty() && empty->event_kinds.empty() && empty->own_actions.empty());
  EXPECT_EQ(empty->skills_root, ".agents/skills");
  EXPECT_FALSE(empty->editor);
  EXPECT_TRUE(empty->panels);
  EXPECT_FALSE(empty->agent_profiles);
  EXPECT_EQ(empty->keys.modifiers, (std::vector<std::string>{"Ctrl", "Alt", "Shift", "Meta"}));
  EXPECT_EQ(empty->keys.named.size(), 26u);

  // Giving one member of `keys` must not wipe the others. Both the default and the built-in lists
  // hold 26 names, so the size could not tell them apart; "Escape" is just in the default and
  // "Plus" just in the built-in one. The unknown key `other` must not stop the read.
  auto modifiers_only = read_host_profile_text(R"({"keys":{"modifiers":["Ctrl"]},"other":[1,2]})");
  ASSERT_TRUE(modifiers_only);
  const auto& named = modifiers_only->keys.named;
  EXPECT_NE(std::find(named.begin(), named.end(), "Escape"), named.end());
  EXPECT_EQ(std::find(named.begin(), named.end(), "Plus"), named.end());

  // Covers the nested vocabulary, where `mac` is an object read by the same codec as `keys`.
  auto mac = read_host_profile_text(R"({"keys":{"mac":{"modifiers":["Cmd"]}}})");
  ASSERT_TRUE(mac && mac->keys.mac);
  EXPECT_EQ(mac->keys.mac->modifiers, std::vector<std::string>{"Cmd"});

  // A null tool and an absent one must come out the same, as an empty optional.
  auto tools = read_host_profile_text(R"({"ownActions":[{"id":"a","tool":null},{"id":"b"}]})");
  ASSERT_TRUE(tools);
  EXPECT_FALSE(tools->own_actions[0].tool || tools->own_actions[1].tool);

  // One text for each kind of fault: a required member missing, text after the closing brace, a
  // key given twice and a value of the wrong type.
  for (std::string_view text :
       {R"({"ownActions":[{"tool":"t"}]})", "{} x", R"({"host":"a","host":"b"})", R"({"editor":"yes"})"}) {
    auto refused = read_host_profile_text(text);
    ASSERT_FALSE(refused) << text;
    EXPECT_TRUE(refused.error().starts_with("The host profile cannot be read (")) << refused.error();
    EXPECT_NE(refused.error().find(" at line "), std::string::npos) << refused.error();
  }
  EXPECT_NE(read_host_profile_text(R"({"ownActions":[{"tool":"t"}]})").error().find("missing field `id`"),
            std::string::npos);
  EXPECT_NE(read_host_profile_text("{} x").error().find("trailing characters"), std::string::npos);
}

TEST(HostProfile, PlacementsAndAliases) {
  const HostProfile& host = built_in_host_profile();
  // A place needs its "room:" prefix, so "code" alone is refused although it is a place, and names
  // are matched with their case, which refuses "room:Build" and "Settings".
  for (auto [name, valid] : std::initializer_list<std::pair<std::string_view, bool>>{{"settings", true},
                                                                                     {"room:build", true},
                                                                                     {"side", true},
                                                                                     {"bottom", true},
                                                                                     {"code", false},
                                                                                     {"room:", false},
                                                                                     {"room:Build", false},
                                                                                     {"left", false},
                                                                                     {"Settings", false}})
    EXPECT_EQ(is_valid_placement(host, name), valid) << name;
  EXPECT_EQ(resolve_place_alias(host, "side"), "code");
  EXPECT_EQ(resolve_place_alias(host, "bottom"), "terminal");

  // An alias counts just while its target is among the places: "side" is refused with an empty
  // list and accepted once "code" is added. "left" stays refused although it is mapped to the same
  // place.
  HostProfile no_places;
  no_places.aliases = {{"side", "code"}, {"left", "code"}};
  EXPECT_FALSE(is_valid_placement(no_places, "side"));
  no_places.places = {"code"};
  EXPECT_TRUE(is_valid_placement(no_places, "side"));
  EXPECT_FALSE(is_valid_placement(no_places, "left"));
}

TEST(HostProfile, KeyChords) {
  const Keys& keys = built_in_host_profile().keys;
  // "F5" passes without a modifier because it is in `alone`, while "K" and "Enter" are not.
  // "Ctrl+Escape" fails because the built-in names leave Escape out, and "Ctrl+k" because letters
  // must be upper case.
  for (auto [chord, valid] : std::initializer_list<std::pair<std::string_view, bool>>{{"Ctrl+K", true},
                                                                                      {"Ctrl+Shift+P", true},
                                                                                      {"Alt+F4", true},
                                                                                      {"F5", true},
                                                                                      {"Ctrl+Plus", true},
                                                                                      {"Ctrl+/", true},
                                                                                      {"Ctrl+\\", true},
                                                                                      {"Meta+ArrowUp", true},
                                                                                      {"Ctrl+7", true},
                                                                                      {"K", false},
                                                                                      {"Ctrl+k", false},
                                                                                      {"Shift+Ctrl+K", false},
                                                                                      {"Ctrl+Ctrl+K", false},
                                                                                      {"Ctrl+", false},
                                                                                      {"Ctrl++", false},
                                                                                      {"Ctrl+Escape", false},
                                                                                      {"Ctrl+é", false},
                                                                                      {"Enter", false},
                                                                                      {"", false}})
    EXPECT_EQ(is_valid_key_chord(keys, chord), valid) << chord;
  // "é" takes two bytes in UTF-8, so this shows that listed characters are compared as whole
  // characters. "ée" begins with a listed character but has a byte left over, so it is refused.
  Keys wide;
  wide.characters = "é";
  EXPECT_TRUE(is_valid_key_chord(wide, "Ctrl+é"));
  EXPECT_FALSE(is_valid_key_chord(wide, "Ctrl+ée"));
}

}  // namespace
}  // namespace morvik::extensions
