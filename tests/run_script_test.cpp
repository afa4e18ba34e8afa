// scripts/run, the README's command that runs the program, in a copy of the tree whose cmake only
// notes what it is asked and whose program only notes that it ran: it builds the two programs and
// nothing else of the dev tree, with no more jobs than the machine's memory holds, then starts the
// program with the person's arguments.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

namespace fs = std::filesystem;

void write_program(const fs::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all);
}

std::uint64_t memory_total_kib() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kib = 0;
  while (meminfo >> key >> kib)
    if (key == "MemTotal:") return kib;
  return 0;
}

struct Ran {
  std::string cmake;    // each call of cmake, one a line
  std::string program;  // what the program was started with
};

Ran run_script(const std::string& environment) {
  TempDir tree;
  fs::create_directories(tree / "scripts");
  fs::copy_file(source_dir() / "scripts" / "run", tree / "scripts" / "run");
  fs::permissions(tree / "scripts" / "run", fs::perms::owner_all);
  write_program(tree / "scripts" / "setup", "exit 0\n");
  write_program(tree / "bin" / "cmake", "echo \"$*\" >> " + shell_quoted((tree / "cmake.log").string()) + "\n");
  write_program(tree / "build" / "dev" / "ide" / "morvik-ide",
                "echo \"$*\" > " + shell_quoted((tree / "ran.log").string()) + "\n");
  sh_ok("env -u MORVIK_JOBS DISPLAY=:0 PATH=" + shell_quoted((tree / "bin").string()) + ":\"$PATH\" " + environment +
            " scripts/run --a-flag",
        tree.path());
  return {read_file(tree / "cmake.log"), read_file(tree / "ran.log")};
}

TEST(RunScript, BuildsOnlyTheTwoProgramsWithJobsTheMemoryHoldsThenStartsTheProgram) {
  const Ran ran = run_script("");
  std::smatch build;
  ASSERT_TRUE(std::regex_search(
      ran.cmake, build,
      std::regex("^--build --preset dev --target morvik-ide morvik -j ([0-9]+)$", std::regex::multiline)))
      << ran.cmake;
  const int jobs = std::stoi(build[1]);
  const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  EXPECT_GE(jobs, 1);
  EXPECT_LE(jobs, cores);
  EXPECT_TRUE(jobs == 1 || jobs * 2ull * 1024 * 1024 <= memory_total_kib())
      << jobs << " jobs of 2 GiB on " << memory_total_kib() << " KiB";
  EXPECT_EQ(ran.cmake, "--preset dev\n" + build.str() + "\n");
  EXPECT_EQ(ran.program, "--a-flag\n");

  // The person's own count wins, as it does for the tests.
  EXPECT_EQ(run_script("MORVIK_JOBS=3").cmake, "--preset dev\n--build --preset dev --target morvik-ide morvik -j 3\n");
}

}  // namespace
}  // namespace morvik::testing
