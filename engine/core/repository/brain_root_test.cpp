// Which repository top and which install stamp govern a folder, and the refusal codes' words.

#include "engine/core/repository/brain_root.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "engine/core/js/js_parse.hpp"
#include "engine/core/repository/json_file.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using morvik::testing::TempDir;
using morvik::testing::write_file;

// The lookup goes by a marker's existence, nearest first, and compares folders as text. The three
// markers are planted in sibling trees, so no case disturbs another.
TEST(RepositoryRoot, AnyMarkerAsFileOrFolderMarksTheTop) {
  TempDir dir;
  // The expected paths are built from the canonical form, because the repository search leaves
  // links unresolved while a brain location starts from a canonical folder. With a linked
  // temporary folder the two spellings would otherwise compare unequal.
  const fs::path top = fs::canonical(dir.path());
  fs::create_directories(top / "worktree" / "a" / "b");
  // A file counts as much as a folder here, and what it says is not followed: the top is the
  // folder holding the file, not the place its text names.
  write_file(top / "worktree" / ".git", "gitdir: elsewhere\n");
  EXPECT_EQ(find_repository_root(top / "worktree" / "a" / "b"), top / "worktree");
  // The path is folded before the climb: "a/b/../b/" becomes "a/b", so the ".." and the trailing
  // empty part add no extra step.
  EXPECT_EQ(find_repository_root(top / "worktree" / "a" / "b" / ".." / "b" / ""), top / "worktree");
  fs::create_directories(top / "svn" / ".svn");
  EXPECT_EQ(find_repository_root(top / "svn"), top / "svn");
  fs::create_directories(top / "hg" / ".hg");
  // With ".hg" in the parent and ".git" in the child, both folders qualify. The nearer one wins,
  // whatever the kind of marker.
  fs::create_directories(top / "hg" / "sub" / ".git");
  EXPECT_EQ(find_repository_root(top / "hg" / "sub"), top / "hg" / "sub");
}

TEST(KitStamp, TheNearestStampWinsAndTheRepositoryTopEndsTheSearch) {
  TempDir dir;
  const fs::path outer = fs::canonical(dir.path());
  const fs::path repo = outer / "repo";
  const fs::path deep = repo / "x" / "y" / "z";
  fs::create_directories(deep);
  fs::create_directories(repo / ".git");
  // This stamp sits one level above the folder that holds ".git". It stays in place throughout,
  // first as the stamp that must not be found and at the end as the one that must.
  write_file(outer / "tools/brain/brain-kit.json", "{\"version\": \"outer\"}");

  // A stamp above the repository's top belongs to another install.
  KitStampLookup none = find_kit_stamp(deep);
  EXPECT_FALSE(none.folder);
  EXPECT_FALSE(none.path);
  // No ".ai" exists from `deep` up to the top and no stamp governs it, so both earlier choices
  // fall through and the folder itself comes back.
  EXPECT_EQ(brain_root_origin(deep), deep);

  write_file(repo / "tools/brain/brain-kit.json", "{\"version\": \"top\"}");
  KitStampLookup top = find_kit_stamp(deep);
  EXPECT_EQ(top.folder, repo);
  EXPECT_EQ(top.path, repo / "tools/brain/brain-kit.json");
  // The assertion ends the test here if the stamp is missing or is not an object; the next line
  // dereferences both.
  ASSERT_TRUE(top.stamp && top.stamp->object());
  EXPECT_EQ(*top.stamp->object()->find("version")->string(), "top");
  // There is still no brain folder on the way up, so the answer comes from the stamp's folder.
  EXPECT_EQ(brain_root_origin(deep), repo);
  EXPECT_EQ(brain_root_origin(repo), repo);

  // Now stamps exist in "repo/x", "repo" and `outer`. From "x/y/z" the climb meets "x" first and
  // stops there.
  write_file(repo / "x/tools/brain/brain-kit.json", "{\"version\": \"between\"}");
  EXPECT_EQ(find_kit_stamp(deep).folder, repo / "x");

  // Without any marker above the start, the search climbs to the stamp outside.
  fs::create_directories(outer / "loose" / "deeper");
  // Neither "loose" nor "deeper" has a stamp or a marker, so nothing ends the climb before it
  // reaches the stamp in `outer`.
  EXPECT_EQ(find_kit_stamp(outer / "loose" / "deeper").folder, outer);
}

