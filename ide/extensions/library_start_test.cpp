#include "ide/extensions/library_start.hpp"

#include <gtest/gtest.h>

#include "ide/extensions/host_services.hpp"
#include "ide/state/main_state.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using morvik::testing::TempDir;
using morvik::testing::write_file;

TEST(LibraryStart, EachOfTheNineExtensionEventsSendsStoreUpdatesOnce) {
  TempDir dir;
  auto emitter = std::make_shared<Emitter>();
  auto main = std::make_shared<MainState>(MainState::Basics{dir / "data", dir / "worktrees", "run", emitter});
  main->events = std::make_shared<EventLog>(dir / "data" / "events.jsonl");
  int sent = 0;
  emitter->listen("store-updates", [&](auto, std::string_view payload) {
    EXPECT_EQ(payload, R"({"ids":[]})");
    ++sent;
  });
  start_extension_library(main, built_in_library_settings());
  ASSERT_EQ(sent, 1);  // once at start, with the library on

  for (const char* kind :
       {"extension-installed", "extension-updated", "extension-enabled", "extension-disabled", "extension-removed",
        "extension-rolled-back", "extension-restarted", "library-on", "library-off"}) {
    sent = 0;
    main->events->record(new_event(kind, "s"));
    EXPECT_EQ(sent, 1) << kind;
  }
  sent = 0;
  for (const char* kind : {"extension-failed", "skills-added", "landed", "library-refused"})
    main->events->record(new_event(kind, "s"));
  EXPECT_EQ(sent, 0);

  // With the main state gone the listener does nothing.
  auto events = main->events;
  main.reset();
  events->record(new_event("extension-installed", "s"));
  EXPECT_EQ(sent, 0);
}

TEST(HostServices, ReachTheMainStateOnlyWhileItLives) {
  TempDir dir;
  auto main = std::make_shared<MainState>(MainState::Basics{dir / "data", dir / "worktrees", "run", nullptr});
  main->events = std::make_shared<EventLog>(dir / "data" / "events.jsonl");
  const HostServices services(main);
  EXPECT_EQ(services.person(), "");
  write_file(dir / "data" / "person.json", R"({"name":"Ada","standing":"maker"})");
  EXPECT_EQ(services.person(), "Ada");
  services.log_event(event_with_by_if_set(new_event("extension-installed", "Notes was installed."), services.person()));
  ASSERT_EQ(main->events->recent().size(), 1u);
  EXPECT_EQ(main->events->recent()[0].by, "Ada");

  auto events = main->events;
  main.reset();
  EXPECT_EQ(services.person(), "");
  services.log_event(new_event("extension-removed", "gone"));
  EXPECT_EQ(events->recent().size(), 1u);
}

}  // namespace
}  // namespace morvik::ide
