// `morvik brain adopt` run as a person runs it, on real git repositories in temporary folders: the
// whole report or the envelope's result compared with a golden copy, the boundary refusals, the
// opt-outs remembered in the install stamp, and the adoption's own exit table.

#include "engine/core/adopt/brain_adopt.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "engine/core/surfaces/surface_table.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using morvik::testing::read_file;
using morvik::testing::TempDir;
using morvik::testing::write_file;

// Given to the runs made inside the test process. Runs through the program take no instant from
// here, so what depends on their time has to be masked before a golden comparison.
constexpr std::string_view k_now = "2026-06-01T10:00:00.000Z";
// One locked decision. A test below finds the words `Now held:** Held` in it and replaces them by
// length, so they have to stay as they are.
constexpr std::string_view k_ledger =
    "# Decisions\n\n### D-001 \u2014 Held\n\n- **Status:** locked \u2014 note\n- **Warrant:** **decided** \u2014 "
    "note\n- **Now held:** Held\n- **Recorded by:** Ana \u2014 **Standing:** Lead\n";

// `out` holds standard output and standard error in one text, as morvik_in joins them.
struct AdoptCall {
  int exit = 0;
  std::string out;
};

// Closes the quotes around each single quote, escapes it and opens them again: it's becomes
// 'it'\''s'. Nothing else needs care inside single quotes.
std::string quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// `words` goes to the shell as it is, so a caller that passes a path has to quote it first. The
// program is taken from the build folder and must have been built before the test runs.
AdoptCall morvik_in(const fs::path& cwd, const std::string& words) {
  const std::string program = (morvik::testing::build_dir() / "engine" / "morvik").string();
  const auto r = morvik::testing::sh(quote(program) + " " + words + " 2>&1", cwd);
  return {r.status, r.output};
}

// The report with the run's own folder and the program's identity put as names.
std::string normalised(std::string text, const fs::path& repo) {
  // With /tmp/x/repo as the folder, /tmp/x/repo/CLAUDE.md becomes <repo>/CLAUDE.md. The loop ends
  // because the name put in does not hold the path again. Only digests written with the sha256:
  // prefix are masked; a bare one has to be masked by the caller.
  const std::string at = repo.string();
  for (std::size_t p; (p = text.find(at)) != std::string::npos;) text.replace(p, at.size(), "<repo>");
  return std::regex_replace(text, std::regex("sha256:[0-9a-f]{64}"), "sha256:<identity>");
}

void expect_golden(const std::string& actual, std::string_view name) {
  const fs::path file = morvik::testing::source_dir() / "engine/core/adopt/testdata" / name;
  // With this variable set the file is written first and then compared with itself, so the check
  // passes whatever the text was; the change to the golden files is what has to be read then.
  if (std::getenv("MORVIK_WRITE_GOLDENS")) write_file(file, actual);
  EXPECT_EQ(actual, read_file(file)) << name;
}

// The envelope's result, the one part of a --json answer that speaks of the repository.
std::string json_result(const AdoptCall& call, const fs::path& repo) {
  // Parsed without exceptions, so an answer that is not JSON comes back as a text that the golden
  // comparison prints. The ordered type keeps the keys as the program wrote them, which makes
  // their order part of the golden copy.
  const auto envelope = nlohmann::ordered_json::parse(call.out, nullptr, false);
  if (!envelope.is_object()) return "not one JSON object: " + call.out;
  return normalised(envelope["result"].dump(2) + "\n", repo);
}

// Every file outside .git with its bytes and its modification time to the nanosecond.
std::string tree_state(const fs::path& repo) {
  // Names are ended by a zero byte and sorted, so odd names do no harm and two calls list the
  // files alike. Times are listed beside the hashes because rewriting a file with the same bytes
  // would not change its hash. Only a .git folder at the top is left out: called on the folder
  // above the repositories, it covers their .git folders too. Empty folders are not seen.
  return morvik::testing::sh_ok(
      "find . -path ./.git -prune -o -type f -print0 | sort -z | xargs -0 stat -c '%n %s %y'; "
      "find . -path ./.git -prune -o -type f -print0 | sort -z | xargs -0 sha256sum",
      repo);
}

