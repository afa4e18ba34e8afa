// The governed write of one file on a real folder: what each ending leaves on disk, and the table of
// places where it must refuse and leave every byte as it was.

#include "engine/core/writes/governed_file_write.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "engine/core/writes/write_seam.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using morvik::testing::read_file;
using morvik::testing::TempDir;
using morvik::testing::write_file;

// Builds a writer that ignores the current text and answers with the same new text each time, so
// any comparison with what is on disk has to come from the governed write itself. The lambda owns
// its copy of the text and can outlive the caller's argument.
DecideWrite writes(std::string text, std::optional<std::pair<std::uint64_t, std::uint64_t>> span = {}) {
  return
      [text = std::move(text), span](const std::optional<std::string>&) -> std::expected<WriteDecision, std::string> {
        return WriteNew{text, span};
      };
}

// No postcondition, no lock check and no deferred folder flush. A fresh value comes back each
// time, so a test can change its copy without touching another call's options.
GovernedWriteOptions shared() { return {.custody = "shared", .write_class = "shared-customer-file"}; }

// Every entry with its kind and size, and the bytes of a regular AGENTS.md.
constexpr std::string_view k_listing = "find . -printf '%p %y %s\\n' | sort; [ -f AGENTS.md ] && cat AGENTS.md; true";

// Every name in the folder tree, so a test can prove no candidate stayed behind.
std::vector<std::string> names_under(const fs::path& dir) {
  // Folders are listed as well as files, and the names are sorted because directory iteration has
  // no fixed order; callers compare the whole vector.
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(fs::relative(e.path(), dir).string());
  std::sort(out.begin(), out.end());
  return out;
}

class GovernedFileWrite : public ::testing::Test {
 protected:
  // The hooks live outside the fixture, so one left set would act on the next test. TearDown also
  // runs when a fatal assertion ends the test body early.
  void TearDown() override { write_test_hooks() = {}; }
  fs::path root() const { return dir_.path(); }
  TempDir dir_;
};

// Three writes to one path, each starting from what the last one left: create with missing parent
// folders, replace, then write the same text again.
TEST_F(GovernedFileWrite, CreatesReplacesAndKeepsTheFileMode) {
  GovernedWriteResult made = governed_write_file(root(), "docs/deep/AGENTS.md", writes("hello\n"), shared());
  EXPECT_EQ(made.state, "verified");
  EXPECT_FALSE(made.before.present);
  // "hello\n" is five letters and a newline, hence 6 bytes.
  EXPECT_EQ(made.after.bytes, 6u);
  ASSERT_TRUE(made.preserved);
  EXPECT_TRUE(made.preserved->whole_file);
  EXPECT_EQ(read_file(root() / "docs/deep/AGENTS.md"), "hello\n");

  ::chmod((root() / "docs/deep/AGENTS.md").c_str(), 0640);
  EXPECT_EQ(governed_write_file(root(), "docs/deep/AGENTS.md", writes("bye\n"), shared()).state, "verified");
  struct stat st {};
  ASSERT_EQ(::stat((root() / "docs/deep/AGENTS.md").c_str(), &st), 0);
  // A rename puts a new file in the target's place, so the old mode survives only if it is carried
  // over to the candidate. The mask drops the file type bits, leaving the permissions to compare
  // with 0640.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // The file already holds "bye\n", so the same text must end as "unchanged" and not as a second
  // replacement.
  EXPECT_EQ(governed_write_file(root(), "docs/deep/AGENTS.md", writes("bye\n"), shared()).state, "unchanged");
  EXPECT_EQ(names_under(root()), (std::vector<std::string>{"docs", "docs/deep", "docs/deep/AGENTS.md"}));
}

