// The presence a capture reports and the blocks it writes share one bound: with twenty commitments
// in force, a stamp limit that is not a whole number from 1 to 100 gives twelve in the capture's
// presence and twelve entries in each refreshed block; a proposal touches no surface.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "engine/core/surfaces/surface_refresh.hpp"
#include "testsupport/ledger_fixture.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using morvik::testing::read_file;
using morvik::testing::TempDir;
using morvik::testing::write_file;

// The number is not padded, so the planted ids run from D-1 to D-20, while the captured decision
// gets the padded id D-021, a string that none of these sections contains.
std::string governed(int n) {
  const std::string id = "D-" + std::to_string(n);
  return "\n### " + id + " \u2014 Held " + id + "\n\n- **Status:** locked \u2014 note\n- **Warrant:** **decided** " +
         "\u2014 note\n- **Now held:** Held " + id + "\n- **Recorded by:** Ana \u2014 **Standing:** Lead\n";
}

// Runs the built command in `repo` and parses the JSON it prints. The standing decides the
// outcome: with it the decision is locked, without it only proposed. The trailing `true` ends the
// shell line with status zero whatever the capture exits with, so its answer still reaches the
// checks.
nlohmann::json capture(const fs::path& repo, bool locked) {
  const std::string standing = locked ? " --standing Lead" : "";
  const std::string out = morvik::testing::sh_ok(
      "'" + (morvik::testing::build_dir() / "engine" / "morvik").string() +
          "' brain capture --json --source stated --about decision --product-said 'Use tabs.' --now 'Use spaces.' "
          "--by Ana" +
          standing + " --at 2026-06-01T10:00:00.000Z; true",
      repo);
  return nlohmann::json::parse(out);
}

// Counts the rendered entries by the line naming who decided, which stands once in each entry.
std::size_t entries(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t at = text.find("  - *Decided by:*"); at != std::string_view::npos;
       at = text.find("  - *Decided by:*", at + 1))
    ++n;
  return n;
}

// A repository holding twenty commitments in force, with AGENTS.md and CLAUDE.md wired.
void plant(const fs::path& repo, std::string_view limit) {
  fs::create_directories(repo / ".git");
  std::string ledger(morvik::testing::k_empty_ledger);
  for (int i = 1; i <= 20; ++i) ledger += governed(i);
  write_file(repo / ".ai" / "DECISIONS-LEDGER.md", ledger);
  // The limit is pasted in as raw JSON, so a case can plant a quoted "5" or 12.0 as well as a
  // plain whole number.
  write_file(repo / "tools" / "brain" / "brain-kit.json",
             "{\n  \"version\": \"0.3.0\",\n  \"presenceLimit\": " + std::string(limit) + "\n}\n");
  write_file(repo / "AGENTS.md", "# Agents\n");
  write_file(repo / "CLAUDE.md", "# Claude\n");
  fs::create_directories(repo / ".claude");
  // ASSERT_TRUE needs a function that returns void, so `plant` hands nothing back.
  ASSERT_TRUE(apply_surface_wiring(repo, {}, "2026-05-01T00:00:00.000Z", "json", nullptr));
}

TEST(CapturePresence, TheCapturesBoundIsTheOneEveryBlockRenders) {
  for (const auto& [limit, bound] : std::initializer_list<std::pair<std::string_view, std::size_t>>{
           {"0", 12}, {"12.0", 12}, {"\"5\"", 12}, {"101", 12}, {"3", 3}}) {
    SCOPED_TRACE(std::string("presenceLimit ") + std::string(limit));
    TempDir dir;
    plant(dir.path(), limit);
    const nlohmann::json answer = capture(dir.path(), true);
    const nlohmann::json& presence = answer["result"]["detail"]["presence"];
    EXPECT_EQ(presence["presenceLimit"], bound) << answer.dump(2);
    // Twenty planted commitments and the captured one make 21: a bound of 12 omits 9, a bound of 3
    // omits 18.
    EXPECT_EQ(presence["inForce"], 21);
    EXPECT_EQ(presence["omitted"], 21 - bound);
    EXPECT_EQ(presence["thisCarried"], true);
    for (const char* surface : {"AGENTS.md", "CLAUDE.md"}) {
      const std::string text = read_file(dir / surface);
      EXPECT_EQ(entries(text), bound) << surface;
      // The newest commitment comes first, so it has to be shown even under a bound of 3.
      EXPECT_NE(text.find("D-021"), std::string::npos) << surface;
    }
  }
}

TEST(CapturePresence, AProposalTouchesNoSurface) {
  TempDir dir;
  plant(dir.path(), "12");
  // Read after the wiring, so the comparison below is against the blocks it wrote, not the bare
  // headings.
  const std::string agents = read_file(dir / "AGENTS.md"), claude = read_file(dir / "CLAUDE.md");
  const nlohmann::json answer = capture(dir.path(), false);
  EXPECT_EQ(answer["result"]["status"], "proposed") << answer.dump(2);
  EXPECT_EQ(answer["result"]["refreshed"], nlohmann::json::array());
  EXPECT_EQ(read_file(dir / "AGENTS.md"), agents);
  EXPECT_EQ(read_file(dir / "CLAUDE.md"), claude);
}

}  // namespace
}  // namespace morvik::engine
