// The installed extensions when start-up refuses the library and no extension host runs: their
// actions that need no program still work, the list says what needs the program host, and turning
// one off and on or removing one is done on the desktop program's side.
#include "ide/extensions/hostless_extensions.hpp"

#include <gtest/gtest.h>

#include "ide/actions/action_runs.hpp"
#include "ide/events/event_log.hpp"
#include "ide/extensions/extension_list.hpp"
#include "ide/extensions/library_start.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/state/events.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using morvik::testing::read_file;
using morvik::testing::write_file;

// Writes the installed extension `id` whose contributions are `contributes`, granted `grants`: a
// pack, or with `kind` a program too.
void install_pack(const std::filesystem::path& extensions, const std::string& id, const std::string& grants,
                  const std::string& contributes, bool enabled = true, const std::string& kind = R"(["pack"])") {
  // The same `grants` text is written as the manifest's permissions and as the granted choices, so
  // an extension is granted exactly what it asks for; "{}" stands for nothing. The entry field is
  // added when the `kind` text contains "program".
  write_file(extensions / id / "manifest.json",
             R"({"id":")" + id + R"(","name":"Notes","publisher":"morvik","version":"1.0.0","ide_api":"^0.1",)" +
                 R"("kind":)" + kind + (kind.find("program") != std::string::npos ? R"(,"entry":"program.wasm")" : "") +
                 R"(,"permissions":)" + grants + R"(,"contributes":)" + contributes + "}");
  write_file(extensions / id / "choices.json", std::string(R"({"enabled":)") + (enabled ? "true" : "false") +
                                                   R"(,"granted":)" + grants +
                                                   R"(,"grantedAt":0,"grantedBy":"Ada","contentHash":""})");
  // Written for packs too. The text is not WebAssembly, which does no harm here because the rig's
  // refused library leaves no host to load it.
  write_file(extensions / id / "files" / "program.wasm", "not run here");
}

const std::string k_actions_granted = R"({"actions:register":{"why":"its actions"}})";
// One action whose run says "hello". It is registered under the extension's id and its own, so in
// morvik.on it is found as morvik.on.hello.
const std::string k_say = R"({"actions":[{"id":"hello","plain":"Say hello","hand":{"open":"the palette"},)"
                          R"("talk":{"never":"by hand"},"run":{"say":"hello"}}]})";

// The extensions' state of a program whose library was refused at start, as start-up leaves it.
struct HostlessRig {
  // Sets up the state without starting anything, because start() registers the actions of the
  // extensions it finds on disk: a test installs its packs between the two. No emitter is set, so
  // nothing is emitted.
  HostlessRig() {
    store->data_folder = dir / "data";
    store->folder = dir / "data" / "extensions";
    store->events = std::make_shared<EventLog>(dir / "data" / "events.jsonl");
    // This name becomes the `by` of the events recorded for a change, which is why the expected
    // event lines end in "Ada".
    write_file(dir / "data" / "person.json", R"({"name":"Ada","standing":"Lead"})");
  }
  // Start-up with a library whose key is the update key, which is always refused.
  void start() {
    LibrarySettings refused = built_in_library_settings();
    // The address and the rest stay as built in, so the equal keys are the one reason for the
    // refusal.
    refused.library_key = refused.update_key;
    HostServicesReach reach;
    // The rig shares the action runs and sessions with the services, so a test can look up
    // registered actions and add sessions after start-up.
    reach.action_runs = runs;
    reach.sessions = sessions;
    // Stands in for delivery to a session: it notes "session | from | words" and reports success.
    // It captures `this`, so the rig must outlive anything that can still run an action.
    reach.deliver = [this](const std::string& session, const std::string& from,
                           const std::string& words) -> std::expected<void, std::string> {
      delivered.push_back(session + " | " + from + " | " + words);
      return {};
    };
    ::testing::internal::CaptureStderr();
    // A refused library is not a failed start: the call succeeds, and the refusal is seen in the
    // stderr text and in the missing host. A failing ASSERT here leaves start() but not the test
    // that called it.
    ASSERT_TRUE(build_extension_host(store, refused, reach));
    said = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(store->extension_host.get());
  }
  std::vector<std::string> last_events(std::size_t n) const {
    std::vector<std::string> lines;
    const auto recent = store->events->recent();
    // The comparison keeps the unsigned subtraction from wrapping. With 5 events and n = 2 the
    // loop starts at 3 and gives the last two; with 1 event and n = 2 it starts at 0 and gives
    // that one.
    for (std::size_t i = recent.size() > n ? recent.size() - n : 0; i < recent.size(); ++i)
      lines.push_back(recent[i].kind + " | " + recent[i].summary + " | " + recent[i].by.value_or("-"));
    return lines;
  }

