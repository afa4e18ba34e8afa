/*
 * Runs the extension start-up against throwaway data folders and checks what it leaves behind: the
 * host or the error, files on disk, registered actions, running programs and messages to the
 * interface. Tests that need an extension either write its files by hand or let a fixture install
 * one and move its folder into the store's. Whatever start-up is to find must be on disk before
 * `build_extension_host` is called, since that call recovers, applies and loads it. Program
 * loading and the auto-update pass go on in other threads after the call returns, so tests of
 * those poll or wait before they judge.
 */
#include "ide/extensions/library_start.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "common/fs/read_file.hpp"
#include "common/runtime/detached_work.hpp"
#include "extensions-host/extension_change.hpp"
#include "extensions-host/host_test_support.hpp"
#include "extensions-host/program_thread.hpp"
#include "extensions-model/install/pending.hpp"
#include "extensions-model/install/read_installed.hpp"
#include "extensions-model/library/library_state.hpp"
#include "extensions-model/validation/pack_check.hpp"
#include "ide/actions/action_runs.hpp"
#include "ide/extensions/installed_extensions.hpp"
#include "ide/state/events.hpp"
#include "testsupport/desktop.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using morvik::testing::TempDir;
using morvik::testing::write_file;

// Leaves both one-time slots empty, since filling one of them is start-up's work. The event log
// has to be set here because start-up adds its listeners to it, while a null emitter means that
// nothing is told to the interface. Tests that rename an extension into `folder` create that
// folder first, as a rename makes no parents.
std::shared_ptr<ExtensionsStore> extensions_store(const std::filesystem::path& dir, std::shared_ptr<Emitter> emitter) {
  auto store = std::make_shared<ExtensionsStore>();
  store->data_folder = dir / "data";
  store->folder = dir / "data" / "extensions";
  store->events = std::make_shared<EventLog>(dir / "data" / "events.jsonl");
  store->emitter = std::move(emitter);
  return store;
}

// The listener goes by the kind of event: a change in what is installed, switched on or running
// sends one message, and so does the library going on or off, while other kinds send nothing.
TEST(LibraryStart, EachOfTheNineExtensionEventsSendsStoreUpdatesOnce) {
  TempDir dir;
  auto emitter = std::make_shared<Emitter>();
  auto store = extensions_store(dir.path(), emitter);
  int sent = 0;
  // Nothing is installed here, so the list of ids is empty, and the message is sent all the same.
  emitter->listen("store-updates", [&](auto, std::string_view payload) {
    EXPECT_EQ(payload, R"({"ids":[]})");
    ++sent;
  });
  build_extension_host(store, built_in_library_settings(), {});
  ASSERT_EQ(sent, 1);  // once at start, with the library on

  for (const char* kind :
       {"extension-installed", "extension-updated", "extension-enabled", "extension-disabled", "extension-removed",
        "extension-rolled-back", "extension-restarted", "library-on", "library-off"}) {
    // Counting afresh for each kind keeps one that sends twice from hiding one that sends nothing.
    sent = 0;
    // The count can be read straight after `record` because the listener runs before `record`
    // returns.
    store->events->record(new_event(kind, "s"));
    EXPECT_EQ(sent, 1) << kind;
  }
  sent = 0;
  for (const char* kind : {"extension-failed", "skills-added", "landed", "library-refused"})
    store->events->record(new_event(kind, "s"));
  // The count covers all four kinds together, so zero shows that none of them sent anything.
  EXPECT_EQ(sent, 0);

  // With the extensions' state gone the listener does nothing.
  auto events = store->events;
  // The test gives up its hold on the store but keeps the log and the emitter. A listener that
  // itself kept the store alive would still send here, and the count would show it.
  store.reset();
  events->record(new_event("extension-installed", "s"));
  EXPECT_EQ(sent, 0);
}

