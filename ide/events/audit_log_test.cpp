/*
 * Checks the audit log from outside, by writing real files in temporary folders and reading back
 * the bytes that `append_audit_entry` and `last_audit_hash` leave. Most tests plant a file or its
 * ending, append through the public call, then parse the added line and compare its `prev` with
 * the hash expected from the text before it. The shared helpers split a file into lines and build
 * an entry whose words need escaping. The concurrency test hands its finished file to a Node
 * script, so that test needs `node` on the path and the source tree at hand.
 */
#include "ide/events/audit_log.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <thread>
#include <vector>

#include "common/crypto/sha256.hpp"
#include "common/json/read.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using testing::TempDir;

// A final line feed adds no empty line, and a last line without one is still returned: `end -
// start` is then huge and `substr` stops at the end of the text. Empty text gives no lines, so
// `back()` on the result needs text that is not empty.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

AuditEntry entry(std::string verdict) {
  auto e = new_audit_entry("s1", "Helper · web", "(any tool)", "", std::move(verdict));
  // Mixes characters JSON must escape (tab, quote, the control byte 1) with ones expected to stay
  // as they are (é and the slash). A change in escaping would change the hashed bytes.
  e.words = "tab\there, \"quoted\", é, /, \x01";
  return e;
}

TEST(AuditLog, LinesAreHashedOverThemselvesAndChainedFromGenesis) {
  TempDir dir;
  append_audit_entry(dir.path(), entry("first"));
  append_audit_entry(dir.path(), entry("second"));
  const auto lines = lines_of(testing::read_file(dir / "audit.jsonl"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("{\"at\":")) << lines[0];
  EXPECT_NE(lines[0].find(R"("words":"tab\there, \"quoted\", é, /, \u0001")"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(R"("prev":"genesis")"), std::string::npos);

  std::string previous = "genesis";
  for (const auto& line : lines) {
    auto read = json::read_text<AuditEntry>(line);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->prev, previous);
    AuditEntry emptied = *read;
    emptied.hash.clear();
    // `hash` is the last key, so a line ends in 64 hex digits, a quote and a brace: 66 characters.
    // Cutting them and putting back the quote and brace gives the line with an empty hash, which
    // is the text the hash was taken over. A field added after `hash` would break this arithmetic.
    EXPECT_EQ(serialize_audit_entry(emptied), line.substr(0, line.size() - 66) + "\"}");
    EXPECT_EQ(read->hash, crypto::sha256_hex(serialize_audit_entry(emptied)));
    previous = read->hash;
  }
}

TEST(AuditLog, TheLinkIsTakenFromTheLastNonBlankLineOrStartsAgain) {
  // The hash is deliberately no real SHA-256: the link copies whatever text the last entry holds,
  // without recomputing it.
  const std::string good = serialize_audit_entry([] {
    auto e = entry("x");
    e.prev = "genesis";
    e.hash = "hand-edited";
    return e;
  }());
  struct Case {
    std::string_view label;
    std::string before;
    std::string prev;
  };
  // In the case with 20000 spaces, those spaces and the carriage return belong to the entry's own
  // line, so its end lies in the first piece read and its text in the second. In the UTF-8 case
  // the bad byte lands inside the hash text, leaving the JSON's shape whole.
  const std::vector<Case> cases = {
      {"no file", "", "genesis"},
      {"one line", good + "\n", "hand-edited"},
      {"carriage return", good + "\r\n", "hand-edited"},
      {"no final line feed", good, "hand-edited"},
      {"blank lines after it", good + "\n\n  \n\t\n", "hand-edited"},
      {"blanks past the first piece read", good + std::string(20000, ' ') + "\r\n \n", "hand-edited"},
      {"empty object last", good + "\n{}\n", "genesis"},
      {"text last", good + "\nnot json\n", "genesis"},
      {"trailing characters", good + " x\n", "genesis"},
      {"array form",
       R"([1,"s","l","t","r","v","w","p","from-array"])"
       "\n",
       "from-array"},
      {"not UTF-8", good.substr(0, good.size() - 2) + "\xff\"}\n", "genesis"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.label != "no file") testing::write_file(dir / "audit.jsonl", c.before);
    append_audit_entry(dir.path(), entry("next"));
    const auto text = testing::read_file(dir / "audit.jsonl");
    ASSERT_TRUE(text.starts_with(c.before)) << c.label << ": the earlier lines stay as they were";
    // When the earlier text lacked its line feed, the added part begins with one and splits into
    // an empty line and the entry, hence `back()`.
    auto added = json::read_text<AuditEntry>(lines_of(text.substr(c.before.size())).back());
    ASSERT_TRUE(added) << c.label;
    EXPECT_EQ(added->prev, c.prev) << c.label;
  }
}

TEST(AuditLog, ALastLineCutShortKeepsItsBytesAndTheNewEntryGoesOnALineOfItsOwn) {
  TempDir dir;
  append_audit_entry(dir.path(), entry("whole"));
  const std::string whole = testing::read_file(dir / "audit.jsonl");
  // Half an entry is no longer valid JSON, so the next one must link to "genesis".
  const std::string cut = whole.substr(0, whole.size() / 2);
  testing::write_file(dir / "audit.jsonl", cut);
  append_audit_entry(dir.path(), entry("after the cut"));
  const auto lines = lines_of(testing::read_file(dir / "audit.jsonl"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], cut);
  auto added = json::read_text<AuditEntry>(lines[1]);
  ASSERT_TRUE(added) << lines[1];
  EXPECT_EQ(added->prev, "genesis");
}

TEST(AuditLog, ALastLineLongerThanTheFirstWindowIsStillFound) {
  TempDir dir;
  auto big = entry("big");
  // Pieces of 8, 16 and 32 KiB reach back only 57344 bytes, so a fourth is needed. It arrives at
  // offset 0 without meeting a line feed, which covers a line that starts the file.
  big.words = std::string(100000, 'w');
  append_audit_entry(dir.path(), big);
  append_audit_entry(dir.path(), entry("after"));
  const auto lines = lines_of(testing::read_file(dir / "audit.jsonl"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(json::read_text<AuditEntry>(lines[1])->prev, json::read_text<AuditEntry>(lines[0])->hash);
}

TEST(AuditLog, TheLastLineIsFoundWhereverItStandsAgainstThePiecesReadFromTheEnd) {
  auto linked = entry("x");
  linked.prev = "genesis";
  linked.hash = "hand-edited";
  const std::string good = serialize_audit_entry(linked);
  // The file is read backwards in pieces of 8 KiB, then 16 KiB, and so on: the line's start, its end
  // and the blanks after it fall on each side of the first two seams.
  std::vector<std::size_t> tails;
  // The second seam is 24576 bytes from the end. With a tail of `8192 - good.size()` and no line
  // feed after the entry, its first byte opens the first piece, and the line feed before it is
  // found only in the next.
  for (const std::size_t seam : {std::size_t{8192}, std::size_t{8192 + 16384}})
    for (const std::size_t near :
         {seam - good.size() - 2, seam - good.size() - 1, seam - good.size(), seam - 2, seam - 1, seam, seam + 1})
      tails.push_back(near);
  TempDir dir;
  const auto file = dir / "audit.jsonl";
  for (const std::size_t tail : tails) {
    std::string blanks;
    // The blanks include line feeds, so without `after` the entry's line runs on through a space,
    // a tab and a carriage return to the first of them.
    for (std::size_t n = 0; n < tail; ++n) blanks += " \t\r\n"[n % 4];
    for (const std::string_view after : {"\n", ""}) {
      testing::write_file(file, "not an entry\n" + good + std::string(after) + blanks);
      EXPECT_EQ(last_audit_hash(file), "hand-edited")
          << tail << " blanks, " << after.size() << " line feed before them";
    }
  }
}

TEST(AuditLog, EightWritersAtOnceLeaveOneUnbrokenChainThatAnOutsideCheckAccepts) {
  TempDir dir;
  std::vector<std::thread> writers;
  for (int w = 0; w < 8; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < 50; ++i) append_audit_entry(dir.path(), entry("writer " + std::to_string(w)));
    });
  }
  for (auto& t : writers) t.join();
  const auto script = testing::source_dir() / "tests" / "mcp" / "verify_audit.mjs";
  const auto result = testing::sh("node '" + script.string() + "' '" + (dir / "audit.jsonl").string() + "'");
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, "400 lines, one chain\n");

  // The same check refuses a log with one line taken out.
  auto lines = lines_of(testing::read_file(dir / "audit.jsonl"));
  lines.erase(lines.begin() + 200);
  std::string cut;
  for (const auto& line : lines) cut += line + "\n";
  testing::write_file(dir / "audit.jsonl", cut);
  const auto broken = testing::sh("node '" + script.string() + "' '" + (dir / "audit.jsonl").string() + "'");
  EXPECT_EQ(broken.status, 1);
  EXPECT_TRUE(broken.output.starts_with("line 201 links to")) << broken.output;
}

