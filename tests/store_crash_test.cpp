// The program killed (SIGKILL) while it writes its stores, again and again: each store file is
// always the old one or the new one, never torn, and the next start takes away the temporary files
// the killed runs left, and nothing else.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "extensions-model/library/bundle.hpp"
#include "extensions-model/library/bundle_test_support.hpp"
#include "extensions-model/validation/host_profile.hpp"
#include "testsupport/desktop.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;

// A process id that no process has: a child that has ended and been waited for.
pid_t ended_process() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// Names in the data folder that carry a writer's mark ("{base}.{pid}-{count}.{suffix}").
std::vector<std::string> temporary_files(const fs::path& folder) {
  static const std::regex mark(R"(\.[0-9]+-[0-9]+\.)");
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::regex_search(name, mark)) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

class StoreCrash : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stores of a few megabytes, so that a write takes long enough for kills to land inside it.
    Json projects = Json::array();
    for (int i = 0; i < 20000; ++i)
      projects.push_back({{"name", "P" + std::to_string(i)}, {"repositories", Json::array()}});
    testing::write_file(data() / "projects.json", Json{{"projects", projects}}.dump(2));
    testing::write_file(data() / "accounts.json",
                        Json{{"accounts",
                              {{{"id", "claude"}, {"vendor", "claude"}, {"label", "as usual"}},
                               {{"id", "codex"}, {"vendor", "codex"}, {"label", std::string(2 << 20, 'x')}},
                               {{"id", "github"}, {"vendor", "github"}, {"label", "as usual"}}}},
                             {"everywhere", Json::object()}}
                            .dump(2));
    testing::write_file(
        data() / "layout.json",
        Json{{"projects", {{"P1", {{"rooms", {{"code", {{"big", std::string(2 << 20, 'y')}}}}}}}}}}.dump(2));
  }

  fs::path data() const { return dir_ / "data"; }
  std::map<std::string, std::string> env() const {
    return {{"HOME", (dir_ / "home").string()}, {"MORVIK_IDE_WORKTREES", (dir_ / "wt").string()}};
  }
  std::unique_ptr<testing::Child> start(const std::string& command, const std::string& args) const {
    return std::make_unique<testing::Child>(
        std::vector<std::string>{testing::ide_cmd_program(), "--data", data().string(), command, args}, env());
  }

  testing::TempDir dir_;
};

TEST_F(StoreCrash, KilledWritesLeaveEachStoreOldOrNewAndTheNextStartTakesTheirLeftoversAway) {
  struct Store {
    std::string file;
    std::string command;
    std::function<std::string(int)> args;  // the change of one round, which the new file shows
    std::function<bool(const Json&, int)> shows;
  };
  const std::vector<Store> stores{
      {"projects.json", "project_create", [](int i) { return R"({"name": "Q)" + std::to_string(i) + "\"}"; },
       [](const Json& file, int i) { return file["projects"].back()["name"] == "Q" + std::to_string(i); }},
      {"accounts.json", "account_rename",
       [](int i) { return R"({"id": "claude", "label": "L)" + std::to_string(i) + "\"}"; },
       [](const Json& file, int i) { return file["accounts"][0]["label"] == "L" + std::to_string(i); }},
      {"layout.json", "layout_set_room",
       [](int i) { return R"({"project": "P1", "room": "design", "memory": {"n": )" + std::to_string(i) + "}}"; },
       [](const Json& file, int i) { return file["projects"]["P1"]["rooms"]["design"]["n"] == i; }},
  };
  constexpr int k_kills = 12;  // per store: enough to land inside writes, few enough to stay quick
  for (const Store& store : stores) {
    SCOPED_TRACE(store.file);
    const fs::path file = data() / store.file;
    // One whole run tells how long a run takes; the kills are spread from a third of it to nearly
    // its end, around the write.
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_EQ(start(store.command, store.args(0))->wait_for(30s), 0);
    const auto run_time = std::chrono::steady_clock::now() - begun;
    for (int i = 1; i <= k_kills; ++i) {
      const std::string old_text = testing::read_file(file);
      auto run = start(store.command, store.args(i));
      std::this_thread::sleep_for(run_time * 3 / 10 + run_time * 6 * i / (10 * k_kills));
      ::kill(run->pid(), SIGKILL);
      (void)run->wait_for(30s);
      const std::string now = testing::read_file(file);
      if (now == old_text) continue;
      const Json read = Json::parse(now, nullptr, false);
      ASSERT_FALSE(read.is_discarded()) << "a torn " << store.file << " after kill " << i;
      EXPECT_TRUE(store.shows(read, i)) << "after kill " << i;
    }
  }

  // What killed writers of the other stores leave, and files that are not such leftovers.
  const std::string gone = std::to_string(ended_process());
  const std::string running = std::to_string(::getpid());
  for (const std::string& name : {"places." + gone + "-1.part", "window.json." + gone + "-3.part",
                                  "projects." + gone + "-2.json.saving", "layout." + gone + "-1.json.tmp"}) {
    testing::write_file(data() / name, "{\"torn");
  }
  // A live writer's sibling stays, and so does a link standing at a leftover's name: the sweep
  // removes only files it is sure a gone writer left.
  const std::vector<std::string> kept{"projects." + running + "-1.json.saving", "notes." + gone + "-1.part"};
  testing::write_file(data() / kept[0], "not ours to remove");
  testing::write_file(dir_.path() / "outside", "not ours to remove");
  fs::create_symlink(dir_.path() / "outside", data() / kept[1]);
  testing::write_file(data() / "projects.json.saving", "a name without a writer's mark");

  ASSERT_EQ(start("projects_list", "{}")->wait_for(30s), 0);
  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(temporary_files(data()), expected);
  EXPECT_TRUE(fs::exists(data() / "projects.json.saving"));
  EXPECT_EQ(testing::read_file(dir_.path() / "outside"), "not ours to remove");
}

