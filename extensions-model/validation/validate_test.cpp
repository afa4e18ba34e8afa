/*
 * Holds the manifest checks to the exact problems they report: where each lies, its kind, its
 * order and its wording. Apart from a few texts given whole, the validation tests take a manifest
 * that passes, change some members, send the text through parse_manifest_text with the built-in
 * host profile and compare what comes back. The table compares places and kinds, so a sentence can
 * be reworded without touching it, while the sentence tests compare complete messages. The
 * permission list is tested separately, from a record filled in by hand.
 */
#include "extensions-model/validation/validate.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>

namespace morvik::extensions {
namespace {

using K = ProblemKind;

// A manifest text from the members of a valid pack, with some replaced ("" drops one) or added.
std::string manifest(const std::vector<std::pair<std::string, std::string>>& changes) {
  // The values are raw JSON with their own quotes, so a case can put a number or null where a
  // string belongs. Unchanged, these members pass every check, so whatever a case reports comes
  // from its own changes.
  std::vector<std::pair<std::string, std::string>> members = {
      {"id", R"("acme.notes")"}, {"name", R"("Notes")"},  {"publisher", R"("acme")"}, {"version", R"("1.0.0")"},
      {"ide_api", R"("^0.1")"},  {"kind", R"(["pack"])"}, {"permissions", "{}"},      {"contributes", "{}"},
  };
  for (const auto& [key, value] : changes) {
    // A key already present is replaced where it stands and a new key goes to the end, so no key
    // is written twice.
    auto found = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == key; });
    if (found == members.end())
      members.emplace_back(key, value);
    else
      found->second = value;
  }
  std::string text = "{";
  for (const auto& [key, value] : members) {
    // An empty value drops the member, but the JSON empty string is two quote characters and stays
    // in, as the description row of the table needs.
    if (value.empty()) continue;
    // The opening brace makes the size 1, so anything longer already holds a member and needs a
    // comma. Testing the text rather than a position keeps the commas right when the first member
    // is dropped.
    text += (text.size() > 1 ? "," : "") + ("\"" + key + "\":" + value);
  }
  return text + "}";
}

// Reduces a verdict to the path and kind of each problem, in the order found. An accepted manifest
// gives an empty list, which is what {} stands for as a row's expected result.
std::vector<std::pair<std::string, K>> places(std::string_view text) {
  auto verdict = parse_manifest_text(text, built_in_host_profile());
  std::vector<std::pair<std::string, K>> out;
  if (!verdict)
    for (const auto& p : verdict.error()) out.emplace_back(p.path, p.kind);
  return out;
}

// Keeps the messages too, for tests that compare wording. An accepted manifest gives an empty
// list, so check the size before reading an element.
Problems problems(std::string_view text) {
  auto verdict = parse_manifest_text(text, built_in_host_profile());
  return verdict ? Problems{} : verdict.error();
}