// A repository that holds CLAUDE.md and Cursor's rules folder, with a brain planted by `brain init`.
fs::path planted_repository(const TempDir& dir, std::string_view name) {
  // The text in CLAUDE.md is the person's own and must outlive every apply. The rules folder is
  // left empty, so a file found in it later was written by the adoption.
  const fs::path repo = dir / std::string(name);
  morvik::testing::make_repository(repo);
  write_file(repo / "CLAUDE.md", "# House rules\n\nKeep it short.\n");
  fs::create_directories(repo / ".cursor" / "rules");
  // EXPECT and not ASSERT, since a fatal assertion can only be used in a function that returns
  // void.
  EXPECT_EQ(morvik_in(repo, "brain init").exit, 0);
  return repo;
}

// The steps build on one another: the previews need a repository that is not wired yet, and the
// second apply needs the first one's files.
TEST(BrainAdoptCommand, PreviewApplyAndReapplyAreTheGoldenReports) {
  TempDir dir;
  const fs::path repo = planted_repository(dir, "repo");
  // Checks the starting point: neither the helper nor `brain init` may have made this file.
  EXPECT_FALSE(fs::exists(repo / "GEMINI.md"));

  // Taken after `brain init`, so it measures the previews alone; the text one and the JSON one are
  // both covered by the single comparison below.
  const std::string before = tree_state(repo);
  const AdoptCall preview = morvik_in(repo, "brain adopt");
  EXPECT_EQ(preview.exit, 0);
  expect_golden(normalised(preview.out, repo), "preview.txt");
  const AdoptCall preview_json = morvik_in(repo, "brain adopt --json");
  EXPECT_EQ(preview_json.exit, 0);
  expect_golden(json_result(preview_json, repo), "preview.json");
  EXPECT_EQ(tree_state(repo), before) << "a preview writes nothing";

  const AdoptCall apply = morvik_in(repo, "brain adopt --apply");
  EXPECT_EQ(apply.exit, 0);
  expect_golden(normalised(apply.out, repo), "apply.txt");
  // The person's words have to survive as one unbroken piece, with the managed block added beside
  // them.
  EXPECT_NE(read_file(repo / "CLAUDE.md").find("# House rules\n\nKeep it short.\n"), std::string::npos);
  EXPECT_NE(read_file(repo / "CLAUDE.md").find("brain:adapter"), std::string::npos);
  EXPECT_TRUE(fs::exists(repo / ".cursor/rules/brain.mdc"));

  // The state after the first apply is held against both repeated applies, the text one and the
  // JSON one.
  const std::string applied = tree_state(repo);
  const AdoptCall again = morvik_in(repo, "brain adopt --apply");
  EXPECT_EQ(again.exit, 0);
  expect_golden(normalised(again.out, repo), "apply-again.txt");
  EXPECT_EQ(tree_state(repo), applied) << "nothing to apply touches no byte and no time";
  const AdoptCall again_json = morvik_in(repo, "brain adopt --apply --json");
  EXPECT_EQ(again_json.exit, 0);
  expect_golden(json_result(again_json, repo), "apply-again.json");
  EXPECT_EQ(tree_state(repo), applied);
  const auto result = nlohmann::json::parse(json_result(again_json, repo));
  // `applied` tells the mode and not that something was written: a repeated apply has it true
  // while the outcome is unchanged and the list of writes is empty.
  EXPECT_EQ(result["outcome"], "unchanged");
  EXPECT_EQ(result["applied"], true);
  EXPECT_EQ(result["willWrite"], nlohmann::json::array());

  // The apply as a document, in a repository like the first.
  const fs::path twin = planted_repository(dir, "twin");
  // Needs a repository of its own, as the first is already wired and would answer unchanged.
  const AdoptCall apply_json = morvik_in(twin, "brain adopt --apply --json");
  EXPECT_EQ(apply_json.exit, 0);
  // The install record's digest differs from run to run with its instant and consent key.
  expect_golden(std::regex_replace(json_result(apply_json, twin), std::regex("\"digest\": \"[0-9a-f]{64}\""),
                                   "\"digest\": \"<digest>\""),
                "apply.json");
}