// The names a killed extension change may leave behind it, anywhere under `folder`.
std::vector<std::string> change_leftovers(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    for (const char* mark : {".incoming", ".moving", ".removing", ".part"})
      if (name.find(mark) != std::string::npos) out.push_back(it->path().string());
  }
  return out;
}

TEST_F(StoreCrash, AKilledPackInstallOrRemovalLeavesTheExtensionWhollyOldOrNewForTheNextStart) {
  // A pack of 24 assets of 480 KB, each carrying its version, so that an install takes long
  // enough for kills to land inside it.
  const fs::path pack = dir_ / "Notes pack";
  const auto write_pack = [&](int version) {
    Json assets = Json::array();
    for (int a = 0; a < 24; ++a) {
      const std::string name = "notes/" + std::to_string(a) + ".txt";
      assets.push_back(name);
      testing::write_file(pack / name, std::to_string(version) + std::string(480 << 10, 'n'));
    }
    testing::write_file(pack / "manifest.json", Json{{"id", "morvik.notes"},
                                                     {"name", "Notes"},
                                                     {"publisher", "morvik"},
                                                     {"version", "1.0." + std::to_string(version)},
                                                     {"ide_api", "^0.1"},
                                                     {"kind", {"pack"}},
                                                     {"permissions", Json::object()},
                                                     {"contributes", Json::object()},
                                                     {"assets", assets}}
                                                    .dump());
  };
  const fs::path extensions = data() / "extensions";
  const fs::path home = extensions / "morvik.notes";
  // Wholly one version: its manifest, choices and every file agree, and nothing is left half done.
  const auto check_whole = [&](int round) -> std::optional<int> {
    EXPECT_EQ(change_leftovers(extensions), std::vector<std::string>{}) << "round " << round;
    if (!fs::exists(home)) return std::nullopt;
    const Json manifest = Json::parse(testing::read_file(home / "manifest.json"));
    const int version = std::stoi(manifest["version"].get<std::string>().substr(4));
    EXPECT_FALSE(Json::parse(testing::read_file(home / "choices.json"), nullptr, false).is_discarded());
    for (int a = 0; a < 24; ++a)
      EXPECT_TRUE(testing::read_file(home / "files" / "notes" / (std::to_string(a) + ".txt"))
                      .starts_with(std::to_string(version) + "n"))
          << "round " << round << ", asset " << a;
    return version;
  };
  const auto offer = [&](int version) {
    write_pack(version);
    EXPECT_EQ(start("extensions_offer", Json{{"path", pack.string()}}.dump())->wait_for(30s), 0);
    const std::string inbox = testing::read_file(data() / "inbox.jsonl");
    const std::string last = inbox.substr(inbox.rfind('\n', inbox.size() - 2) + 1);
    return Json::parse(last)["id"].get<std::string>();
  };

  // One whole install tells how long an approval takes.
  const auto begun = std::chrono::steady_clock::now();
  ASSERT_EQ(start("inbox_change_approve", Json{{"id", offer(0)}}.dump())->wait_for(30s), 0);
  const auto run_time = std::chrono::steady_clock::now() - begun;
  ASSERT_EQ(check_whole(0), 0);

  constexpr int k_kills = 10;
  int installed = 0;
  for (int i = 1; i <= k_kills; ++i) {
    auto run = start("inbox_change_approve", Json{{"id", offer(i)}}.dump());
    // The files change in the middle of the run, after start-up and the pack's check.
    std::this_thread::sleep_for(run_time / 4 + run_time * 3 * i / (10 * k_kills));
    ::kill(run->pid(), SIGKILL);
    (void)run->wait_for(30s);
    ASSERT_EQ(start("extensions_list", "{}")->wait_for(30s), 0) << "the next start";
    const auto now = check_whole(i);
    ASSERT_TRUE(now == installed || now == i) << "round " << i << " left version " << now.value_or(-1);
    installed = *now;
  }

  // Removals killed in turn: the extension is wholly there or wholly gone.
  for (int i = 1; i <= 6 && fs::exists(home); ++i) {
    auto run = start("extensions_remove", R"({"id":"morvik.notes"})");
    std::this_thread::sleep_for(run_time * i / 6);
    ::kill(run->pid(), SIGKILL);
    (void)run->wait_for(30s);
    ASSERT_EQ(start("extensions_list", "{}")->wait_for(30s), 0);
    const auto now = check_whole(100 + i);
    if (now) {
      EXPECT_EQ(*now, installed);
    }
  }
}

