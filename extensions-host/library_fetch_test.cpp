/*
 * Exercises the library's fetch layer end to end: each test builds a local HTTP library and a real
 * extensions folder, serves signed indexes from it, and compares whole errors and the bytes left
 * on disk. One key signs the indexes of a process, and a manual clock fixes "now", so expiry and
 * dates are exact. The heaviest test starts this same binary again as a child that only fetches
 * indexes, kills it at random moments, and reads back what stayed in the folder. Parent and child
 * share nothing but environment variables and files, so the folder, the mark file and the numbered
 * indexes are their whole protocol.
 */
#include "extensions-host/library_fetch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <random>
#include <thread>

#include "extensions-host/fetch.hpp"
#include "extensions-host/host_test_support.hpp"
#include "extensions-host/library_test_support.hpp"
#include "extensions-model/library/bundle_test_support.hpp"
#include "extensions-model/library/kept.hpp"
#include "extensions-model/library/library_state.hpp"
#include "extensions-model/validation/host_profile.hpp"
#include "platform/process.hpp"

namespace morvik::extensions {
namespace library_fetch_test {

using namespace std::chrono_literals;
using Code = LibraryErrorCode;
using testing::Library;

// The static is built on first use and then shared, so an index signed anywhere in this process
// verifies against the public key that `Rig` puts in its config. The child process would make a
// key of its own, which is why the kill test hands it this one in a file.
const extensions::testing::MinisignCli& library_key() {
  static const extensions::testing::MinisignCli k;
  return k;
}

// The served index with this counter and expiry, signed with the library's key; `pad` changes the
// digest without changing the counter.
std::string index_served(std::uint64_t counter, std::uint64_t expires = 4'000'000'000, std::string_view pad = "") {
  // `pad` lands just before the closing brace, where JSON allows white space: with " " the index
  // parses to the same values but its bytes, and so its digest, differ. The default expiry of
  // 4'000'000'000 lies well after the rig's clock.
  const std::string text = R"({"library":"morvik","counter":)" + std::to_string(counter) + R"(,"issued":1,"expires":)" +
                           std::to_string(expires) + std::string(pad) + "}";
  return extensions::testing::served_index(library_key(), text);
}

// A library, a host and a config that agree with each other. Members are destroyed in reverse
// order, so the host goes before the server its fetches reach. The clock stands at 1'800'000'000,
// which is 2027-01-15 in UTC, and moves only if a test moves it.
struct Rig {
  Rig() {
    // Sends the host's requests through the real fetch, so redirects, status codes and encodings
    // are met as they arrive over HTTP.
    fixture.services->on_fetch = [](FetchRequest request) { return fetch_url(std::move(request)); };
    config.name = "morvik";
    config.address = library.base();
    config.key = library_key().public_key();
  }
  std::filesystem::path folder() const { return fixture.host->extensions_folder(); }
  Library library;
  testing::HostFixture fixture;
  LibraryConfig config;
  ManualClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000))};
};

// Lets a table compare the whole error, message and code. A fetch that unexpectedly succeeds
// becomes an empty optional, so the comparison fails instead of reading an error that is not
// there.
std::optional<LibraryError> refusal(const std::expected<std::string, LibraryError>& got) {
  if (got) return std::nullopt;
  return got.error();
}

