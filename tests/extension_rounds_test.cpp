// Programs installed one after another with the command tool, as a person would from the window:
// each round offers a pack and approves it, each in a process of its own whose start-up loads every
// program installed before it while the round's own install loads and starts the new one. Calm,
// hostile and malformed programs follow each other; each is refused or stopped in its own words, and
// no process dies or, when the tool is a sanitizer build (MORVIK_BUILD_DIR), reports anything.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "extensions-host/host_test_support.hpp"
#include "extensions-host/wasm/component_bytes_test_support.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

using Json = nlohmann::json;
using extensions::testing::Guest;

struct Round {
  std::string id;
  std::string name;
  std::vector<std::uint8_t> program;
  std::string offer_refused;  // the offer's refusal, or "" for a program that is installed
  std::string installed;      // what the approval's answer says of its program
};

// Whatever a sanitizer prints, and the words of a run that did not end by itself.
bool reports_nothing(const std::string& output) {
  for (const char* mark : {"Sanitizer", "runtime error:", "Segmentation fault", "Aborted", "terminate called"})
    if (output.find(mark) != std::string::npos) return false;
  return true;
}

class ExtensionRounds : public ::testing::Test {
 protected:
  // One run of the tool; it must end by itself, answering or refusing.
  ShellResult command(const std::string& name, const Json& args) {
    const auto result = sh("HOME=" + shell_quoted((dir_ / "home").string()) + " " + ide_cmd_program() + " --data " +
                           shell_quoted((dir_ / "data").string()) + " " + name + " " + shell_quoted(args.dump()));
    EXPECT_LE(result.status, 1) << name << ": " << result.output;
    EXPECT_TRUE(reports_nothing(result.output)) << name << ": " << result.output;
    return result;
  }

  // Offers the pack of `round` from a folder and approves the card the offer made.
  void install(const Round& round) {
    const auto pack = dir_ / "packs" / round.id;
    write_file(pack / "manifest.json", Json{{"id", round.id},
                                            {"name", round.name},
                                            {"publisher", "morvik"},
                                            {"version", "1.0.0"},
                                            {"ide_api", "^0.1"},
                                            {"kind", {"program"}},
                                            {"entry", "program.wasm"},
                                            {"permissions", Json::object()},
                                            {"contributes", Json::object()}}
                                           .dump());
    write_file(pack / "program.wasm", std::string(round.program.begin(), round.program.end()));
    const auto offered = command("extensions_offer", {{"path", pack.string()}});
    if (!round.offer_refused.empty()) {
      EXPECT_EQ(offered.status, 1);
      EXPECT_EQ(offered.output, round.offer_refused + "\n");
      return;
    }
    ASSERT_EQ(offered.status, 0) << offered.output;
    const std::string card = Json::parse(offered.output)["id"];
    const auto approved = command("inbox_change_approve", {{"id", card}});
    ASSERT_EQ(approved.status, 0) << approved.output;
    EXPECT_NE(approved.output.find(round.installed), std::string::npos) << round.id << ": " << approved.output;
  }

  TempDir dir_;
};

TEST_F(ExtensionRounds, ProgramsInstalledOneAfterAnotherAreRunOrRefusedAndNoRunDies) {
  const std::string k_grow = "(drop (memory.grow (i32.const 1022))) (call $ok_unit)";
  const auto programs = extensions::testing::guest_components({
      Guest{},
      Guest{},
      Guest{.start = k_grow},
      Guest{.start = "(drop (memory.grow (i32.const 1023))) (call $ok_unit)"},
      Guest{.start = "(unreachable)"},
      Guest{.start = "(loop $l (br $l)) (i32.const 0)"},
  });
  // The guest instance exports `start` as a type (its event record renamed), and a function of
  // another name.
  const auto typed = wasm::testing::with_name_replaced(wasm::testing::with_name_replaced(programs[0], "start", "begin"),
                                                       "event", "start");
  const std::string running = "Its program is running.";
  const std::vector<Round> rounds = {
      {"morvik.calm", "Calm", programs[0], "", running},
      {"morvik.typed", "Typed", typed, "",
       "Its program did not start: Typed could not be started: Typed stopped: instance export "
       "`morvik:extension/guest` does not have export `start` (failed)"},
      {"morvik.imports", "Imports", wasm::testing::with_many_parts(50'000),
       "Imports's program program.wasm was refused: it is not a WebAssembly component this host can run (a "
       "component imports more than 1000 items).",
       ""},
      {"morvik.grows", "Grows", programs[2], "", running},
      {"morvik.bomb", "Bomb", programs[3], "",
       "Its program did not start: Bomb could not be started: Bomb needed more memory than its 64 MiB and was "
       "stopped. (too-large)"},
      {"morvik.fault", "Fault", programs[4], "",
       "Its program did not start: Fault could not be started: Fault stopped"},
      {"morvik.second", "Second", programs[1], "", running},
      // Its start runs until it is stopped, so every later start-up ends while it still loads.
      {"morvik.loop", "Loop", programs[5], "",
       "Its program did not start: Loop could not be started: Loop ran longer than its 10 s and was stopped. "
       "(timed-out)"},
  };
  for (const auto& round : rounds) {
    SCOPED_TRACE(round.id);
    install(round);
    if (round.id == "morvik.second") {
      // A restart of the first while the start-up loads every other.
      const auto restarted = command("store_restart_extension", {{"id", "morvik.calm"}});
      EXPECT_NE(restarted.output.find(running), std::string::npos) << restarted.output;
    }
  }
  const auto listed = command("extensions_list", Json::object());
  ASSERT_EQ(listed.status, 0) << listed.output;
  for (const char* id :
       {"morvik.calm", "morvik.typed", "morvik.grows", "morvik.bomb", "morvik.fault", "morvik.second", "morvik.loop"})
    EXPECT_NE(listed.output.find(std::string("\"") + id + "\""), std::string::npos) << id;
  EXPECT_EQ(listed.output.find("morvik.imports"), std::string::npos);
}

}  // namespace
}  // namespace morvik::testing
