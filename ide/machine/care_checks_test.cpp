/*
 * Exercises three checks: whether a person's answer on a question card permits an act, which cache
 * folder npm reports, and whether a path names a Windows batch script. The card cases run against
 * an in-memory map and a fixed clock, so ages are exact to the second. The npm cases run a real
 * shell script in place of npm, rewritten before each question. The batch cases are a plain table
 * of paths and expected answers.
 */
#include "ide/machine/care_checks.hpp"

#include <gtest/gtest.h>

#include <map>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

TEST(CardTap, EachRefusalInOrderAndOneUseOfAYes) {
  constexpr std::uint64_t k_now = 1'800'000'000;
  const std::string question = "Clear npm's download cache (2.1 GB)?";
  // Times are seconds relative to k_now. c-ok is exactly 1800 s old, the greatest age accepted,
  // and c-old is one second past it. c-later and c-dismissed carry the right answer text, yet
  // their fourth field alone gets them refused.
  std::map<std::string, TapCard, std::less<>> cards = {
      {"c-ok", {"s1", question, "  clear IT ", std::nullopt, k_now - 1800}},
      {"c-other", {"s2", question, "Clear it", std::nullopt, std::nullopt}},
      {"c-open", {"s1", question, std::nullopt, std::nullopt, std::nullopt}},
      {"c-later", {"s1", question, "Clear it", "later", k_now}},
      {"c-dismissed", {"s1", question, "Clear it", "dismiss", k_now}},
      {"c-old", {"s1", question, "Clear it", std::nullopt, k_now - 1801}},
      {"c-no", {"s1", question, "Keep it", std::nullopt, k_now}},
      {"c-future", {"s1", question, "Clear it", std::nullopt, k_now + 50}},
  };
  // Hands out a copy of the card, so the check cannot alter the map. The transparent std::less<>
  // lets the map be searched with a string_view.
  const FindTapCard find = [&](std::string_view id) -> std::optional<TapCard> {
    const auto it = cards.find(id);
    return it == cards.end() ? std::nullopt : std::optional(it->second);
  };
  // The question passed here is shorter than the one on the cards: it leaves out "(2.1 GB)?", so a
  // size that changes between looks does not spoil the match.
  const auto tap = [&](std::string_view card) {
    return check_card_tap(find, "s1", card, "Clear npm's download cache", "Clear it", k_now);
  };
  struct Case {
    std::string card, refusal;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"c-none", "There is no card c-none."},
           {"c-other", "c-other is not your question \u201cClear npm's download cache\u2026\u201d."},
           {"c-open", "The person has not answered c-open yet; nothing was done."},
           {"c-later", "The person answered c-later \u201cClear it\u201d, not \u201cClear it\u201d; nothing was done."},
           {"c-dismissed",
            "The person answered c-dismissed \u201cClear it\u201d, not \u201cClear it\u201d; nothing was done."},
           {"c-no", "The person answered c-no \u201cKeep it\u201d, not \u201cClear it\u201d; nothing was done."},
           {"c-old", "The person's \u201cClear it\u201d on c-old was more than 30 minutes ago; ask again."},
       }) {
    const auto r = tap(c.card);
    // Stops the test on an accepted card, because error() may not be read from a result that
    // succeeded.
    ASSERT_FALSE(r) << c.card;
    EXPECT_EQ(r.error(), c.refusal);
  }
  // The order of the next two lines matters: the first tap spends the yes and the second must find
  // it spent. As the map is never changed, that use has to be remembered outside it.
  EXPECT_TRUE(tap("c-ok")) << "1800 seconds ago, any case, trimmed";
  EXPECT_EQ(tap("c-ok").error(), "c-ok's \u201cClear it\u201d has been used; ask again.");
  // An answer stamped 50 s after k_now still counts. A plain unsigned now minus then would wrap
  // round to an enormous age and refuse it.
  EXPECT_TRUE(tap("c-future"));
}

TEST(NpmCache, TheFolderNpmNamesOrNothing) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "cache");
  const auto npm = [&](std::string_view body) {
    // The script is replaced on each call, and owner_all supplies the execute bit it needs to be
    // run.
    testing::write_file(dir / "npm", "#!/bin/sh\n" + std::string(body) + "\n");
    std::filesystem::permissions(dir / "npm", std::filesystem::perms::owner_all);
    return ask_npm_cache_folder(dir / "npm");
  };
  EXPECT_EQ(npm("echo '" + (dir / "cache").string() + "'"), dir / "cache");
  EXPECT_EQ(npm("echo '" + (dir / "missing").string() + "'"), std::nullopt);
  // The printed folder exists, but the exit status of 1 voids the answer.
  EXPECT_EQ(npm("echo '" + (dir / "cache").string() + "'; exit 1"), std::nullopt);
  EXPECT_EQ(npm("echo '" + (dir / "npm").string() + "'"), std::nullopt) << "a file is no folder";
  EXPECT_EQ(ask_npm_cache_folder(std::nullopt), std::nullopt);
}

TEST(BatchScript, ByTheExtensionOfTheLastNamedComponent) {
  // Letter case is ignored and a trailing backslash is skipped, so "C:\\tools\\run.cmd\\" is
  // judged by "run.cmd". ".bat" is all name and has no extension, whereas in "..bat" the second
  // dot starts one. Only the last extension counts, which rules out "a.bat.txt".
  for (auto [path, batch] : std::initializer_list<std::pair<std::string_view, bool>>{{"run.cmd", true},
                                                                                     {"C:\\tools\\RUN.BAT", true},
                                                                                     {"x.Cmd", true},
                                                                                     {"..bat", true},
                                                                                     {"C:\\tools\\run.cmd\\", true},
                                                                                     {"/usr/bin/run.bat", true},
                                                                                     {".bat", false},
                                                                                     {"cmd", false},
                                                                                     {"a.", false},
                                                                                     {"a.ba", false},
                                                                                     {"a.batch", false},
                                                                                     {"a.bat.txt", false},
                                                                                     {"", false},
                                                                                     {"..", false}})
    EXPECT_EQ(is_batch_script(path), batch) << path;
}

}  // namespace
}  // namespace morvik::ide