// With auto-update on, start-up runs one pass on a thread of its own; off, none.
TEST(LibraryStart, AutoUpdateRunsOnePassAtStartOnlyWhileItIsOn) {
  for (const bool on : {false, true}) {
    TempDir dir;
    auto store = extensions_store(dir.path(), nullptr);
    extensions::Saved saved;
    // With the library off the pass needs no server: it ends at once with a report that says so,
    // and the report file becomes the sign that a pass ran.
    saved.online = false;
    ASSERT_TRUE(extensions::write_library_state(store->folder, saved));
    write_file(store->folder / "auto-update.json", on ? R"({"on":true})" : R"({"on":false})");
    build_extension_host(store, built_in_library_settings(), {});
    const auto report = store->folder / "auto-update-report.json";
    // The report is written from another thread, so its arrival is polled for. When it is expected
    // the wait is at most 1000 x 5 ms = 5 s and ends as soon as the file exists; when it must stay
    // absent, 40 x 5 ms = 200 ms are allowed for a wrong pass to show itself.
    for (int i = 0; i < (on ? 1000 : 40) && !std::filesystem::exists(report); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(std::filesystem::exists(report), on);
    if (on) {
      EXPECT_NE(morvik::testing::read_file(report).find("the library is off"), std::string::npos);
    }
  }
}

// At start the host registers the actions installed extensions carry out themselves, and loads every
// installed program that is turned on, each on a thread of its own.
TEST(LibraryStart, InstalledProgramsStartAndTheirHostRunActionsAreRegistered) {
  TempDir dir;
  auto emitter = std::make_shared<Emitter>();
  auto store = extensions_store(dir.path(), emitter);
  auto runs = std::make_shared<ActionRuns>();
  // The store hears of waiting updates once what the installed extensions bring is in place.
  std::optional<bool> registered_when_told;
  // The lookup is made inside the listener, at the moment of the message. Made after start-up it
  // would succeed whichever of the two came first, and the order would go untested.
  emitter->listen("store-updates",
                  [&](auto, auto) { registered_when_told = find_action(runs->registry, "pub.on.hello").has_value(); });
  const auto program = extensions::testing::guest_components({extensions::testing::Guest{}}).at(0);
  extensions::testing::HostFixture installed;
  const std::string actions =
      R"([{"id":"hello","plain":"Say hello","hand":{"open":"the palette"},"talk":{"never":"by hand"},"run":{"say":"hello"}}])";
  // Installs through the fixture, then moves the finished folder to where start-up looks for it.
  // The parent is created first because the rename fails without it.
  const auto place = [&](const std::string& id) {
    installed.install(id, "Tool", program, R"({"actions:register":{"why":"its actions"}})", actions);
    std::filesystem::create_directories(dir / "data" / "extensions");
    std::filesystem::rename(installed.folder(id), dir / "data" / "extensions" / id);
  };
  place("pub.on");
  place("pub.off");
  // Switches `pub.off` off and leaves it no grants, so neither its program nor its action may come
  // up. This has to be written before start-up reads the choices.
  write_file(dir / "data" / "extensions" / "pub.off" / "choices.json",
             R"({"enabled":false,"granted":{},"grantedAt":0,"grantedBy":"","contentHash":""})");
  HostServicesReach reach;
  // The test shares this object with the host, so what start-up registers can be looked up in
  // `runs->registry`.
  reach.action_runs = runs;
  build_extension_host(store, built_in_library_settings(), reach);
  const auto host = *store->extension_host.get();
  // `pub.on` loads on its own thread and may not be running yet when start-up returns. Waiting for
  // it first also gives a wrongly started `pub.off` some time to appear before the next check.
  ASSERT_TRUE(testing::poll_until([&] { return extensions::find_running_extension(*host, "pub.on") != nullptr; },
                                  std::chrono::seconds(60)));
  EXPECT_FALSE(extensions::find_running_extension(*host, "pub.off"));
  // Being listed as running is not enough: the program must also answer a call.
  EXPECT_EQ(extensions::run_program_action(*host, "pub.on", "act", std::nullopt, "{}").value(), "done");
  EXPECT_TRUE(find_action(runs->registry, "pub.on.hello"));
  EXPECT_FALSE(find_action(runs->registry, "pub.off.hello")) << "its choices grant nothing";
  // The optional is still empty if no message came, and an empty optional is not equal to true, so
  // this fails for a missing message as well as for one sent too early.
  EXPECT_EQ(registered_when_told, true);
  (void)extensions::unload_extension(*host, "pub.on");
}

// A program loading at start-up reaches the host's services and the program's state, so the
// program's end waits for it as for any other detached work.
TEST(LibraryStart, AProgramLoadingAtStartHoldsTheProgramsEndBack) {
  TempDir dir;
  auto store = extensions_store(dir.path(), nullptr);
  extensions::Saved saved;
  saved.online = false;
  ASSERT_TRUE(extensions::write_library_state(store->folder, saved));
  // Its start counts down a few million steps before it answers.
  const auto program = extensions::testing::guest_components(
                           {extensions::testing::Guest{.start = R"((local $i i32) (local.set $i (i32.const 3000000))
        (loop $l (local.set $i (i32.sub (local.get $i) (i32.const 1))) (br_if $l (local.get $i)))
        (call $ok_unit))"}})
                           .at(0);
  extensions::testing::HostFixture installed;
  installed.install("pub.slow", "Slow", program);
  std::filesystem::create_directories(store->folder);
  // The folder is moved in before start-up, which starts loading threads only for the extensions
  // it finds then.
  std::filesystem::rename(installed.folder("pub.slow"), store->folder / "pub.slow");

  build_extension_host(store, built_in_library_settings(), {});
  // A wait of zero only asks whether detached work is pending now. The guest's loop of 3,000,000
  // steps keeps the load going long enough for the answer to be yes.
  EXPECT_FALSE(runtime::detached_work().wait_for_none(std::chrono::milliseconds(0))) << "the load is held";
  // The loading thread counts as detached work, so once none is left the program can be looked up
  // without polling.
  EXPECT_TRUE(runtime::detached_work().wait_for_none(std::chrono::seconds(60)));
  const auto host = *store->extension_host.get();
  EXPECT_TRUE(extensions::find_running_extension(*host, "pub.slow")) << "the load ended with its start";
  (void)extensions::unload_extension(*host, "pub.slow");
}

// A change cut short right after its commit point is finished before anything loads, and one cut
// short before it is dropped, also when there is no host.
TEST(LibraryStart, ChangesAnEarlierRunLeftHalfDoneAreFinishedBeforeAnythingLoads) {
  const std::string off = R"({"enabled":false,"granted":{},"grantedAt":0,"grantedBy":"","contentHash":""})";
  for (const bool with_host : {false, true}) {
    SCOPED_TRACE(with_host ? "with a host" : "without a host");
    TempDir dir;
    auto store = extensions_store(dir.path(), nullptr);
    const auto program = extensions::testing::guest_components({extensions::testing::Guest{}}).at(0);
    extensions::testing::HostFixture installed;
    installed.install("pub.on", "Tool", program, "{}", "[]");
    const auto folder = dir / "data" / "extensions";
    std::filesystem::create_directories(folder);
    std::filesystem::rename(installed.folder("pub.on"), folder / "pub.on");

    extensions::ExtensionsFolder extensions{folder};
    // Carries no pack files, the manifest as it stands and new choices, so all this change does is
    // switch `pub.on` off.
    extensions::ExtensionChange switch_off{
        "pub.on", std::nullopt, morvik::testing::read_file(folder / "pub.on" / "manifest.json"),
        off,      std::nullopt, std::nullopt,
        {}};
    struct Cut {};
    // Makes a step callback that throws on reaching the named step, leaving the disk as a run that
    // ended there would. Throwing a type of its own lets the test tell the cut from a real
    // failure. `wanted` is only a view, which is enough here because the callers pass string
    // literals.
    const auto cut_at = [](std::string_view wanted) {
      return [wanted](std::string_view step) {
        if (step == wanted) throw Cut{};
      };
    };
    // Stopped once the change is recorded, so start-up has to carry it through: `choices.json`
    // must end up as `off` and `.change.json` must be gone.
    EXPECT_THROW((void)extensions::commit_extension_change(extensions, switch_off, cut_at("recorded")), Cut);
    extensions::ExtensionChange half{
        "pub.half", extensions::PackFiles{{"a.txt", "a"}, {"b.txt", "b"}}, "m", "c", std::nullopt, std::nullopt, {}};
    // The cut left the first folder's lock poisoned, as a writer that failed while holding it does.
    extensions::ExtensionsFolder again{folder};
    // Stopped while files are still being written, before anything is recorded, so start-up must
    // drop the change and leave no `pub.half` folder.
    EXPECT_THROW((void)extensions::commit_extension_change(again, half, cut_at("file")), Cut);
    write_file(folder / ".pub.gone.removing" / "files" / "x", "x");

    LibrarySettings settings = built_in_library_settings();
    // This text is no minisign public key, so the settings check refuses it and the error slot is
    // filled instead of the host slot.
    if (!with_host) settings.library_key = "not a key";
    build_extension_host(store, settings, HostServicesReach{});
    // These checks are the same in both rounds: recovery of the folders may not depend on there
    // being a host.
    EXPECT_EQ(morvik::testing::read_file(folder / "pub.on" / "choices.json"), off);
    EXPECT_FALSE(std::filesystem::exists(folder / "pub.on" / ".change.json"));
    EXPECT_FALSE(std::filesystem::exists(folder / "pub.half"));
    EXPECT_FALSE(std::filesystem::exists(folder / ".pub.gone.removing"));
    // The slot gives a null pointer when it was not filled, as in the round without a host.
    // `**host` goes first through the slot's pointer and then through the shared one.
    if (const auto* host = store->extension_host.get()) {
      EXPECT_FALSE(extensions::find_running_extension(**host, "pub.on")) << "it was switched off";
    }
  }
}

// An update that waited for a restart is put in place by the next start, before anything loads.
TEST(LibraryStart, AWaitingUpdateIsAppliedBeforeAnythingLoads) {
  TempDir dir;
  auto store = extensions_store(dir.path(), nullptr);
  const auto home = dir / "data" / "extensions" / "morvik.notes";
  // Only the version differs between the two manifests, so the waiting pack counts as the same
  // extension one step newer.
  const auto manifest = [](const std::string& version) {
    return R"({"id":"morvik.notes","name":"Notes","publisher":"morvik","version":")" + version +
           R"(","ide_api":"^0.1","kind":["pack"],"permissions":{},"contributes":{},"assets":["notes/readme.txt"]})";
  };
  write_file(home / "manifest.json", manifest("1.0.0"));
  write_file(home / "choices.json",
             R"({"enabled":true,"granted":{},"grantedAt":0,"grantedBy":"Ada","contentHash":""})");
  write_file(home / "files" / "notes" / "readme.txt", "first");
  write_file(home / "pending" / "pack" / "manifest.json", manifest("1.1.0"));
  // In a pack the file lies at `notes/readme.txt`, but once installed it lies under `files/`.
  // Applying the update therefore has to move it to another relative path.
  write_file(home / "pending" / "pack" / "notes" / "readme.txt", "second");
  // The pending record names its pack by content hash, so the hash is taken from the real check of
  // that folder. The temporary host is there only for its profile, which needs neither settings
  // nor services.
  const auto pack = extensions::component_check(home / "pending" / "pack",
                                                DesktopExtensionHost(home.parent_path(), {}, nullptr).profile());
  ASSERT_TRUE(pack) << pack.error();
  write_file(home / "pending" / "pending.json",
             extensions::serialize_pending_change({{"morvik.notes",
                                                    "Notes",
                                                    extensions::ChangeKind::update,
                                                    "1.0.0",
                                                    "1.1.0",
                                                    "a file in it is open (busy)",
                                                    {}},
                                                   1,
                                                   "Ada",
                                                   extensions::ApplyPack{pack->pack_hash}}));

  build_extension_host(store, built_in_library_settings(), HostServicesReach{});
  // Read with no wait, so the update must be applied within the call itself. The manifests written
  // above have no space after the colon, so this match can only come from a manifest that start-up
  // wrote out anew.
  EXPECT_NE(morvik::testing::read_file(home / "manifest.json").find(R"("version": "1.1.0")"), std::string::npos);
  EXPECT_EQ(morvik::testing::read_file(home / "files" / "notes" / "readme.txt"), "second");
  // Were the pending folder left, the next start would find the same update waiting again.
  EXPECT_FALSE(std::filesystem::exists(home / "pending"));
}