// The same repository goes through exclude, preview, plain apply and include; each step reads what
// the one before left in the install stamp.
TEST(BrainAdoptCommand, AnOptOutIsRememberedUntilIncludeTakesItBack) {
  TempDir dir;
  const fs::path repo = planted_repository(dir, "repo");
  // Read before the first apply, so the later comparisons hold the file to its exact bytes and not
  // just to the absence of a marker.
  const std::string mine = read_file(repo / "CLAUDE.md");

  const AdoptCall excluded = morvik_in(repo, "brain adopt --apply --exclude claude");
  EXPECT_EQ(excluded.exit, 0);
  expect_golden(normalised(excluded.out, repo), "exclude.txt");
  EXPECT_EQ(read_file(repo / "CLAUDE.md"), mine);
  // The opt-out is looked for in the file on disk, because the later runs do not name the tool and
  // have nowhere else to learn it from.
  const auto stamp = nlohmann::json::parse(read_file(repo / "tools/brain/brain-kit.json"));
  EXPECT_EQ(stamp["surfacesExcluded"], nlohmann::json::array({"claude"}));

  const AdoptCall plain_json = morvik_in(repo, "brain adopt --json");
  EXPECT_EQ(plain_json.exit, 0);
  expect_golden(json_result(plain_json, repo), "excluded.json");
  const AdoptCall plain = morvik_in(repo, "brain adopt --apply");
  EXPECT_EQ(plain.exit, 0);
  // The sign at the start of the row tells the two cases apart: a minus while the opt-out holds, a
  // plus once --include has taken it back.
  EXPECT_NE(plain.out.find("  - claude     Claude Code"), std::string::npos) << plain.out;
  EXPECT_EQ(read_file(repo / "CLAUDE.md"), mine) << "a plain apply does not wire an excluded tool again";

  const AdoptCall included = morvik_in(repo, "brain adopt --apply --include claude");
  EXPECT_EQ(included.exit, 0);
  EXPECT_NE(included.out.find("  + claude     Claude Code"), std::string::npos) << included.out;
  EXPECT_NE(read_file(repo / "CLAUDE.md").find("brain:adapter"), std::string::npos);
  const auto after = nlohmann::json::parse(read_file(repo / "tools/brain/brain-kit.json"));
  // Taking back the last opt-out leaves an empty list in the stamp; the key itself stays.
  EXPECT_EQ(after["surfacesExcluded"], nlohmann::json::array());
}

