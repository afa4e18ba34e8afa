// The kit's adoption command held to the engine's own: on two copies of each repository, run after
// run, `node tools/brain/brain-adopt.mjs` and the engine's adoption give the same exit, the same
// report on each stream and the same document, and leave the same files with the same modes (the
// stamp's random consent key and its instants masked, being the only values the two may choose
// apart).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "engine/core/adopt/brain_adopt.hpp"
#include "engine/core/setup/unfinished_run_test_support.hpp"
#include "engine/core/writes/governed_operation.hpp"
#include "engine/core/writes/record_lock.hpp"
#include "engine/core/writes/write_seam.hpp"
#include "engine/node-bridge/swap_race_test_support.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine::kit_adopt {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view k_now = "2026-06-01T10:00:00.000Z";

std::string morvik() { return testing::shell_quoted((testing::build_dir() / "engine" / "morvik").string()); }
std::string kit_adopt() {
  return "node " +
         testing::shell_quoted((testing::source_dir() / "kit" / "tools" / "brain" / "brain-adopt.mjs").string());
}

std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// The values the two runs choose apart: the consent key and every instant.
std::string masked(std::string text) {
  text =
      std::regex_replace(text, std::regex(R"("surfaceConsentKey": "[0-9a-f]{64}")"), R"("surfaceConsentKey": "<key>")");
  return std::regex_replace(text, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)"), "<instant>");
}

// A document with the stamp's own bytes masked: its digest holds the key and the instants.
std::string masked_document(const std::string& text) {
  json doc = json::parse(text, nullptr, false);
  if (!doc.is_object()) return text;
  if (doc.contains("operation") && doc["operation"].is_object())
    for (json& target : doc["operation"]["targets"])
      if (target["kind"] == "stamp" && target["write"].is_object())
        for (const char* side : {"before", "after"})
          if (target["write"][side].is_object()) target["write"][side]["digest"] = "<digest>";
  return doc.dump(2);
}

// Every file outside .git, by path, with its mode and its bytes (the stamp's masked).
std::map<std::string, std::string> files_of(const fs::path& repo) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(repo); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path rel = fs::relative(it->path(), repo);
    if (rel == ".git") {
      it.disable_recursion_pending();
      continue;
    }
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    std::string what = std::to_string(st.st_mode) + " ";
    if (S_ISLNK(st.st_mode))
      what += "-> " + fs::read_symlink(it->path()).string();
    else if (S_ISREG(st.st_mode))
      what +=
          rel == "tools/brain/brain-kit.json" ? masked(testing::read_file(it->path())) : testing::read_file(it->path());
    out[rel.string()] = what;
  }
  return out;
}

struct Scenario {
  std::string name;
  std::function<void(const fs::path&)> setup;  // after `brain init`
  std::vector<std::string> runs;
  bool npm = false;        // run the kit through the package script `brain init` wired, from the planted kit
  std::string from;        // the folder of the repository the runs start in
  bool unchanged = false;  // every run leaves the repository's files as they were
};

void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  testing::write_file(path, text);
}

class KitAdopt : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::isolate_git(); }

  fs::path planted(const std::string& side, const Scenario& s) {
    const fs::path repo = dir_.path() / side / "repo";
    testing::make_repository(repo);
    write(repo / "CLAUDE.md", "# House rules\n\nKeep it short.\n");
    fs::create_directories(repo / ".cursor" / "rules");
    testing::sh_ok(morvik() + " brain init --json >/dev/null", repo);
    if (s.setup) s.setup(repo);
    return repo;
  }

  void expect_alike(const Scenario& s) {
    SCOPED_TRACE(s.name);
    const fs::path native = planted("native-" + s.name, s);
    const fs::path kit = planted("kit-" + s.name, s);
    ASSERT_EQ(files_of(native), files_of(kit));
    const auto before = files_of(native);
    for (const std::string& line : s.runs) {
      SCOPED_TRACE(line);
      const AdoptionRun ours = run_brain_adopt(words_of(line), native / s.from, std::string(k_now));
      const std::string err = (dir_.path() / "stderr").string();
      const std::string command = s.npm ? "npm run --silent brain:adopt --" : kit_adopt();
      const auto theirs = testing::sh(command + " " + line + " 2>" + testing::shell_quoted(err), kit / s.from);
      const std::string kit_error = testing::read_file(err);
      EXPECT_EQ(theirs.status, ours.exit) << theirs.output << kit_error;
      const auto here = [&](const std::string& text) {
        return masked(replaced(replaced(text, native.string(), "<repo>"), native.parent_path().string(), "<side>"));
      };
      const auto there = [&](const std::string& text) {
        return masked(replaced(replaced(text, kit.string(), "<repo>"), kit.parent_path().string(), "<side>"));
      };
      if (ours.machine_document && line.find("--json") != std::string::npos) {
        EXPECT_EQ(masked_document(there(theirs.output)), masked_document(here(ours.output)));
      } else {
        EXPECT_EQ(there(theirs.output), here(ours.output));
      }
      EXPECT_EQ(there(kit_error), here(ours.error));
      EXPECT_EQ(files_of(kit), files_of(native));
      if (s.unchanged) EXPECT_EQ(files_of(native), before);
    }
  }

  testing::TempDir dir_;
};