// The id of the skill numbered `k`: letters only, as a name carries no number.
std::string skill_id(int k) { return std::string("skill-") + char('a' + k / 26) + char('a' + k % 26); }

// An installed pack of 24 assets of 480 KB and `skills` skills of 400 KB each, switched on.
void install_pack(const fs::path& home, int skills) {
  Json assets = Json::array();
  for (int a = 0; a < 24; ++a) {
    assets.push_back("notes/" + std::to_string(a) + ".txt");
    testing::write_file(home / "files" / "notes" / (std::to_string(a) + ".txt"), std::string(480 << 10, 'n'));
  }
  Json listed = Json::array();
  for (int k = 0; k < skills; ++k) {
    const std::string id = skill_id(k);
    listed.push_back({{"id", id}, {"path", "skills/" + id + "/SKILL.md"}});
    testing::write_file(home / "files" / "skills" / id / "SKILL.md",
                        "---\nname: " + id + "\ndescription: One of many.\n---\n" + std::string(400 << 10, 's'));
  }
  testing::write_file(home / "manifest.json", Json{{"id", home.filename().string()},
                                                   {"name", "Notes"},
                                                   {"publisher", "morvik"},
                                                   {"version", "1.0.0"},
                                                   {"ide_api", "^0.1"},
                                                   {"kind", {"pack"}},
                                                   {"permissions", Json::object()},
                                                   {"contributes", {{"skills", listed}}},
                                                   {"assets", assets}}
                                                  .dump());
  testing::write_file(home / "choices.json",
                      R"({"enabled":true,"granted":{},"grantedAt":1,"grantedBy":"Ada","contentHash":"h"})");
}

// How long a run of `command` takes, from its start to its end.
template <class Start>
std::chrono::steady_clock::duration time_of(const Start& start) {
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_EQ(start()->wait_for(30s), 0);
  return std::chrono::steady_clock::now() - begun;
}

