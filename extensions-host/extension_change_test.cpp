/*
 * Runs changes and removals of one extension in a child process, kills that process part-way, and
 * checks that start-up leaves the folder wholly in its old state or its new one. The child is this
 * same test program, filtered to the writer test and told by environment variables what to do; it
 * reports a stop by creating a file beside the extensions folder. Each check compares a snapshot
 * taken before the change with the one predicted from it, after finish_interrupted_changes has
 * run. The later tests make their changes in this process, and cover pruning, refusals, links and
 * states laid out by hand.
 */
#include "extensions-host/extension_change.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <random>
#include <thread>

#include "platform/process.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::extensions {
namespace extension_change_test {

namespace stdfs = std::filesystem;
using morvik::testing::read_file;
using morvik::testing::TempDir;
using morvik::testing::write_file;

constexpr std::string_view k_id = "pub.tools";

// Spreads the files over at most seven folders and gives each a length of its own: i = 8 gives
// part1/file8.txt, holding the mark and 108 x's. A missing, cut or misplaced file therefore
// changes the identity of the set.
PackFiles many_files(std::string_view mark, int count) {
  PackFiles files;
  for (int i = 0; i < count; ++i)
    files["part" + std::to_string(i % 7) + "/file" + std::to_string(i) + ".txt"] =
        std::string(mark) + std::string(static_cast<std::size_t>(100 + i), 'x');
  return files;
}

ExtensionChange old_version() {
  return {std::string(k_id), PackFiles{{"entry.wasm", "old program"}, {"assets/icon.svg", "<svg/>"}},
          "manifest 1.0.0",  "choices 1.0.0",
          "kept 1.0.0",      KeptBundleFile{"1.0.0.mvx", "bundle 1.0.0"},
          {"1.0.0.mvx"}};
}

// `files` counts only the generated files. The program comes on top, so the default change holds 4
// files and the "many" change 301. There is no assets folder, which lets a test see that old files
// do not survive the swap.
ExtensionChange new_version(int files = 3) {
  PackFiles next = many_files("new", files);
  next["entry.wasm"] = "new program";
  return {std::string(k_id),         next,         "manifest 1.1.0",
          "choices 1.1.0",           "kept 1.1.0", KeptBundleFile{"1.1.0.mvx", "bundle 1.1.0"},
          {"1.1.0.mvx", "1.0.0.mvx"}};
}

// Changes nothing but the text of the choices. With no files, no kept record and an empty bundle
// list, the installed files, `kept.json` and the `kept` folder must all come through as they were.
ExtensionChange switched_off() {
  ExtensionChange change = old_version();
  change.files.reset();
  change.kept.reset();
  change.kept_bundle.reset();
  change.keep_bundles.clear();
  change.choices = "choices 1.0.0, off";
  return change;
}

// What one extension's folder says: its files' identity and its three records, or "absent".
struct Seen {
  std::optional<std::string> files;
  std::optional<std::string> manifest, choices, kept;
  bool operator==(const Seen&) const = default;
};

std::optional<std::string> text_of(const stdfs::path& file) {
  if (!stdfs::exists(file)) return std::nullopt;
  return read_file(file);
}

// An extension that is not there gives four empty values, equal to Seen{}. The bundles in `kept`
// are not part of the snapshot, so tests that care about them look for them separately.
Seen seen(const stdfs::path& folder) {
  const stdfs::path home = folder / std::string(k_id);
  return {folder_identity(home / "files"), text_of(home / "manifest.json"), text_of(home / "choices.json"),
          text_of(home / "kept.json")};
}

// Predicts the snapshot once `change` is done. Files and the kept record carry over from `before`
// when the change has none, so for a switch only the choices differ.
Seen as_written(const ExtensionChange& change, const Seen& before) {
  Seen after = before;
  if (change.files) after.files = files_identity(*change.files);
  after.manifest = change.manifest;
  after.choices = change.choices;
  if (change.kept) after.kept = change.kept;
  return after;
}

// Every working name a change uses, anywhere under the extensions folder.
std::vector<std::string> leftovers(const stdfs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : stdfs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name == ".incoming" || name == ".change.json" || name == ".incoming.mvx" || name == ".files.moving" ||
        name.ends_with(".part") || name.ends_with(".removing"))
      found.push_back(stdfs::relative(entry.path(), folder).string());
  }
  return found;
}