// The sentence puts its own full stop after the reason, so those at the end of the stored reason
// are taken off first: "a..." becomes "a", and ".." becomes an empty reason.
TEST(LibraryStart, WithoutAHostTheRefusalSaysWhyWithOneFullStop) {
  EXPECT_EQ(running_extension_host(nullptr).error(),
            "Extensions aren't running: the extension host has not started. See Settings \u203a Extensions.");
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "the extension host has not started"},
      {"The library's key is not a minisign public key.", "The library's key is not a minisign public key"},
      {"a...", "a"},
      {"..", ""},
  };
  for (const auto& [error, why] : cases) {
    // Each case needs a new store because the error slot can be filled only once. With no error
    // set, the reason is the same as for a null store.
    ExtensionsStore store;
    if (error) store.extension_host_error.set(*error);
    EXPECT_EQ(running_extension_host(&store).error(),
              "Extensions aren't running: " + why + ". See Settings \u203a Extensions.");
  }
}

// An extension whose action runs one of the desktop program's own actions that the built-in host
// profile does not list: only the desktop program's own check, with its catalogue, accepts it.
TEST(InstalledExtensions, AManifestOnlyTheDesktopCatalogueAcceptsStillLoads) {
  TempDir dir;
  const auto folder = dir / "extensions";
  write_file(folder / "morvik.notes" / "manifest.json",
             R"({"id":"morvik.notes","name":"Notes","publisher":"morvik","version":"1.0.0","ide_api":"^0.1",)"
             R"("kind":["pack"],"permissions":{"actions:register":{"why":"w"}},"contributes":{"actions":[{"id":"a",)"
             R"("plain":"A","hand":{"open":"x"},"talk":{"never":"n"},"run":{"action":"observation.record"}}]}})");
  // The extension is switched off, which does not keep it from being read as installed.
  write_file(folder / "morvik.notes" / "choices.json", R"({"enabled":false,"granted":{},"grantedAt":0})");

  ASSERT_EQ(installed_extensions(folder).size(), 1u);
  DesktopExtensionHost host(folder, LibrarySettings{}, nullptr);
  // Both reads use the same folder and profile and differ only in the checks. The host's checks
  // know `observation.record`; a dialect made from empty lists does not, and the manifest is left
  // out.
  EXPECT_EQ(extensions::read_installed_extensions(folder, host.profile(), host.desktop_checks()).size(), 1u);
  EXPECT_TRUE(
      extensions::read_installed_extensions(folder, host.profile(), extensions::desktop_dialect({}, {})).empty());
}