// Every write the kit narrates is told in the engine's sentence: each state of the write
// table, a state it does not declare and a run that produced no result, named by a label, by the
// last part of a path (cut at either separator) or as "the file", with and without a detail.
TEST(KitWriteSentences, EachWriteIsToldInTheEnginesSentenceForItsState) {
  json cases = json::array();
  for (const char* state : {"inspected", "unsupported-encoding", "unchanged", "candidate-created", "planned",
                            "write-refused", "write-failed", "replacement-failed", "concurrent-change", "completed",
                            "verified", "rolled-back", "partial", "bogus"})
    for (const char* target : {"docs/notes.md", "docs\\deep\\", ""})
      for (const json& label : {json(nullptr), json("Claude Code")})
        for (const json& detail : {json(nullptr), json(""), json("the target is read-only (EPERM).")})
          cases.push_back({{"state", state}, {"target", target}, {"label", label}, {"detail", detail}});
  cases.push_back({{"state", nullptr}, {"target", ""}, {"label", nullptr}, {"detail", nullptr}});
  cases.push_back({{"state", nullptr}, {"target", ""}, {"label", "tools/brain/brain-kit.json"}, {"detail", nullptr}});
  const std::string script =
      "const cases = JSON.parse(process.argv[1]);\n"
      "const { writeOutcomeSentence } = await import(process.argv[2]);\n"
      "console.log(JSON.stringify(cases.map((c) => writeOutcomeSentence(c.state === null ? null : "
      "{ state: c.state, target: c.target, detail: c.detail }, c.label ?? undefined))));\n";
  const auto run = testing::sh(
      "node --input-type=module -e " + testing::shell_quoted(script) + " " + testing::shell_quoted(cases.dump()) + " " +
          testing::shell_quoted((testing::source_dir() / "kit" / "tools" / "brain" / "customer-write.mjs").string()),
      testing::source_dir());
  ASSERT_EQ(run.status, 0) << run.output;
  const json kit = json::parse(run.output);
  ASSERT_EQ(kit.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const json& c = cases[i];
    std::optional<GovernedWriteResult> write;
    if (!c["state"].is_null()) {
      WriteFacts facts;
      if (c["detail"].is_string()) facts.detail = c["detail"].get<std::string>();
      write = governed_write_result({.target = c["target"].get<std::string>()}, c["state"].get<std::string>(), facts);
    }
    const std::optional<std::string> label =
        c["label"].is_string() ? std::optional(c["label"].get<std::string>()) : std::nullopt;
    EXPECT_EQ(kit[i], governed::write_outcome_sentence(write, label)) << c;
  }
}

TEST_F(KitAdopt, AFreshRepositoryIsPlannedWiredAndFoundCurrentAlike) {
  expect_alike({"fresh", nullptr, {"", "--json", "--apply", "", "--apply", "--apply --json"}});
  expect_alike({"fresh-json-apply", nullptr, {"--apply --json", "--json"}});
}

// Run from below the brain's folder in a repository without an install record, both adopt the
// folder the brain resolves in.
TEST_F(KitAdopt, ARunFromBelowTheBrainAdoptsTheBrainsFolderAlike) {
  expect_alike({.name = "from-below",
                .setup =
                    [](const fs::path& repo) {
                      fs::remove(repo / "tools" / "brain" / "brain-kit.json");
                      fs::create_directories(repo / "src" / "deep");
                    },
                .runs = {"", "--apply"},
                .from = "src/deep"});
  for (const char* side : {"native-from-below", "kit-from-below"}) {
    const fs::path repo = dir_.path() / side / "repo";
    EXPECT_TRUE(fs::exists(repo / "AGENTS.md")) << side;
    EXPECT_FALSE(fs::exists(repo / "src" / "deep" / "AGENTS.md")) << side;
  }
}

TEST_F(KitAdopt, OptOutsAreRememberedAndTakenBackAlike) {
  expect_alike({"selectors",
                [](const fs::path& repo) { write(repo / "GEMINI.md", "gemini notes\n"); },
                {"--apply --exclude claude,gemini", "--apply", "--json", "--apply --include gemini", "--exclude cursor",
                 "--apply --include claude --exclude cursor --json"}});
}

TEST_F(KitAdopt, RefusedRequestsWriteNothingAlike) {
  expect_alike({"refusals",
                nullptr,
                {"stray", "--apply --frobnicate", "--exclude Claude", "--apply --exclude nope,claude --json",
                 "--exclude claude --include claude", "--exclude ,", "--help", "--root /"}});
  expect_alike({"foreign",
                [](const fs::path& repo) {
                  testing::make_repository(repo.parent_path() / "foreign");
                  write(repo.parent_path() / "foreign" / "GEMINI.md", "theirs\n");
                },
                {"--root ../foreign", "--root ../foreign --allow-foreign-root",
                 "--root ../foreign --allow-foreign-root --apply --json", "--root . --apply"}});
  expect_alike({"refused-root",
                [](const fs::path& repo) {
                  const fs::path stamp = repo / "tools/brain/brain-kit.json";
                  json value = json::parse(testing::read_file(stamp));
                  value["brainRoot"] = "/elsewhere";
                  testing::write_file(stamp, value.dump(2) + "\n");
                },
                {"", "--apply"}});
}

TEST_F(KitAdopt, BlocksThePersonOwnsOrTheRecordOutranAreHandledAlike) {
  const auto edited = [](const fs::path& repo) {
    testing::sh_ok(morvik() + " brain adopt --apply >/dev/null", repo);
    const fs::path claude = repo / "CLAUDE.md";
    const std::string text = testing::read_file(claude);
    const std::size_t at = text.find("## Project brain");
    ASSERT_NE(at, std::string::npos);
    testing::write_file(claude, text.substr(0, at) + "My own words.\n" + text.substr(at));
    // The record moves on, so the blocks nobody edited fall behind it.
    const fs::path ledger = repo / ".ai/DECISIONS-LEDGER.md";
    testing::write_file(ledger, testing::read_file(ledger) +
                                    "\n### D-001 \u2014 Held\n\n- **Status:** locked \u2014 note\n- **Warrant:** "
                                    "**decided** \u2014 note\n- **Now held:** Held\n- **Recorded by:** Ana \u2014 "
                                    "**Standing:** Lead\n");
  };
  expect_alike({"edited", edited, {"", "--json", "--apply", "--apply"}});
  expect_alike({"unrecorded",
                [](const fs::path& repo) {
                  testing::sh_ok(morvik() + " brain adopt --apply >/dev/null", repo);
                  const fs::path stamp = repo / "tools/brain/brain-kit.json";
                  json value = json::parse(testing::read_file(stamp));
                  value.erase("surfaces");
                  value["surfacesExcluded"] = json::array({"junie", "junie"});
                  testing::write_file(stamp, value.dump(2) + "\n");
                  write(repo / ".windsurfrules", "");
                },
                {"", "--apply", "--apply --json"}});
}

// A record in force whose reason was given a bidirectional override by hand after its capture.
TEST_F(KitAdopt, ARecordThatCannotBeProjectedIsNamedAndTheApplyExitsSixAlike) {
  const auto captured = [](const fs::path& repo) {
    // The native copy is planted first; the kit's gets the same ledger and stamp byte for byte.
    const fs::path first = repo.parent_path().parent_path() / "native-bidi" / "repo";
    for (const char* file : {".ai/DECISIONS-LEDGER.md", "tools/brain/brain-kit.json"}) {
      if (first != repo) {
        testing::write_file(repo / file, testing::read_file(first / file));
        continue;
      }
      if (std::string(file) != ".ai/DECISIONS-LEDGER.md") continue;
      testing::sh_ok(morvik() +
                         " brain capture --source stated --about decision --product-said x --now Held --by Ana "
                         "--standing Lead --why 'because here' >/dev/null",
                     repo);
      const std::string text = testing::read_file(repo / file);
      ASSERT_NE(text.find("because here"), std::string::npos);
      testing::write_file(repo / file, replaced(text, "because here", "because \u202e here"));
    }
  };
  expect_alike({"bidi", captured, {"", "--apply", "--apply --json", "--apply"}});
}