TEST(KitStamp, AStampThatCannotBeParsedStopsTheAscentAndOneThatCannotBeReadDoesNot) {
  TempDir dir;
  const fs::path repo = fs::canonical(dir.path());
  fs::create_directories(repo / ".git");
  // A valid stamp waits at the top, so a search that wrongly climbed past a broken one in "sub"
  // would answer `repo` and be noticed.
  write_file(repo / "tools/brain/brain-kit.json", "{}");
  // The four texts fail in different ways: an array instead of an object, a repeated key, no JSON
  // at all, and a byte that is not valid UTF-8.
  for (const std::string_view text : {std::string_view("[]"), std::string_view("{\"a\": 1, \"a\": 2}"),
                                      std::string_view("not json"), std::string_view("{\"v\": \"\xFF\"}")}) {
    write_file(repo / "sub/tools/brain/brain-kit.json", text);
    const KitStampLookup found = find_kit_stamp(repo / "sub");
    EXPECT_EQ(found.folder, repo / "sub") << text;
    EXPECT_FALSE(found.stamp) << text;
  }
  // The file has to go first, since a folder cannot be created under a name that a file still
  // holds.
  fs::remove(repo / "sub/tools/brain/brain-kit.json");
  fs::create_directories(repo / "sub/tools/brain/brain-kit.json");  // a folder cannot be read as the stamp
  const KitStampLookup above = find_kit_stamp(repo / "sub");
  EXPECT_EQ(above.folder, repo);
  // The top's "{}" is an object without members, so the lookup holds a stamp even though it
  // configures nothing.
  EXPECT_TRUE(above.stamp);
}

