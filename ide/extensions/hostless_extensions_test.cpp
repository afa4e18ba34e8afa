// The installed extensions when start-up refuses the library and no extension host runs: their
// actions that need no program still work.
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
  write_file(extensions / id / "manifest.json",
             R"({"id":")" + id + R"(","name":"Notes","publisher":"morvik","version":"1.0.0","ide_api":"^0.1",)" +
                 R"("kind":)" + kind + (kind.find("program") != std::string::npos ? R"(,"entry":"program.wasm")" : "") +
                 R"(,"permissions":)" + grants + R"(,"contributes":)" + contributes + "}");
  write_file(extensions / id / "choices.json", std::string(R"({"enabled":)") + (enabled ? "true" : "false") +
                                                   R"(,"granted":)" + grants +
                                                   R"(,"grantedAt":0,"grantedBy":"Ada","contentHash":""})");
  write_file(extensions / id / "files" / "program.wasm", "not run here");
}

const std::string k_actions_granted = R"({"actions:register":{"why":"its actions"}})";
const std::string k_say = R"({"actions":[{"id":"hello","plain":"Say hello","hand":{"open":"the palette"},)"
                          R"("talk":{"never":"by hand"},"run":{"say":"hello"}}]})";

// The extensions' state of a program whose library was refused at start, as start-up leaves it.
struct HostlessRig {
  HostlessRig() {
    store->data_folder = dir / "data";
    store->folder = dir / "data" / "extensions";
    store->events = std::make_shared<EventLog>(dir / "data" / "events.jsonl");
    write_file(dir / "data" / "person.json", R"({"name":"Ada","standing":"Lead"})");
  }
  // Start-up with a library whose key is the update key, which is always refused.
  void start() {
    LibrarySettings refused = built_in_library_settings();
    refused.library_key = refused.update_key;
    HostServicesReach reach;
    reach.action_runs = runs;
    reach.sessions = sessions;
    reach.deliver = [this](const std::string& session, const std::string& from,
                           const std::string& words) -> std::expected<void, std::string> {
      delivered.push_back(session + " | " + from + " | " + words);
      return {};
    };
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(build_extension_host(store, refused, reach));
    said = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(store->extension_host.get());
  }
  std::vector<std::string> last_events(std::size_t n) const {
    std::vector<std::string> lines;
    const auto recent = store->events->recent();
    for (std::size_t i = recent.size() > n ? recent.size() - n : 0; i < recent.size(); ++i)
      lines.push_back(recent[i].kind + " | " + recent[i].summary + " | " + recent[i].by.value_or("-"));
    return lines;
  }

  morvik::testing::TempDir dir;
  std::shared_ptr<ExtensionsStore> store = std::make_shared<ExtensionsStore>();
  std::shared_ptr<ActionRuns> runs = std::make_shared<ActionRuns>();
  std::shared_ptr<SessionRegistry> sessions = std::make_shared<SessionRegistry>();
  std::vector<std::string> delivered;
  std::string said;
};

TEST(HostlessExtensions, WithoutALibraryTheInstalledExtensionsActionsStillWork) {
  HostlessRig rig;
  install_pack(rig.store->folder, "morvik.on", k_actions_granted, k_say);
  install_pack(rig.store->folder, "morvik.off", k_actions_granted, k_say, false);
  install_pack(rig.store->folder, "morvik.ungranted", "{}", k_say);
  rig.start();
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
  EXPECT_EQ(hello->runner(std::nullopt, nlohmann::ordered_json::object()).value_or("failed"),
            "Said to Orchestrator \u00b7 Shop: hello");
  EXPECT_EQ(rig.delivered, std::vector<std::string>{"o1 | the extension Notes | hello"});
}

}  // namespace
}  // namespace morvik::ide