// Every case runs twice, through the program and in the process, because the envelope turns the
// adoption's own exits into others.
TEST(BrainAdoptCommand, RefusalsWriteNothingAndSayWhy) {
  TempDir dir;
  const fs::path repo = planted_repository(dir, "repo");
  const fs::path other = dir / "other";
  morvik::testing::make_repository(other);
  // Gives the repository a second path, which has to count as the same repository.
  fs::create_symlink(repo, dir / "link");
  // Neither folder is made a repository, and the cases that use them rely on the temporary folder
  // not lying inside one.
  fs::create_directories(dir / "loose" / "inner");

  // The adoption's own exit, and the engine's through its envelope (3 refused there reads 1).
  struct Case {
    std::string name;
    // Quoted for the shell in one run and passed as they are in the other.
    std::vector<std::string> args;
    fs::path cwd;
    // The first is what run_brain_adopt returns and the second is the exit of the program: another
    // repository gives 3 and 1.
    int adoption_exit, exit;
    // Looked for in the joined output of the program, so it may stand in the report or in the
    // error text.
    std::string says;
  };
  // The third case stands in a loose folder and points at a real repository, so only one side has
  // one, and that pair is refused. The fourth has none on either side and passes because `inner`
  // lies inside the folder the run starts from.
  const std::vector<Case> cases = {
      {"same repository through a link",
       {"--root", (dir / "link").string()},
       repo,
       0,
       0,
       "Planned for " + repo.string() + ":"},
      {"another repository",
       {"--apply", "--root", other.string()},
       repo,
       3,
       1,
       "  --root asks  : " + other.string() + "   (repository " + other.string() + ")"},
      {"neither folder in a repository",
       {"--apply", "--root", repo.string()},
       dir / "loose",
       3,
       1,
       "   (not inside a git repository)"},
      {"a folder inside a loose folder", {"--root", "inner"}, dir / "loose", 0, 0, "Planned for "},
      {"a selector refused",
       {"--apply", "--exclude", "cursur"},
       repo,
       1,
       1,
       "  --exclude cursur: not a tool id this product knows \u2014 \"cursur\" is not a tool id this product knows "
       "\u2014 did you mean cursor?"},
      {"a stray word", {"--apply", "now"}, repo, 1, 1, "Morvik \u00b7 Agent adoption \u2014 REFUSED."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken over the whole temporary folder and not just the working one, so a write into the
    // other repository would show as well.
    const std::string before = tree_state(dir.path());
    std::string words = "brain adopt";
    for (const std::string& a : c.args) words += " " + quote(a);
    const AdoptCall call = morvik_in(c.cwd, words);
    EXPECT_EQ(call.exit, c.exit) << call.out;
    EXPECT_NE(call.out.find(c.says), std::string::npos) << call.out;
    // No case gives --allow-foreign-root, so the notice must not appear, not even where the
    // folders differ.
    EXPECT_EQ(call.out.find("CROSSING"), std::string::npos);
    const AdoptionRun run = run_brain_adopt(c.args, c.cwd, std::string(k_now));
    EXPECT_EQ(run.exit, c.adoption_exit) << run.output << run.error;
    EXPECT_EQ(run.error.find("CROSSING"), std::string::npos);
    // One comparison after both runs covers the program and the direct call.
    EXPECT_EQ(tree_state(dir.path()), before);
  }
  // The folder above both repositories is masked, so each still shows under its own name in the
  // golden text.
  expect_golden(normalised(morvik_in(repo, "brain adopt --root " + quote(other.string())).out, dir.path()),
                "boundary.txt");

  // The override in the adoption itself: the crossing notice goes to the error text, and the
  // document stands alone on the output text.
  const AdoptionRun foreign =
      run_brain_adopt({"--json", "--allow-foreign-root", "--root", other.string()}, repo, std::string(k_now));
  // With the override a preview of another repository is an ordinary preview: the notice fills the
  // error text and leaves the exit at 0.
  EXPECT_EQ(foreign.exit, 0);
  EXPECT_NE(foreign.error.find("CROSSING A REPOSITORY BOUNDARY"), std::string::npos) << foreign.error;
  EXPECT_EQ(foreign.output.find("CROSSING"), std::string::npos);
  ASSERT_TRUE(foreign.machine_document);
  // Equal as a whole, so no line may stand before or after the document.
  EXPECT_EQ(foreign.output, *foreign.machine_document);
  EXPECT_TRUE(nlohmann::json::parse(foreign.output, nullptr, false).is_object());

  // The override writes into the other repository: the notice goes with the errors, so --json's
  // standard output is the one envelope.
  const std::string program = (morvik::testing::build_dir() / "engine" / "morvik").string();
  // Standard error is thrown away here, unlike in morvik_in, so the parse below sees standard
  // output alone.
  const auto crossing =
      morvik::testing::sh(quote(program) + " brain adopt --json --apply --allow-foreign-root --root " +
                              quote(other.string()) + " 2>/dev/null",
                          repo);
  const auto envelope = nlohmann::json::parse(crossing.output, nullptr, false);
  ASSERT_TRUE(envelope.is_object()) << crossing.output;
  EXPECT_EQ(envelope["result"]["repoRoot"], other.string());
  // The envelope's text joins the output and the error text of the run, so the notice is kept
  // although standard error was dropped.
  EXPECT_NE(envelope["result"]["text"].get<std::string>().find("CROSSING A REPOSITORY BOUNDARY"), std::string::npos);
  // Shows that the apply reached the other repository and did not merely report on it.
  EXPECT_NE(read_file(other / "AGENTS.md").find("brain:adapter"), std::string::npos);
}

// The order matters: the plain exits come first, then the ledger is changed, and the stamp is
// spoilt last because no adoption gets past it afterwards.
TEST(BrainAdoptCommand, TheAdoptionsOwnExitsFollowItsTable) {
  TempDir dir;
  const fs::path repo = planted_repository(dir, "repo");
  const std::string now(k_now);
  EXPECT_EQ(run_brain_adopt({"--help"}, repo, now).exit, 0);
  // Through the program: its help text alone, or the envelope whose summary is its first line.
  EXPECT_EQ(morvik_in(repo, "brain adopt --help").out, adopt_help_text());
  const auto help = nlohmann::json::parse(morvik_in(repo, "brain adopt --json -h").out);
  // Help has no document, so the envelope takes the first line of the text as its summary and its
  // result is null.
  EXPECT_EQ(help["summary"], "Morvik \u00b7 Agent adoption \u2014 connect your brain to every AI tool you use");
  EXPECT_EQ(help["exit"], 0);
  EXPECT_EQ(help["result"], nullptr);
  EXPECT_EQ(run_brain_adopt({"--bogus"}, repo, now).exit, 1);
  EXPECT_EQ(run_brain_adopt({"--exclude", "xyz"}, repo, now).exit, 1);
  // No repository is found for a folder that does not exist, while the working folder has one; the
  // pair differs and the boundary refuses it.
  EXPECT_EQ(run_brain_adopt({"--root", (dir / "nowhere").string()}, repo, now).exit, 3);
  EXPECT_EQ(run_brain_adopt({}, repo, now).exit, 0);

  // A record in force that no surface may carry: applied, but not fully present.
  std::string ledger(k_ledger);
  // `Now held:** Held` is 16 characters long, so exactly that phrase is replaced. The text put in
  // carries U+202E, the right-to-left override, which makes the record one that cannot be
  // projected.
  ledger.replace(ledger.find("Now held:** Held"), 16, "Now held:** Held \u202Eevil");
  write_file(repo / ".ai" / "DECISIONS-LEDGER.md", ledger);
  const AdoptionRun unprojectable = run_brain_adopt({"--apply"}, repo, now);
  // The apply itself is complete; only the later check of records turns its exit from 0 into 6.
  EXPECT_EQ(unprojectable.exit, 6) << unprojectable.output << unprojectable.error;
  EXPECT_NE(unprojectable.error.find("NOT FULLY PRESENT \u2014 1 record(s) in force could not be safely projected."),
            std::string::npos)
      << unprojectable.error;
  expect_golden(normalised(unprojectable.output + "--- error text ---\n" + unprojectable.error, repo),
                "unprojectable.txt");
  const AdoptionRun as_json = run_brain_adopt({"--apply", "--json"}, repo, now);
  // The same record does not change the exit here, since a --json run returns before that check,
  // and its error text stays empty.
  EXPECT_EQ(as_json.exit, 0);
  EXPECT_TRUE(as_json.error.empty());
  expect_golden(normalised(as_json.output, repo), "unprojectable.json");
  // Through the envelope the adoption's 6 is attention, a pass that asks to be looked at.
  EXPECT_EQ(morvik_in(repo, "brain adopt --apply").exit, 2);

  // A brain root the engine cannot honour stops the run before anything is read.
  auto stamp = nlohmann::json::parse(read_file(repo / "tools/brain/brain-kit.json"));
  // An absolute path is a setting that cannot be honoured. The rest of the stamp is kept, so this
  // key alone causes the refusal.
  stamp["brainRoot"] = "/elsewhere";
  write_file(repo / "tools/brain/brain-kit.json", stamp.dump(2) + "\n");
  // Taken after the stamp was changed, so the comparison at the end covers the three refused runs
  // and not the test's own edit.
  const std::string before = tree_state(repo);
  const AdoptionRun refused = run_brain_adopt({"--apply"}, repo, now);
  EXPECT_EQ(refused.exit, 2);
  EXPECT_TRUE(refused.output.empty());
  expect_golden(normalised(refused.error, repo), "brain-root.txt");
  // The brain root is checked before --json is read, so the refusal comes as error text here too;
  // the golden copy holds both streams to show which one is used.
  const AdoptionRun refused_json = run_brain_adopt({"--apply", "--json"}, repo, now);
  EXPECT_EQ(refused_json.exit, 2);
  expect_golden(normalised(refused_json.output + "--- error text ---\n" + refused_json.error, repo),
                "brain-root-json.txt");
  const AdoptCall through = morvik_in(repo, "brain adopt --apply");
  EXPECT_EQ(through.exit, 3) << through.out;
  // The refusal has to be the very first text on the joined streams, as the envelope's summary is
  // taken from the first line.
  EXPECT_TRUE(through.out.starts_with("Morvik \u00b7 Agent adoption \u2014 REFUSED. Nothing was written."))
      << through.out;
  EXPECT_EQ(tree_state(repo), before);
}

// Takes the ordered type on purpose: plain json sorts its keys, and the comparisons of order would
// then say nothing about the program.
std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

TEST(BrainAdoptCommand, TheDocumentKeepsItsKeysInTheirOrder) {
  TempDir dir;
  const fs::path repo = planted_repository(dir, "repo");
  const std::string now(k_now);

  // A refused request is used first because it has to answer with the same top-level shape as any
  // other run.
  const AdoptionRun refused = run_brain_adopt({"--json", "--exclude", "xyz"}, repo, now);
  EXPECT_EQ(refused.exit, 1);
  ASSERT_TRUE(refused.machine_document);
  EXPECT_EQ(refused.output, *refused.machine_document);
  const auto doc = nlohmann::ordered_json::parse(refused.output);
  EXPECT_EQ(keys_of(doc),
            (std::vector<std::string>{"repoRoot", "entries", "willWrite", "skipped", "preserved", "operation"}));
  // The lists are empty although planning ran: a refused request must not show a surface as about
  // to be written.
  for (const char* list : {"entries", "willWrite", "skipped", "preserved"}) EXPECT_EQ(doc[list].size(), 0u) << list;
  const auto& operation = doc["operation"];
  EXPECT_EQ(keys_of(operation), (std::vector<std::string>{"operation", "command", "mode", "applied", "outcome",
                                                          "complete", "mutated", "consequence", "reason", "request",
                                                          "requestRefusals", "notes", "targets", "sets", "counts"}));
  EXPECT_EQ(operation["outcome"], "refused");
  EXPECT_EQ(operation["complete"], false);
  EXPECT_EQ(keys_of(operation["requestRefusals"][0]),
            (std::vector<std::string>{"flag", "value", "state", "problem", "suggestion"}));
  EXPECT_EQ(keys_of(operation["request"]), (std::vector<std::string>{"exclude", "include", "canonical", "duplicates"}));
  EXPECT_EQ(operation["counts"].size(), 11u);

  // A second run without the bad selector, as the refused one has no entries whose keys could be
  // checked.
  const auto preview = nlohmann::ordered_json::parse(run_brain_adopt({"--json"}, repo, now).output);
  // Taken by position, so the next line makes sure it is the expected tool before its keys are
  // compared.
  const auto& claude = preview["entries"][1];
  EXPECT_EQ(claude["tool"], "claude");
  EXPECT_EQ(keys_of(claude), (std::vector<std::string>{"tool", "label", "path", "present", "excluded", "action",
                                                       "ownership", "fileExists", "lifecycle", "transition", "read"}));
  EXPECT_EQ(keys_of(claude["transition"]),
            (std::vector<std::string>{"from", "event", "action", "authority", "evidence", "to", "means"}));
  EXPECT_EQ(preview["willWrite"][0], preview["entries"][0]) << "the lists repeat the whole entries";
  const auto& target = preview["operation"]["targets"][0];
  EXPECT_EQ(keys_of(target),
            (std::vector<std::string>{"target", "kind", "tool", "label", "exists", "custody", "consent", "action",
                                      "planned", "preconditions", "attempted", "write", "postcondition", "changes",
                                      "verdict", "reason", "detail"}));
  // The key is there even when nothing was attempted; in a preview its value is null.
  EXPECT_TRUE(target["write"].is_null());
}

}  // namespace
}  // namespace morvik::engine
