// `morvik check --json` driven from outside over fixture repositories.

#include "engine/core/checks/brain_check.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using morvik::testing::TempDir;

using morvik::testing::write_file;

struct CheckRun {
  int status = -1;
  json envelope;
};

CheckRun run_check(const fs::path& repo) {
  const std::string program = (morvik::testing::build_dir() / "engine" / "morvik").string();
  const auto run = morvik::testing::sh("'" + program + "' check --json 2>/dev/null", repo);
  return {run.status, json::parse(run.output)};
}

const std::vector<std::string> k_guards = {"brain:check:no-versioning", "brain:check:structure",
                                           "brain:check:skills-router", "brain:check:references", "brain:check:record"};

// In a repository with no brain the structure guard blocks because the brain root it should walk
// does not exist, and the references guard because there is no registry to load; the others have
// nothing to judge there.
TEST(BrainCheck, ARepositoryWithoutABrainBlocksOnTheGuardsThatCannotLook) {
  TempDir dir;
  const CheckRun run = run_check(dir.path());
  EXPECT_EQ(run.status, 1);
  const json& e = run.envelope;
  EXPECT_EQ(e["operation"], "CheckBrain");
  EXPECT_EQ(e["outcome"], "blocking");
  EXPECT_EQ(e["exit"], 1);
  EXPECT_EQ(e["summary"], "brain:check did not pass; blocking: brain:check:structure, brain:check:references.");
  EXPECT_EQ(e["result"]["kind"], "check");
  EXPECT_EQ(e["result"]["verdict"], "blocking");
  EXPECT_EQ(e["result"]["blocking"], json({k_guards[1], k_guards[3]}));
  ASSERT_EQ(e["findings"].size(), 2U);
  EXPECT_EQ(e["findings"][0], json::parse(R"({"code": "guard-brain:check:structure", "severity": "blocking",
      "message": "brain:check:structure reported blocking findings.", "path": null,
      "source": "brain:check:structure"})"));
  const json& report = e["result"]["detail"];
  EXPECT_EQ(report["installRelease"]["state"], "no-node-engines");
  EXPECT_EQ(report["installIntegrity"]["ok"], true);
  EXPECT_EQ(report["installIntegrity"]["verified"], false);
  EXPECT_EQ(report["certification"]["claim"], nullptr);
  EXPECT_EQ(report["upgradeUnresolved"], json({{"pending", false}}));
  EXPECT_EQ(report["trustedBoot"]["kitRelease"], "0.3.0");
  EXPECT_TRUE(report["trustedBoot"]["executable"].get<std::string>().starts_with("sha256:"));
}

// The surfaces the stamp records: a missing block, a missing file, a folder, a link out of the
// repository, a binary file and a 50 MB file that both hold the block, and a key that climbs out.
TEST(BrainCheck, ManagedBlocksAreReadOnlyInsideTheRepositoryAndNeverPassUnread) {
  TempDir dir;
  const fs::path repo = dir / "repo";
  const fs::path outside = dir / "outside.md";
  const std::string marker = "<!-- brain:adapter:start -->";
  write_file(outside, marker + "\n");
  write_file(dir / "escape.md", "no block here\n");
  write_file(repo / "tools" / "brain" / "brain-kit.json",
             R"({"surfaces": {"AGENTS.md": {}, "CLAUDE.md": {}, "docs": {}, "linked.md": {}, "binary.md": {},
                 "big.md": {}, "../escape.md": {}, "": {}}})");
  write_file(repo / "AGENTS.md", "# Agents\nthe block was cut out\n");
  fs::create_directories(repo / "docs");
  fs::create_symlink(outside, repo / "linked.md");
  write_file(repo / "binary.md", std::string("\xff\xfe\x00\x01", 4) + marker + std::string("\x80\x00", 2));
  std::string big(50U << 20, 'x');
  big.replace(big.size() - marker.size() - 1, marker.size(), marker);
  write_file(repo / "big.md", big);
  write_file(repo / "tools" / "brain" / ".upgrade-journal.json", R"({"kind": "upgrade", "from": "0.2.0"})");

  const CheckRun run = run_check(repo);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.envelope["outcome"], "blocking");
  const json& report = run.envelope["result"]["detail"];
  EXPECT_EQ(report["trustedBoot"]["managedBlocksMissing"], json::parse(R"([
      {"path": "AGENTS.md", "reason": "block-removed"},
      {"path": "CLAUDE.md", "reason": "file-missing"},
      {"path": "docs", "reason": "unreadable"},
      {"path": "linked.md", "reason": "unreadable"}])"));
  EXPECT_EQ(report["upgradeUnresolved"],
            json::parse(R"({"pending": true, "kind": "upgrade", "from": "0.2.0", "to": null})"));
  EXPECT_EQ(report["installIntegrity"]["manifest"], "ambiguous");
}

TEST(BrainCheck, NodeEnginesThatCannotBeComparedAreNeverAnIntactInstall) {
  TempDir dir;
  write_file(dir / "tools" / "brain" / "engines" / "check-record.mjs", "export {}\n");
  const InstallFacts f = examine_install(dir.path());
  EXPECT_FALSE(f.ok);
  EXPECT_EQ(f.unverifiable, std::vector<std::string>{"engines/check-record.mjs"});
  EXPECT_EQ(f.release, InstallRelease::Neither);
  EXPECT_TRUE(f.install_release.is_null());
  EXPECT_EQ(f.manifest, "absent");
}

}  // namespace
}  // namespace morvik::engine