// Parent and child both build the change from its kind, so only a word has to pass between them.
// An install and an update are the same change over different starting folders. A removal is no
// ExtensionChange and must be handled before calling this; here it would fall through to the
// switch.
ExtensionChange change_named(std::string_view kind) {
  if (kind == "install" || kind == "update") return new_version();
  if (kind == "many") return new_version(300);
  if (kind == "back") return old_version();
  return switched_off();
}

// The child writer: runs one change of the kind MORVIK_CHANGE_KIND over MORVIK_CHANGE_FOLDER and,
// at the step numbered MORVIK_CHANGE_STOP, says so in a file and waits to be killed.
TEST(ExtensionChangeWriter, WritesOneChange) {
  const char* folder = std::getenv("MORVIK_CHANGE_FOLDER");
  // In an ordinary run of the tests the variable is unset and this test is skipped. When it is
  // set, the other two must be set as well, since they are read without a check.
  if (!folder) GTEST_SKIP() << "run by the kill tests as their child";
  const std::string kind = std::getenv("MORVIK_CHANGE_KIND");
  const int stop = std::atoi(std::getenv("MORVIK_CHANGE_STOP"));
  int step = 0;
  const ChangeSteps steps = [&](std::string_view) {
    // Steps count from 0, so a stop of 2 halts at the third step. A stop of -1, or one past the
    // last step, never matches and the change runs to its end.
    if (step++ != stop) return;
    write_file(stdfs::path(folder).parent_path() / "stopped", "");
    // Never returns, so the change stays exactly at this step until SIGKILL ends the process, with
    // no destructor or clean-up run.
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  };
  ExtensionsFolder extensions{folder};
  if (kind == "remove")
    ASSERT_TRUE(remove_extension_folder(extensions, k_id, steps));
  else
    ASSERT_TRUE(commit_extension_change(extensions, change_named(kind), steps));
}

struct WriterRun {
  bool killed = false;
};

