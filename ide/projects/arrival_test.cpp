/*
 * Pins down the exact wording of the arrival sentences and the exact JSON form of the record. The
 * first test goes from records to sentences, the second writes one record and then reads texts
 * that are complete, incomplete or doubled. A change of wording, key name or key order has to be
 * made here as well.
 */
#include "ide/projects/arrival.hpp"

#include <gtest/gtest.h>

#include <initializer_list>

#include "common/json/read.hpp"

namespace morvik::ide {
namespace {

using Sentences = std::vector<std::string>;

TEST(Arrival, SentencesFollowTheRecord) {
  // Rows name only the fields that matter and leave the others at their defaults. `name` is absent
  // throughout because describe_arrival does not use it.
  struct Row {
    Arrival arrival;
    Sentences sentences;
  };
  const std::string plain =
      "/f is a plain folder with no history: one agent works in it at a time, in the folder itself. It can be given "
      "a private history later, which lets agents work side by side.";
  // The list type is spelled out because nested braces alone give the loop no type to deduce. The
  // last row sets each optional part, which fixes the order of the sentences, and its history
  // "odd" shows an unknown word read as a repository without the private remark.
  for (const Row& row : std::initializer_list<Row>{
           {{.path = "/f", .history = "none"}, {plain, "It has no Morvik brain yet."}},
           // A branch on a plain folder is not shown.
           {{.path = "/f", .branch = "main", .history = "none"}, {plain, "It has no Morvik brain yet."}},
           {{.path = "/r", .branch = "main", .history = "private"},
            {"/r is a git repository on main, with a private history that is never pushed.",
             "It has no Morvik brain yet."}},
           {{.path = "/r", .has_brain = true, .history = "shared"},
            {"/r is a git repository (detached).",
             "It has a Morvik brain: every agent there reads its decisions first."}},
           {{.path = "/r",
           .branch = "dev",
           .preview = "npm run dev",
           .tokens = true,
           .left_worktrees = 1,
           .remote = "https://github.com/a/b",
           .history = "odd"},
            {"/r is a git repository on dev.", "It has no Morvik brain yet.", "It can be previewed (npm run dev).",
             "It carries design tokens.", "1 agent worktree(s) an earlier run left there will be listed again.",
             "It came from https://github.com/a/b."}},
       }) {
    // The first sentence serves as the label of a failing row, so each row needs at least one.
    EXPECT_EQ(describe_arrival(row.arrival), row.sentences) << row.sentences.front();
  }
}

TEST(Arrival, WrittenWithEveryKeyAndReadLeniently) {
  const Arrival bare{.path = "/r", .name = "r", .history = "private"};
  // Compared as text, so key order, the absence of spaces and null for the three missing values
  // are all checked.
  EXPECT_EQ(json::write_text(bare),
            R"({"path":"/r","name":"r","branch":null,"hasBrain":false,"preview":null,"tokens":false,)"
            R"("leftWorktrees":0,"remote":null,"history":"private"})");

  // The six required keys come in reverse order, with an unknown one added and the three optional
  // ones left out.
  auto read = json::read_text<Arrival>(
      R"({"history":"none","tokens":true,"leftWorktrees":3,"hasBrain":false,"name":"n","path":"/p","extra":[1]})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, (Arrival{.path = "/p", .name = "n", .tokens = true, .left_worktrees = 3, .history = "none"}));

  // The text is 73 characters long, so column 73 is its closing brace, the point where a missing
  // key becomes certain. The absent optional keys are not complained about.
  EXPECT_EQ(
      json::read_text<Arrival>(R"({"path":"/p","name":"n","hasBrain":false,"tokens":false,"history":"none"})").error(),
      "missing field `leftWorktrees` at line 1 column 73");
  // All required keys are present, which leaves the second `path` as the only reason to refuse.
  EXPECT_FALSE(json::read_text<Arrival>(
      R"({"path":"/p","path":"/q","name":"n","hasBrain":false,"tokens":false,"leftWorktrees":0,"history":"none"})"));
}

}  // namespace
}  // namespace morvik::ide
