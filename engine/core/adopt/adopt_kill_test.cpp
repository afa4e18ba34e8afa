// `morvik brain adopt --apply` killed at each file change it makes in turn (the write seam counts
// every write, flush, rename and removal), in a repository where all ten agent tools are in use:
// whatever the kill leaves, every surface and the install stamp are each the old file or the new
// one, the next status names the unfinished adoption whenever one changed and leaves no writer's
// temporary file, and the next apply ends with the bytes an uninterrupted run writes.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "engine/core/setup/unfinished_run_test_support.hpp"
#include "engine/core/surfaces/surface_table.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using morvik::testing::read_file;
using morvik::testing::TempDir;
using morvik::testing::write_file;

std::string adopt_apply(const fs::path& repo, std::string_view env) {
  const std::string command = std::string(env) + " '" + (morvik::testing::build_dir() / "engine" / "morvik").string() +
                              "' brain adopt --apply >/dev/null 2>&1; echo $?";
  return morvik::testing::sh_ok(command, repo);
}

// A repository with a brain and the evidence of every tool; answers the stamp as planted.
std::string plant_all_tools(const fs::path& repo) {
  fs::create_directories(repo / ".git");
  write_file(repo / "CLAUDE.md", "# Mine\n");
  write_file(repo / "GEMINI.md", "# Gemini\n");
  write_file(repo / ".github" / "copilot-instructions.md", "Be brief.\r\n");
  for (const SurfaceRow& row : SURFACES)
    if (!row.detect.empty()) fs::create_directories(repo / row.detect.front());
  morvik::testing::sh_ok("'" + (morvik::testing::build_dir() / "engine" / "morvik").string() + "' brain init", repo);
  return read_file(repo / "tools" / "brain" / "brain-kit.json");
}

std::vector<std::string> surfaces_of(const fs::path& repo) {
  std::vector<std::string> out;
  for (const SurfaceRow& row : SURFACES) {
    std::error_code ec;
    out.push_back(fs::exists(repo / row.path, ec) ? read_file(repo / row.path) : "<absent>");
  }
  return out;
}

// The stamp without the two members every install draws afresh: its instant and its consent key.
nlohmann::json stamp_facts(const fs::path& repo) {
  auto stamp = nlohmann::json::parse(read_file(repo / "tools" / "brain" / "brain-kit.json"), nullptr, false);
  if (stamp.is_object()) {
    stamp.erase("surfaceConsentKey");
    stamp.erase("installedAt");
  }
  return stamp;
}

TEST(AdoptKill, EverySurfaceAndTheStampAreOldOrNewWhereverTheKillLands) {
  TempDir dir;
  fs::create_directories(dir / "tmp");
  const std::string env = "TMPDIR='" + (dir / "tmp").string() + "'";

  // Each run starts from a copy of one planted repository, the stamp's key and instant included.
  const fs::path base = dir / "base";
  const std::string planted = plant_all_tools(base);
  const auto planted_copy = [&](const fs::path& repo) {
    fs::copy(base, repo, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  };
  const fs::path whole = dir / "whole";
  planted_copy(whole);
  const std::vector<std::string> old_surfaces = surfaces_of(whole);
  const fs::path counted = dir / "counted.txt";
  ASSERT_EQ(adopt_apply(whole, env + " MORVIK_COUNT_MUTATIONS='" + counted.string() + "'"), "0\n");
  const std::vector<std::string> new_surfaces = surfaces_of(whole);
  for (std::size_t i = 0; i < SURFACES.size(); ++i) ASSERT_NE(new_surfaces[i], old_surfaces[i]) << SURFACES[i].path;
  const nlohmann::json new_facts = stamp_facts(whole);
  const std::string counts = read_file(counted);
  const auto mutations = static_cast<int>(std::count(counts.begin(), counts.end(), '\n'));
  ASSERT_GE(mutations, 11) << counts;

  for (int k = 1; k <= mutations; ++k) {
    SCOPED_TRACE("killed at file change " + std::to_string(k));
    const fs::path repo = dir / ("k" + std::to_string(k));
    planted_copy(repo);
    const std::vector<std::string> before = surfaces_of(repo);
    EXPECT_EQ(adopt_apply(repo, env + " MORVIK_KILL_AT_MUTATION=" + std::to_string(k)), "137\n");
    const std::vector<std::string> surfaces = surfaces_of(repo);
    for (std::size_t i = 0; i < SURFACES.size(); ++i)
      EXPECT_TRUE(surfaces[i] == before[i] || surfaces[i] == new_surfaces[i]) << SURFACES[i].path;
    const std::string stamp = read_file(repo / "tools" / "brain" / "brain-kit.json");
    if (stamp != planted) {
      EXPECT_TRUE(stamp_facts(repo) == new_facts) << stamp;
    }

    // Whenever a file changed, the next status names the adoption left unfinished, and no writer's
    // temporary file is left after it.
    const std::vector<std::string> named = unfinished_run_test::unfinished_runs_named(repo);
    if ((surfaces != before || stamp != planted) && (surfaces != new_surfaces || stamp_facts(repo) != new_facts)) {
      ASSERT_EQ(named.size(), 1u);
      EXPECT_TRUE(
          named[0].starts_with("A brain adopt begun at ") &&
          named[0].ends_with(" was interrupted before it finished. Run `brain adopt --apply` again to finish it."))
          << named[0];
    }
    EXPECT_EQ(unfinished_run_test::leftover_temporaries(repo), std::vector<std::string>{});

    EXPECT_EQ(adopt_apply(repo, env), "0\n");
    EXPECT_TRUE(surfaces_of(repo) == new_surfaces);
    EXPECT_TRUE(stamp_facts(repo) == new_facts) << read_file(repo / "tools" / "brain" / "brain-kit.json");
  }
}

}  // namespace
}  // namespace morvik::engine