TEST_F(StoreCrash, AKilledSwitchLeavesTheExtensionWhollyOnOrOffWithEveryOtherChoiceKept) {
  const fs::path extensions = data() / "extensions";
  const fs::path home = extensions / "morvik.notes";
  install_pack(home, 0);
  const Json granted_at_first = Json::parse(testing::read_file(home / "choices.json"));
  const auto set = [&](bool on) {
    return start("extensions_set_enabled", Json{{"id", "morvik.notes"}, {"enabled", on}}.dump());
  };
  const auto run_time = time_of([&] { return set(false); });
  bool on = false;
  constexpr int k_kills = 10;
  for (int i = 1; i <= k_kills; ++i) {
    auto run = set(!on);
    std::this_thread::sleep_for(run_time / 4 + run_time * 7 * i / (10 * k_kills));
    ::kill(run->pid(), SIGKILL);
    (void)run->wait_for(30s);
    ASSERT_EQ(start("extensions_list", "{}")->wait_for(30s), 0) << "the next start";
    EXPECT_EQ(change_leftovers(extensions), std::vector<std::string>{}) << "round " << i;
    const Json choices = Json::parse(testing::read_file(home / "choices.json"), nullptr, false);
    ASSERT_FALSE(choices.is_discarded()) << "a torn choices.json after kill " << i;
    Json rest = choices;
    rest.erase("enabled");
    Json first = granted_at_first;
    first.erase("enabled");
    EXPECT_EQ(rest, first) << "only the switch changes";
    on = choices["enabled"].get<bool>();
    EXPECT_TRUE(testing::read_file(home / "manifest.json").find("\"1.0.0\"") != std::string::npos);
  }
}

// Notes from the library in two versions, each a bundle signed at test time of 24 files of 480 KB
// carrying its version, installed at one of them with the other kept beside it.
class LibraryNotes {
 public:
  explicit LibraryNotes(fs::path folder) : extensions_(std::move(folder)), home_(extensions_ / "morvik.notes") {
    for (const std::string version : {"1.0.0", "1.1.0"}) {
      Version& v = versions_[version];
      v.files = {{"manifest.json", extensions::testing::bundle_manifest(version)}};
      for (int a = 0; a < 24; ++a)
        v.files["notes/" + std::to_string(a) + ".txt"] = version + std::string(480 << 10, 'n');
      v.bytes = extensions::testing::gzip(
          extensions::testing::tar_archive(extensions::testing::signed_members(publisher_, v.files, version)));
      const auto bundle =
          extensions::read_bundle(v.bytes, publisher_.public_key(), extensions::built_in_host_profile());
      EXPECT_TRUE(bundle) << bundle.error().message;
      if (bundle) v.content_hash = bundle->content_hash;
    }
  }

  static std::string other(const std::string& version) { return version == "1.0.0" ? "1.1.0" : "1.0.0"; }

  // The kept record of `version` as `kept.json` and `pending.json` hold it.
  Json kept(const std::string& version) {
    return Json{{"version", version},
                {"contentHash", versions_[version].content_hash},
                {"publisherKey", publisher_.public_key()},
                {"size", versions_[version].bytes.size()},
                {"at", 1800000000}};
  }

  // Installed at `version` as the library leaves it, the other version kept beside it.
  void install(const std::string& version) {
    for (const auto& [name, bytes] : versions_[version].files)
      if (name != "manifest.json") testing::write_file(home_ / "files" / name, bytes);
    testing::write_file(home_ / "manifest.json", extensions::testing::bundle_manifest(version));
    testing::write_file(home_ / "choices.json", Json{{"enabled", true},
                                                     {"granted", Json::object()},
                                                     {"grantedAt", 1},
                                                     {"grantedBy", "Ada"},
                                                     {"contentHash", versions_[version].content_hash}}
                                                    .dump());
    testing::write_file(home_ / "kept.json",
                        Json{{"current", kept(version)}, {"previous", kept(other(version))}}.dump());
    for (const std::string kept_version : {"1.0.0", "1.1.0"})
      testing::write_file(home_ / "kept" / (kept_version + ".mvx"), versions_[kept_version].bytes);
  }

  // An update from the installed version to the other one, waiting for a restart with its bundle.
  void leave_update_waiting(const std::string& from) {
    const std::string to = other(from);
    testing::write_file(home_ / "pending" / "bundle.mvx", versions_[to].bytes);
    testing::write_file(
        home_ / "pending" / "pending.json",
        Json{{"shown",
              {{"id", "morvik.notes"},
               {"name", "Notes"},
               {"change", "update"},
               {"from", from},
               {"to", to},
               {"why", "a file in it is open"},
               {"heldBy", Json::array()}}},
             {"at", 1800000000},
             {"by", "Ada"},
             {"apply", {{"from", "library"}, {"current", kept(to)}, {"previous", kept(from)}, {"granted_by", "Ada"}}}}
            .dump());
  }