  // Declared first and so destroyed last, after the store and event log whose paths lie inside it.
  morvik::testing::TempDir dir;
  std::shared_ptr<ExtensionsStore> store = std::make_shared<ExtensionsStore>();
  std::shared_ptr<ActionRuns> runs = std::make_shared<ActionRuns>();
  std::shared_ptr<SessionRegistry> sessions = std::make_shared<SessionRegistry>();
  std::vector<std::string> delivered;
  std::string said;
};

// One extension meets both conditions for registration, and each of the other two misses one:
// morvik.off is not enabled and morvik.ungranted lacks the grant.
TEST(HostlessExtensions, WithoutALibraryTheInstalledExtensionsActionsStillWork) {
  HostlessRig rig;
  install_pack(rig.store->folder, "morvik.on", k_actions_granted, k_say);
  install_pack(rig.store->folder, "morvik.off", k_actions_granted, k_say, false);
  install_pack(rig.store->folder, "morvik.ungranted", "{}", k_say);
  rig.start();
  // The first part is printed by build_extension_host and the sentence after the colon comes from
  // check_library_settings, so a change to either wording shows up here.
  EXPECT_EQ(rig.said,
            "the extension library is not available: The library's key is one that must never sign a library (the "
            "update key); they must be different keys.\n");
  const auto hello = find_action(rig.runs->registry, "morvik.on.hello");
  ASSERT_TRUE(hello);
  EXPECT_FALSE(find_action(rig.runs->registry, "morvik.off.hello")) << "it is turned off";
  EXPECT_FALSE(find_action(rig.runs->registry, "morvik.ungranted.hello")) << "it was not granted actions:register";
  // Its words go to the project's orchestrator through the desktop program, not through a host.
  ASSERT_TRUE(register_session(
      *rig.sessions,
      Session{.id = "o1", .role = SessionRole::orchestrator, .project = "Shop", .label = "Orchestrator \u00b7 Shop"}));
  // No session is given to the runner, yet the words reach o1, the one orchestrator registered. It
  // was added after start-up, so the session is looked up when the action runs and not when it is
  // registered.
  EXPECT_EQ(hello->runner(std::nullopt, nlohmann::ordered_json::object()).value_or("failed"),
            "Said to Orchestrator \u00b7 Shop: hello");
  // The sender is named by the manifest's name, Notes, which the runner copied when it was
  // registered.
  EXPECT_EQ(rig.delivered, std::vector<std::string>{"o1 | the extension Notes | hello"});
}