TEST(LibraryGet, AsksOnlyInsideTheLibraryAndTakesOnlyPlainAnswers) {
  Rig rig;
  const std::string base = rig.library.base();
  rig.library.serve("/extensions/index.json", "hello");
  // `get` below passes a limit of 100, so these two sit on either side of it: 100 bytes are taken
  // and 101 are refused. The limit is inclusive.
  rig.library.serve("/extensions/exact", std::string(100, 'x'));
  rig.library.serve("/extensions/over", std::string(101, 'x'));
  rig.library.answer("/extensions/gzip", [](httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content("zz", "application/octet-stream");
  });
  // An answer that names the identity encoding is not encoded at all. The capital and the spaces
  // around it show that the comparison must ignore both.
  rig.library.answer("/extensions/identity", [](httplib::Response& res) {
    res.set_header("Content-Encoding", " Identity ");
    res.set_content("plain", "application/octet-stream");
  });
  // The target is a path this library serves, so the refusal can only come from the redirect
  // itself and not from where it leads.
  rig.library.answer("/extensions/moved", [](httplib::Response& res) { res.set_redirect("/extensions/index.json"); });
  ExtensionHost& host = *rig.fixture.host;
  const auto get = [&](std::string_view b, std::string_view path) { return library_get(host, b, path, 100, 5s); };

  EXPECT_EQ(get(base, "index.json"), "hello");
  EXPECT_EQ(rig.library.accept_encoding(), "identity");
  EXPECT_EQ(get(base, "exact")->size(), 100u);
  EXPECT_EQ(get(base, "identity"), "plain");
  struct Case {
    std::string base;
    std::string path;
    LibraryError expected;
  };
  const std::string host_port = base.substr(7, base.find('/', 7) - 7);
  // The not-pinned rows each leave the base in a different way: a rooted path drops
  // "/extensions/", "../extensionsx/" shares its first letters but not its "/" boundary, and a
  // full address changes the scheme. The too-large row says 0 KB because the limit of 100 bytes is
  // less than one.
  const std::vector<Case> cases = {
      {base, "over", {"The library's over is larger than the 0 KB it may be, so it was not read.", Code::too_large}},
      {base,
       "missing",
       {"127.0.0.1 answered 404 for the library's missing: it isn't serving the library yet, or not that.",
        Code::unreachable}},
      {base,
       "moved",
       {"127.0.0.1 answered 302 for the library's moved: it isn't serving the library yet, or not that.",
        Code::unreachable}},
      {base,
       "gzip",
       {"The library's gzip arrived gzip-encoded and was not decoded, so it cannot be checked: this IDE's client must "
        "send the host's Accept-Encoding: identity as given, or decode the answer before handing it over.",
        Code::unreachable}},
      {"not an address", "index.json", {"The library's address cannot be read.", Code::not_pinned}},
      {base,
       "/index.json",
       {"http://" + host_port + "/index.json is not in the library at " + base + "; nothing was asked.",
        Code::not_pinned}},
      {base,
       "../extensionsx/index.json",
       {"http://" + host_port + "/extensionsx/index.json is not in the library at " + base + "; nothing was asked.",
        Code::not_pinned}},
      {base,
       "https://127.0.0.1/extensions/index.json",
       {"https://127.0.0.1/extensions/index.json is not in the library at " + base + "; nothing was asked.",
        Code::not_pinned}},
      {"http://example.com/extensions/",
       "index.json",
       {"The library at http://example.com/extensions/ is not on https; nothing was asked.", Code::not_pinned}},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(get(c.base, c.path)), c.expected) << c.base << " " << c.path;
  // A library that does not answer at all: the host and why, said once.
  const auto away = refusal(get("http://127.0.0.1:9/extensions/", "index.json"));
  ASSERT_TRUE(away);
  EXPECT_EQ(away->code, Code::unreachable);
  EXPECT_TRUE(away->message.starts_with("127.0.0.1 could not be reached: ")) << away->message;
  // The first and the last occurrence are at the same place only when the phrase appears once. The
  // check before this one has already shown that it does appear.
  EXPECT_EQ(away->message.find("could not be reached"), away->message.rfind("could not be reached")) << away->message;
  EXPECT_TRUE(away->message.ends_with(".")) << away->message;
}

