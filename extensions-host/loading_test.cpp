/*
 * Drives real loads through HostFixture with small wasm guests, and checks refusals, size limits,
 * concurrency, the request queue, unloading, action registration and the store of compiled
 * programs. Most tests install an extension, call load_extension and then read the services'
 * recorded calls, the running table or the files on disk. Guests are written as wasm text, so a
 * test can make one spin, block in a host call or answer with an exact number of bytes. Several
 * tests rest on timing and use generous bounds to stand a loaded machine.
 */
#include "extensions-host/loading.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "extensions-host/host_test_support.hpp"
#include "extensions-host/program_cache.hpp"
#include "extensions-host/program_host.hpp"
#include "extensions-host/program_thread.hpp"
#include "extensions-host/wasm/component_bytes_test_support.hpp"

namespace morvik::extensions {
namespace {

using namespace std::chrono_literals;
using testing::Guest;
using testing::HostFixture;

// The component is built once and shared, as many tests need a plain guest. Its action answers
// "done".
const std::vector<std::uint8_t>& calm() {
  static const auto component = testing::guest_components({Guest{}}).at(0);
  return component;
}

// Folds the answer and the error into one string, so a test can compare either with the same call.
std::string run_loaded(HostFixture& f, const std::string& id, const std::string& action = "act") {
  auto answer = run_program_action(*f.host, id, action, std::nullopt, "{}");
  return answer ? *answer : answer.error();
}

// `component` grown by a custom section to exactly `size` bytes.
std::vector<std::uint8_t> padded(const std::vector<std::uint8_t>& component, std::size_t size) {
  // A section is an id byte, a length and the content, and the width of the length depends on its
  // value, so the filler is searched upwards from a little too small. For 40 extra bytes it starts
  // at 28, where a one-byte length gives a 34-byte section, and ends at 34. `size` must exceed the
  // component by at least 12, or the unsigned subtraction wraps.
  for (std::size_t filler = size - component.size() - 12;; ++filler) {
    // A custom section starts with its name, here the length 3 and "pad". Engines ignore custom
    // sections they do not know, so the program behaves as before.
    std::vector<std::uint8_t> content = {3, 'p', 'a', 'd'};
    content.resize(content.size() + filler, 0);
    auto section = wasm::testing::section(0, content);
    // When the length field grows by a byte the total jumps by two and can step over `size`; there
    // is then no exact fit.
    if (component.size() + section.size() > size) throw std::logic_error("cannot pad to that size");
    if (component.size() + section.size() < size) continue;
    auto out = component;
    out.insert(out.end(), section.begin(), section.end());
    return out;
  }
}

// Linux lists each thread of the process under /proc/self/task, with its name in comm.
std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
  return names;
}

TEST(Loading, RefusesWhatMayNotRunInItsOwnWords) {
  HostFixture f;
  f.install("pub.off", "Off", calm());
  // Written after the install, so that it replaces the choices the fixture made.
  morvik::testing::write_file(f.folder("pub.off") / "choices.json",
                              R"({"enabled":false,"granted":{},"grantedAt":0,"grantedBy":"","contentHash":""})");
  f.install("pub.pack", "Pack", calm());
  morvik::testing::write_file(f.folder("pub.pack") / "manifest.json",
                              R"({"id":"pub.pack","name":"Pack","publisher":"pub","version":"1.0.0","ide_api":"^0.1",)"
                              R"("kind":["pack"],"permissions":{},"contributes":{}})");
  f.install("pub.linked", "Linked", calm());
  morvik::testing::write_file(f.dir / "outside.wasm", std::string(calm().begin(), calm().end()));
  // The program file becomes a link to a valid component outside the folder, so the place it leads
  // to is the one reason for refusal.
  std::filesystem::remove(f.folder("pub.linked") / "files" / "program.wasm");
  std::filesystem::create_symlink(f.dir / "outside.wasm", f.folder("pub.linked") / "files" / "program.wasm");
  f.install("pub.gone", "Gone", calm());
  std::filesystem::remove(f.folder("pub.gone") / "files" / "program.wasm");
  // The third id holds an escape character and a right-to-left override; the refusal must show
  // both as visible text and not pass them on raw.
  const std::pair<std::string, std::string> cases[] = {
      {"pub.none", "pub.none is not installed."},
      {"../pub", "../pub is not installed."},
      {"pub.x\x1b[2J\u202E", "pub.x\u241B[2J<U+202E> is not installed."},
      {"pub.off", "Off is turned off."},
      {"pub.pack", "Pack has no program to run."},
      {"pub.linked", "Linked's program cannot be read: program.wasm leads outside the folder."},
      {"pub.gone", "Gone's program program.wasm is missing, or larger than 32 MiB."},
  };
  for (const auto& [id, refusal] : cases) {
    const auto loaded = load_extension(f.host, id);
    ASSERT_FALSE(loaded) << id;
    EXPECT_EQ(loaded.error(), refusal);
  }
  // load_extension hands its refusal to the caller and tells the services nothing; that is
  // load_extension_job's part.
  EXPECT_TRUE(f.services->calls().events.empty());
}

TEST(Loading, AProgramOfExactly32MiBLoadsAndOneByteMoreDoesNot) {
  HostFixture f;
  // The limit itself is allowed: 33,554,432 bytes load and 33,554,433 do not.
  f.install("pub.big", "Big", padded(calm(), k_max_program_bytes));
  f.install("pub.bigger", "Bigger", padded(calm(), k_max_program_bytes + 1));
  EXPECT_TRUE(load_extension(f.host, "pub.big"));
  EXPECT_EQ(load_extension(f.host, "pub.bigger").error(),
            "Bigger's program program.wasm is missing, or larger than 32 MiB.");
}

TEST(Loading, TwoLoadsAtOnceStartOneEngineOneClockAndOneProgram) {
  HostFixture f;
  f.install("pub.calm", "Calm", calm());
  // Each thread writes its own element and both are joined before the reads, so no lock is needed.
  std::vector<std::expected<void, std::string>> loads(2);
  std::thread a([&] { loads[0] = load_extension(f.host, "pub.calm"); });
  std::thread b([&] { loads[1] = load_extension(f.host, "pub.calm"); });
  a.join();
  b.join();
  // The load that loses the race also reports success, since the program it was asked for is
  // there.
  EXPECT_TRUE(loads[0] && loads[1]);
  EXPECT_EQ(f.host->running.lock().value()->size(), 1u);
  EXPECT_EQ(program_host()->get(), program_host()->get());
  const auto names = thread_names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "extension-clock"), 1);
  // Linux keeps 15 bytes of a thread's name: "extension " takes 10, which leaves "pub.c" of
  // "pub.calm".
  EXPECT_EQ(std::count(names.begin(), names.end(), "extension pub.c"), 1) << "a name is cut to 15 bytes";
  EXPECT_TRUE(load_extension(f.host, "pub.calm")) << "loading what runs succeeds at once";
  EXPECT_EQ(run_loaded(f, "pub.calm"), "done");
}