TEST_F(KitAdopt, FilesThatCannotBeWrittenAreRefusedAlike) {
  expect_alike({"link-and-read-only",
                [](const fs::path& repo) {
                  write(repo.parent_path() / "outside.md", "not the repository's\n");
                  fs::remove(repo / "CLAUDE.md");
                  fs::create_symlink("../outside.md", repo / "CLAUDE.md");
                  write(repo / "GEMINI.md", "read only\n");
                  fs::permissions(repo / "GEMINI.md", fs::perms::owner_read | fs::perms::group_read);
                  fs::create_directories(repo / ".github/copilot-instructions.md");
                },
                {"", "--json", "--apply", "--apply --json"}});
  expect_alike(
      {"read-only-stamp",
       [](const fs::path& repo) { fs::permissions(repo / "tools/brain/brain-kit.json", fs::perms::owner_read); },
       {"", "--apply", "--apply --json"}});
  expect_alike({"no-stamp",
                [](const fs::path& repo) { fs::remove(repo / "tools/brain/brain-kit.json"); },
                {"--exclude claude", "--apply --exclude claude", "--apply --json"}});
}

// Whatever an agent left at the journal's name, an apply of either engine keeps its journal in that
// name's place, never writing through a second name or a link, and both leave the same files; or
// both are refused in the same words with nothing changed.
TEST_F(KitAdopt, WhatStandsAtTheJournalsNameIsReplacedOrTheApplyRefusedAlike) {
  int at_case = 0;
  for (const unfinished_run_test::AtJournal& at : unfinished_run_test::k_at_journal) {
    SCOPED_TRACE(at.what);
    if (!unfinished_run_test::can_place_at_journal(at)) continue;
    std::vector<unfinished_run_test::PlacedAtJournal> placed;
    const Scenario s{.name = "journal-" + std::to_string(++at_case),
                     .setup =
                         [&](const fs::path& repo) {
                           placed.push_back(unfinished_run_test::place_at_journal(
                               at, repo / "tools/brain/.adopt-journal.json", repo.parent_path() / "outside.txt"));
                         },
                     .runs = {"--apply --json", "--apply"},
                     .unchanged = at.refused};
    expect_alike(s);
    for (const char* side : {"native-", "kit-"}) {
      const fs::path repo = dir_.path() / (side + s.name) / "repo";
      EXPECT_EQ(testing::read_file(repo.parent_path() / "outside.txt"), "the person's own file, never a journal\n")
          << side;
      if (!at.refused) EXPECT_FALSE(fs::exists(fs::symlink_status(repo / "tools/brain/.adopt-journal.json"))) << side;
    }
    if (!at.refused) continue;
    // The engine's envelope tells the refusal by its reason, which the desktop's adoption shows.
    const fs::path repo = dir_.path() / ("native-" + s.name) / "repo";
    const json envelope =
        json::parse(testing::sh(morvik() + " brain adopt --apply --json 2>/dev/null", repo).output, nullptr, false);
    const std::string refusal = unfinished_run_test::refusal_for("adopt", at);
    EXPECT_EQ(envelope["summary"], refusal);
    EXPECT_EQ(envelope["outcome"], "blocking");
    EXPECT_EQ(envelope["result"]["operation"]["requestRefusals"],
              json::array({{{"code", "journal-unwritable"}, {"reason", refusal}}}));
  }
}

// A folder the adoption makes is kept through a crash once its parent is flushed; a parent that
// cannot be flushed still holds the new folder, so either engine writes the surface in it all the
// same. Here every flush of .cursor, made for Cursor's new rules folder, fails (strace's fault
// injection on that path), both engines run as programs; they leave the same files.
TEST_F(KitAdopt, ANewFoldersParentThatCannotBeFlushedStillTakesItsSurfaceAlike) {
  if (testing::sh("strace -o /dev/null true").status != 0) GTEST_SKIP() << "strace is missing or cannot trace here";
  const Scenario s{"unflushed", [](const fs::path& repo) {
                     fs::remove_all(repo / ".cursor");
                     write(repo / ".cursorrules", "rules\n");
                   }};
  std::map<std::string, std::map<std::string, std::string>> files;
  for (const auto& [side, program] :
       {std::pair{std::string("native"), morvik() + " brain adopt"}, std::pair{std::string("kit"), kit_adopt()}}) {
    SCOPED_TRACE(side);
    const fs::path repo = planted(side, s);
    const auto run =
        testing::sh("strace -f -qq -o /dev/null -e trace=fsync -e inject=fsync:error=EIO -P " +
                        testing::shell_quoted((repo / ".cursor").string()) + " " + program + " --apply 2>&1",
                    repo);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::exists(repo / ".cursor" / "rules" / "brain.mdc"));
    files[side] = files_of(repo);
  }
  EXPECT_EQ(files["kit"], files["native"]);
}