// A configured value is text read the same way on every system: JavaScript's trim, "\\" as "/",
// no absolute path and no ".." segment, trailing "/" dropped; null configures nothing.
TEST(BrainRootValue, TheValueIsTrimmedSlashedAndRefusedByItsTextAlone) {
  // `json` is the value as JSON text and is parsed before use. `root` is the expected answer even
  // for a refused value, which falls back to ".ai".
  struct Case {
    std::string_view json;
    std::string_view root;
    std::optional<std::string_view> refusal;
  };
  // The raw strings leave escapes for the JSON parser: "docs\\brain" in a row is parsed to one
  // backslash, which is then read as "/". The U+3000 and U+FEFF rows lose that character to the
  // trim, while the U+0085 row keeps it.
  for (const Case& c : std::initializer_list<Case>{
           {"null", ".ai", std::nullopt},
           {R"("brain")", "brain", std::nullopt},
           {R"("  docs/brain/ ")", "docs/brain", std::nullopt},
           {R"("docs\\brain")", "docs/brain", std::nullopt},
           {R"("docs/brain\u3000")", "docs/brain", std::nullopt},
           {R"("\ufeffdocs/brain")", "docs/brain", std::nullopt},
           {R"("docs/brain\u0085")", "docs/brain\u0085", std::nullopt},
           {R"("./brain")", "./brain", std::nullopt},
           {R"("a//b")", "a//b", std::nullopt},
           {R"("c")", "c", std::nullopt},
           {R"("")", ".ai", "empty"},
           {R"(" \t ")", ".ai", "empty"},
           {R"("/x")", ".ai", "absolute"},
           {R"("\\x")", ".ai", "absolute"},
           {R"("//srv/share")", ".ai", "absolute"},
           {R"("C:\\x")", ".ai", "absolute"},
           {R"("C:x")", ".ai", "absolute"},
           {R"("c:")", ".ai", "absolute"},
           {R"("../x")", ".ai", "escapes-repository"},
           {R"("x/../docs/brain")", ".ai", "escapes-repository"},
           {R"("x\\..\\brain")", ".ai", "escapes-repository"},
           {R"(["a", "b"])", ".ai", "multiple-roots"},
           {R"([])", ".ai", "not-a-string"},
           {R"(["a"])", ".ai", "not-a-string"},
           {"true", ".ai", "not-a-string"},
           {"7", ".ai", "not-a-string"},
           {"{}", ".ai", "not-a-string"},
       }) {
    const auto value = js_parse(c.json);
    // A row that did not parse would leave nothing to dereference on the next line, so the test
    // stops there.
    ASSERT_TRUE(value) << c.json;
    const BrainRootDecision decision = brain_root_from_value(&*value);
    EXPECT_EQ(decision.root, c.root) << c.json;
    EXPECT_EQ(decision.refusal, c.refusal ? std::optional<std::string>(*c.refusal) : std::nullopt) << c.json;
    // A value is either accepted or refused, except for null, which is neither: it has no refusal
    // code and still leaves `configured` false.
    EXPECT_EQ(decision.configured, c.json != "null" && !c.refusal) << c.json;
  }
  // A null pointer stands for a stamp without the key and gives the same default as a JSON null.
  EXPECT_EQ(brain_root_from_value(nullptr).root, ".ai");
  EXPECT_FALSE(brain_root_from_value(nullptr).configured);
}

// The stamp's own value decides the root only when the stamp reads as one unambiguous object.
TEST(BrainRootValue, AStampWithARepeatedKeyConfiguresNothingAndAByteOrderMarkIsNoContent) {
  TempDir dir;
  // The three leading bytes are the UTF-8 byte order mark. They must be skipped for the object to
  // parse, and the value " notes " is then trimmed to "notes".
  write_file(dir.path() / "tools/brain/brain-kit.json", "\xEF\xBB\xBF{\"brainRoot\": \" notes \"}");
  EXPECT_EQ(resolve_brain_root(dir.path()), "notes");
  write_file(dir.path() / "tools/brain/brain-kit.json", R"({"brainRoot": "notes", "brainRoot": "docs"})");
  // Taking the first of the two values would give "notes" and taking the last would give "docs";
  // ".ai" shows that neither was chosen.
  EXPECT_EQ(resolve_brain_root(dir.path()), ".ai");
  // A stamp that configures nothing is no refusal either, so the caller goes on with the default
  // root.
  EXPECT_FALSE(locate_brain(dir.path()));
}

TEST(BrainRootRefusal, EveryCodeHasItsSentenceAndOnlyItsOwnWordsTravel) {
  for (const std::string_view code :
       {"not-a-string", "empty", "absolute", "escapes-repository", "multiple-roots",
        "resolves-nowhere-beside-a-real-brain", "another-brain-beside-the-configured-root"}) {
    EXPECT_EQ(lookup_brain_root_verdict(code), code);
    // A known code must not fall through to the general sentence, which would hide the reason from
    // the person.
    EXPECT_NE(brain_root_refusal_message(code), "the configured Brain root was refused") << code;
  }
  // Codes are matched exactly, letter case included, so "Empty" is not taken for "empty".
  EXPECT_EQ(lookup_brain_root_verdict("Empty"), "refused");
  EXPECT_EQ(lookup_brain_root_verdict(""), "refused");
  EXPECT_EQ(brain_root_refusal_message("Empty"), "the configured Brain root was refused");
  EXPECT_EQ(brain_root_refusal_message("resolves-nowhere-beside-a-real-brain"),
            "the configured Brain root does not exist, but a directory carrying a required authority file does "
            "\u2014 so this product would have reported nothing while your brain sat somewhere else");
}

// A repository with an install stamp whose `brainRoot` is `configured` (nothing: no such key).
fs::path stamped_repository(const fs::path& top, std::optional<std::string_view> configured) {
  // The marker makes `top` the repository's top, which keeps stamps and brains above the temporary
  // folder out of the search.
  fs::create_directories(top / ".git");
  // `configured` is pasted in as JSON text, so a caller passes a string with its own quotes, and
  // an array works as well.
  write_file(top / "tools/brain/brain-kit.json",
             configured ? "{\"brainRoot\": " + std::string(*configured) + "}" : std::string("{}"));
  return top;
}

// With `both` false the folder gets one of the two charter files, which is not enough to count as
// a real brain.
void plant_charter(const fs::path& folder, bool both = true) {
  write_file(folder / "00_NAVIGATION.md", "# Navigation\n");
  if (both) write_file(folder / "PROJECT-BRAIN.md", "# Brain\n");
}

// Hands the text back unchanged, so the expected lines can be compared without any display
// formatting.
std::string shown(std::string_view text) { return std::string(text); }

TEST(BrainRootBeside, AConfiguredRootIsRefusedWhenItMissesOrDoublesARealBrainBesideIt) {
  // An empty `reason` means that no refusal is expected. `other` is read for refused rows alone,
  // so it must be set wherever `reason` is.
  struct Case {
    std::string_view label;
    std::optional<std::string_view> configured;
    std::function<void(const fs::path&)> plant;
    std::optional<std::string_view> reason;
    std::optional<std::string_view> other;
  };
  const std::vector<Case> cases{
      {"nowhere beside .ai", "\"brain\"", [](const fs::path& r) { plant_charter(r / ".ai"); },
       "resolves-nowhere-beside-a-real-brain", ".ai"},
      {"a second brain", "\"brain\"",
       [](const fs::path& r) {
         plant_charter(r / ".ai");
         plant_charter(r / "brain");
       },
       "another-brain-beside-the-configured-root", ".ai"},
      {"the configured brain alone, also reached through a link", "\"brain\"",
       [](const fs::path& r) {
         plant_charter(r / "brain");
         // The link's target is relative to the folder holding the link, so "alias" leads to
         // "brain" beside it. Both names reach one folder, which must not be reported as a second
         // brain.
         fs::create_directory_symlink("brain", r / "alias");
       },
       std::nullopt, std::nullopt},
      {"one charter file is no brain", "\"brain\"",
       [](const fs::path& r) {
         // ".ai" holds one charter file and "docs" holds a file that is not in the charter, so
         // neither folder counts and the missing root is accepted.
         plant_charter(r / ".ai", false);
         write_file(r / "docs/DECISIONS-LEDGER.md", "# Decisions\n");
       },
       std::nullopt, std::nullopt},
      {"the repository root as the brain beside", "\"brain\"", [](const fs::path& r) { plant_charter(r); },
       "resolves-nowhere-beside-a-real-brain", "."},
      {"the first of two by path text", "\"brain\"",
       [](const fs::path& r) {
         // "y" is created before "x", so the expected "x" comes from sorting the path texts and
         // not from creation order.
         plant_charter(r / "y");
         plant_charter(r / "x");
       },
       "resolves-nowhere-beside-a-real-brain", "x"},
      {"nothing configured", std::nullopt,
       [](const fs::path& r) {
         // Two real brains stand side by side, yet there is no configured root to contradict, so
         // nothing is refused.
         plant_charter(r / ".ai");
         plant_charter(r / "other");
       },
       std::nullopt, std::nullopt},
      {"deeper than the subfolders", "\"brain\"", [](const fs::path& r) { plant_charter(r / "docs" / "old"); },
       std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // Each row gets a fresh folder; a brain left from an earlier row would otherwise be found
    // beside the next one.
    TempDir dir;
    const fs::path repo = stamped_repository(fs::canonical(dir.path()), c.configured);
    c.plant(repo);
    const auto refusal = locate_brain(repo);
    // Presence is compared first and ends the test on a mismatch, so the code below can
    // dereference both the refusal and the expected reason.
    ASSERT_EQ(refusal.has_value(), c.reason.has_value()) << c.label;
    if (!refusal) continue;
    EXPECT_EQ(refusal->reason, *c.reason) << c.label;
    EXPECT_EQ(refusal->value, "brain") << c.label;
    EXPECT_EQ(refusal->other_brain, std::optional<std::string>(*c.other)) << c.label;
  }
}

TEST(BrainRootBeside, TheFoldersBetweenTheInvocationAndTheInstallAreSearchedAndTheThirdLineNamesTheBrain) {
  TempDir dir;
  const fs::path repo = stamped_repository(fs::canonical(dir.path()), "\"brain\"");
  fs::create_directories(repo / "src" / "deep");
  plant_charter(repo / "src");
  const auto refusal = locate_brain(repo / "src" / "deep");
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->reason, "resolves-nowhere-beside-a-real-brain");
  // The brain's folder is shown relative to the install's folder, not to "src/deep", where the
  // command was invoked.
  EXPECT_EQ(refusal->other_brain, "src");
  const std::vector<std::string> lines = brain_root_refusal_lines(repo, *refusal, shown);
  // The count is asserted before the lines are indexed, since a refusal without a second brain
  // yields fewer.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            "zuv Izive root configured in tools/brain/brain-kit.json was refused: the configured Brain root does not "
            "exist, but a directory carrying a required authority file does \u2014 so this product would have "
            "reported nothing while your brain sat somewhere else");
  EXPECT_TRUE(lines[1].starts_with("  brainRoot is set to brain. NOTHING was checked")) << lines[1];
  EXPECT_EQ(lines[2],
            "  A brain IS present at src \u2014 searched: the install's own directory and its immediate "
            "subdirectories, plus every directory between the invocation directory and the install. A brain nested "
            "deeper than that is not searched for, and this product does not claim it would have been found.");

  // A refusal of the value itself names no second brain and keeps to two lines.
  write_file(repo / "tools/brain/brain-kit.json", "{\"brainRoot\": [\"a\", \"b\"]}");
  const auto listed = locate_brain(repo);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->reason, "multiple-roots");
  // A value that is not a string is written back as compact JSON, so the space after the comma in
  // the stamp is gone.
  EXPECT_EQ(listed->value, "[\"a\",\"b\"]");
  EXPECT_FALSE(listed->other_brain);
  EXPECT_EQ(brain_root_refusal_lines(repo, *listed, shown).size(), 2u);
}