TEST(Loading, TheClockTicksAboutEveryTenMilliseconds) {
  const auto engine = program_host().value();
  // Each tick waits a tick's time, so no more ticks than whole ticks fit in the time that passed
  // (which a loaded machine stretches well past the half second asked for), and one for the tick
  // under way.
  const auto started = std::chrono::steady_clock::now();
  // The clock reading before this line and the one after the second epoch enclose both epoch
  // reads, so `passed` cannot be shorter than the time in which the ticks were counted.
  const auto first = engine->epoch();
  std::this_thread::sleep_for(500ms);
  const auto ticks = engine->epoch() - first;
  const auto passed = std::chrono::steady_clock::now() - started;
  // With a 10 ms tick, 500 ms allow at most 51 ticks.
  EXPECT_LE(ticks, static_cast<std::uint64_t>(passed / k_clock_tick) + 1) << (passed / 1ms) << " ms passed";
  // Far below the 50 expected, so that a starved clock thread does not fail the test.
  EXPECT_GE(ticks, 5u);
}

TEST(Loading, The257thWaitingRequestIsRefusedAsBusyAtOnce) {
  HostFixture f;
  // This guest loops without end, so its first call occupies the program thread and later requests
  // stay in the queue.
  f.install("pub.busy", "Busy",
            testing::guest_components({Guest{.run_action = "(loop $l (br $l)) (i32.const 0)"}}).at(0));
  ASSERT_TRUE(load_extension(f.host, "pub.busy"));
  const auto program = find_running_extension(*f.host, "pub.busy");
  std::vector<sync::Receiver<std::expected<std::string, HostError>>> replies;
  // The receivers are kept, so the reply channels stay open for as long as the requests wait.
  const auto send = [&] {
    auto [reply, answer] = sync::Channel<std::expected<std::string, HostError>>::unbounded();
    replies.push_back(std::move(answer));
    return send_request(*program, RunActionRequest{std::move(reply), "act", "{}", std::nullopt});
  };
  ASSERT_EQ(send(), SendOutcome::sent);
  // The first request must have left the queue before it is filled, or it would take up one of the
  // places being counted. The wait is at most about a second.
  for (int i = 0; i < 100 && !program->busy->load(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(program->busy->load()) << "the first call is under way";
  // Fills each place, so the next request is the 257th waiting one.
  for (std::size_t i = 0; i < k_request_queue; ++i) ASSERT_EQ(send(), SendOutcome::sent) << i;
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(send(), SendOutcome::full);
  // The same full queue seen through run_program_action, which turns it into a sentence instead of
  // waiting for a place.
  EXPECT_EQ(run_loaded(f, "pub.busy"), "pub.busy is busy; try again shortly.");
  EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
  (void)unload_extension(*f.host, "pub.busy");
}

TEST(Loading, AnAnswerOfExactly4MiBPassesAndOneByteMoreIsTooLarge) {
  // The action "a" answers 4,194,304 zero bytes, "b" one more.
  HostFixture f;
  // The length is 4,194,304 plus the first byte of the action's name less 97, so "a" adds 0 and
  // "b" adds 1. The 66 new pages add 4,325,376 bytes; the answer begins at 131,072 and ends at
  // 4,325,377 at most, so it also needs a page that was there before.
  f.install("pub.big", "Big",
            testing::guest_components({Guest{.run_action = R"((drop (memory.grow (i32.const 66)))
      (call $ok_text (i32.const 131072) (i32.add (i32.const 4194304) (i32.sub (i32.load8_u (local.get $action)) (i32.const 97)))))"}})
                .at(0));
  ASSERT_TRUE(load_extension(f.host, "pub.big"));
  auto answer = run_program_action(*f.host, "pub.big", "a", std::nullopt, "{}");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->size(), 4'194'304u);
  EXPECT_EQ(run_loaded(f, "pub.big", "b"), "Its answer is larger than 4 MiB. (too-large)");
  // An answer that is too large fails its own call and does not stop the program.
  EXPECT_EQ(run_loaded(f, "pub.big", "a").size(), 4'194'304u) << "the program goes on";
}

TEST(Loading, AnUnloadWaitsAtMostThreeSecondsAndNeverOnTheProgramsOwnThread) {
  // The guest asks the host a question and waits inside that call, which lets the test hold the
  // program thread for as long as it likes.
  const Guest asker{
      .run_action =
          "(call $ask (local.get $input) (local.get $input_len) (i32.const 0) (i32.const 0) (i32.const 0) "
          "(i32.const 2048)) (call $ok_text (i32.const 64) (i32.const 4))",
      .imports = R"((import "morvik:extension/inbox" "ask" (func $ask (param i32 i32 i32 i32 i32 i32))))"};
  const auto component = testing::guest_components({asker}).at(0);

  HostFixture f;
  f.install("pub.slow", "Slow", component);
  ASSERT_TRUE(load_extension(f.host, "pub.slow"));
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  // Blocks on the program's thread until the test sets `release`, standing in for a host call that
  // cannot be interrupted.
  f.services->on_ask = [&](const std::string&) -> std::expected<std::string, std::string> {
    std::unique_lock lock(mutex);
    released.wait(lock, [&] { return release; });
    return "later";
  };
  std::thread call([&] { (void)run_loaded(f, "pub.slow"); });
  // The unload must find the program inside the host call, so the test waits until the question
  // has arrived.
  ASSERT_TRUE(f.services->wait_for([](const auto& c) { return c.questions.size() == 1; }, 10s));
  const auto began = std::chrono::steady_clock::now();
  const auto stopped = unload_extension(*f.host, "pub.slow");
  // Three seconds of waiting, with one more as slack.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 4s);
  EXPECT_EQ(stopped, (UnloadOutcome{true, true, false}));
  // The old run is out of the running table but still in its call, so a new one is refused in the
  // meantime.
  EXPECT_EQ(load_extension(f.host, "pub.slow").error(),
            "Slow's last run is still finishing a call it was making when it was stopped (a request or a process it "
            "started), so it is not started again beside it. It can be started once that call ends.");
  // A second unload finds no running program, and the last flag stays false while the held call
  // goes on.
  EXPECT_EQ(unload_extension(*f.host, "pub.slow"), (UnloadOutcome{false, false, false}));
  {
    // Set under the mutex the waiter uses, so the change cannot fall between its test and its
    // sleep and be missed.
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  call.join();
  // The call's return and the end of its thread are not the same moment, so the test polls, for
  // about 3 s at most.
  for (int i = 0; i < 300 && last_run_still_finishing(*f.host, "pub.slow"); ++i) std::this_thread::sleep_for(10ms);
  // The last flag is now true because the held call has ended, and a new load is accepted.
  EXPECT_EQ(unload_extension(*f.host, "pub.slow"), (UnloadOutcome{false, false, true}));
  EXPECT_TRUE(load_extension(f.host, "pub.slow"));

  // A program stopped from its own host call does not wait for itself.
  std::optional<UnloadOutcome> from_inside;
  f.services->on_ask = [&](const std::string&) -> std::expected<std::string, std::string> {
    // Runs on the program's own thread. Waiting here for that thread to end would be waiting for
    // itself, so unload must return at once.
    from_inside = unload_extension(*f.host, "pub.slow");
    return "stopping";
  };
  (void)run_loaded(f, "pub.slow");
  // Also proves that the handler ran; without it the optional would still be empty.
  ASSERT_TRUE(from_inside);
  EXPECT_EQ(*from_inside, (UnloadOutcome{true, true, true}));
}

TEST(Loading, OnlyTheProgramsOwnActionsAreRegisteredWhenItStarts) {
  // One action for each kind of chain: sync ends in a program run, greet in a say run, and round
  // and trip hand over to each other without end. Only the first resolves to a program run.
  const std::string actions =
      R"([{"id":"sync","plain":"Sync","hand":{"open":"the palette"},"talk":{"never":"by hand"},"run":{"program":"sync"}},)"
      R"({"id":"greet","plain":"Greet","hand":{"open":"the palette"},"talk":{"never":"by hand"},"run":{"say":"hi"}},)"
      R"({"id":"round","plain":"Round","hand":{"open":"the palette"},"talk":{"never":"by hand"},"run":{"action":"trip"}},)"
      R"({"id":"trip","plain":"Trip","hand":{"open":"the palette"},"talk":{"never":"by hand"},"run":{"action":"round"}}])";
  const std::string granted = R"({"actions:register":{"why":"its actions"}})";
  HostFixture f;
  f.install("pub.acts", "Acts", calm(), granted, actions);
  ASSERT_TRUE(load_extension(f.host, "pub.acts"));
  const auto registered = f.services->calls().registered;
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0].id, "pub.acts.sync");
  EXPECT_EQ(registered[0].extension, "pub.acts");

  HostFixture ungranted;
  ungranted.install("pub.acts", "Acts", calm(), R"({"actions:register":{"why":"its actions"}})", actions);
  // The manifest still asks for the permission, but the choices grant nothing, and it is the grant
  // that decides.
  morvik::testing::write_file(ungranted.folder("pub.acts") / "choices.json",
                              R"({"enabled":true,"granted":{},"grantedAt":0,"grantedBy":"","contentHash":""})");
  ASSERT_TRUE(load_extension(ungranted.host, "pub.acts"));
  EXPECT_TRUE(ungranted.services->calls().registered.empty());
}

TEST(CompiledPrograms, OnlyLibraryProgramsAreKeptAndADamagedFileIsReplaced) {
  HostFixture f;
  f.install("pub.local", "Local", calm());
  ASSERT_TRUE(load_extension(f.host, "pub.local"));
  EXPECT_FALSE(std::filesystem::exists(f.dir / "extensions" / ".compiled")) << "a local pack is never kept";

  // The last argument gives this extension a publisher key, the one difference in kind from
  // pub.local, and makes its compiled form worth keeping.
  f.install("pub.lib", "Lib", calm(), "{}", "[]", "RWQpublisher");
  ASSERT_TRUE(load_extension(f.host, "pub.lib"));
  const auto folder = f.dir / "extensions" / ".compiled";
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(folder)) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  const auto file = files[0];
  EXPECT_TRUE(file.filename().string().starts_with("pub.lib--"));
  const std::string kept = morvik::testing::read_file(file);
  struct stat before {};
  ::stat(file.c_str(), &before);

  // An ASSERT inside the lambda leaves only the lambda, not the test around it.
  const auto restart = [&] {
    (void)unload_extension(*f.host, "pub.lib");
    ASSERT_TRUE(load_extension(f.host, "pub.lib"));
    EXPECT_EQ(run_loaded(f, "pub.lib"), "done");
  };
  restart();
  struct stat after {};
  ::stat(file.c_str(), &after);
  // The same inode and modification time show that the file was neither replaced nor written
  // again.
  EXPECT_EQ(after.st_ino, before.st_ino) << "the second start loads the file";
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

  // Half a file and a single changed bit are both damage a load must notice: the program still
  // runs and the file is made anew.
  for (const auto& damage : {std::string("truncated"), std::string("flipped")}) {
    std::string bytes = kept;
    if (damage == "truncated") bytes.resize(bytes.size() / 2);
    if (damage == "flipped") bytes[bytes.size() / 3] ^= 1;
    morvik::testing::write_file(file, bytes);
    restart();
    // Comparing whole contents relies on the same component compiling to the same bytes each time.
    EXPECT_EQ(morvik::testing::read_file(file), kept) << damage << " is replaced";
  }

  // Other bytes under the same content hash make another key: the old file goes.
  auto changed = padded(calm(), calm().size() + 40);
  // Only the program file changes; the content hash in the choices stays. The padding does not
  // alter behaviour, so the restart still expects "done".
  morvik::testing::write_file(f.folder("pub.lib") / "files" / "program.wasm",
                              std::string(changed.begin(), changed.end()));
  restart();
  files.clear();
  for (const auto& e : std::filesystem::directory_iterator(folder)) files.push_back(e.path());
  // Still one file, under another name: the new form was written and the outdated one removed.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(files[0], file);

  // Two names that test the prefix "pub.lib--": the first begins with it and goes, while in the
  // second the x comes before the dashes, so it belongs to another id and stays.
  morvik::testing::write_file(folder / "pub.lib--b--0.cwasm", "x");
  morvik::testing::write_file(folder / "pub.libx--0.cwasm", "x");
  clear_compiled_programs(f.dir / "extensions", "pub.lib");
  EXPECT_FALSE(std::filesystem::exists(files[0]));
  EXPECT_FALSE(std::filesystem::exists(folder / "pub.lib--b--0.cwasm")) << "its name begins the same way";
  EXPECT_TRUE(std::filesystem::exists(folder / "pub.libx--0.cwasm"));
}

}  // namespace
}  // namespace morvik::extensions
