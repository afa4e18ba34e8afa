/*
 * Checks the launch of a shell session against real folders and a real repository, the readiness
 * counter against scripted looks, and the delivery loop against a terminal screen fed by hand. The
 * delivery test runs on the real clock, so it takes about a second and a half.
 */
#include "ide/screens/plain_terminal.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ide/sessions/session_test_support.hpp"

namespace morvik::ide {
namespace {

TEST(PlainTerminal, OpensTheShellInAFolderWithItsRepositoryAndBranch) {
  test::SessionRig rig;
  const auto repo = rig.dir / "shop";
  std::filesystem::create_directories(repo);
  morvik::testing::make_repository(repo);
  std::filesystem::create_directories(repo / "src" / "parts");
  std::filesystem::create_directories(rig.dir / "loose");
  morvik::testing::write_file(rig.dir / "a.txt", "x");

  // Opened two levels below the repository, so the label and working folder must name the
  // subfolder while the repository fields name the root.
  const auto inside = open_plain_terminal(*rig.context, repo / "src" / "parts", 80, 24, {});
  ASSERT_TRUE(inside) << inside.error();
  EXPECT_EQ(inside->label, "Your shell · parts");
  EXPECT_EQ(inside->repo_path, repo.string());
  EXPECT_EQ(inside->repo_name, "shop");
  EXPECT_EQ(inside->cwd, (repo / "src" / "parts").string());
  EXPECT_TRUE(inside->branch.has_value());
  EXPECT_EQ(inside->role, SessionRole::terminal);
  EXPECT_EQ(inside->agent, AgentKind::shell);

  // No repository holds this folder, so it stands as its own root and has no branch.
  const auto loose = open_plain_terminal(*rig.context, rig.dir / "loose", 80, 24, {});
  ASSERT_TRUE(loose) << loose.error();
  EXPECT_EQ(loose->repo_path, (rig.dir / "loose").string());
  EXPECT_FALSE(loose->branch);

  // An existing file and a path that does not exist must both be refused with the same sentence.
  for (const auto& path : {rig.dir / "a.txt", rig.dir / "nowhere"}) {
    const auto refused = open_plain_terminal(*rig.context, path, 80, 24, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), path.string() + " is not a folder on this computer.");
  }
}

TEST(PlainTerminal, AChatIsReadyAfterFourEqualLooksWithoutAQuestion) {
  struct Case {
    std::string_view name;
    std::vector<std::string> looks;
    int ready_at;  // the look that finds it ready, from 1; 0: never
  };
  // In the settled case the fourth equal look is ready. In the late one "c" first shows at look 3,
  // so looks 4 to 6 are its three repeats and the sixth is ready. The spinner changes on each look
  // and never gets a repeat.
  for (const Case& c : std::initializer_list<Case>{
           {"settled", {"│ > │", "│ > │", "│ > │", "│ > │", "│ > │"}, 4},
           {"a spinner", {"✻ a", "✻ b", "✻ a", "✻ b", "✻ a", "✻ b"}, 0},
           {"a menu", std::vector<std::string>(6, "Go on?\n❯ 1. Yes\n  2. No"), 0},
           {"a sign-in screen", std::vector<std::string>(6, "Login with Google\nGemini API Key"), 0},
           {"blank", std::vector<std::string>(6, "  "), 0},
           {"settling late", {"a", "b", "c", "c", "c", "c"}, 6},
       }) {
    ChatReadiness readiness;
    int ready_at = 0;
    // Stops at the first ready look, so the recorded number is the earliest one.
    for (std::size_t i = 0; i < c.looks.size() && ready_at == 0; ++i) {
      if (readiness.look(c.looks[i])) ready_at = static_cast<int>(i + 1);
    }
    EXPECT_EQ(ready_at, c.ready_at) << c.name;
  }
}

TEST(PlainTerminal, TheFirstMessageGoesInOnceTheChatIsReadyAndNotAfterTheSessionEnded) {
  test::SessionRig rig;
  Session s;
  s.id = "s1";
  s.agent = AgentKind::claude;
  rig.registry().lock_anyway()->push_back(s);
  auto screen = std::make_shared<LockedScreen>(24, 80);
  // This screen never changes, so only the number of looks decides when the message goes in.
  feed_terminal_screen(*screen, "╭──╮\r\n│ > │\r\n╰──╯");
  (*rig.terminals().screens.lock())->insert_or_assign("s1", screen);
  std::atomic<int> delivered = 0;
  const auto deliver = [&](const std::string& id, const std::string& text) {
    if (id == "s1" && text == "hello") ++delivered;
  };
  const auto started = std::chrono::steady_clock::now();
  deliver_when_chat_ready(*rig.context, "s1", "hello", deliver);
  EXPECT_EQ(delivered, 1);
  // Four looks have three pauses of 500 ms between them, 1500 ms in all; the bound leaves a little
  // slack below that.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1400));
  // Once the session is marked as ended, the second call must return at its first round and leave
  // the count at 1.
  rig.registry().lock_anyway()->front().live = false;
  deliver_when_chat_ready(*rig.context, "s1", "hello", deliver);
  EXPECT_EQ(delivered, 1);
}

}  // namespace
}  // namespace morvik::ide