TEST(RepositoryContext, TheWalkStopsAtTheRepositoryRootOrClimbsToTheTopWithoutOne) {
  TempDir dir;
  const fs::path outer = fs::canonical(dir.path());
  // This brain lies outside the repository below. The first search must not reach it, and the last
  // one, which has no repository top, must.
  fs::create_directories(outer / ".ai");
  fs::create_directories(outer / "repo" / ".git");
  fs::create_directories(outer / "repo" / "src" / "deep");
  const BrainLocation inside = resolve_repository_context(outer / "repo" / "src" / "deep", ".ai");
  // The repository root is itself examined before the walk ends, so three folders are listed and
  // `outer` is not among them.
  EXPECT_EQ(inside.checked,
            (std::vector<fs::path>{outer / "repo" / "src" / "deep", outer / "repo" / "src", outer / "repo"}));
  EXPECT_FALSE(inside.at);
  EXPECT_EQ(inside.outcome, "absent-below-repository-root");

  // A file at the brain root's name exists as much as a folder does.
  write_file(outer / "repo" / "src" / ".ai", "");
  EXPECT_EQ(resolve_repository_context(outer / "repo" / "src" / "deep", ".ai").at, outer / "repo" / "src");

  fs::create_directories(outer / "loose" / "deeper");
  const BrainLocation loose = resolve_repository_context(outer / "loose" / "deeper", ".ai");
  // The walk passes "deeper" and "loose", finds no marker to stop at, and reaches the ".ai" in
  // `outer`.
  EXPECT_EQ(loose.at, outer);
  EXPECT_TRUE(loose.ascended);
}

