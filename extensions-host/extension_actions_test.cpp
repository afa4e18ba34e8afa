/*
 * Installs small extensions into a host fixture and checks where each kind of action run ends up,
 * and which of them are registered at start-up. One shared action list serves every extension, so
 * the outcomes differ only by id, choices and whether the program is loaded. The fixture's
 * services answer with fixed texts such as "no orchestrator", which show how far a call got.
 */
#include "extensions-host/extension_actions.hpp"

#include <gtest/gtest.h>

#include "extensions-host/host_test_support.hpp"
#include "extensions-host/loading.hpp"
#include "extensions-host/program_thread.hpp"
#include "extensions-model/install/read_installed.hpp"

namespace morvik::extensions {
namespace {

using testing::Guest;
using testing::HostFixture;

const std::string k_granted = R"({"actions:register":{"why":"its actions"}})";

// Actions of every kind of run: a program's own, words to the orchestrator, a hand-over to the
// desktop program's action, a hand-over within the extension, a loop and a run of its own.
const std::string k_action_list =
    R"([{"id":"sync","plain":"Sync","hand":{"open":"the palette"},"talk":{"never":"by hand"},"run":{"program":"sync"}},)"
    R"({"id":"greet","plain":"Greet","hand":{"open":"the palette"},"talk":{"never":"by hand"},"run":{"say":"hi"}},)"
    R"({"id":"map","plain":"Map","hand":{"open":"the palette"},"talk":{"never":"by hand"},"run":{"action":"project.map"}},)"
    R"({"id":"again","plain":"Again","hand":{"open":"the palette"},"talk":{"never":"by hand"},"run":{"action":"greet"}},)"
    R"({"id":"round","plain":"Round","hand":{"open":"the palette"},"talk":{"never":"by hand"},"run":{"action":"trip"}},)"
    R"({"id":"trip","plain":"Trip","hand":{"open":"the palette"},"talk":{"never":"by hand"},"run":{"action":"round"}}])";

// Answer and refusal come back as one text, so the cases compare wording and do not tell which of
// the two it was.
std::string run_action(HostFixture& f, const std::string& full_id) {
  auto answer = run_extension_action(*f.host, full_id, std::nullopt, nlohmann::ordered_json::object());
  return answer ? *answer : answer.error();
}

TEST(ExtensionActions, AnActionRunsWhereItsRunLeadsOrIsRefusedInItsOwnWords) {
  const auto program = testing::guest_components({Guest{}}).at(0);
  HostFixture f;
  f.install("pub.acts", "Acts", program, k_granted, k_action_list);
  f.install("pub.off", "Off", program, k_granted, k_action_list);
  // Written after the install, so it replaces the choices made there. This extension is both off
  // and without grants; the expected "Off is off." shows that being off is checked first.
  morvik::testing::write_file(f.folder("pub.off") / "choices.json",
                              R"({"enabled":false,"granted":{},"grantedAt":0,"grantedBy":"","contentHash":""})");
  f.install("pub.bare", "Bare", program, k_granted, k_action_list);
  morvik::testing::write_file(f.folder("pub.bare") / "choices.json",
                              R"({"enabled":true,"granted":{},"grantedAt":0,"grantedBy":"","contentHash":""})");

  // Before its program is loaded.
  EXPECT_EQ(run_action(f, "pub.acts.sync"), "pub.acts is not running.");
  ASSERT_TRUE(load_extension(f.host, "pub.acts"));
  // `again` hands over to `greet` and so gets the same answer as `greet`. `round` leads to `trip`
  // and `trip` back to `round`, which the resolver refuses. `none` is neither declared nor
  // registered by the program, so it falls through to the resolver's error.
  const std::pair<std::string, std::string> cases[] = {
      {"pub.acts.sync", "done"},
      {"pub.acts.greet", "no orchestrator"},
      {"pub.acts.again", "no orchestrator"},
      {"pub.acts.map", "no action"},
      {"pub.acts.round", "it comes back round to round"},
      {"pub.acts.none", "it runs none, which it does not have"},
      {"pub.acts.", "There is no extension's action pub.acts.."},
      {"pub.other.sync", "There is no extension's action pub.other.sync."},
      {"pub.off.greet", "Off is off."},
      {"pub.bare.greet", "Bare was not granted actions:register."},
  };
  for (const auto& [id, answer] : cases) EXPECT_EQ(run_action(f, id), answer) << id;
  (void)unload_extension(*f.host, "pub.acts");
}

TEST(ExtensionActions, StartUpRegistersOnlyWhatTheHostCarriesOutItself) {
  const auto program = testing::guest_components({Guest{}}).at(0);
  HostFixture f;
  f.install("pub.acts", "Acts", program, k_granted, k_action_list);
  f.install("pub.bare", "Bare", program, k_granted, k_action_list);
  morvik::testing::write_file(f.folder("pub.bare") / "choices.json",
                              R"({"enabled":true,"granted":{},"grantedAt":0,"grantedBy":"","contentHash":""})");
  const auto installed =
      read_installed_extensions(f.host->extensions_folder(), f.host->profile(), f.host->desktop_checks());
  // The calls below go by position, so they need `pub.acts` ahead of `pub.bare`.
  ASSERT_EQ(installed.size(), 2u);
  EXPECT_EQ(register_extension_programs(*f.host, installed[0]),
            (std::vector<std::string>{"Round: it comes back round to round.", "Trip: it comes back round to trip."}));
  EXPECT_TRUE(register_extension_programs(*f.host, installed[1]).empty());
  std::vector<std::string> ids;
  for (const auto& record : f.services->calls().registered) ids.push_back(record.id);
  // In manifest order. `sync` is left out because its run is the program's, `round` and `trip`
  // because they do not resolve; `again` counts, since its chain ends in words the host says.
  EXPECT_EQ(ids, (std::vector<std::string>{"pub.acts.greet", "pub.acts.map", "pub.acts.again"}));
}

}  // namespace
}  // namespace morvik::extensions
