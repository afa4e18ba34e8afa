// The folders a test program makes for itself, and those the test programs it starts as its
// children make (the halves of kill tests), go when it ends, however those children end.
#include "testsupport/testsupport.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <sstream>

#include "platform/process.hpp"

namespace morvik::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* k_child_test = "TestFoldersChild.DISABLED_MakesFoldersAndEnds";

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// What the program running this sees: its folder, its git home and a temporary folder it made.
std::string folders_seen(const TempDir& dir) {
  return "root=" + variable("MORVIK_TEST_ROOT") + "\nhome=" + variable("HOME") + "\ndir=" + dir.path().string() + "\n";
}

std::map<std::string, std::string> read_report(const fs::path& file) {
  std::map<std::string, std::string> report;
  std::istringstream lines(read_file(file));
  for (std::string line; std::getline(lines, line);)
    if (const auto equals = line.find('='); equals != std::string::npos)
      report[line.substr(0, equals)] = line.substr(equals + 1);
  return report;
}

bool lies_inside(const fs::path& path, const fs::path& folder) {
  const auto relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

// Runs the child test of this program with `set` added and `removed` taken out of the environment;
// answers its exit code (128 + the signal that ended it).
int run_child(std::vector<std::pair<std::string, std::string>> set, std::vector<std::string> removed = {}) {
  platform::Command command;
  command.program = platform::current_executable().value().string();
  command.args = {"--gtest_also_run_disabled_tests", std::string("--gtest_filter=") + k_child_test};
  command.env_remove = std::move(removed);
  command.env_set = std::move(set);
  command.out = platform::Stdio::null();
  auto child = platform::spawn(command);
  if (!child) return -1;
  return child->wait().value_or(-1);
}

// Run only by the test below: as a test program of its own, which starts itself again as its child;
// the child ends by a signal, and the program as a test program does.
TEST(TestFoldersChild, DISABLED_MakesFoldersAndEnds) {
  const std::string report = variable("MORVIK_FOLDERS_REPORT");
  if (report.empty()) GTEST_SKIP() << "run by TestFolders.WhatATestProgramAndItsChildrenMadeGoesWithIt";
  isolate_git();
  TempDir dir;
  write_file(dir / "left", "behind");
  if (!variable("MORVIK_FOLDERS_CHILD").empty()) {
    write_file(report, folders_seen(dir));
    ::kill(::getpid(), SIGKILL);
  }
  EXPECT_EQ(run_child({{"MORVIK_FOLDERS_REPORT", report + ".child"}, {"MORVIK_FOLDERS_CHILD", "1"}}), 128 + SIGKILL);
  // A forked copy of the program that ends through `exit` leaves the program's folders alone.
  const pid_t copy = ::fork();
  if (copy == 0) std::exit(0);
  ASSERT_EQ(::waitpid(copy, nullptr, 0), copy);
  write_file(report, folders_seen(dir) + "kept=" + (fs::exists(variable("MORVIK_TEST_ROOT")) ? "yes" : "no") + "\n");
}

TEST(TestFolders, WhatATestProgramAndItsChildrenMadeGoesWithIt) {
  TempDir dir;
  const fs::path report = dir / "report";
  // Started as CTest starts a test program: no folder of a parent's in its environment.
  ASSERT_EQ(run_child({{"MORVIK_FOLDERS_REPORT", report.string()}}, {"MORVIK_TEST_ROOT"}), 0);
  auto program = read_report(report);
  auto child = read_report(report.string() + ".child");
  const fs::path root = program["root"];
  ASSERT_FALSE(root.empty());
  EXPECT_NE(root, fs::path(variable("MORVIK_TEST_ROOT"))) << "the program has a folder of its own";
  EXPECT_TRUE(lies_inside(program["home"], root)) << program["home"];
  EXPECT_EQ(child["root"], root.string()) << "the child keeps its folders in its parent's";
  EXPECT_EQ(child["home"], program["home"]) << "the child keeps its parent's git home";
  EXPECT_TRUE(lies_inside(child["dir"], root)) << child["dir"];
  EXPECT_EQ(program["kept"], "yes") << "the forked copy's exit removed the program's folder";
  EXPECT_FALSE(fs::exists(root)) << "the program left its folder, or its child's";
  EXPECT_FALSE(fs::exists(child["dir"]));
  EXPECT_FALSE(fs::exists(program["dir"]));
}

// What a test leaves running is named and ended, even in a session of its own, away from the
// group that started it; a process started outside the test program is left alone.
TEST(OutlivingProcesses, AreNamedAndEndedWhereverTheyWentAndOnlyThose) {
  const auto pid_of = [](const std::string& script) { return std::stoi(sh_ok(script)); };
  const int escaped = pid_of("setsid sleep 301 </dev/null >/dev/null 2>&1 & echo $!");
  const int foreign = pid_of("env -u MORVIK_TEST_RUN setsid sleep 302 </dev/null >/dev/null 2>&1 & echo $!");
  const auto left = end_outliving_processes(std::chrono::milliseconds(100));
  ASSERT_EQ(left.size(), 1u) << ::testing::PrintToString(left);
  EXPECT_EQ(left[0].rfind(std::to_string(escaped) + " (", 0), 0u) << left[0];
  EXPECT_NE(left[0].find("sleep 301"), std::string::npos) << left[0];
  EXPECT_EQ(::kill(foreign, 0), 0) << "a process without the mark was ended";
  ::kill(foreign, SIGKILL);
  EXPECT_TRUE(end_outliving_processes(std::chrono::milliseconds(0)).empty()) << "not ended";
}

}  // namespace
}  // namespace morvik::testing