// The kit's apply killed at each file change it makes in turn: every surface and the stamp are each
// the old file or the new one, and the next apply ends with the bytes an uninterrupted run writes,
// leaving no candidate file behind.
TEST_F(KitAdopt, KilledAtEachWriteItLeavesEveryFileOldOrNewAndARerunCompletes) {
  const fs::path tmp = dir_.path() / "tmp";
  fs::create_directories(tmp);
  const auto plant = [&](const std::string& name) {
    const fs::path repo = dir_.path() / name;
    testing::make_repository(repo);
    write(repo / "CLAUDE.md", "# Mine\n");
    write(repo / "GEMINI.md", "# Gemini\n");
    write(repo / ".github/copilot-instructions.md", "Be brief.\r\n");
    fs::create_directories(repo / ".cursor/rules");
    testing::sh_ok(morvik() + " brain init --json >/dev/null", repo);
    return repo;
  };
  const std::vector<std::string> surfaces = {"AGENTS.md", "CLAUDE.md", "GEMINI.md", ".github/copilot-instructions.md",
                                             ".cursor/rules/brain.mdc"};
  const auto state = [&](const fs::path& repo) {
    std::vector<std::string> out;
    for (const std::string& path : surfaces) {
      std::error_code ec;
      out.push_back(fs::exists(repo / path, ec) ? testing::read_file(repo / path) : "<absent>");
    }
    json stamp = json::parse(testing::read_file(repo / "tools/brain/brain-kit.json"), nullptr, false);
    if (stamp.is_object()) {
      stamp.erase("surfaceConsentKey");
      stamp.erase("installedAt");
    }
    out.push_back(stamp.dump());
    return out;
  };
  const std::string apply =
      "TMPDIR=" + testing::shell_quoted(tmp.string()) + " exec " + kit_adopt() + " --apply >/dev/null 2>&1";
  // Each run starts from a copy of one planted repository: an install is the same files each time
  // but for the stamp's key and instant, which the state leaves out.
  const fs::path base = plant("base");
  const auto planted_copy = [&](const std::string& name) {
    const fs::path repo = dir_.path() / name;
    fs::copy(base, repo, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    return repo;
  };
  const fs::path whole = planted_copy("whole");
  const std::vector<std::string> old_state = state(whole);
  testing::sh_ok(apply, whole);
  const std::vector<std::string> new_state = state(whole);

  bool completed = false;
  int stop = 1;
  for (; !completed && stop < 200; ++stop) {
    SCOPED_TRACE("killed at write " + std::to_string(stop));
    const fs::path repo = planted_copy("k" + std::to_string(stop));
    const auto run = testing::sh("MORVIK_KIT_DIE_AT=" + std::to_string(stop) + " " + apply, repo);
    completed = run.status == 0;
    if (!completed) {
      ASSERT_EQ(run.status, 128 + 9) << run.output;
    }
    const std::vector<std::string> after = state(repo);
    for (std::size_t i = 0; i < after.size(); ++i)
      EXPECT_TRUE(after[i] == old_state[i] || after[i] == new_state[i])
          << (i < surfaces.size() ? surfaces[i] : "stamp");
    testing::sh_ok(apply, repo);
    EXPECT_EQ(state(repo), new_state);
    EXPECT_EQ(testing::sh_ok("find . -path ./.git -prune -o -name '*.morvik-*' -print", repo), "");
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(stop, 12) << "the apply made fewer changes than its surfaces and stamp take";
}

// The brain lock excludes the two engines whichever process holds it. While a kit process holds
// it, this process sees both of its files taken and an adoption run here waits until the kit lets
// go; while this process holds it, a kit taker that will not wait is refused. The holder is started
// with both of its streams sent to a file: a child left holding the shell's output pipe would keep
// the shell from returning until that child ends, lock released.
TEST_F(KitAdopt, TheBrainLockHeldByAKitProcessIsSeenHereAndTheOtherWayRound) {
  const fs::path repo = dir_.path() / "repo";
  testing::make_repository(repo);
  write(repo / "CLAUDE.md", "# House rules\n");
  testing::sh_ok(morvik() + " brain init --json >/dev/null", repo);
  const fs::path kit = testing::source_dir() / "kit" / "tools" / "brain";
  const fs::path go = dir_.path() / "go", released = dir_.path() / "released";
  testing::write_file(dir_.path() / "hold.mjs", "import { acquireRecordLocks } from '" +
                                                    (kit / "governed-operation.mjs").string() +
                                                    "';\n"
                                                    "import { sleepMs } from '" +
                                                    (kit / "customer-write.mjs").string() +
                                                    "';\n"
                                                    "import { existsSync, writeFileSync } from 'node:fs';\n"
                                                    "const [repo, go, released] = process.argv.slice(2);\n"
                                                    "const locks = acquireRecordLocks(repo);\n"
                                                    "console.log('held');\n"
                                                    "const deadline = Date.now() + 60000;\n"
                                                    "while (!existsSync(go) && Date.now() < deadline) sleepMs(10);\n"
                                                    "writeFileSync(released, '');\n"
                                                    "locks.release();\n");
  testing::sh_ok("node hold.mjs " + testing::shell_quoted(repo.string()) + " " + testing::shell_quoted(go.string()) +
                     " " + testing::shell_quoted(released.string()) +
                     " >held.txt 2>&1 & for i in $(seq 1000); do grep -q held held.txt && break; sleep 0.02; done",
                 dir_.path());
  ASSERT_EQ(testing::read_file(dir_.path() / "held.txt"), "held\n");

  const LockTiming brief{.wait = std::chrono::milliseconds(100), .poll = std::chrono::milliseconds(10)};
  for (const auto& [path, place] : {std::pair{temp_lock_path(repo), LockPlace::temp_folder},
                                    std::pair{repository_lock_path(repo), LockPlace::repository}}) {
    const auto taken = acquire_lock_file(path, place, brief);
    ASSERT_FALSE(taken) << path << " was taken while the kit held it";
    EXPECT_EQ(taken.error().kind, LockRefusalKind::busy) << taken.error().sentence;
  }

  // The adoption can only write once the kit has noted its release, which it does when told to.
  AdoptionRun adoption;
  bool released_first = false;
  std::thread adopt([&] {
    adoption = run_brain_adopt({"--apply", "--json"}, repo, std::string(k_now));
    released_first = fs::exists(released);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  testing::write_file(go, "");
  adopt.join();
  EXPECT_EQ(adoption.exit, 0) << adoption.output << adoption.error;
  EXPECT_TRUE(released_first) << "the adoption did not wait for the kit's lock";
  EXPECT_NE(testing::read_file(repo / "CLAUDE.md").find("## Project brain"), std::string::npos);

  testing::write_file(dir_.path() / "try.mjs",
                      "import { acquireRecordLocks } from '" + (kit / "governed-operation.mjs").string() +
                          "';\n"
                          "try { acquireRecordLocks(process.argv[2], { waitMs: 100, pollMs: 10, staleMs: 30000 })"
                          ".release(); console.log('taken'); }\n"
                          "catch (error) { console.log(error.kind); }\n");
  const std::string attempt = "node try.mjs " + testing::shell_quoted(repo.string());
  {
    auto locks = acquire_record_locks(repo, LockTiming{});
    ASSERT_TRUE(locks) << locks.error().sentence;
    EXPECT_EQ(testing::sh_ok(attempt, dir_.path()), "busy\n");
  }
  EXPECT_EQ(testing::sh_ok(attempt, dir_.path()), "taken\n");
}

// An empty brain lock is what a run killed as it took the lock once left; no run leaves one now,
// so either engine's adoption breaks it at once and lands, alike.
TEST_F(KitAdopt, AnEmptyBrainLockIsBrokenAtOnceAlike) {
  expect_alike({"empty-lock",
                [](const fs::path& repo) { testing::write_file(repo / ".git" / "morvik-brain.lock", ""); },
                {"--apply --json"}});
  for (const char* side : {"native-empty-lock", "kit-empty-lock"}) {
    SCOPED_TRACE(side);
    const fs::path repo = dir_.path() / side / "repo";
    EXPECT_NE(testing::read_file(repo / "CLAUDE.md").find("## Project brain"), std::string::npos);
    EXPECT_FALSE(fs::exists(repo / ".git" / "morvik-brain.lock"));
  }
}

TEST_F(KitAdopt, ThePackageScriptRunsThePlantedKitWithTheEnginesExits) {
  Scenario s{"npm",
             [](const fs::path& repo) {
               testing::write_file(repo / "package.json", "{\n  \"name\": \"planted\",\n  \"version\": \"1.0.0\"\n}\n");
               testing::sh_ok(morvik() + " brain init --json >/dev/null", repo);
               ASSERT_NE(testing::read_file(repo / "package.json").find("node tools/brain/brain-adopt.mjs"),
                         std::string::npos);
             },
             {"--exclude nope", "", "--apply --exclude gemini", "--root /", "--apply"}};
  s.npm = true;
  expect_alike(s);
}

// A planted brain whose kit folder and .github each have, beside them, a link to a folder outside
// the repository: the kit folder's copy, with files named as a killed run of either engine leaves
// them, and a Copilot instruction file of the person's own.
void plant_outside_folders(const fs::path& repo, const fs::path& outside) {
  const std::string gone = std::to_string(testing::gone_pid());
  write(repo / ".github" / "copilot-instructions.md", "# Team notes\n");
  fs::create_directories(outside);
  fs::copy(repo / "tools" / "brain", outside / "brain", fs::copy_options::recursive);
  for (const std::string& name :
       {std::string(".adopt-journal.json"), ".adopt-journal." + gone + "-1.part",
        ".brain-kit.json.morvik-" + gone + "-kq2x.tmp", "brain-kit.json.tmp-" + gone + "-0a1b2c3d4e5f60718293a4b5"})
    write(outside / "brain" / name, "a file outside the repository\n");
  write(outside / "github" / "copilot-instructions.md", "the outside file's own text\n");
  write(outside / "github" / (".copilot-instructions.md.morvik-" + gone + "-kq2x.tmp"), "outside\n");
  write(outside / "github" / ("copilot-instructions.md.tmp-" + gone + "-0a1b2c3d4e5f60718293a4b5"), "outside\n");
  // Named from where each link stands, so the links of two copies read alike.
  fs::create_directory_symlink(fs::relative(outside / "brain", repo / "tools"), repo / "tools" / "brain.swap");
  fs::create_directory_symlink(fs::relative(outside / "github", repo), repo / ".github.swap");
}

// With the kit's folder and .github each swapped, again and again, for a link to a folder outside,
// status, adoption (surface writes and the stamp among its writes, alternately taking a surface out
// and putting it back) and capture (the record refreshed onto the surfaces, witnessed in the stamp)
// of either engine never change, create or delete a file outside, run after run. Unswapped, the two
// adopt alike with the links standing there.
TEST_F(KitAdopt, FoldersSwappedForLinksOutsideNeverLetAWriteOrDeletionOut) {
  expect_alike({"swap-links",
                [](const fs::path& repo) { plant_outside_folders(repo, repo.parent_path() / "outside"); },
                {"--apply --json", "--apply --json --exclude copilot", "--apply --json"}});

  const int runs = testing::swap_race_runs(40);
  const std::string kit_status =
      "node " +
      testing::shell_quoted((testing::source_dir() / "kit" / "tools" / "brain" / "brain-status.mjs").string());
  const std::string kit_capture =
      "node " +
      testing::shell_quoted((testing::source_dir() / "kit" / "tools" / "brain" / "brain-correct.mjs").string());
  const auto adopting = [](int run) { return run % 2 ? "--apply --json" : "--apply --json --exclude copilot"; };
  // A new binding record each run, refreshed onto the wired surfaces and witnessed in the stamp.
  const auto capturing = [](int run) {
    return "--json --source stated --about decision --product-said X. --now 'Rule " + std::to_string(run) +
           ".' --by Ana --standing Lead";
  };
  struct Series {
    std::string engine;
    std::string act;
    std::string command;
    std::function<std::string(int)> arguments;  // of each run in turn
    bool wired = false;                         // the surfaces adopted before the race
  };
  for (const Series& series : std::initializer_list<Series>{
           {"native", "status", morvik() + " brain status", [](int) { return "--json"; }},
           {"kit", "status", kit_status, [](int) { return "--json"; }},
           {"native", "adopt", morvik() + " brain adopt", adopting},
           {"kit", "adopt", kit_adopt(), adopting},
           {"native", "capture", morvik() + " brain capture", capturing, true},
           {"kit", "capture", kit_capture, capturing, true},
       }) {
    SCOPED_TRACE(series.engine + " " + series.act);
    const fs::path side = dir_.path() / "race" / (series.engine + "-" + series.act);
    const fs::path repo = side / "repo";
    const fs::path outside = side / "outside";
    testing::make_repository(repo);
    testing::sh_ok(morvik() + " brain init --json >/dev/null", repo);
    plant_outside_folders(repo, outside);
    if (series.wired) testing::sh_ok(morvik() + " brain adopt --apply --json >/dev/null", repo);
    testing::sh_ok("git add -A && git commit -q -m planted", repo);
    const auto untouched = testing::entries_below(outside);
    const fs::path kept = side / "outside-as-planted";
    fs::copy(outside, kept, fs::copy_options::recursive);
    // The kit folder itself, held, so its journal is looked at whatever its name holds.
    const int kit_folder = ::open((repo / "tools" / "brain").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(kit_folder, 0);
    const std::regex stack_frame(R"(\n\s+at .*:\d+:\d+\)?\n|node:internal)");
    int touched = 0, finished_with_journal = 0, traced = 0;
    std::string first, trace;
    long flips = 0;
    {
      testing::Swapper swapper(
          {{repo / "tools" / "brain", repo / "tools" / "brain.swap"}, {repo / ".github", repo / ".github.swap"}});
      for (int run = 0; run < runs; ++run) {
        const auto ran = testing::sh(series.command + " " + series.arguments(run) + " 2>&1", repo);
        // A run that answers 0 has finished, and leaves no journal that names it unfinished.
        struct stat st {};
        if (::fstatat(kit_folder, ".adopt-journal.json", &st, AT_SYMLINK_NOFOLLOW) == 0) {
          finished_with_journal += ran.status == 0;
          (void)::unlinkat(kit_folder, ".adopt-journal.json", 0);
        }
        if (std::regex_search(ran.output, stack_frame)) {
          ++traced;
          if (trace.empty()) trace = ran.output;
        }
        const auto now = testing::entries_below(outside);
        if (now == untouched) continue;
        ++touched;
        if (first.empty()) first = testing::what_changed(untouched, now);
        fs::remove_all(outside);
        fs::copy(kept, outside, fs::copy_options::recursive);
      }
      flips = swapper.flips();
    }
    ::close(kit_folder);
    std::printf("%s %s: %d of %d runs changed something outside, %d answered 0 and left their journal (%ld swaps)\n",
                series.engine.c_str(), series.act.c_str(), touched, runs, finished_with_journal, flips);
    EXPECT_GT(flips, runs);
    EXPECT_EQ(touched, 0) << "first changed: " << first;
    EXPECT_EQ(finished_with_journal, 0);
    EXPECT_EQ(traced, 0) << trace;
  }
}

// With .git swapped, again and again, for a link to a folder outside that holds what killed runs
// leave beside the repository lock (a released, a stale and a half-taken side file of a process that
// is gone), neither engine's adoption ever takes its lock there, sweeps there or releases there: the
// lock is held in the git folder it was taken in, and a .git that leads out refuses the write.
TEST_F(KitAdopt, AGitFolderSwappedForALinkOutsideNeverHasTheLockTakenSweptOrReleasedThere) {
  const int runs = testing::swap_race_runs(40);
  const auto adopting = [](int run) { return run % 2 ? "--apply --json" : "--apply --json --exclude copilot"; };
  for (const bool native : {true, false}) {
    SCOPED_TRACE(native ? "native" : "kit");
    const fs::path side = dir_.path() / "git-race" / (native ? "native" : "kit");
    const fs::path repo = side / "repo", outside = side / "outside";
    testing::make_repository(repo);
    write(repo / ".github" / "copilot-instructions.md", "# Team notes\n");
    testing::sh_ok(morvik() + " brain init --json >/dev/null", repo);
    const std::string gone = std::to_string(testing::gone_pid());
    const std::string record = R"({"at":1,"pid":)" + gone + "}";
    for (const char* kind : {".released-", ".stale-", ".taking-"})
      write(outside / ("morvik-brain.lock" + std::string(kind) + "0a1b2c3d4e5f60718293a4b5"), record);
    fs::create_directory_symlink(fs::relative(outside, repo), repo / ".git.swap");
    const auto planted = testing::entries_below(outside);
    const fs::path kept = side / "outside-as-planted";
    fs::copy(outside, kept, fs::copy_options::recursive);
    const std::string command = native ? morvik() + " brain adopt" : kit_adopt();
    int touched = 0;
    std::string first;
    long flips = 0;
    {
      testing::Swapper swapper({{repo / ".git", repo / ".git.swap"}});
      for (int run = 0; run < runs; ++run) {
        testing::sh(command + " " + adopting(run) + " >/dev/null 2>&1", repo);
        const auto now = testing::entries_below(outside);
        if (now == planted) continue;
        ++touched;
        if (first.empty()) first = testing::what_changed(planted, now);
        fs::remove_all(outside);
        fs::copy(kept, outside, fs::copy_options::recursive);
      }
      flips = swapper.flips();
    }
    std::printf("%s adopt, .git swapped: %d of %d runs changed something outside (%ld swaps)\n",
                native ? "native" : "kit", touched, runs, flips);
    EXPECT_GT(flips, runs);
    EXPECT_EQ(touched, 0) << "first changed: " << first;
  }
}

// The kit folder swapped for a link to an outside copy just before the journal is removed (at the
// change before the last, the last being the journal's removal): neither engine answers 0 with its
// journal left. Each exits 3 and says in the same words that the run is unfinished, and the journal
// stays in the folder it was written in, where the next check finds it; nothing outside changes.
TEST_F(KitAdopt, AKitFolderSwappedAsTheJournalGoesIsToldUnfinishedAlike) {
  const fs::path kit = testing::source_dir() / "kit" / "tools" / "brain";
  const fs::path hook = dir_.path() / "swap-at.mjs";
  testing::write_file(hook,
                      "import { appendFileSync, renameSync, symlinkSync } from 'node:fs';\n"
                      "const { setMutationSeam } = await import(" +
                          json((kit / "customer-write.mjs").string()).dump() +
                          ");\n"
                          "const { MORVIK_TEST_KINDS: kinds, MORVIK_TEST_SWAP_AT: at, MORVIK_TEST_KIT: folder,\n"
                          "  MORVIK_TEST_OUTSIDE: outside } = process.env;\n"
                          "let seen = 0;\n"
                          "setMutationSeam((kind) => {\n"
                          "  if (kinds) appendFileSync(kinds, kind + '\\n');\n"
                          "  if (++seen !== Number(at)) return;\n"
                          "  renameSync(folder, folder + '.held');\n"
                          "  symlinkSync(outside, folder);\n"
                          "});\n");
  const Scenario planting{"journal-swap", [](const fs::path&) {}, {}};
  std::map<std::string, std::string> told;
  for (const bool native : {true, false}) {
    SCOPED_TRACE(native ? "native" : "kit");
    const fs::path repo = planted(native ? "native" : "kit", planting);
    const fs::path brain = repo / "tools" / "brain", outside = repo.parent_path() / "outside";
    fs::copy(brain, outside, fs::copy_options::recursive);
    const fs::path pristine = repo.parent_path() / "pristine";
    fs::copy(repo, pristine, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const auto restore = [&] {
      fs::remove_all(repo);
      fs::copy(pristine, repo, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    };
    const auto adopt = [&](int swap_at, std::vector<std::string>* kinds) -> std::pair<int, std::string> {
      if (native) {
        int seen = 0;
        write_test_hooks().at_mutation = [&](std::string_view kind) {
          if (kinds) kinds->emplace_back(kind);
          if (++seen != swap_at) return;
          fs::rename(brain, brain.native() + ".held");
          fs::create_directory_symlink(outside, brain);
        };
        const AdoptionRun run = run_brain_adopt({"--apply"}, repo, std::string(k_now));
        write_test_hooks() = {};
        return {run.exit, run.error};
      }
      const fs::path log = dir_.path() / "kinds";
      fs::remove(log);
      const auto run =
          testing::sh("MORVIK_TEST_SWAP_AT=" + std::to_string(swap_at) +
                          " MORVIK_TEST_KIT=" + testing::shell_quoted(brain.string()) +
                          " MORVIK_TEST_OUTSIDE=" + testing::shell_quoted(outside.string()) +
                          (kinds ? " MORVIK_TEST_KINDS=" + testing::shell_quoted(log.string()) : std::string()) +
                          " NODE_OPTIONS=--import=" + testing::shell_quoted(hook.string()) + " " + kit_adopt() +
                          " --apply 2>&1 >/dev/null",
                      repo);
      if (kinds) *kinds = words_of(testing::read_file(log));
      return {run.status, run.output};
    };
    // A run left alone, its changes counted: the last is the journal's removal.
    std::vector<std::string> kinds;
    ASSERT_EQ(adopt(0, &kinds).first, 0);
    ASSERT_GE(kinds.size(), 2u);
    ASSERT_EQ(kinds.back(), "fsync");
    ASSERT_EQ(kinds[kinds.size() - 2], "unlink");
    restore();
    const auto planted_outside = testing::entries_below(outside);
    const auto [exit, error] = adopt(static_cast<int>(kinds.size()) - 2, nullptr);
    EXPECT_EQ(exit, 3) << error;
    told[native ? "native" : "kit"] = replaced(error, repo.string(), "<repo>");
    EXPECT_NE(error.find("NOT COMPLETE \u2014 Morvik could not remove this run's journal, "
                         "tools/brain/.adopt-journal.json (tools/brain is no longer the folder it was written in), so "
                         "this adopt is still known as unfinished."),
              std::string::npos)
        << error;
    EXPECT_TRUE(fs::exists(brain.native() + ".held/.adopt-journal.json")) << "the journal is no longer where it was";
    EXPECT_EQ(testing::entries_below(outside), planted_outside);
  }
  EXPECT_EQ(told["kit"], told["native"]);
}

// Whatever folder the kit works in or from is removed at any one of its changes, the command
// answers in its own words, never with a stack trace: adoption and a capture (with its refresh)
// have the repository they run in, or its kit folder, removed just before each change they make in
// turn, until they make no more.
TEST_F(KitAdopt, AFolderRemovedWhileTheKitWritesGivesAnAnswerNeverAStackTrace) {
  const fs::path kit = testing::source_dir() / "kit" / "tools" / "brain";
  const fs::path hook = dir_.path() / "remove-at.mjs";
  testing::write_file(hook,
                      "import { rmSync, writeFileSync } from 'node:fs';\n"
                      "const { setMutationSeam } = await import(" +
                          json((kit / "customer-write.mjs").string()).dump() +
                          ");\n"
                          "const at = Number(process.env.MORVIK_TEST_REMOVE_AT);\n"
                          "let seen = 0;\n"
                          "setMutationSeam(() => {\n"
                          "  if (++seen !== at) return;\n"
                          "  rmSync(process.env.MORVIK_TEST_REMOVE, { recursive: true, force: true });\n"
                          "  writeFileSync(process.env.MORVIK_TEST_FIRED, '');\n"
                          "});\n");
  const fs::path planted = dir_.path() / "planted";
  testing::make_repository(planted);
  write(planted / "CLAUDE.md", "# House rules\n");
  testing::sh_ok(morvik() + " brain init --json >/dev/null && " + morvik() + " brain adopt --apply --json >/dev/null",
                 planted);
  const std::regex stack_frame(R"(\n\s+at .*:\d+:\d+\)?\n|node:internal)");
  const fs::path repo = dir_.path() / "repo", fired = dir_.path() / "fired";
  struct Command {
    std::string label, line;
  };
  for (const Command& command : std::initializer_list<Command>{
           {"adopt", kit_adopt() + " --apply --exclude copilot"},
           {"capture", "node " + testing::shell_quoted((kit / "brain-correct.mjs").string()) +
                           " --source stated --about decision --product-said X. --now 'Rule one.' --by Ana --standing "
                           "Lead"}}) {
    for (const fs::path& removed : {repo, repo / "tools" / "brain"}) {
      SCOPED_TRACE(command.label + ", " + fs::relative(removed, dir_.path()).string() + " removed");
      int at = 1;
      for (;; ++at) {
        SCOPED_TRACE("before change " + std::to_string(at));
        fs::remove_all(repo);
        fs::copy(planted, repo, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::remove(fired);
        const auto run = testing::sh("MORVIK_TEST_REMOVE_AT=" + std::to_string(at) +
                                         " MORVIK_TEST_REMOVE=" + testing::shell_quoted(removed.string()) +
                                         " MORVIK_TEST_FIRED=" + testing::shell_quoted(fired.string()) +
                                         " NODE_OPTIONS=--import=" + testing::shell_quoted(hook.string()) + " " +
                                         command.line + " 2>&1",
                                     repo);
        if (!fs::exists(fired)) break;
        EXPECT_FALSE(std::regex_search(run.output, stack_frame)) << run.output;
        EXPECT_FALSE(run.output.empty()) << "no answer";
      }
      EXPECT_GT(at, 5) << "the command made fewer changes than it writes files";
    }
  }
}

// Planned while .github is swapped, again and again, for a link to a folder outside, neither
// engine's adoption plan ever reads the outside file: the Copilot surface is planned from the
// repository's own file (wired) or refused as out of bounds, never from the text the link leads to,
// which would read as a wired file whose block was removed.
TEST_F(KitAdopt, APlanMadeWhileAFolderIsSwappedNeverReadsThroughTheLink) {
  const auto copilot_lifecycle = [](const std::string& document) {
    const json doc = json::parse(document, nullptr, false);
    if (doc.is_object() && doc["entries"].is_array())
      for (const json& entry : doc["entries"])
        if (entry["path"] == ".github/copilot-instructions.md") return entry["lifecycle"].get<std::string>();
    return std::string("no plan: ") + document.substr(0, 200);
  };
  const int runs = testing::swap_race_runs(40);
  for (const bool native : {true, false}) {
    SCOPED_TRACE(native ? "native" : "kit");
    const fs::path side = dir_.path() / "plan-race" / (native ? "native" : "kit");
    const fs::path repo = side / "repo", outside = side / "outside";
    testing::make_repository(repo);
    testing::sh_ok(morvik() + " brain init --json >/dev/null", repo);
    plant_outside_folders(repo, outside);
    testing::sh_ok(morvik() + " brain adopt --apply --json >/dev/null", repo);
    const auto plan = [&] {
      return native ? run_brain_adopt({"--json"}, repo, std::string(k_now)).output
                    : testing::sh(kit_adopt() + " --json 2>/dev/null", repo).output;
    };
    ASSERT_EQ(copilot_lifecycle(plan()), "wired");
    std::map<std::string, int> seen;
    long flips = 0;
    {
      testing::Swapper swapper({{repo / ".github", repo / ".github.swap"}});
      for (int run = 0; run < runs; ++run) ++seen[copilot_lifecycle(plan())];
      flips = swapper.flips();
    }
    std::string told;
    for (const auto& [lifecycle, count] : seen) told += lifecycle + " " + std::to_string(count) + "; ";
    std::printf("%s plans, .github swapped: %s(%ld swaps)\n", native ? "native" : "kit", told.c_str(), flips);
    EXPECT_GT(flips, runs);
    for (const auto& [lifecycle, count] : seen)
      EXPECT_TRUE(lifecycle == "wired" || lifecycle == "out-of-bounds") << lifecycle << " in " << count << " runs";
  }
}

// An empty swap claim is what a writer killed as it took the claim once left; no writer leaves one
// now (a claim is written whole before it takes its name), so either engine's capture takes an
// empty claim over at once and records, instead of waiting it out and answering that the ledger
// changed underneath it.
TEST_F(KitAdopt, AnEmptySwapClaimIsTakenOverAtOnceAlike) {
  const fs::path tmp = dir_.path() / "tmp";
  fs::create_directories(tmp);
  const char* had = std::getenv("TMPDIR");
  const std::optional<std::string> old_tmpdir = had ? std::optional<std::string>(had) : std::nullopt;
  ::setenv("TMPDIR", tmp.c_str(), 1);
  const std::string capture_words =
      " --json --source stated --about decision --product-said X. --now 'Claims are whole.' --by Ana --standing Lead";
  for (const bool native : {true, false}) {
    SCOPED_TRACE(native ? "native" : "kit");
    const fs::path repo = dir_.path() / (native ? "claim-native" : "claim-kit");
    testing::make_repository(repo);
    testing::sh_ok(morvik() + " brain init --json >/dev/null", repo);
    const fs::path ledger = repo / ".ai" / "DECISIONS-LEDGER.md";
    const fs::path claim = swap_claim_path(repo / ".ai", "DECISIONS-LEDGER.md", testing::read_file(ledger));
    testing::write_file(claim, "");
    const std::string command =
        native ? morvik() + " brain capture"
               : "node " + testing::shell_quoted(
                               (testing::source_dir() / "kit" / "tools" / "brain" / "brain-correct.mjs").string());
    const auto run =
        testing::sh("TMPDIR=" + testing::shell_quoted(tmp.string()) + " " + command + capture_words + " 2>&1", repo);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(testing::read_file(ledger).find("Claims are whole."), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(claim));
  }
  if (old_tmpdir)
    ::setenv("TMPDIR", old_tmpdir->c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

// The temporary-folder lock's name is one any local account can work out from the repository's
// path. A lock file there of another account, which this account may not break (the folder is
// sticky and neither it nor the file is this account's), is told at once as that account's, naming
// the lock and its owner, alike from both engines, and not waited on as a write in progress: no
// waiting would ever change it. Run as another user than the test's, in a repository of that user.
TEST_F(KitAdopt, ALockOfAnotherAccountIsToldAtOnceAsItsOwnAlike) {
  if (::geteuid() != 0) GTEST_SKIP() << "making another account's file takes root";
  if (testing::sh("setpriv --reuid=65534 --regid=65534 --clear-groups true").status != 0)
    GTEST_SKIP() << "setpriv cannot run a command as another user here";
  ::chmod(dir_.path().c_str(), 0755);
  const fs::path repo = dir_.path() / "repo", tmp = dir_.path() / "tmp", home = dir_.path() / "home";
  testing::make_repository(repo);
  write(repo / "CLAUDE.md", "# House rules\n");
  testing::sh_ok(morvik() + " brain init --json >/dev/null", repo);
  fs::create_directories(tmp);
  fs::create_directories(home);
  ::chmod(tmp.c_str(), 01777);
  testing::sh_ok("chown -R 65534:65534 " + testing::shell_quoted(repo.string()) + " " +
                 testing::shell_quoted(home.string()));
  // The name the repository's temporary-folder lock takes, as the engine works it out.
  const char* had = std::getenv("TMPDIR");
  const std::optional<std::string> old_tmpdir = had ? std::optional<std::string>(had) : std::nullopt;
  ::setenv("TMPDIR", tmp.c_str(), 1);
  const fs::path lock = temp_lock_path(repo);
  if (old_tmpdir)
    ::setenv("TMPDIR", old_tmpdir->c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  const std::string record = R"({"at":1,"pid":)" + std::to_string(testing::gone_pid()) + "}";
  testing::write_file(lock, record);
  ASSERT_EQ(::chown(lock.c_str(), 12345, 12345), 0);
  const std::string as_other = "env TMPDIR=" + testing::shell_quoted(tmp.string()) +
                               " HOME=" + testing::shell_quoted(home.string()) +
                               " setpriv --reuid=65534 --regid=65534 --clear-groups ";
  std::map<std::string, std::string> answers;
  for (const bool native : {true, false}) {
    SCOPED_TRACE(native ? "native" : "kit");
    const std::string command = native ? morvik() + " brain adopt" : "node tools/brain/brain-adopt.mjs";
    const auto run = testing::sh(as_other + command + " --apply 2>&1", repo);
    answers[native ? "native" : "kit"] = run.output;
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Morvik's write lock " + lock.string() +
                              " belongs to another account (user id 12345), and this account may not break it"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("another Morvik write is in progress"), std::string::npos) << run.output;
    EXPECT_EQ(testing::read_file(lock), record);
    EXPECT_EQ(testing::read_file(repo / "CLAUDE.md"), "# House rules\n");
  }
  // The same report, but for the line the engine's command adds to name the engine that answered.
  EXPECT_EQ(answers["kit"], std::regex_replace(answers["native"], std::regex("  Engine: [^\n]*\n"), ""));
}

}  // namespace
}  // namespace morvik::engine::kit_adopt
