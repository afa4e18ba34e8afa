#pragma once
// Fixture engines for tests: small shell scripts that stand in `MORVIK_BIN`'s place and answer like
// the engine would (a canned envelope, garbage, or nothing until they are killed), recording the
// arguments, working folder and environment they were run with.

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ide/projects/projects_test_support.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide::kit_testing {

using projects_testing::ScopedEnv;

// A canned envelope of the engine's contract.
inline std::string canned_envelope(std::string_view outcome, int exit, std::string_view summary,
                                   std::string_view result = "null", std::string_view error = "null") {
  return std::string(R"({"contract":"morvik.brain-engine","operation":"BrainStatus","outcome":")") +
         std::string(outcome) + R"(","exit":)" + std::to_string(exit) + R"(,"summary":")" + std::string(summary) +
         R"(","engine":{"served":"native"},"repository":{"root":"/r","head":null,"dirty":null},"result":)" +
         std::string(result) + R"(,"findings":[],"error":)" + std::string(error) +
         R"(,"authoritative":false,"elapsedMs":0})";
}

// One fixture engine in a folder of its own. `body` is the shell script's body after the lines that
// record its arguments (one a line, in `args`), working folder (`cwd`) and GIT_OPTIONAL_LOCKS (`env`).
class FixtureEngine {
 public:
  explicit FixtureEngine(std::string_view body) {
    const std::string record = "printf '%s\\n' \"$@\" > '" + (dir_ / "args").string() + "'\npwd > '" +
                               (dir_ / "cwd").string() + "'\nprintf '%s' \"$GIT_OPTIONAL_LOCKS\" > '" +
                               (dir_ / "env").string() + "'\n";
    testing::write_file(path(), "#!/bin/sh\n" + record + std::string(body) + "\n");
    ::chmod(path().c_str(), 0755);
  }
  // An engine that prints `stdout_text` (as a here-document) and `stderr_text`, and exits with `code`.
  static FixtureEngine printing(std::string_view stdout_text, int code, std::string_view stderr_text = "") {
    std::string body = "cat <<'ENVELOPE_END'\n" + std::string(stdout_text) + "\nENVELOPE_END\n";
    if (!stderr_text.empty()) body += "cat >&2 <<'STDERR_END'\n" + std::string(stderr_text) + "\nSTDERR_END\n";
    body += "exit " + std::to_string(code);
    return FixtureEngine(body);
  }

  std::filesystem::path path() const { return dir_ / "engine"; }
  std::string args() const { return read_or_empty("args"); }
  std::string cwd() const { return read_or_empty("cwd"); }
  std::string env() const { return read_or_empty("env"); }
  // Puts this engine in `MORVIK_BIN` until the returned guard goes.
  ScopedEnv use() const { return ScopedEnv("MORVIK_BIN", path().string()); }

 private:
  std::string read_or_empty(std::string_view name) const {
    std::error_code ec;
    if (!std::filesystem::exists(dir_ / name, ec)) return {};
    return testing::read_file(dir_ / name);
  }
  testing::TempDir dir_;
};

}  // namespace morvik::ide::kit_testing
