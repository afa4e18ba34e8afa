/*
 * Tests the slot readers against real files in temporary folders, and the heavy-window report
 * against snapshots built by hand. The slot tests write the files the script would leave, then
 * read them back with a fixed time and a made-up environment, so the computer's own slot plays no
 * part. The heavy-window tests start from one snapshot with room to spare, change a figure or the
 * slot, and compare the report's text word for word.
 */
#include "ide/machine/machine_snapshot.hpp"

#include <gtest/gtest.h>

#include <map>

#include "ide/machine/heavy_window.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using testing::write_file;

// The returned reader owns the map. A name that is not in it reads as nullopt and one mapped to an
// empty string as set but empty, so both cases can be tried without touching the process's real
// environment.
platform::EnvReader snapshot_env(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    return it == vars.end() ? std::nullopt : std::optional(it->second);
  };
}

constexpr std::uint64_t k_now = 1'800'000'000;

// A slot folder as `compile-slot.sh` leaves it.
struct SlotFixture {
  testing::TempDir dir;
  stdfs::path slot = dir / "slot";
  SlotFixture() { stdfs::create_directories(slot); }
  // The file's name and the claimant's name are given apart because only the `name=` line counts
  // when the claims are read.
  void claim(std::string_view file, std::string_view name) {
    write_file(slot / ".compile-claims" / std::string(file), "pid=1\nname=" + std::string(name) + "\n");
  }
  void hold(std::string_view holder_text) {
    stdfs::create_directories(slot / ".compile-slot");
    write_file(slot / ".compile-slot" / "holder", holder_text);
  }
  // The start time is set back by whole minutes, so `minutes` comes back unrounded: 46 gives k_now
  // - 2760. The first line ends in a carriage return and a newline, the others in a newline alone,
  // so the reader must cope with both.
  std::string held_for(std::uint64_t minutes, std::uint64_t declared) {
    return "holder=helper-2\r\ntook_epoch=" + std::to_string(k_now - minutes * 60) +
           "\ncommand=cargo build\ndeclared_minutes=" + std::to_string(declared) + "\n";
  }
};

TEST(CompileSlot, FreeHeldAndStaleAsTheFolderSays) {
  SlotFixture f;
  f.claim("b", "zed");
  f.claim("a", "amy");
  write_file(f.slot / ".compile-claims" / "nameless", "pid=4\n");
  f.claim("latin-1", "jos\xe9");  // not text: its name is never guessed at
  // A folder among the claims cannot be read as text and is passed over.
  stdfs::create_directories(f.slot / ".compile-claims" / "folder");
  auto free = std::get<SlotFree>(read_compile_slot(f.slot, k_now));
  EXPECT_EQ(free.waiting, (std::vector<std::string>{"amy", "zed"}));

  write_file(f.slot / ".compile-slot", "a file of that name is no slot");
  EXPECT_TRUE(std::holds_alternative<SlotFree>(read_compile_slot(f.slot, k_now)));
  // The plain file has to go, or `hold` could not create a folder under the same name.
  stdfs::remove(f.slot / ".compile-slot");

  f.claim("c", "helper-2");
  f.hold(f.held_for(46, 30));
  auto held = std::get<SlotHeld>(read_compile_slot(f.slot, k_now));
  EXPECT_EQ(held.holder, "helper-2");
  EXPECT_EQ(held.command, "cargo build");
  EXPECT_EQ(held.minutes_held, 46u);
  EXPECT_EQ(held.minutes_declared, 30u);
  EXPECT_EQ(held.waiting, (std::vector<std::string>{"amy", "zed"})) << "the holder is not among the waiting";
  EXPECT_FALSE(held.stale) << "only the snapshot judges staleness";
  EXPECT_TRUE(slot_is_stale(held, false));
  EXPECT_FALSE(slot_is_stale(held, true)) << "something compiles";
  struct Case {
    std::uint64_t minutes, declared;
    bool stale;
  };
  // The limit for 30 declared minutes is 45: held for exactly 45 is not stale, 46 is. With no
  // lease declared, even 500 minutes do not make it stale.
  for (const Case c : {Case{45, 30, false}, Case{46, 30, true}, Case{500, 0, false}}) {
    f.hold(f.held_for(c.minutes, c.declared));
    EXPECT_EQ(slot_is_stale(std::get<SlotHeld>(read_compile_slot(f.slot, k_now)), false), c.stale) << c.minutes;
  }

  // No holder line, a start ten minutes ahead and a negative lease: each bad value falls back by
  // itself, the two figures to 0.
  f.hold("took_epoch=" + std::to_string(k_now + 600) + "\ndeclared_minutes=-5\n");
  held = std::get<SlotHeld>(read_compile_slot(f.slot, k_now));
  EXPECT_EQ(held.minutes_held, 0u) << "taken in the future";
  EXPECT_EQ(held.minutes_declared, 0u);
  stdfs::remove(f.slot / ".compile-slot" / "holder");
  held = std::get<SlotHeld>(read_compile_slot(f.slot, k_now));
  EXPECT_EQ(held.holder, "someone (its holder file cannot be read)");
  EXPECT_EQ(held.command, "");
}