// Span offsets count bytes of the old file, with the end exclusive: "head\n" fills 0 to 4 and
// "OLD\n" fills 5 to 8, giving {5, 9}. The replacement may differ in length, as "NEW!\n" has five
// bytes against four.
TEST_F(GovernedFileWrite, TheGovernedSpanAndTheDryRun) {
  write_file(root() / "f.md", "head\nOLD\ntail\n");
  // The region is bytes 5..9 ("OLD\n").
  const auto in_span = writes("head\nNEW!\ntail\n", std::pair<std::uint64_t, std::uint64_t>{5, 9});
  GovernedWriteOptions dry = shared();
  dry.dry_run = true;
  // A dry run still works out what would be preserved, here a part and not the whole file, yet
  // leaves no candidate in the folder.
  GovernedWriteResult planned = governed_write_file(root(), "f.md", in_span, dry);
  EXPECT_EQ(planned.state, "planned");
  ASSERT_TRUE(planned.preserved);
  EXPECT_FALSE(planned.preserved->whole_file);
  EXPECT_EQ(names_under(root()), std::vector<std::string>{"f.md"});

  struct Case {
    std::string text;
    std::string state;
    std::string where;
  };
  // The order matters: both refused texts come first and leave the file alone, so the accepted one
  // still starts from "OLD" and its span still fits.
  for (const Case& c : {Case{"HEAD\nNEW\ntail\n", "write-refused", "(before the managed region)"},
                        Case{"head\nNEW\ntaiL\n", "write-refused", "(after the managed region)"},
                        Case{"head\nNEW!\ntail\n", "verified", ""}}) {
    GovernedWriteResult r =
        governed_write_file(root(), "f.md", writes(c.text, std::pair<std::uint64_t, std::uint64_t>{5, 9}), shared());
    EXPECT_EQ(r.state, c.state) << c.text;
    // An empty `where` marks the accepted case. Searching for it would prove nothing, because an
    // empty string is found in any text.
    if (!c.where.empty()) {
      EXPECT_NE(r.detail.value_or("").find(c.where), std::string::npos) << r.detail.value_or("");
      EXPECT_EQ(read_file(root() / "f.md"), "head\nOLD\ntail\n");
    }
  }
  EXPECT_EQ(read_file(root() / "f.md"), "head\nNEW!\ntail\n");
}

TEST_F(GovernedFileWrite, PostconditionsGuardTheCandidateAndTheResult) {
  write_file(root() / "f.json", "{}\n");
  GovernedWriteOptions options = shared();
  // An empty inner optional means the claim holds, and a sentence inside it is the problem. The
  // outer expected is kept for a check that could not run at all.
  options.postcondition = [](std::string_view bytes) -> std::expected<std::optional<std::string>, std::string> {
    if (bytes.find("bad") != std::string_view::npos) return std::optional<std::string>("it says bad");
    return std::optional<std::string>();
  };
  GovernedWriteResult refused = governed_write_file(root(), "f.json", writes("bad\n"), options);
  EXPECT_EQ(refused.state, "write-refused");
  ASSERT_TRUE(refused.postcondition);
  EXPECT_FALSE(refused.postcondition->held);
  // The check's own words, "it says bad", must appear inside the fixed sentence, so a change to
  // either wording breaks this comparison.
  EXPECT_EQ(refused.detail,
            "this write would not have established what it was meant to establish — it says bad — so "
            "it was refused before your file was touched. This is a fault in Morvik, not in your file.");
  EXPECT_EQ(read_file(root() / "f.json"), "{}\n");
  EXPECT_EQ(names_under(root()), std::vector<std::string>{"f.json"});
  GovernedWriteResult good = governed_write_file(root(), "f.json", writes("good\n"), options);
  EXPECT_EQ(good.state, "verified");
  // The postcondition's answer is reported on success too, not only when it causes a refusal.
  ASSERT_TRUE(good.postcondition);
  EXPECT_TRUE(good.postcondition->held);
}