TEST(AuditLog, AFolderThatDoesNotExistIsReportedAndTheCallerGoesOn) {
  TempDir dir;
  ::testing::internal::CaptureStderr();
  append_audit_entry(dir / "missing", entry("lost"));
  const auto said = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(said.starts_with("audit: not written to " + (dir / "missing" / "audit.jsonl").string() + ": ")) << said;
}

TEST(AuditLog, ANamedPipeOrALinkAtTheLogsNameIsRefusedWithoutWaitingOrWritingElsewhere) {
  TempDir dir;
  const auto folder = dir / "data";
  std::filesystem::create_directories(folder);
  testing::write_file(dir / "outside", "kept\n");
  struct Case {
    std::string label;
    std::function<void()> plant;
  };
  const std::vector<Case> cases = {
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo((folder / "audit.jsonl").c_str(), 0600), 0); }},
      {"a link to a file outside", [&] { std::filesystem::create_symlink(dir / "outside", folder / "audit.jsonl"); }},
  };
  for (const auto& c : cases) {
    // Removes the link itself, not the file it points to, so the outside file survives to the last
    // check.
    std::filesystem::remove(folder / "audit.jsonl");
    c.plant();
    ::testing::internal::CaptureStderr();
    // On a thread of its own, so that a call that waits fails the test rather than hanging it.
    auto appended = std::async(std::launch::async, [&] {
      append_audit_entry(folder, entry("one"));
      append_audit_entry(folder, entry("two"));
    });
    ASSERT_EQ(appended.wait_for(std::chrono::seconds(60)), std::future_status::ready) << c.label;
    const auto said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("not a regular file"), std::string::npos) << c.label << ": " << said;
  }
  EXPECT_EQ(testing::read_file(dir / "outside"), "kept\n");
}

}  // namespace
}  // namespace morvik::ide
