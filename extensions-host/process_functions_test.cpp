#include "extensions-host/process_functions.hpp"

#include <gtest/gtest.h>

#include "extensions-host/host_test_support.hpp"

namespace morvik::extensions {
namespace {

using testing::HostFixture;
using testing::ProgramFixture;
using wasm::component::Value;

constexpr char k_process[] = "morvik:extension/process";

// Builds the members in the order the host function reads them by position: program, arguments,
// repository.
Value request(std::string program, std::vector<std::string> args, std::string repository = "app") {
  Value::Members a;
  for (auto& arg : args) a.push_back(Value::text(std::move(arg)));
  return Value::members({Value::text(std::move(program)), Value::members(std::move(a)), Value::text(repository)});
}

// Grants nothing but the given spawn rules.
Permissions may_run(std::vector<Spawn> rules) {
  Permissions g;
  g.process_spawn = Spawns{std::move(rules), "why"};
  return g;
}

// The lines of the program's log without their time stamps.
std::vector<std::string> log_lines(HostFixture& f) {
  std::vector<std::string> out;
  std::istringstream in(f.log("pub.tool"));
  // Cuts each line after its first space. A line without one is kept whole, because `npos + 1`
  // wraps to 0.
  for (std::string line; std::getline(in, line);) out.push_back(line.substr(line.find(' ') + 1));
  return out;
}

TEST(ProcessFunctions, ProgramsAndArgumentsAreHeldToPlainFormsWhateverWasGranted) {
  for (const char* p : {"C:\\tools\\git.exe", "bin/git", "..", "", "a:b"}) EXPECT_FALSE(is_plain_program(p)) << p;
  for (const char* p : {"git", "git.exe", "..."}) EXPECT_TRUE(is_plain_program(p)) << p;
  // Backslashes count as slashes, so `a\..\b` has a `..` piece and `\etc` begins at the root.
  // `--out=../x` is caught because `=` also starts a new piece.
  for (const char* a : {"/etc", "~/x", "C:x", "a:b", "--out=../x", "a\\..\\b", "..", "\\etc", "x/.."})
    EXPECT_FALSE(is_plain_argument(a)) << a;
  // `a..b` has no piece that is exactly `..`, and the colon in `ab:c` is the third byte, not the
  // second.
  for (const char* a : {"a..b", "-", "", "--out=x", "src/a.rs", ".", "ab:c"}) EXPECT_TRUE(is_plain_argument(a)) << a;
}

TEST(ProcessFunctions, ARequestIsRunOnlyWhenARuleAllowsItAndEveryOutcomeIsLogged) {
  HostFixture f;
  f.services->set_projects({{"shop", {{"app", "/src/app", true, {}}}}});
  // Three rules for one program: `status` with nothing after it, `log` followed by any arguments
  // or none, and `show` with one path directly inside `src`.
  ProgramFixture p(f, may_run({{"git", {"status"}}, {"git", {"log", "**"}}, {"git", {"show", "src/*"}}}));
  struct Case {
    Value asked;
    std::string answer;
  };
  const auto refused = [](std::string line) { return "Tool was not granted to run \"" + line + "\". (outside-scope)"; };
  const std::vector<Case> cases = {
      {request("git", {"status", "-s"}), refused("git status -s")},
      {request("git", {"show", "src/a/b.rs"}), refused("git show src/a/b.rs")},
      {request("git", {"show", "src\\a.rs"}), refused("git show src\\a.rs")},
      {request("git", {"log", "--out=../x"}), refused("git log --out=../x")},
      {request("git", {" status"}), refused("git  status")},
      {request("bin/git", {"status"}), refused("bin/git status")},
      {request("git", {"status"}, "App"), "There is no repository called App in your projects. (not-found)"},
      {request(" git ", {"status"}), "no programs (refused)"},
      {request("git", {"log"}), "no programs (refused)"},
      {request("git", {"log", "--oneline", "-5"}), "no programs (refused)"},
      {request("git", {"show", "src/a.rs"}), "no programs (refused)"},
  };
  for (const auto& c : cases) EXPECT_EQ(p.answer(k_process, "run", {c.asked}), c.answer);
  // Only the four requests handed to the services are logged. The seven stopped earlier leave no
  // line, and ` git ` appears trimmed.
  EXPECT_EQ(log_lines(f), (std::vector<std::string>{"ran \"git status\" in app: no programs (refused)",
                                                    "ran \"git log\" in app: no programs (refused)",
                                                    "ran \"git log --oneline -5\" in app: no programs (refused)",
                                                    "ran \"git show src/a.rs\" in app: no programs (refused)"}));
  // The first request to arrive is the one asked as ` git `. Its size limit is the program's
  // answer limit, 4,194,304 bytes or 4 MiB.
  const auto asked = f.services->calls().processes.at(0);
  EXPECT_EQ(asked.extension, "pub.tool");
  EXPECT_EQ(asked.program, "git");
  EXPECT_EQ(asked.folder, "/src/app");
  EXPECT_EQ(asked.size_limit, 4'194'304u);
}

TEST(ProcessFunctions, AnOutputComesBackWithItsCodeAndTheWaitIsGivenBackToTheCall) {
  HostFixture f;
  f.services->set_projects({{"shop", {{"app", "/src/app", true, {}}}}});
  ProgramFixture p(f, may_run({{"make", {"**"}}}));
  // The sleep gives the deadline something to make up for, and the byte `\xff` is not valid UTF-8,
  // so the output has to be repaired on its way back.
  f.services->on_process = [](const ProcessRequest&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ProcessOutput{-2, "built\xff", "warned"};
  };
  const auto deadline = p.state.call_deadline;
  auto ran = p.call(k_process, "run", {request("make", {})});
  ASSERT_TRUE(ran && *ran);
  EXPECT_EQ(**ran, Value::ok(Value::members({Value::some(Value::integer(static_cast<std::uint64_t>(-2))),
                                             Value::text("built\uFFFD"), Value::text("warned")})));
  // At least 50 ms and not exactly, since a sleep may last longer than asked.
  EXPECT_GE(p.state.call_deadline - deadline, std::chrono::milliseconds(50));
  // A process that ends without an exit code is still a success for the extension, and is logged
  // as `exit none`.
  f.services->on_process = [](const ProcessRequest&) { return ProcessOutput{std::nullopt, "", ""}; };
  EXPECT_EQ(p.answer(k_process, "run", {request("make", {"all"})}), "…,,");
  EXPECT_EQ(log_lines(f),
            (std::vector<std::string>{"ran \"make\" in app: exit -2", "ran \"make all\" in app: exit none"}));

  // Without any grant the request is refused before its members are read.
  ProgramFixture none(f);
  EXPECT_EQ(none.answer(k_process, "run", {request("make", {})}),
            "Tool was not granted process:spawn; it would have to ask for it, and the person grant it. (not-granted)");
}

}  // namespace
}  // namespace morvik::extensions