// Each place the write must not go through: the exact state and sentence, and not a byte changed.
TEST_F(GovernedFileWrite, RefusesWhereItCannotWriteSafely) {
  // The folder that the link cases point to sits in the fixture's own directory, while each case
  // gets a separate repository. A write that followed a link would show up here.
  const fs::path outside = dir_ / "outside";
  fs::create_directories(outside);
  write_file(outside / "AGENTS.md", "theirs\n");
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> arrange;
    std::string target;
    std::string state;
    std::optional<std::string> detail;
  };
  const std::string unreadable = "the target could not be read ({}), so this run did not attempt to change it.";
  // Exactly 30 characters precede the "{}" in the sentence, so the cut keeps 0 to 29, puts the
  // code in and resumes at 32: EPERM gives "could not be read (EPERM), so". Rewording the start of
  // the sentence means changing both numbers.
  const auto code = [&](std::string c) { return unreadable.substr(0, 30) + c + unreadable.substr(32); };
  const std::vector<Case> cases = {
      {"a link at the target", [&](const fs::path& r) { fs::create_symlink(outside / "AGENTS.md", r / "AGENTS.md"); },
       "AGENTS.md", "write-refused", code("unknown")},
      {"a folder at the target", [](const fs::path& r) { fs::create_directories(r / "AGENTS.md"); }, "AGENTS.md",
       "write-refused", code("EISDIR")},
      {"a named pipe at the target", [](const fs::path& r) { ::mkfifo((r / "AGENTS.md").c_str(), 0644); }, "AGENTS.md",
       "write-refused", code("unknown")},
      {"a parent linked outside", [&](const fs::path& r) { fs::create_directory_symlink(outside, r / "docs"); },
       "docs/AGENTS.md", "write-refused", code("unknown")},
      {"an unreadable file",
       [](const fs::path& r) {
         write_file(r / "AGENTS.md", "mine\n");
         // The hook stands in for a permission failure, since a process running as root can read a
         // file whatever its mode bits say.
         write_test_hooks().unreadable = [](std::string_view p) { return p == "AGENTS.md"; };
       },
       "AGENTS.md", "write-refused", code("EPERM")},
      {"a read-only file",
       [](const fs::path& r) {
         // Renaming over a read-only file needs write permission on the folder only, so this
         // refusal has to come from looking at the file itself.
         write_file(r / "AGENTS.md", "mine\n");
         ::chmod((r / "AGENTS.md").c_str(), 0444);
       },
       "AGENTS.md", "write-refused",
       "the target is read-only (EPERM), so this run did not attempt to change it. Make it writable and re-run."},
      {"bytes that are not UTF-8", [](const fs::path& r) { write_file(r / "AGENTS.md", "caf\xE9\n"); }, "AGENTS.md",
       "unsupported-encoding",
       "its bytes are not valid UTF-8, and Morvik does not guess at an encoding or convert one for you."},
      {"a change between planning and the rename",
       [](const fs::path& r) {
         write_file(r / "AGENTS.md", "mine\n");
         // The edit lands after the text was read and before the rename. The hook runs once
         // `arrange` has returned, so it holds its own copy of the path.
         write_test_hooks().before_replace = [r](std::string_view) { write_file(r / "AGENTS.md", "edited\n"); };
       },
       "AGENTS.md", "concurrent-change", "the file changed on disk while this run was preparing its edit."},
      {"a file created meanwhile",
       [](const fs::path& r) {
         // Nothing exists when the write begins, so a file that appears meanwhile is reported as
         // created by another process and not as changed.
         write_test_hooks().before_replace = [r](std::string_view) { write_file(r / "AGENTS.md", "theirs\n"); };
       },
       "AGENTS.md", "concurrent-change", "another process created this file while this run was preparing to write it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir repo;
    c.arrange(repo.path());
    const auto listing = [&] { return morvik::testing::sh_ok(k_listing, repo.path()); };
    // Taken after the arrangement, so the link, pipe or mode it set up is part of the state that
    // must survive. Only a regular file, or a link to one, is printed, which keeps the named pipe
    // from blocking the shell.
    const std::string before = listing();
    GovernedWriteResult r = governed_write_file(repo.path(), c.target, writes("ours\n"), shared());
    // Cleared before the checks, so neither the next case nor its arrangement runs under this
    // case's hooks.
    write_test_hooks() = {};
    EXPECT_EQ(r.state, c.state);
    EXPECT_EQ(r.detail, c.detail);
    EXPECT_FALSE(r.residue);
    // In the concurrent cases the hook itself alters the file, so the listing differs by design.
    if (c.state != "concurrent-change") {
      EXPECT_EQ(listing(), before);
    }
  }
  EXPECT_EQ(read_file(outside / "AGENTS.md"), "theirs\n");
  EXPECT_EQ(names_under(outside), std::vector<std::string>{"AGENTS.md"});
}

TEST_F(GovernedFileWrite, ALapsedLockAbandonsTheWrite) {
  write_file(root() / "CLAUDE.md", "mine\n");
  GovernedWriteOptions options = shared();
  // The lock is asked about right before the rename, when the candidate has already been written.
  // The name check at the end therefore shows that the candidate was removed again.
  options.still_owned = [] { return false; };
  EXPECT_EQ(governed_write_file(root(), "CLAUDE.md", writes("ours\n"), options).state, "concurrent-change");
  EXPECT_EQ(read_file(root() / "CLAUDE.md"), "mine\n");
  EXPECT_EQ(names_under(root()), std::vector<std::string>{"CLAUDE.md"});
}

// Covers the three answers a check can give: it holds, it names a problem, or it fails itself. The
// last must come back as a problem sentence, since an empty answer would read as a pass.
TEST(GovernedPostcondition, ACheckThatCannotBeEvaluatedIsAProblemNeverAPass) {
  const Postcondition holds = [](std::string_view) -> std::expected<std::optional<std::string>, std::string> {
    return std::nullopt;
  };
  const Postcondition fails = [](std::string_view b) -> std::expected<std::optional<std::string>, std::string> {
    return std::optional<std::string>("the block is missing from " + std::string(b));
  };
  const Postcondition throws = [](std::string_view) -> std::expected<std::optional<std::string>, std::string> {
    return std::unexpected("no parser");
  };
  EXPECT_EQ(evaluate_postcondition(holds, "x"), std::nullopt);
  EXPECT_EQ(evaluate_postcondition(fails, "x"), "the block is missing from x");
  EXPECT_EQ(evaluate_postcondition(throws, "x"), "the postcondition itself could not be evaluated (no parser)");
}

}  // namespace
}  // namespace morvik::engine