// Runs the writer until it stops at `stop` (then kills it) or ends; `delay`, when given, kills it
// that long after its start instead.
WriterRun run_writer(const stdfs::path& folder, std::string_view kind, int stop,
                     std::optional<std::chrono::microseconds> delay = std::nullopt) {
  const stdfs::path mark = folder.parent_path() / "stopped";
  // A mark left by an earlier run would make the loop below kill the new child before it reached
  // its step.
  stdfs::remove(mark);
  platform::Command command;
  command.program = platform::current_executable().value().string();
  command.args = {"--gtest_filter=ExtensionChangeWriter.WritesOneChange"};
  command.env_set = {{"MORVIK_CHANGE_FOLDER", folder.string()},
                     {"MORVIK_CHANGE_KIND", std::string(kind)},
                     {"MORVIK_CHANGE_STOP", std::to_string(delay ? -1 : stop)}};
  command.out = platform::Stdio::null();
  auto child = platform::spawn(command);
  EXPECT_TRUE(child) << "the writer could not be started";
  if (!child) return {};
  if (delay) {
    std::this_thread::sleep_for(*delay);
    // Asked before the signal, since afterwards a child that had finished could not be told from
    // one that was killed. The wait that follows makes sure the writer is gone before the caller
    // reads the folder.
    const bool running = !child->try_wait().value();
    child->signal(SIGKILL);
    (void)child->wait();
    return {running};
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (stdfs::exists(mark)) {
      child->signal(SIGKILL);
      (void)child->wait();
      return {true};
    }
    if (const auto ended = child->try_wait().value()) {
      // The child is a test run of its own, so a failed assertion in it shows here only as an exit
      // code other than 0.
      EXPECT_EQ(*ended, 0) << kind << " did not finish";
      return {false};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ADD_FAILURE() << "the writer neither stopped nor ended";
  return {};
}

// Starts each kind of change over a fresh folder in its old state, kills its writer at every step in
// turn, and then runs start-up: the extension is wholly old or wholly new, and nothing is left.
TEST(ExtensionChange, AChangeKilledAtAnyStepIsWhollyOldOrWhollyNewAfterStartUp) {
  for (const std::string kind : {"install", "update", "back", "switch", "remove"}) {
    int reached_new = 0;
    int stops = 0;
    // Every round starts from a fresh folder and stops one step later, until the writer ends
    // unkilled. `stops` then equals the number of steps: a removal with two steps is killed at 0
    // and 1, finishes at 2, and leaves `stops` at 2.
    for (int stop = 0;; ++stop, ++stops) {
      SCOPED_TRACE(kind + " stopped at step " + std::to_string(stop));
      TempDir dir;
      const stdfs::path folder = dir / "extensions";
      stdfs::create_directories(folder);
      ExtensionsFolder extensions{folder};
      if (kind != "install") {
        ASSERT_TRUE(commit_extension_change(extensions, old_version()));
      }
      // Going back needs both versions put in place first, so that here `before` is the new
      // version and `after` the old one.
      if (kind == "back") {
        ASSERT_TRUE(commit_extension_change(extensions, new_version()));
      }
      const Seen before = seen(folder);
      const Seen after = kind == "remove" ? Seen{} : as_written(change_named(kind), before);

      const WriterRun run = run_writer(folder, kind, stop);
      (void)finish_interrupted_changes(folder);
      const Seen now = seen(folder);
      EXPECT_TRUE(now == before || now == after) << "a torn extension";
      EXPECT_EQ(leftovers(folder), std::vector<std::string>{});
      // A home folder left empty gives the same snapshot as none at all, so its absence has to be
      // checked by itself.
      if (kind == "install" && now == before) {
        EXPECT_FALSE(stdfs::exists(folder / std::string(k_id)));
      }
      if (now == after) ++reached_new;
      if (kind == "update" && now == after) {
        EXPECT_TRUE(stdfs::exists(folder / std::string(k_id) / "kept" / "1.1.0.mvx"));
        EXPECT_TRUE(stdfs::exists(folder / std::string(k_id) / "kept" / "1.0.0.mvx"));
      }
      if (!run.killed) break;
      ASSERT_LT(stop, 100) << "the writer never finished";
    }
    // The check for old or new would also pass for a change that never did anything; this one asks
    // that the new state was seen at least once.
    EXPECT_GT(reached_new, 0) << kind << " never took effect";
    EXPECT_GE(stops, kind == "remove" ? 2 : kind == "switch" ? 4 : 10) << kind << " was killed at too few steps";
  }
}

TEST(ExtensionChange, AChangeKilledAtRandomMomentsIsWhollyOldOrWhollyNewAfterStartUp) {
  // How long a whole run takes here, so the kills fall inside it.
  std::chrono::microseconds whole{};
  {
    TempDir dir;
    ExtensionsFolder extensions{dir / "extensions"};
    ASSERT_TRUE(commit_extension_change(extensions, old_version()));
    const auto start = std::chrono::steady_clock::now();
    // Step 1000 lies beyond the end of the change, so the writer finishes. The time measured
    // includes starting the process.
    EXPECT_FALSE(run_writer(extensions.path, "many", 1000).killed);
    whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  }
  std::mt19937 random(20261219);
  // A whole run of 80 ms gives kills between 20 and 80 ms. The seed is fixed but these bounds are
  // measured, so the delays still vary from run to run.
  std::uniform_int_distribution<std::int64_t> micros(whole.count() / 4, whole.count());
  int torn_points = 0;
  for (int round = 0; round < 16; ++round) {
    const auto delay = std::chrono::microseconds(micros(random));
    SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " µs");
    TempDir dir;
    const stdfs::path folder = dir / "extensions";
    ExtensionsFolder extensions{folder};
    ASSERT_TRUE(commit_extension_change(extensions, old_version()));
    const Seen before = seen(folder);
    const Seen after = as_written(change_named("many"), before);
    (void)run_writer(folder, "many", 0, delay);
    const auto finished = finish_interrupted_changes(folder);
    // A kill before the change began or after it ended leaves nothing to finish and adds 0. The
    // sum shows that at least one kill really left work for start-up.
    torn_points += finished.rolled_forward.size() + finished.dropped.size();
    const Seen now = seen(folder);
    EXPECT_TRUE(now == before || now == after) << "a torn extension";
    EXPECT_EQ(leftovers(folder), std::vector<std::string>{});
  }
  EXPECT_GT(torn_points, 0) << "no kill fell inside a change";
}

TEST(ExtensionChange, PutsFilesAndRecordsInPlaceAndKeepsOnlyTheNamedBundles) {
  TempDir dir;
  ExtensionsFolder extensions{dir / "extensions"};
  const stdfs::path home = extensions.path / std::string(k_id);
  ASSERT_TRUE(commit_extension_change(extensions, old_version()));
  // Named in neither version's bundle list, so the next change must prune it; the folder beside it
  // must stay.
  write_file(home / "kept" / "0.9.0.mvx", "stray");
  stdfs::create_directories(home / "kept" / "a folder");
  ASSERT_TRUE(commit_extension_change(extensions, new_version()));

  EXPECT_EQ(read_file(home / "files" / "entry.wasm"), "new program");
  EXPECT_FALSE(stdfs::exists(home / "files" / "assets"));
  EXPECT_EQ(read_file(home / "manifest.json"), "manifest 1.1.0");
  EXPECT_EQ(read_file(home / "kept" / "1.1.0.mvx"), "bundle 1.1.0");
  EXPECT_EQ(read_file(home / "kept" / "1.0.0.mvx"), "bundle 1.0.0");
  EXPECT_FALSE(stdfs::exists(home / "kept" / "0.9.0.mvx"));
  EXPECT_TRUE(stdfs::is_directory(home / "kept" / "a folder"));
  EXPECT_EQ(folder_identity(home / "files"), files_identity(*new_version().files));
  EXPECT_EQ(leftovers(extensions.path), std::vector<std::string>{});

  ExtensionChange empty = new_version();
  // An empty set is not the same as none: it replaces the old files with an empty folder, where
  // none would leave them.
  empty.files = PackFiles{};
  ASSERT_TRUE(commit_extension_change(extensions, empty));
  EXPECT_TRUE(stdfs::is_directory(home / "files"));
  EXPECT_TRUE(stdfs::is_empty(home / "files"));
}

TEST(ExtensionChange, RefusesWithoutTouchingAnything) {
  TempDir dir;
  ExtensionsFolder extensions{dir / "extensions"};
  ASSERT_TRUE(commit_extension_change(extensions, old_version()));
  const Seen before = seen(extensions.path);
  struct Case {
    std::string label;
    ExtensionChange change;
    std::string sentence;
  };
  std::vector<Case> cases;
  for (const std::string name : {"../out.txt", "/etc/x", "a//b", "a/./b", "dir/", "back\\slash"}) {
    ExtensionChange change = new_version();
    // One bad name among four good ones must refuse the whole change. All cases share one folder,
    // so a trace left by any of them shows in the comparison with `before`.
    change.files->emplace(name, "x");
    cases.push_back({name, change, name + " is not a path inside its folder."});
  }
  ExtensionChange bad_id = new_version();
  bad_id.id = "Pub.Tools";
  cases.push_back({"id", bad_id, "\"Pub.Tools\" is not an extension's id."});
  ExtensionChange bad_bundle = new_version();
  bad_bundle.kept_bundle->name = "../1.1.0.mvx";
  cases.push_back({"bundle name", bad_bundle, "../1.1.0.mvx is not a path inside its folder."});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto done = commit_extension_change(extensions, c.change);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), c.sentence);
    EXPECT_EQ(seen(extensions.path), before);
    EXPECT_EQ(leftovers(extensions.path), std::vector<std::string>{});
  }
  EXPECT_FALSE(stdfs::exists(dir / "out.txt"));
}