// Covers each way a run can end: "run" needs a program, "a" and "b" hand over to each other in a
// circle, and "own" hands over to the IDE's repository.add.
TEST(HostlessExtensions, TheListSaysWhatWaitsForTheProgramHostAndWhereItsPanelsWillBe) {
  HostlessRig rig;
  install_pack(rig.store->folder, "morvik.notes",
               R"({"actions:register":{"why":"w"},"ui:panel":{"why":"w","placements":["room:code"]}})",
               R"({"actions":[{"id":"run","plain":"Run it","hand":{"open":"the palette"},"talk":{"never":"n"},)"
               R"("run":{"program":"go"}},{"id":"a","plain":"Go round","hand":{"open":"p"},"talk":{"never":"n"},)"
               R"("run":{"action":"b"}},{"id":"b","plain":"And back","hand":{"open":"p"},"talk":{"never":"n"},)"
               R"("run":{"action":"a"}},{"id":"own","plain":"Open a folder","hand":{"open":"p"},)"
               R"("talk":{"never":"n"},"run":{"action":"repository.add"}}],)"
               R"("panels":[{"id":"one","title":"Board","entry":"board.html","placement":"room:code"},)"
               R"({"id":"two","title":"Notes","entry":"notes.html","placement":"room:code"}],)"
               R"("profiles":[{"id":"critic","path":"agents/critic.md"}]})",
               true, R"(["program","pack"])");
  rig.start();
  const std::string listed = extensions_list_json(*rig.store);
  // The expected text includes the closing bracket, so it also proves that nothing else waits:
  // neither "Open a folder", whose hand-over resolves, nor the critic profile is listed. Actions
  // come before panels, each in manifest order.
  EXPECT_NE(
      listed.find(
          R"("waits":["Run it: program code runs once the program host is built (EQ-076).",)"
          R"("Go round: it comes back round to a.","And back: it comes back round to b.",)"
          R"("The panel Board: its place is kept (room:code); its contents show once panels are built (EQ-078).",)"
          R"("The panel Notes: its place is kept (room:code); its contents show once panels are built (EQ-078)."])"),
      std::string::npos)
      << listed;
}

TEST(HostlessExtensions, TurningOffAndOnAndRemovingAreDoneOnTheDesktopSide) {
  HostlessRig rig;
  install_pack(rig.store->folder, "morvik.notes", k_actions_granted, k_say);
  rig.start();
  const auto choices = rig.store->folder / "morvik.notes" / "choices.json";

  const auto off = set_extension_enabled(*rig.store, "morvik.notes", false);
  ASSERT_TRUE(off) << off.error();
  // The grants are still in the answer, so turning off changes `enabled` and leaves what was
  // granted alone.
  EXPECT_NE(off->find(R"("choices":{"enabled":false,"granted":{"actions:register")"), std::string::npos) << *off;
  EXPECT_FALSE(find_action(rig.runs->registry, "morvik.notes.hello"));
  ASSERT_TRUE(set_extension_enabled(*rig.store, "morvik.notes", true));
  // The action was gone after turning off, so finding it again shows that turning on registers it
  // anew without a restart.
  EXPECT_TRUE(find_action(rig.runs->registry, "morvik.notes.hello"));
  // Read from disk rather than from the answer, since the whole file is written again on each
  // change.
  EXPECT_NE(read_file(choices).find("\"grantedBy\": \"Ada\""), std::string::npos) << "every other choice is kept";
  EXPECT_EQ(rig.last_events(2), (std::vector<std::string>{
                                    "extension-disabled | Notes (morvik.notes) was turned off. | Ada",
                                    "extension-enabled | Notes (morvik.notes) was turned on. | Ada",
                                }));
  // An unknown id fails at loading, before any choice is written.
  EXPECT_EQ(set_extension_enabled(*rig.store, "morvik.none", true).error(), "morvik.none is not installed.");

  // No skills were enrolled, so the answer is the bare sentence with no take-out summary after it.
  EXPECT_EQ(remove_installed_extension(*rig.store, "morvik.notes").value_or("failed"), "Removed Notes.");
  EXPECT_FALSE(std::filesystem::exists(rig.store->folder / "morvik.notes"));
  EXPECT_FALSE(find_action(rig.runs->registry, "morvik.notes.hello"));
  EXPECT_EQ(rig.last_events(1),
            std::vector<std::string>{"extension-removed | Notes (morvik.notes) was removed. | Ada"});
  // Removing twice is an error, not a quiet success: with the folder gone the extension no longer
  // loads.
  EXPECT_EQ(remove_installed_extension(*rig.store, "morvik.notes").error(), "morvik.notes is not installed.");
}

}  // namespace
}  // namespace morvik::ide