TEST(FetchLibraryIndex, AcceptsOnlyAFreshIndexThatDoesNotGoBack) {
  Rig rig;
  // Seeds the record with values an index fetch has no business changing, so that the comparison
  // after the first fetch shows they were carried over rather than reset.
  ASSERT_TRUE(write_library_state(rig.folder(), Saved{false, std::nullopt, 0, {"kept"}}));
  const auto fetch = [&]() { return fetch_library_index(*rig.fixture.host, rig.config, rig.clock); };

  const std::string five = index_served(5);
  rig.library.serve("/extensions/index.json", five);
  auto first = fetch();
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(morvik::testing::read_file(stored_index_path(rig.folder())), five);
  const Saved saved = deserialize_saved(rig.folder());
  // Only what was seen and the time of the fetch differ from the seeded record. The time is the
  // rig's clock, and the digest is the one the accepted index reported.
  EXPECT_EQ(saved, (Saved{false, Seen{5, first->digest}, 1'800'000'000, {"kept"}}));

  // The same index again is accepted; a lower counter, or the same with another digest, is not.
  const std::string& same = five;
  EXPECT_TRUE(fetch());
  struct Case {
    std::string label;
    std::string served;
    LibraryError expected;
  };
  // Each row can fail for one reason only. The expired index carries counter 6, above the 5
  // already seen, so the counter cannot refuse it; its expiry equals the clock exactly, which
  // shows that an index is already too old in the second it expires.
  const std::vector<Case> cases = {
      {"lower",
       index_served(4),
       {"The library served index 4 after this computer had already seen 5; an older index is refused, so nobody can "
        "roll it back.",
        Code::rolled_back}},
      {"same counter, other digest",
       index_served(5, 4'000'000'000, " "),
       {"The library served index 5 after this computer had already seen 5; an older index is refused, so nobody can "
        "roll it back.",
        Code::rolled_back}},
      {"expires now",
       index_served(6, 1'800'000'000),
       {"The library's index expired on 2027-01-15; an old index is refused, so a frozen copy cannot hide a newer "
        "version or a revocation.",
        Code::stale_index}},
  };
  for (const auto& c : cases) {
    rig.library.serve("/extensions/index.json", c.served);
    const auto got = fetch();
    ASSERT_FALSE(got) << c.label;
    EXPECT_EQ(got.error(), c.expected) << c.label;
    // A refusal must come before any write: the stored index still holds the bytes of the last
    // accepted one.
    EXPECT_EQ(morvik::testing::read_file(stored_index_path(rig.folder())), same) << c.label;
  }

  // A record that does not read is set aside, and the stored index still remembers what was seen.
  morvik::testing::write_file(rig.folder() / "library.json", "{torn");
  rig.library.serve("/extensions/index.json", index_served(4));
  EXPECT_EQ(fetch().error().code, Code::rolled_back);
  rig.library.serve("/extensions/index.json", index_served(9));
  ASSERT_TRUE(fetch());
  // Accepting index 9 also replaced the unreadable record, so `library.json` reads again and
  // carries the new counter.
  EXPECT_EQ(deserialize_saved(rig.folder()).seen->counter, 9u);

  // The library still serves index 9, which would be accepted again, so the missing key is the
  // only cause of this refusal.
  rig.config.key.reset();
  EXPECT_EQ(fetch().error(), (LibraryError{"This host was given no library key, so nothing from the library can be "
                                           "trusted; nothing was asked.",
                                           Code::no_library_key}));
}

TEST(FetchLibraryIndex, ConcurrentFetchesNeverLowerWhatWasSeen) {
  // What the library's answer reads outlives the library, whose threads end with it.
  std::vector<std::string> indexes;
  for (std::uint64_t i = 1; i <= 8; ++i) indexes.push_back(index_served(i));
  std::atomic<std::size_t> next{0};
  Rig rig;
  // The first request takes `indexes[7]`, which is counter 8, the second takes counter 7, and so
  // on down to 1. The counter is atomic because the server may answer on several threads at once.
  rig.library.answer("/extensions/index.json", [&](httplib::Response& res) {
    // Later requests are answered with lower counters, so that fetches overtake each other.
    res.set_content(indexes[7 - next++ % 8], "application/octet-stream");
  });
  std::vector<std::thread> threads;
  std::atomic<std::uint64_t> highest{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      // A fetch that loses to a higher counter is refused, and that is expected here, so refusals
      // are passed over and only accepted counters are gathered.
      if (auto got = fetch_library_index(*rig.fixture.host, rig.config, rig.clock)) {
        std::uint64_t seen = highest.load();
        // Raises `highest` to the maximum without a lock: a failed exchange reloads `seen`, and
        // the loop ends once this counter is stored or another thread has stored one at least as
        // high.
        while (got->index.counter > seen && !highest.compare_exchange_weak(seen, got->index.counter)) {
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(deserialize_saved(rig.folder()).seen->counter, highest.load());
  // Counter 8 beats the seven others, so it is accepted whenever its turn comes, and nothing after
  // it may replace it. The record and the stored index must therefore both end at 8.
  EXPECT_EQ(highest.load(), 8u);
  LibraryTrust trust{"morvik", library_key().public_key()};
  EXPECT_EQ(read_stored_library_index(rig.folder(), trust)->counter, 8u);
}

// The child of the kill test: over the extensions folder MORVIK_LIBRARY_FOLDER, fetches the signed
// indexes of MORVIK_LIBRARY_INDEXES in turn, from the one numbered MORVIK_LIBRARY_NEXT (the one after
// the stored index, which the kill test has read already) to the last. It
// says in the file MORVIK_LIBRARY_MARK when its first fetch was accepted, which shows that what the
// run before it left reads.
TEST(LibraryIndexWriter, AcceptsEachIndexInTurn) {
  // The variable is set only by `run_index_writer`. In an ordinary run of the suite it is absent
  // and this test skips itself.
  const char* folder_text = std::getenv("MORVIK_LIBRARY_FOLDER");
  if (!folder_text) GTEST_SKIP() << "run by the kill test as its child";
  const std::filesystem::path folder = folder_text;
  const std::filesystem::path indexes = std::getenv("MORVIK_LIBRARY_INDEXES");
  const std::filesystem::path mark = std::getenv("MORVIK_LIBRARY_MARK");
  LibraryConfig config;
  config.name = "morvik";
  // Nothing is sent to this address, since `on_fetch` answers from memory. It still has to be one
  // that `library_get` accepts, and plain http is allowed only at this computer.
  config.address = "http://127.0.0.1:9/extensions/";
  config.key = morvik::testing::read_file(indexes / "key");
  auto services = std::make_shared<testing::RecordingServices>();
  std::string served;
  // Captures `served` by reference, so giving it new text before each fetch changes what the next
  // request is answered with.
  services->on_fetch = [&](FetchRequest) -> std::expected<FetchAnswer, HostError> {
    return FetchAnswer{200, {}, served};
  };
  ExtensionHost host(folder, built_in_host_profile(), services);
  const ManualClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000))};
  // Has no upper bound of its own: the first number without a file ends the loop, and the test
  // then passes with exit code 0, which the parent checks for.
  for (std::uint64_t counter = std::stoull(std::getenv("MORVIK_LIBRARY_NEXT"));; ++counter) {
    const auto next = indexes / std::to_string(counter);
    if (!std::filesystem::exists(next)) break;
    served = morvik::testing::read_file(next);
    const auto accepted = fetch_library_index(host, config, clock);
    ASSERT_TRUE(accepted) << "index " << counter << ": " << accepted.error().message;
    // Written once, after the first acceptance. The parent starts counting its delay when the file
    // appears, so process start-up does not use up the delay.
    if (!std::filesystem::exists(mark)) morvik::testing::write_file(mark, "");
  }
}

// The names under the extensions folder other than the two records an accepted index leaves.
std::vector<std::string> stray_names(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = std::filesystem::relative(entry.path(), folder).string();
    if (name != "library.json" && name != ".library" && name != ".library/index.json") found.push_back(name);
  }
  // Directory iteration has no fixed order; sorting makes the lists comparable and the failure
  // messages steady.
  std::sort(found.begin(), found.end());
  return found;
}

// Runs the index writer from index `next` until it is killed `delay` after its first accepted fetch,
// or ends. Answers whether it was killed while it still ran.
bool run_index_writer(const std::filesystem::path& dir, std::uint64_t next, std::chrono::microseconds delay) {
  const auto mark = dir / "accepted";
  // A mark left by the round before would make the wait below end at once, before this child had
  // accepted anything.
  std::filesystem::remove(mark);
  platform::Command command;
  // Starts this same test binary, narrowed by the filter to the one test that acts as the writer.
  command.program = platform::current_executable().value().string();
  command.args = {"--gtest_filter=LibraryIndexWriter.AcceptsEachIndexInTurn"};
  command.env_set = {{"MORVIK_LIBRARY_FOLDER", (dir / "extensions").string()},
                     {"MORVIK_LIBRARY_INDEXES", (dir / "indexes").string()},
                     {"MORVIK_LIBRARY_MARK", mark.string()},
                     {"MORVIK_LIBRARY_NEXT", std::to_string(next)}};
  command.out = platform::Stdio::null();
  auto child = platform::spawn(command);
  EXPECT_TRUE(child) << "the writer could not be started";
  if (!child) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(mark) && std::chrono::steady_clock::now() < deadline) {
    // A child that ends while there is still no mark did not get through its first fetch, which
    // means it could not carry on from what the last kill left.
    if (const auto ended = child->try_wait().value()) {
      ADD_FAILURE() << "the writer ended (" << *ended << ") before it accepted an index";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const auto kill_at = std::chrono::steady_clock::now() + delay;
  bool running = true;
  while (running && std::chrono::steady_clock::now() < kill_at) {
    // Sleeps for whatever remains of the delay, but at most 1 ms, so that a child which finishes
    // early is noticed soon instead of after the full delay.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        kill_at - std::chrono::steady_clock::now(), std::chrono::milliseconds(1)));
    running = !child->try_wait().value();
  }
  // SIGKILL cannot be caught, so no destructor or handler of the child tidies up, and the folder
  // keeps exactly what had been written by then.
  child->signal(SIGKILL);
  const auto ended = child->wait();
  if (!running) {
    EXPECT_EQ(ended.value_or(-1), 0) << "the writer did not finish";
  }
  return running;
}

// A fetch killed at random moments, hundreds of times: the stored index is always one of the
// indexes served, whole, never below the one before; `library.json` always reads and has seen that
// index or the one just before it (the index is kept first); the next run accepts the next index;
// and what the killed writes left, start-up takes away.
TEST(FetchLibraryIndex, AFetchKilledAtAnyMomentLeavesEachRecordOldOrNewAndTheNextRunReadsIt) {
  morvik::testing::TempDir dir;
  const auto folder = dir / "extensions";
  constexpr std::uint64_t k_indexes = 40;
  // Large indexes, so that a kill regularly lands inside their writes.
  std::vector<std::string> served(k_indexes + 1);
  for (std::uint64_t n = 1; n <= k_indexes; ++n) {
    served[n] = index_served(n, 4'000'000'000, std::string(400'000, ' '));
    morvik::testing::write_file(dir / "indexes" / std::to_string(n), served[n]);
  }
  morvik::testing::write_file(dir / "indexes" / "key", library_key().public_key());
  const LibraryTrust trust{"morvik", library_key().public_key()};

  // One run through every index tells how long a fetch takes here.
  const auto begun = std::chrono::steady_clock::now();
  // With 30 seconds to spare the writer should run out of indexes by itself, so the answer is
  // false. The time measured includes starting the process, which makes the share per fetch a
  // slight overestimate.
  ASSERT_FALSE(run_index_writer(dir.path(), 1, std::chrono::seconds(30)));
  const auto per_fetch =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begun) / k_indexes;
  ASSERT_EQ(read_stored_library_index(folder, trust)->counter, k_indexes);
  EXPECT_EQ(stray_names(folder), std::vector<std::string>{});

  // The fixed seed repeats the generator's sequence from run to run; where the kills land still
  // depends on the machine's timing.
  std::mt19937 random(20261219);
  // Up to three fetches long: if the 40 indexes took 400 ms, a fetch counts as 10 ms and the
  // delays run from 0 to 30 ms.
  std::uniform_int_distribution<std::int64_t> micros(0, 3 * per_fetch.count());
  int inside_a_write = 0;
  int between_writes = 0;
  // What the round before left stored, read once: the folder is not written between two rounds but
  // by taking away a killed write's temporary siblings, which the stored index is not.
  auto left = read_stored_library_index(folder, trust);
  for (int round = 0; round < 300; ++round) {
    // Starts over from an empty folder when few indexes remain, so that the writer is not out of
    // work before its kill. A counter of 36 goes on (36 + 4 is not above 40), while 37 resets.
    if (left && left->counter + 4 > k_indexes) {
      std::filesystem::remove_all(folder);
      left.reset();
    }
    const auto before = std::move(left);
    const auto delay = std::chrono::microseconds(micros(random));
    SCOPED_TRACE("round " + std::to_string(round) + ", killed " + std::to_string(delay.count()) + " µs in");
    (void)run_index_writer(dir.path(), before ? before->counter + 1 : 1, delay);

    const auto stored = read_stored_library_index(folder, trust);
    ASSERT_TRUE(stored) << "a torn index.json";
    // The delay begins only after an accepted fetch, so every round must move at least one index
    // forward, however short the delay.
    ASSERT_GE(stored->counter, before ? before->counter + 1 : 1);
    EXPECT_EQ(morvik::testing::read_file(stored_index_path(folder)), served[stored->counter]);
    const auto record = read_saved_text(morvik::testing::read_file(folder / "library.json"));
    ASSERT_TRUE(record) << "a torn library.json: " << record.error();
    ASSERT_TRUE(record->seen);
    // The index is written before the record, so a kill between the two leaves, for example, index
    // 12 beside a record that has seen 11. A record ahead of its index would mean the order had
    // been turned round.
    EXPECT_TRUE(record->seen->counter == stored->counter || record->seen->counter + 1 == stored->counter)
        << "library.json has seen " << record->seen->counter << " beside index " << stored->counter;
    if (record->seen->counter != stored->counter) ++between_writes;
    const auto strays = stray_names(folder);
    for (const auto& name : strays)
      EXPECT_TRUE(name.find(".part") != std::string::npos) << name << " is not a write's temporary sibling";
    if (!strays.empty()) {
      ++inside_a_write;
      EXPECT_EQ(remove_abandoned_library_writes(folder).size(), strays.size());
      EXPECT_EQ(stray_names(folder), std::vector<std::string>{});
    }
    left = stored;
  }
  // These two counts check the test itself: if the kills kept missing the writes, every assertion
  // above would pass without having shown anything.
  EXPECT_GT(inside_a_write, 10) << "too few kills fell inside a write";
  EXPECT_GT(between_writes, 0) << "no kill fell between the index and the record";
}

TEST(LibraryRefused, IsPostedForEveryRefusalButLibraryOff) {
  Rig rig;
  // This refusal must leave no event, so the single event found below belongs to the second call.
  report_library_refused(*rig.fixture.host, "the index", {"This host has no library.", Code::library_off}, rig.clock);
  report_library_refused(*rig.fixture.host, "the index", {"Gone.", Code::unreachable}, rig.clock);
  const auto events = rig.fixture.services->calls().events;
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, "library-refused");
  EXPECT_EQ(events[0].summary, "The library refused the index: Gone. (unreachable)");
  EXPECT_EQ(events[0].by, "Ada");
}

TEST(UtcDate, WritesTheCivilDateOverTheWholeRange) {
  EXPECT_EQ(utc_date(0), "1970-01-01");
  EXPECT_EQ(utc_date(1'791'331'200), "2026-10-07");
  EXPECT_EQ(utc_date(951'782'400), "2000-02-29");
  // The largest 64-bit value shows that neither the arithmetic overflows nor the year is cut to
  // four digits. The leap day before it falls in a century year that does have one, because 2000
  // is divisible by 400.
  EXPECT_EQ(utc_date(18'446'744'073'709'551'615u), "584554051223-11-09");
}

}  // namespace library_fetch_test
}  // namespace morvik::extensions