// The folder a command is about: where the brain root resolves on the way up, else the folder of
// the install stamp, else the folder itself; a refused setting leaves the folder as it is.
TEST(BrainRootOrigin, TheBrainsFolderElseTheInstallsElseTheInvocation) {
  TempDir dir;
  const fs::path top = fs::canonical(dir.path());
  const fs::path repo = top / "repo";
  fs::create_directories(repo / ".git");
  fs::create_directories(repo / ".ai");
  fs::create_directories(repo / "src" / "deep");
  EXPECT_EQ(brain_root_origin(repo / "src" / "deep"), repo);
  // Starting inside the brain works too: there is no ".ai" within ".ai", so the walk goes one step
  // up and finds the folder that holds it.
  EXPECT_EQ(brain_root_origin(repo / ".ai"), repo);
  EXPECT_EQ(brain_root_origin(repo), repo);

  const fs::path bare = top / "bare";
  fs::create_directories(bare / ".git");
  fs::create_directories(bare / "a" / "b");
  EXPECT_EQ(brain_root_origin(bare / "a" / "b"), bare / "a" / "b");
  // An empty object configures no root, but its place still marks the install, so the answer moves
  // from "a/b" to `bare`.
  write_file(install_stamp_path(bare), "{}");
  EXPECT_EQ(brain_root_origin(bare / "a" / "b"), bare);

  const fs::path refused = top / "refused";
  fs::create_directories(refused / ".git");
  fs::create_directories(refused / "a");
  // An absolute path is refused as a root. Without the refusal, the stamp's folder would have been
  // the answer, as in the case before.
  write_file(install_stamp_path(refused), R"({"brainRoot": "/etc"})");
  EXPECT_EQ(brain_root_origin(refused / "a"), refused / "a");
}

