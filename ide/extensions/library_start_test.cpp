#include "ide/extensions/library_start.hpp"

#include <gtest/gtest.h>

#include "ide/state/events.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using morvik::testing::TempDir;
using morvik::testing::write_file;

std::shared_ptr<ExtensionsStore> extensions_store(const std::filesystem::path& dir, std::shared_ptr<Emitter> emitter) {
  auto store = std::make_shared<ExtensionsStore>();
  store->data_folder = dir / "data";
  store->folder = dir / "data" / "extensions";
  store->events = std::make_shared<EventLog>(dir / "data" / "events.jsonl");
  store->emitter = std::move(emitter);
  return store;
}

TEST(LibraryStart, EachOfTheNineExtensionEventsSendsStoreUpdatesOnce) {
  TempDir dir;
  auto emitter = std::make_shared<Emitter>();
  auto store = extensions_store(dir.path(), emitter);
  int sent = 0;
  emitter->listen("store-updates", [&](auto, std::string_view payload) {
    EXPECT_EQ(payload, R"({"ids":[]})");
    ++sent;
  });
  start_extension_library(store, built_in_library_settings());
  ASSERT_EQ(sent, 1);  // once at start, with the library on

  for (const char* kind :
       {"extension-installed", "extension-updated", "extension-enabled", "extension-disabled", "extension-removed",
        "extension-rolled-back", "extension-restarted", "library-on", "library-off"}) {
    sent = 0;
    store->events->record(new_event(kind, "s"));
    EXPECT_EQ(sent, 1) << kind;
  }
  sent = 0;
  for (const char* kind : {"extension-failed", "skills-added", "landed", "library-refused"})
    store->events->record(new_event(kind, "s"));
  EXPECT_EQ(sent, 0);

  // With the extensions' state gone the listener does nothing.
  auto events = store->events;
  store.reset();
  events->record(new_event("extension-installed", "s"));
  EXPECT_EQ(sent, 0);
}

}  // namespace
}  // namespace morvik::ide