TEST(CompileSlot, TheFolderAndTheMarkComeFromTheEnvironmentOrTheirFiles) {
  testing::TempDir dir;
  const auto none = snapshot_env({});
  EXPECT_FALSE(compile_slot_dir(dir.path(), none));
  for (std::string_view text : {R"({"slotDir": ""})", R"({"slotDir": 3})", R"({"slotDir": null})", "not json"}) {
    write_file(dir / "machine.json", text);
    EXPECT_FALSE(compile_slot_dir(dir.path(), none)) << text;
  }
  write_file(dir / "machine.json", R"({"slotDir": "/srv/slot", "other": 1})");
  // An empty variable counts as unset, so the file's folder is used; in the next line a filled one
  // wins over the file.
  EXPECT_EQ(compile_slot_dir(dir.path(), snapshot_env({{"MORVIK_SLOT_DIR", ""}})), stdfs::path("/srv/slot"));
  EXPECT_EQ(compile_slot_dir(dir.path(), snapshot_env({{"MORVIK_SLOT_DIR", "/x"}})), stdfs::path("/x"));

  EXPECT_FALSE(compile_slot_min_free_mb(dir.path(), none)) << "no script";
  write_file(dir / "compile-slot.sh", "#!/bin/sh\nMIN_FREE_MB=\"${MORVIK_SLOT_MIN_FREE_MB:- 6000 }\"\n");
  EXPECT_EQ(compile_slot_min_free_mb(dir.path(), none), 6000u);
  // White space around the number and a leading plus are accepted; a word is no number, so the
  // next line falls back to the script's 6000.
  EXPECT_EQ(compile_slot_min_free_mb(dir.path(), snapshot_env({{"MORVIK_SLOT_MIN_FREE_MB", " +700 "}})), 700u);
  EXPECT_EQ(compile_slot_min_free_mb(dir.path(), snapshot_env({{"MORVIK_SLOT_MIN_FREE_MB", "lots"}})), 6000u);
  // An empty default must read as no mark, not as 0, which would mean the mark is off.
  write_file(dir / "compile-slot.sh", "MIN_FREE_MB=\"${MORVIK_SLOT_MIN_FREE_MB:-}\"\n");
  EXPECT_FALSE(compile_slot_min_free_mb(dir.path(), none));
}

TEST(CompileSlot, CompileToolsAreTheBuildersAndLinkersRunning) {
  // Only two should be listed: names match by exact case, which leaves out `Cargo`, and a process
  // in state Z has ended and only awaits its parent.
  std::vector<platform::ProcessRecord> table(4);
  table[0].pid = 10, table[0].name = "cargo", table[0].state = 'S';
  table[1].pid = 11, table[1].name = "Cargo", table[1].state = 'S';
  table[2].pid = 12, table[2].name = "ld", table[2].state = 'R';
  table[3].pid = 13, table[3].name = "rustc", table[3].state = 'Z';
  EXPECT_EQ(compile_tools(table), (std::vector<std::string>{"cargo (pid 10)", "ld (pid 12)"}));
}

// Passes every rule with no slot mark set, so whatever a case changes is what decides its result.
MachineSnapshot roomy() {
  MachineSnapshot s;
  s.free_mb = 9000, s.total_mb = 32000, s.free_disk_mb = 50000, s.commit_headroom_mb = 20000;
  s.slot = SlotFree{};
  return s;
}