  // Wholly one version: its manifest, choices, kept record and every file agree, both bundles stay
  // kept, and nothing half done is left. Gives the version.
  std::string check_whole(int round) {
    EXPECT_EQ(change_leftovers(extensions_), std::vector<std::string>{}) << "round " << round;
    EXPECT_FALSE(fs::exists(home_ / ".change.json")) << "round " << round << ": the change's intent is done with";
    const std::string version = Json::parse(testing::read_file(home_ / "manifest.json"))["version"];
    EXPECT_EQ(Json::parse(testing::read_file(home_ / "choices.json"))["contentHash"], versions_[version].content_hash)
        << "round " << round;
    const Json record = Json::parse(testing::read_file(home_ / "kept.json"));
    EXPECT_EQ(record["current"]["contentHash"], versions_[version].content_hash) << "round " << round;
    EXPECT_EQ(record["previous"]["contentHash"], versions_[other(version)].content_hash) << "round " << round;
    for (const auto& [name, bytes] : versions_[version].files)
      if (name != "manifest.json") {
        EXPECT_TRUE(testing::read_file(home_ / "files" / name) == bytes) << "round " << round << ", " << name;
      }
    for (const std::string kept_version : {"1.0.0", "1.1.0"})
      EXPECT_TRUE(testing::read_file(home_ / "kept" / (kept_version + ".mvx")) == versions_[kept_version].bytes)
          << "round " << round << ": both versions stay kept";
    return version;
  }

  const fs::path& home() const { return home_; }

 private:
  struct Version {
    std::string bytes;
    std::string content_hash;
    std::map<std::string, std::string> files;
  };
  const extensions::testing::MinisignCli publisher_;
  fs::path extensions_, home_;
  std::map<std::string, Version> versions_;
};

TEST_F(StoreCrash, AKilledRollBackLeavesTheExtensionWhollyOneVersionWithItsKeptRecordForTheNextStart) {
  LibraryNotes notes(data() / "extensions");
  notes.install("1.0.0");
  const auto roll_back = [&] { return start("store_roll_back", R"({"id":"morvik.notes"})"); };

  // One whole roll back tells how long one takes.
  const auto run_time = time_of(roll_back);
  ASSERT_EQ(notes.check_whole(0), "1.1.0");

  // Spread from the middle of a run to past its end, where its change is committed and finished.
  constexpr int k_kills = 16;
  for (int i = 1; i <= k_kills; ++i) {
    auto run = roll_back();
    std::this_thread::sleep_for(run_time / 2 + run_time * 4 * i / (5 * k_kills));
    ::kill(run->pid(), SIGKILL);
    (void)run->wait_for(30s);
    ASSERT_EQ(start("extensions_list", "{}")->wait_for(30s), 0) << "the next start";
    (void)notes.check_whole(i);
  }
}

// A library update that waited for a restart is applied by the next start, before anything loads:
// that start killed, the one after finds the extension wholly at one version and nothing waiting
// half applied.
TEST_F(StoreCrash, AStartKilledWhileItAppliesAWaitingLibraryUpdateLeavesTheExtensionWhollyOneVersion) {
  LibraryNotes notes(data() / "extensions");
  notes.install("1.0.0");
  notes.leave_update_waiting("1.0.0");
  const auto run_time = time_of([&] { return start("extensions_list", "{}"); });
  ASSERT_EQ(notes.check_whole(0), "1.1.0");
  EXPECT_FALSE(fs::exists(notes.home() / "pending"));

  constexpr int k_kills = 16;
  for (int i = 1; i <= k_kills; ++i) {
    const std::string before = notes.check_whole(100 + i);
    notes.leave_update_waiting(before);
    auto run = start("extensions_list", "{}");
    std::this_thread::sleep_for(run_time / 4 + run_time * i / k_kills);
    ::kill(run->pid(), SIGKILL);
    (void)run->wait_for(30s);
    ASSERT_EQ(start("extensions_list", "{}")->wait_for(30s), 0) << "the next start";
    EXPECT_EQ(notes.check_whole(i), LibraryNotes::other(before)) << "the waiting update is applied, once";
    EXPECT_FALSE(fs::exists(notes.home() / "pending")) << "round " << i;
  }
}