TEST(ExtensionChange, RemovalNeverFollowsALinkAndStartUpPutsBackAMovedFolder) {
  TempDir dir;
  ExtensionsFolder extensions{dir / "extensions"};
  write_file(dir / "outside" / "keep.txt", "the person's");
  ASSERT_TRUE(commit_extension_change(extensions, old_version()));
  // Deleting must take away the link itself and not go through it to the file outside.
  stdfs::create_directory_symlink(dir / "outside", extensions.path / std::string(k_id) / "files" / "link");
  ASSERT_TRUE(remove_extension_folder(extensions, k_id));
  EXPECT_FALSE(stdfs::exists(extensions.path / std::string(k_id)));
  EXPECT_EQ(read_file(dir / "outside" / "keep.txt"), "the person's");
  const auto again = remove_extension_folder(extensions, k_id);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "pub.tools is not installed.");

  ASSERT_TRUE(commit_extension_change(extensions, old_version()));
  const Seen before = seen(extensions.path);
  const stdfs::path home = extensions.path / std::string(k_id);
  // Lays out by hand a swap cut off while `files` was under its moving name, with no change record
  // to roll forward.
  stdfs::rename(home / "files", home / ".files.moving");
  const auto finished = finish_interrupted_changes(extensions.path);
  EXPECT_EQ(finished.put_back, std::vector<std::string>{"pub.tools"});
  EXPECT_EQ(seen(extensions.path), before);

  // A change record that does not read is dropped with what it would have put in place.
  write_file(home / ".change.json", "{not json");
  write_file(home / ".incoming" / "entry.wasm", "half");
  const auto dropped = finish_interrupted_changes(extensions.path);
  EXPECT_EQ(dropped.dropped, std::vector<std::string>{"pub.tools"});
  EXPECT_EQ(seen(extensions.path), before);
  EXPECT_EQ(leftovers(extensions.path), std::vector<std::string>{});
}

}  // namespace extension_change_test
}  // namespace morvik::extensions