// The auto-update's one pass runs on a thread of its own; a thread that cannot be made stops
// start-up with a sentence rather than going on without the pass the person asked for.
TEST(LibraryStart, AnAutoUpdateThreadThatCannotBeMadeStopsStartUp) {
  TempDir dir;
  int asked = 0;
  // Fails by throwing, as a `ThreadStarter` does, and counts the request first so that a failed
  // attempt is counted too.
  const ThreadStarter refusing = [&](std::string, std::function<void()>) {
    ++asked;
    runtime::panic("failed to spawn thread: Resource temporarily unavailable");
  };
  // This folder has no `auto-update.json`, which counts as off. No extension is installed in any
  // of the three stores either, so no loading thread adds to the count.
  auto off = extensions_store(dir / "off", nullptr);
  EXPECT_TRUE(build_extension_host(off, built_in_library_settings(), {}, {}, refusing));
  EXPECT_EQ(asked, 0) << "with auto-update off no thread is asked for";

  auto on = extensions_store(dir / "on", nullptr);
  write_file(on->folder / "auto-update.json", R"({"on": true})");
  const auto built = build_extension_host(on, built_in_library_settings(), {}, {}, refusing);
  ASSERT_FALSE(built);
  // What was thrown is caught inside start-up and comes back as the reason within a full sentence,
  // not as an exception.
  EXPECT_EQ(built.error(),
            "The extensions' auto-update could not start: failed to spawn thread: Resource temporarily unavailable.");
  EXPECT_EQ(asked, 1);

  LibrarySettings broken = built_in_library_settings();
  broken.library_key = "not a key";
  auto without = extensions_store(dir / "without", nullptr);
  write_file(without->folder / "auto-update.json", R"({"on": true})");
  EXPECT_TRUE(build_extension_host(without, broken, {}, {}, refusing)) << "without a library there is no pass";
  // Still the one request from the case before: the setting was on, but without a host nothing
  // asked for a thread.
  EXPECT_EQ(asked, 1);
}