TEST_F(StoreCrash, AKilledSkillsAddLeavesTheRepositoryItsExcludeFileAndTheRecordsWhollyBeforeOrAfter) {
  testing::isolate_git();
  const fs::path repo = dir_ / "app";
  testing::make_repository(repo);
  testing::write_file(
      data() / "projects.json",
      Json{{"projects", {{{"name", "P"}, {"repositories", {{{"name", "app"}, {"path", repo}}}}}}}}.dump());
  const fs::path extensions = data() / "extensions";
  const fs::path home = extensions / "morvik.notes";
  constexpr int k_skills = 40;
  install_pack(home, k_skills);
  const fs::path exclude = repo / ".git" / "info" / "exclude";
  const std::string before = testing::read_file(exclude);
  const std::string args = Json{{"id", "morvik.notes"}, {"repository", repo}}.dump();

  // Wholly before (false) or wholly after (true) the add, with nothing half done left anywhere.
  const auto whole = [&](int round) -> bool {
    EXPECT_FALSE(fs::exists(home / ".skills-adding.json")) << "round " << round;
    EXPECT_EQ(change_leftovers(extensions), std::vector<std::string>{}) << "round " << round;
    EXPECT_EQ(temporary_files(repo / ".git" / "info"), std::vector<std::string>{}) << "round " << round;
    EXPECT_EQ(change_leftovers(repo / ".agents"), std::vector<std::string>{}) << "round " << round;
    const bool records = fs::exists(home / "enrolled.json");
    const std::string block = testing::read_file(exclude);
    int copies = 0;
    for (int k = 0; k < k_skills; ++k) {
      const std::string id = skill_id(k);
      const fs::path copy = repo / ".agents" / "skills" / id / "SKILL.md";
      if (!fs::exists(copy)) continue;
      ++copies;
      EXPECT_EQ(testing::read_file(copy), testing::read_file(home / "files" / "skills" / id / "SKILL.md"));
    }
    if (!records) {
      EXPECT_EQ(copies, 0) << "round " << round << ": copies no record names";
      EXPECT_FALSE(fs::exists(repo / ".agents")) << "round " << round;
      EXPECT_EQ(block, before) << "round " << round;
      return false;
    }
    EXPECT_EQ(copies, k_skills) << "round " << round;
    EXPECT_EQ(Json::parse(testing::read_file(home / "enrolled.json")).size(), std::size_t{k_skills})
        << "round " << round;
    for (int k = 0; k < k_skills; ++k)
      EXPECT_NE(block.find("/.agents/skills/" + skill_id(k) + "/SKILL.md\n"), std::string::npos)
          << "round " << round << ", skill " << k;
    EXPECT_EQ(testing::sh_ok("git status --porcelain --untracked-files=all", repo), "") << "round " << round;
    return true;
  };

  const auto run_time = time_of([&] { return start("extensions_add_skills", args); });
  ASSERT_TRUE(whole(0));
  constexpr int k_kills = 12;
  bool added = true;
  for (int i = 1; i <= k_kills; ++i) {
    if (added) {
      ASSERT_EQ(start("extensions_take_out_skills", args)->wait_for(30s), 0);
    }
    ASSERT_FALSE(whole(100 + i));
    auto run = start("extensions_add_skills", args);
    std::this_thread::sleep_for(run_time / 4 + run_time * 7 * i / (10 * k_kills));
    ::kill(run->pid(), SIGKILL);
    (void)run->wait_for(30s);
    ASSERT_EQ(start("extensions_list", "{}")->wait_for(30s), 0) << "the next start";
    added = whole(i);
    if (::testing::Test::HasFailure()) break;
  }
  if (added) {
    ASSERT_EQ(start("extensions_take_out_skills", args)->wait_for(30s), 0);
  }
  EXPECT_EQ(testing::read_file(exclude), before);
}

}  // namespace
}  // namespace morvik