// Checks one manifest per row. The order within a row counts, because the lists are compared
// element by element: with an unknown foo and no kind, foo must be reported first.
TEST(ValidateManifest, TopLevelTable) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> changes;
    std::vector<std::pair<std::string, K>> found;
  };
  // Sixty characters but 120 bytes in UTF-8, as é takes two. Its row shows that the limit of 60 on
  // a name counts characters, not bytes.
  std::string sixty_wide;
  for (int i = 0; i < 60; ++i) sixty_wide += "é";
  // Several rows sit on either side of a limit: publisher "a" is too short and "ab" is not, and a
  // name may have 60 letters but not 61. Publisher "acm" does not own "acme.notes.extra", because
  // the prefix compared includes the dot, "acm.". The range built on the largest 64-bit number
  // must be reported as incompatible, not as unreadable.
  const std::vector<Case> cases = {
      {{}, {}},
      {{{"foo", "1"}, {"kind", ""}}, {{"foo", K::unknown_field}, {"kind", K::missing}}},
      {{{"id", "5"}, {"publisher", R"("Acme")"}}, {{"id", K::wrong_type}, {"publisher", K::bad_id}}},
      {{{"publisher", "\"" + std::string(33, 'a') + "\""}, {"id", R"("aaa.notes")"}},
       {{"publisher", K::bad_id}, {"id", K::not_its_publishers}}},
      {{{"publisher", R"("a")"}, {"id", R"("a.notes")"}}, {{"publisher", K::bad_id}}},
      {{{"publisher", R"("ab")"}, {"id", R"("ab.notes")"}}, {}},
      {{{"publisher", R"("acm")"}, {"id", R"("acme.notes.extra")"}}, {{"id", K::not_its_publishers}}},
      {{{"id", R"("acme.notes.extra")"}}, {}},
      {{{"id", R"("acme")"}}, {{"id", K::bad_id}}},
      {{{"publisher", R"("acme-v2")"}, {"id", R"("acme-v2.notes-next")"}, {"name", R"("Notes 2")"}},
       {{"publisher", K::versioned_name}, {"id", K::versioned_name}, {"name", K::versioned_name}}},
      {{{"name", "\"" + std::string(60, 'n') + "\""}}, {}},
      {{{"name", "\"" + std::string(61, 'n') + "\""}}, {{"name", K::wrong_type}}},
      {{{"name", R"("   ")"}}, {{"name", K::wrong_type}}},
      {{{"name", "\"" + sixty_wide + "\""}}, {}},
      {{{"name", R"("Update Notes\u202Egnp.exe")"}}, {{"name", K::unsafe_value}}},
      {{{"name", R"("Notes\u0000")"}}, {{"name", K::unsafe_value}}},
      {{{"name", R"("Notes\u2067")"}}, {{"name", K::unsafe_value}}},
      {{{"name", R"("Notes\u0085")"}}, {{"name", K::unsafe_value}}},
      {{{"name", R"("Notes\u2028")"}}, {{"name", K::unsafe_value}}},
      {{{"name", R"("\u05e9\u05dc\u05d5\u05dd Notes \u0645\u0631\u062d\u0628\u0627")"}}, {}},
      {{{"version", R"("1.0")"}, {"ide_api", R"(">=0.2.0, <0.2.0")"}},
       {{"version", K::bad_version}, {"ide_api", K::bad_range}}},
      {{{"ide_api", R"(">=0.1.0")"}}, {{"ide_api", K::no_upper_bound}}},
      {{{"ide_api", R"("^0.2")"}}, {{"ide_api", K::incompatible_range}}},
      {{{"ide_api", R"("^0.x")"}}, {{"ide_api", K::bad_range}}},
      {{{"ide_api", R"("^18446744073709551615")"}}, {{"ide_api", K::incompatible_range}}},
      {{{"kind", R"(["pack","pack"])"}}, {{"kind[1]", K::duplicate}}},
      {{{"kind", R"(["plugin"])"}, {"entry", R"("x.wasm")"}},
       {{"kind[0]", K::unknown_kind}, {"entry", K::entry_mismatch}}},
      {{{"kind", "[]"}}, {{"kind", K::wrong_type}}},
      {{{"kind", R"(["program"])"}}, {{"entry", K::entry_mismatch}}},
      {{{"kind", R"(["program"])"}, {"entry", R"("../x.wasm")"}}, {{"entry", K::scope_escapes}}},
      {{{"kind", R"(["program"])"}, {"entry", R"("main.WASM")"}}, {{"entry", K::entry_mismatch}}},
      {{{"kind", R"(["program","pack"])"}, {"entry", R"("main.wasm")"}}, {}},
      {{{"entry", "3"}}, {{"entry", K::wrong_type}}},
      {{{"assets", R"(["a/*.png","/x",2])"}}, {{"assets[1]", K::scope_escapes}, {"assets[2]", K::wrong_type}}},
      {{{"assets", R"("a")"}, {"description", "1"}}, {{"assets", K::wrong_type}, {"description", K::wrong_type}}},
      {{{"description", R"("")"}, {"homepage", R"("https://")"}}, {}},
      {{{"homepage", R"("https://x y")"}}, {{"homepage", K::wrong_type}}},
      {{{"homepage", R"("http://x")"}}, {{"homepage", K::wrong_type}}},
      {{{"homepage", "null"}}, {{"homepage", K::wrong_type}}},
      {{{"permissions", R"({"home":{}})"}}, {{"permissions.home", K::never_granted}}},
      {{{"contributes", R"({"profiles":[{"id":"p","path":"agents/p.md"}]})"}},
       {{"contributes.profiles", K::not_open_yet}}},
  };
  for (const auto& c : cases) {
    const std::string text = manifest(c.changes);
    // Rows have no names, so a mismatch prints the manifest text to show which one failed, and the
    // remaining rows still run.
    EXPECT_EQ(places(text), c.found) << text;
  }
}

// Covers refusals of the manifest as a whole: text that is not JSON, JSON that is not an object,
// and a value that passes the checks but cannot be read into a record. Each gives a single problem
// with an empty path.
TEST(ValidateManifest, WholeTextAndShapeFaults) {
  // The first text ends too early. The second holds a complete object, but the text after it must
  // still refuse the whole.
  for (std::string_view text : {"{", "{} x"}) {
    auto found = problems(text);
    // This stops the test on a mismatch, because found[0] below would read past the end of an
    // empty list.
    ASSERT_EQ(found.size(), 1u) << text;
    EXPECT_EQ(found[0].path, "");
    EXPECT_EQ(found[0].kind, K::not_json);
    // The words inside the brackets come from the JSON error, so the comparison stops before them.
    EXPECT_TRUE(found[0].message.starts_with("The manifest is not JSON (")) << found[0].message;
  }
  // Both texts are valid JSON, so they get past the parser and are refused for their type instead.
  for (std::string_view text : {"[]", "\"x\""})
    EXPECT_EQ(problems(text), (Problems{{"", "A manifest is a JSON object.", K::wrong_type}}));
  // The checks do not judge a tool's title; the record reader does.
  auto shape = problems(
      manifest({{"permissions", R"({"actions:register":{"why":"w"}})"},
                {"contributes", R"({"actions":[{"id":"a","plain":"A","hand":{"open":"x"},"talk":{"open":"y"},)"
                                R"("tool":{"name":"do_a","description":"d","title":5},"run":{"say":"s"}}]})"}}));
  // A title of 5 gets past the checks, so this one problem shows that passing them is not enough
  // for a manifest to be accepted.
  ASSERT_EQ(shape.size(), 1u);
  EXPECT_EQ(shape[0].path, "");
  EXPECT_TRUE(shape[0].message.starts_with("The manifest is not in the shape a host reads (")) << shape[0].message;
}

TEST(ValidateManifest, Sentences) {
  // Keeps every message in order, so an extra or missing problem fails a comparison just as a
  // changed word does.
  auto messages = [](const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<std::string> out;
    for (const auto& p : problems(manifest(changes))) out.push_back(p.message);
    return out;
  };
  // A string is shown in quotes and other values as their JSON text, so 42 and "42" would read
  // differently. Each bad entry gets its own sentence.
  EXPECT_EQ(
      messages({{"kind", R"(["plugin",42,null,{"a":1}])"}}),
      (std::vector<std::string>{"There is no kind of extension called \"plugin\"; there are packs and programs.",
                                "There is no kind of extension called 42; there are packs and programs.",
                                "There is no kind of extension called null; there are packs and programs.",
                                "There is no kind of extension called {\"a\":1}; there are packs and programs."}));
  // ^0.2 runs from 0.2.0 up to but not including 0.3.0, so 0.1.0 lies below it.
  EXPECT_EQ(messages({{"ide_api", R"("^0.2")"}}),
            std::vector<std::string>{"It was built for the extension interface ^0.2, and this host offers 0.1.0, "
                                     "which that range does not include."});
  // The range is quoted as written, space included, although it is trimmed before it is found
  // empty.
  EXPECT_EQ(messages({{"ide_api", R"(" ")"}}),
            std::vector<std::string>{"The range \" \" cannot be read: it is empty."});
  // >0.2 starts after all of 0.2.x, at 0.3.0, which is already above the end at 0.2.5. Both
  // comparisons can be read, but together they leave nothing.
  EXPECT_EQ(messages({{"ide_api", R"(">0.2, <0.2.5")"}}),
            std::vector<std::string>{"The range \">0.2, <0.2.5\" includes no number at all."});
  // The id changes along with the publisher, otherwise the prefix rule would add a second
  // sentence.
  EXPECT_EQ(messages({{"publisher", R"("zed")"},
                      {"id", R"("zed.notes")"},
                      {"contributes", R"({"profiles":[{"id":"p","path":"agents/p.md"}]})"}}),
            std::vector<std::string>{
                "\"zed\" is not a first-party publisher for this host, and an agent profile from anywhere else is not "
                "offered yet: it waits for the review that third-party publishing needs. Nothing was installed, and "
                "its profiles were not quietly left out."});
  // The mark is found at the end of a longer part, after a hyphen, and the sentence names just
  // that piece, "v2".
  EXPECT_EQ(messages({{"id", R"("acme.notes-v2")"}}),
            std::vector<std::string>{"\"acme.notes-v2\" is a versioned name (\"v2\"): a name is timeless and says no "
                                     "version (law 2). The extension's number goes in `version`, and the interface it "
                                     "was built for in `ide_api`."});
}

// A name that would not read as it is stored is refused in the engine's words for such text, and
// every sentence that repeats what the manifest says shows its unseen characters as marks.
TEST(ValidateManifest, ANameThatCannotBeShownAsStoredIsRefusedAndSentencesMarkWhatNoOneSees) {
  const auto messages = [](const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<std::string> out;
    for (const auto& p : problems(manifest(changes))) out.push_back(p.message);
    return out;
  };
  // Closes each refusal of a name below, whichever character caused it, so the cases spell out
  // just the part that differs.
  const std::string rule =
      " A name is shown on every card and in every sentence about the extension, so it must read to a person "
      "exactly as it is stored. Remove it from the name.";
  EXPECT_EQ(messages({{"name", R"("Update Notes\u202Egnp.exe")"}}),
            std::vector<std::string>{
                "The name \"Update Notes<U+202E>gnp.exe\" contains a bidirectional override character, which makes "
                "the text a reader SEES differ from the text that is stored. (Hebrew, Arabic and every other "
                "right-to-left script are unaffected \u2014 they need no override, and nothing here touches them.)" +
                rule});
  // Each kind of unseen character is named as what it is.
  const std::string unaffected =
      " which makes the text a reader SEES differ from the text that is stored. (Hebrew, Arabic and every other "
      "right-to-left script are unaffected \u2014 they need no ";
  // The U+FEFF row puts the character first, where it must be refused and not skipped as a byte
  // order mark. The last two rows hold an opening and a closing character: both are marked, yet
  // the name gets one sentence. The shared text stops before the noun, so each of these rows adds
  // its own.
  for (const auto& [name, refusal] : std::initializer_list<std::pair<std::string, std::string>>{
           {R"("Update Notes\u200Bgnp.exe")",
            "The name \"Update Notes<U+200B>gnp.exe\" contains a zero-width character (U+200B, U+2060 or U+FEFF), "
            "which a reader cannot see, so the text a reader SEES differs from the text that is stored."},
           {R"("\uFEFFNotes")",
            "The name \"<U+FEFF>Notes\" contains a zero-width character (U+200B, U+2060 or U+FEFF), which a reader "
            "cannot see, so the text a reader SEES differs from the text that is stored."},
           {R"("Notes\u200E")",
            "The name \"Notes<U+200E>\" contains an invisible direction mark (U+200E, U+200F or U+061C), which shows "
            "nothing itself and can move what a reader SEES around it, so the text a reader sees may differ from the "
            "text that is stored."},
           {R"("No\u061Ctes")",
            "The name \"No<U+061C>tes\" contains an invisible direction mark (U+200E, U+200F or U+061C), which shows "
            "nothing itself and can move what a reader SEES around it, so the text a reader sees may differ from the "
            "text that is stored."},
           {R"("Notes\u202Bx\u202C")",
            "The name \"Notes<U+202B>x<U+202C>\" contains a bidirectional embedding character," + unaffected +
                "embedding, and nothing here touches them.)"},
           {R"("Notes\u2067x\u2069")",
            "The name \"Notes<U+2067>x<U+2069>\" contains a bidirectional isolate character," + unaffected +
                "isolate, and nothing here touches them.)"},
       })
    EXPECT_EQ(messages({{"name", name}}), std::vector<std::string>{refusal + rule}) << name;
  // Two faults in one name give one problem, which speaks of the NUL byte, while the quoted name
  // still marks both characters.
  EXPECT_EQ(messages({{"name", R"("Notes\u0000\u202E")"}}),
            std::vector<std::string>{"The name \"Notes\u2400<U+202E>\" contains a NUL byte." + rule});
  // Control characters are shown by their visible pictures, which start at U+2400: escape is 0x1B,
  // so it appears as U+241B.
  EXPECT_EQ(messages({{"name", R"("Notes\u001b[2J")"}}),
            std::vector<std::string>{"The name \"Notes\u241B[2J\" contains a control character \u2014 an escape "
                                     "sequence, a bell, or another byte that is not text." +
                                     rule});
  // Marking is not limited to names. These values are refused for their form or as an unknown
  // kind, so the rule about names does not follow.
  EXPECT_EQ(messages({{"version", R"("1.0\u001b[8m")"}, {"kind", R"(["pa\u202Eck"])"}}),
            (std::vector<std::string>{
                "The version \"1.0\u241B[8m\" must be three numbers, MAJOR.MINOR.PATCH, as in 1.4.0.",
                "There is no kind of extension called \"pa<U+202E>ck\"; there are packs and programs."}));
  // The unseen character makes the stored publisher differ from "acme", so the id, well formed in
  // itself, no longer begins with it. The marks in the second sentence show why two names that
  // look alike do not match.
  EXPECT_EQ(messages({{"publisher", R"("ac\u2066me")"}, {"id", R"("acme.notes")"}}),
            (std::vector<std::string>{"The publisher \"ac<U+2066>me\" may use only lower-case letters, digits and "
                                      "hyphens, beginning with a letter, 2 to 32 of them.",
                                      "The id \"acme.notes\" must begin with its publisher, \"ac<U+2066>me.\", so "
                                      "no one can publish under another's name."}));
}

// Fills the record in a different order from the expected list, so the result cannot pass by
// following the assignments. Permissions left unset must give no entry.
TEST(ValidateManifest, PermissionListInOfferOrder) {
  Permissions p;
  p.brain_read = BrainViews{{"plan"}, "b"};
  p.fs_read = Paths{{"project:"}, "f"};
  p.actions_register = Reason{"a"};
  p.project_read = Reason{"r"};
  // The program and its arguments are separate here and must come back as one text, "git status
  // --short".
  p.process_spawn = Spawns{{{"git", {"status", "--short"}}}, "s"};
  EXPECT_EQ(manifest_permission_list(p), (std::vector<PermissionAsk>{{"fs:read", {"project:"}, "f"},
                                                                     {"process:spawn", {"git status --short"}, "s"},
                                                                     {"actions:register", {}, "a"},
                                                                     {"project:read", {}, "r"},
                                                                     {"brain:read", {"plan"}, "b"}}));
}

}  // namespace
}  // namespace morvik::extensions
