#include "ide/sessions/claude_version.hpp"

#include <gtest/gtest.h>

#include <initializer_list>

#include "ide/projects/projects_test_support.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using projects_testing::path_with;
using projects_testing::write_script;
using testing::TempDir;

TEST(ClaudeCodeVersion, TheTrimmedOutputOrNone) {
  TempDir dir;
  projects_testing::ScopedEnv inside_a_session("CLAUDECODE", "1");
  struct Row {
    std::string_view label;
    std::optional<std::string_view> script;  // none: no claude at all
    std::optional<std::string> version;
  };
  for (const Row& row : std::initializer_list<Row>{
           {"version", "printf '2.1.3 (Claude Code)\\r\\n'\n", "2.1.3 (Claude Code)"},
           {"blank", "printf '  \\n'\n", std::nullopt},
           {"failing", "echo 'broken install' >&2; exit 1\n", std::nullopt},
           {"missing", std::nullopt, std::nullopt},
           // Started from inside an agent session, the probe must not look like one.
           {"scrubbed", "echo \"${CLAUDECODE:-clean}\"\n", "clean"},
       }) {
    const stdfs::path bin = dir / std::string(row.label);
    stdfs::create_directories(bin);
    if (row.script) write_script(bin / "claude", *row.script);
    EXPECT_EQ(probe_claude_code_version(platform::ProgramSearch{.path = bin.string()}), row.version) << row.label;
  }
}

TEST(ClaudeCodeVersion, AskedOncePerRun) {
  TempDir dir;
  const std::optional<std::string> first = claude_code_version();
  write_script(dir / "claude", "echo 9.9.9\n");
  projects_testing::ScopedEnv path("PATH", path_with(dir.path()));
  EXPECT_EQ(claude_code_version(), first);
}

}  // namespace
}  // namespace morvik::ide