// Tests sign with keys made as they run: the library's built-in key appears in no file of tests/
// and in no test beside the code, so no test could pass only by trusting the real library.
TEST(LibraryStart, NoTestCarriesTheBuiltInLibraryKey) {
  const std::string key = built_in_library_settings().library_key;
  // An empty key would be found at position 0 of every text, so the searches below would mean
  // nothing.
  ASSERT_FALSE(key.empty());
  const std::filesystem::path root = morvik::testing::source_dir();
  std::size_t read = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory()) {
      // Stops the iterator from entering these folders, which hold build results and fetched
      // packages rather than the sources this test is about.
      if (name == "build" || name == "node_modules" || name == ".git" || name == "dist") it.disable_recursion_pending();
      continue;
    }
    const std::filesystem::path relative = it->path().lexically_relative(root);
    // The first part of the relative path decides: everything under `tests` is read, and elsewhere
    // only files with `_test` in their name, such as this one.
    const bool under_tests = *relative.begin() == "tests";
    if (!it->is_regular_file() || !(under_tests || name.find("_test") != std::string::npos)) continue;
    const auto text = fs::read_file(it->path(), 64 << 20);
    // A file that could not be read must stop the test, or it would pass without having been
    // searched.
    ASSERT_TRUE(text) << it->path();
    EXPECT_EQ(text->find(key), std::string::npos) << it->path() << " holds the built-in library key";
    ++read;
  }
  // Guards the search itself: with a wrong root or a filter that matches nothing, no key would be
  // found and the test would pass for no reason.
  EXPECT_GT(read, 100u);
}

}  // namespace
}  // namespace morvik::ide
