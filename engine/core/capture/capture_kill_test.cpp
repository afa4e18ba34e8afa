// `morvik brain capture` killed at each file change it makes in turn (the write seam counts every
// write, flush, rename and removal), with all ten agent surfaces wired: whatever the kill leaves,
// the ledger and every surface are each byte for byte the old file or the new one, the install
// stamp still parses, and the next capture leaves no candidate of the killed one behind.

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/js/js_parse.hpp"
#include "engine/core/surfaces/surface_refresh.hpp"
#include "engine/core/writes/authority_write.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using morvik::testing::read_file;
using morvik::testing::TempDir;
using morvik::testing::write_file;

constexpr std::string_view k_ledger =
    "# Decisions\n\n### D-001 \u2014 Held\n\n- **Status:** locked \u2014 note\n- **Warrant:** **decided** \u2014 "
    "note\n- **Now held:** Held\n- **Recorded by:** Ana \u2014 **Standing:** Lead\n";
constexpr std::string_view k_stamp = "\xEF\xBB\xBF{\n  \"version\": \"0.3.0\",\n  \"mine\": true\n}\n";

std::string capture(const fs::path& repo, std::string_view env, std::string_view at) {
  const std::string command = std::string(env) + " '" + (morvik::testing::build_dir() / "engine" / "morvik").string() +
                              "' brain capture --json --source stated --about decision --product-said 'Use tabs.' "
                              "--now 'Use spaces.' --by Ana --standing Lead --at " +
                              std::string(at) + " >/dev/null 2>&1; echo $?";
  return morvik::testing::sh_ok(command, repo);
}

// A repository whose ten surfaces this install wired; answers the stamp as wiring left it.
std::string plant(const fs::path& repo) {
  fs::create_directories(repo / ".git");
  write_file(repo / ".ai" / "DECISIONS-LEDGER.md", k_ledger);
  write_file(repo / "tools" / "brain" / "brain-kit.json", k_stamp);
  // Two tools show no evidence but their own file, which a person wrote before wiring.
  write_file(repo / "GEMINI.md", "# Gemini\n");
  write_file(repo / ".github" / "copilot-instructions.md", "Be brief.\r\n");
  for (const SurfaceRow& row : SURFACES)
    if (!row.detect.empty()) fs::create_directories(repo / row.detect.front());
  const auto wired = apply_surface_wiring(repo, {}, "2026-05-01T00:00:00.000Z", "json", nullptr);
  EXPECT_TRUE(wired && wired->will_write.size() == SURFACES.size());
  return read_file(repo / "tools" / "brain" / "brain-kit.json");
}

std::vector<std::string> surfaces_of(const fs::path& repo) {
  std::vector<std::string> out;
  for (const SurfaceRow& row : SURFACES) out.push_back(read_file(repo / row.path));
  return out;
}

std::vector<std::string> leftovers(const fs::path& repo) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(repo)) {
    const std::string name = e.path().filename().string();
    if (name.find(".morvik-") != std::string::npos || name.find(".tmp-") != std::string::npos) out.push_back(name);
  }
  return out;
}