TEST(HeavyWindow, TheFirstRuleThatAppliesDecides) {
  struct Case {
    std::string label;
    std::function<void(MachineSnapshot&)> change;
    std::string first_line;
  };
  // The pairs sit on both sides of a floor: 10240 MB of disk and 4096 MB of headroom still pass,
  // one less does not. Unknown headroom gives no go-ahead, while free memory under the slot's mark
  // only makes the window slower.
  const std::vector<Case> cases = {
      {"roomy", [](auto&) {}, "A heavy window may start now."},
      {"disk at the floor", [](auto& s) { s.free_disk_mb = 10240; }, "A heavy window may start now."},
      {"disk under the floor", [](auto& s) { s.free_disk_mb = 10239; },
       "A heavy window may NOT start now: 10239 MB of disk is free, under the 10240 MB a heavy window needs: clear "
       "space first."},
      {"headroom unknown, disk unknown",
       [](auto& s) {
         s.commit_headroom_mb.reset();
         s.free_disk_mb.reset();
       },
       "A heavy window: not yet — commit headroom could not be read on this computer, so whether a heavy window fits "
       "cannot be told."},
      {"headroom at the floor", [](auto& s) { s.commit_headroom_mb = 4096; }, "A heavy window may start now."},
      {"headroom under it", [](auto& s) { s.commit_headroom_mb = 4095; },
       "A heavy window may NOT start now: commit headroom is 4095 MB, under the 4096 MB a heavy window needs: wait, or "
       "stop idle sessions."},
      {"under the slot's mark", [](auto& s) { s.slot_gate_mb = 12000; },
       "A heavy window may start now, slower: commit headroom is 20000 MB, enough; 9000 MB of memory is free, under "
       "the slot's mark of 12000 MB, so it runs slower (paging), not fail."},
      {"the mark off", [](auto& s) { s.slot_gate_mb = 0; }, "A heavy window may start now."},
  };
  for (const auto& c : cases) {
    MachineSnapshot s = roomy();
    c.change(s);
    const std::string report = heavy_window_report(s);
    EXPECT_EQ(report.substr(0, report.find('\n')), c.first_line) << c.label;
  }
}

TEST(HeavyWindow, TheReportLinesAndTheSnapshotAsJson) {
  MachineSnapshot s = roomy();
  // The flag is set by hand to what slot_is_stale would answer: 20 is past the lease of 15 but not
  // past 15 + 15 = 30. The report then names the overrun without calling the slot stale.
  s.slot = SlotHeld{"helper-2", "cargo build", 20, 15, {"amy", "zed"}, false};
  s.slot_gate_mb = 12000;
  s.compiles = {"cargo (pid 10)"};
  EXPECT_EQ(
      heavy_window_report(s),
      "A heavy window may start now, slower: commit headroom is 20000 MB, enough; 9000 MB of memory is free, "
      "under the slot's mark of 12000 MB, so it runs slower (paging), not fail.\n"
      "Commit headroom: 20000 MB (the commit limit less what is committed; a heavy window needs 4096 MB).\n"
      "Memory: 9000 MB free of 32000 MB.\n"
      "Disk: 50000 MB free where the worktrees and cargo's build files are.\n"
      "Compile slot: held by helper-2 for 20 min of the 15 it declared, past its lease (cargo build); waiting: "
      "amy, zed.\n"
      "Under the slot's free-memory mark: 9000 MB is free, below its 12000 MB. A slow-down warning, not the gate "
      "(the gate is commit headroom, 4096 MB).\n"
      "Compiling now: cargo (pid 10).\n"
      "{\n  \"freeMb\": 9000,\n  \"totalMb\": 32000,\n  \"freeDiskMb\": 50000,\n  \"commitHeadroomMb\": 20000,\n"
      "  \"slot\": {\n    \"state\": \"held\",\n    \"holder\": \"helper-2\",\n    \"command\": \"cargo build\",\n"
      "    \"minutes_held\": 20,\n    \"minutes_declared\": 15,\n    \"waiting\": [\n      \"amy\",\n      \"zed\"\n"
      "    ],\n    \"stale\": false\n  },\n  \"slotGateMb\": 12000,\n  \"compiles\": [\n    \"cargo (pid 10)\"\n  "
      "]\n}");

  struct Case {
    SlotState slot;
    std::string line;
  };
  for (const auto& c : std::vector<Case>{
           {SlotUnknown{},
            "Compile slot: unknown here — this machine names no slot folder (MORVIK_SLOT_DIR, or slotDir in "
            "machine.json)."},
           {SlotFree{}, "Compile slot: free; nobody is waiting."},
           {SlotHeld{"h", "", 5, 0, {}, false},
            "Compile slot: held by h for 5 min of the 0 it declared (); nobody is waiting. It declared no lease, so it "
            "is never taken over."},
           {SlotHeld{"h", "x", 50, 30, {}, true},
            "Compile slot: held by h for 50 min of the 30 it declared, past its lease (x); nobody is waiting. STALE: "
            "more "
            "than 15 minutes past its lease with no compiler running, so the slot's next `wait` takes it over."},
       }) {
    MachineSnapshot t = roomy();
    t.slot = c.slot;
    // The line breaks on both sides make sure the whole line matches, not a part of a longer one.
    EXPECT_NE(heavy_window_report(t).find("\n" + c.line + "\n"), std::string::npos) << c.line;
  }
  // A fresh snapshot has no figures and its slot is unknown, so this covers a computer where
  // nothing could be read.
  MachineSnapshot unknown;
  const std::string text = heavy_window_report(unknown);
  EXPECT_NE(text.find("Memory: could not be read on this computer.\nDisk: could not be read on this computer."),
            std::string::npos);
  EXPECT_EQ(text.find("free-memory mark"), std::string::npos) << "no mark, no line";
}

}  // namespace
}  // namespace morvik::ide