// A request that only reads asks the disk about the stamp once: what that read found, its absence
// included, is what every step inside the scope is told, until the last scope closes.
TEST(KitFileReadings, InsideAScopeTheStampIsReadOnce) {
  TempDir dir;
  const fs::path stamp = install_stamp_path(dir.path());
  {
    // The reading scope lasts as long as this named object. A temporary without a name would end
    // with its own statement and cover none of the reads below.
    const KitFileReadings request;
    // This first read happens before the stamp is written, so "absent" is the answer that the rest
    // of the scope repeats.
    EXPECT_EQ(read_json_file_checked(stamp).state, "absent");
    write_file(stamp, R"({"brainRoot": "notes"})");
    // The file now says "notes", but the remembered absence still gives the default ".ai".
    EXPECT_EQ(resolve_brain_root(dir.path()), ".ai");
    {
      const KitFileReadings nested;
      EXPECT_FALSE(read_install_stamp(dir.path()));
    }
    // The nested scope has closed without dropping the readings, and the extra "." in the path
    // still leads to the same remembered answer.
    EXPECT_EQ(read_json_file_checked(dir.path() / "tools" / "." / "brain" / "brain-kit.json").state, "absent");
  }
  // With both scopes closed the disk is read again, and the stamp written earlier takes effect.
  EXPECT_EQ(resolve_brain_root(dir.path()), "notes");
  EXPECT_EQ(read_json_file_checked(stamp).state, "parsed");
  // This scope runs to the end of the test. Its first read sees "notes", so the later change to
  // "elsewhere" goes unnoticed within it.
  const KitFileReadings next;
  EXPECT_EQ(resolve_brain_root(dir.path()), "notes");
  write_file(stamp, R"({"brainRoot": "elsewhere"})");
  EXPECT_EQ(resolve_brain_root(dir.path()), "notes");
}

}  // namespace
}  // namespace morvik::engine