TEST(CaptureKill, EveryFileIsOldOrNewWhereverTheKillLands) {
  TempDir dir;
  fs::create_directories(dir / "tmp");
  const std::string env = "TMPDIR='" + (dir / "tmp").string() + "'";

  const fs::path whole = dir / "whole";
  plant(whole);
  const std::vector<std::string> old_surfaces = surfaces_of(whole);
  const fs::path counted = dir / "counted.txt";
  ASSERT_EQ(capture(whole, env + " MORVIK_COUNT_MUTATIONS='" + counted.string() + "'", "2026-06-01T10:00:00.000Z"),
            "0\n");
  const std::string new_ledger = read_file(whole / ".ai" / "DECISIONS-LEDGER.md");
  ASSERT_NE(new_ledger, k_ledger);
  const std::vector<std::string> new_surfaces = surfaces_of(whole);
  for (std::size_t i = 0; i < SURFACES.size(); ++i) ASSERT_NE(new_surfaces[i], old_surfaces[i]) << SURFACES[i].path;
  const std::string counts = read_file(counted);
  const auto mutations = static_cast<int>(std::count(counts.begin(), counts.end(), '\n'));
  ASSERT_GE(mutations, 6) << counts;

  for (int k = 1; k <= mutations; ++k) {
    SCOPED_TRACE("killed at file change " + std::to_string(k));
    const fs::path repo = dir / ("k" + std::to_string(k));
    const std::string planted = plant(repo);
    EXPECT_EQ(capture(repo, env + " MORVIK_KILL_AT_MUTATION=" + std::to_string(k), "2026-06-01T10:00:00.000Z"),
              "137\n");
    const std::string ledger = read_file(repo / ".ai" / "DECISIONS-LEDGER.md");
    EXPECT_TRUE(ledger == k_ledger || ledger == new_ledger);
    const std::vector<std::string> surfaces = surfaces_of(repo);
    for (std::size_t i = 0; i < SURFACES.size(); ++i)
      EXPECT_TRUE(surfaces[i] == old_surfaces[i] || surfaces[i] == new_surfaces[i]) << SURFACES[i].path;
    const std::string stamp = read_file(repo / "tools" / "brain" / "brain-kit.json");
    if (stamp != planted) {
      EXPECT_TRUE(stamp.starts_with("\xEF\xBB\xBF{"));
      const auto parsed = js_parse(split_byte_order_marks(stamp).second);
      ASSERT_TRUE(parsed && parsed->object());
      EXPECT_TRUE(parsed->object()->find("captureWitness"));
      EXPECT_TRUE(parsed->object()->find("mine"));
    }
    EXPECT_EQ(capture(repo, env, "2026-06-02T10:00:00.000Z"), "0\n");
    EXPECT_EQ(leftovers(repo), std::vector<std::string>{});
    // The killed run's locks and claims in the temporary folder went with the next run.
    std::vector<std::string> in_temp;
    for (const auto& e : fs::directory_iterator(dir / "tmp")) in_temp.push_back(e.path().filename().string());
    EXPECT_EQ(in_temp, std::vector<std::string>{});
  }
}

// A stamp left unreadable (empty, cut short, not an object) takes no witness: the capture records
// the decision, leaves the stamp as it stands, and answers attention naming the stamp instead of
// "Recorded" alone.
TEST(CaptureKill, AStampThatCannotBeReadIsReportedByTheCaptureNotPassedOver) {
  TempDir dir;
  fs::create_directories(dir / "tmp");
  const std::string env = "TMPDIR='" + (dir / "tmp").string() + "'";
  for (const std::string bytes : {"", "\xEF\xBB\xBF{\n  \"version\": \"0.3.", "[]"}) {
    const fs::path repo = dir / ("r" + std::to_string(bytes.size()));
    fs::create_directories(repo / ".git");
    write_file(repo / ".ai" / "DECISIONS-LEDGER.md", k_ledger);
    write_file(repo / "tools" / "brain" / "brain-kit.json", bytes);
    const std::string command = env + " '" + (morvik::testing::build_dir() / "engine" / "morvik").string() +
                                "' brain capture --json --source stated --about decision --product-said tabs "
                                "--now 'Use spaces.' --by Ana --standing Lead";
    const morvik::testing::ShellResult run = morvik::testing::sh(command, repo);
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("\"summary\": \"Recorded D-002, but its capture witness was not written: "
                              "tools/brain/brain-kit.json "),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("\"code\": \"capture-witness-unwritten\""), std::string::npos) << run.output;
    EXPECT_NE(read_file(repo / ".ai" / "DECISIONS-LEDGER.md").find("### D-002"), std::string::npos);
    EXPECT_EQ(read_file(repo / "tools" / "brain" / "brain-kit.json"), bytes);
  }
}

}  // namespace
}  // namespace morvik::engine
