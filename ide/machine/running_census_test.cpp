/*
 * Puts the census through a made-up table first and then through processes started here. The table
 * fixes each input, image and control group included, so a single call shows picked, kept and
 * passed-over processes side by side. The real runs use symlinks to sleep, whose file names become
 * the process names, and poll until those names show before they take the census. Age is tested by
 * moving now_ms forward rather than by waiting.
 */
#include "ide/machine/running_census.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <thread>

#include "common/clock.hpp"
#include "common/json/read.hpp"
#include "ide/machine/machine_reach.hpp"
#include "ide/machine/memory_sample.hpp"
#include "platform/process.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

// The defaults describe a process of user 1000 with 1 MiB, outside the program's session 100, so a
// row gives user and bytes just where they matter to the outcome.
platform::ProcessRecord census_proc(std::uint32_t pid, std::uint32_t parent, std::uint64_t started, std::string name,
                                    std::uint32_t session = 50, std::uint32_t uid = 1000,
                                    std::uint64_t bytes = 1 << 20) {
  platform::ProcessRecord p;
  p.pid = pid, p.parent_pid = parent, p.started = started, p.name = std::move(name);
  p.session_id = session, p.uid = uid, p.private_bytes = bytes, p.state = 'S';
  return p;
}

TEST(RunningCensus, SortsLeftoversFromWhatItLeavesAloneAndWhy) {
  // Start values, set against a now of 100,000: the old ones lie 99,000 units back and the young
  // ones 10,000. With a unit of 10 ms that is 990 s and 100 s, on either side of the ten-minute
  // limit.
  constexpr std::uint64_t k_old = 1000, k_young = 90'000;
  const std::string wt = "/home/ann/.morvik/worktrees";
  CensusInputs in;
  in.own_pid = 100, in.own_uid = 1000, in.own_session = 100;
  in.own_folder = "/opt/morvik";
  in.worktree_folder = wt;
  in.owned_roots = {110};
  // The live folder lies below helper-1, yet it must protect the whole worktree that process 220
  // runs from.
  in.live_folders = {wt + "/shop/helper-1/sub"};
  in.now_ms = platform::started_unix_ms(100'000);
  // 201 gets no entry of its own: its parent 200 is still running and is no adopter, so it is
  // counted in the tree of 200. 280 counts as an adopter by its name, systemd, though it is not
  // process 1.
  in.table = {
      census_proc(1, 0, 1, "systemd", 1, 0),
      census_proc(100, 1, 500, "morvik-ide", 100),
      census_proc(101, 100, k_old, "git", 100, 1000, 3 << 20),  // the program's child nobody owns
      census_proc(102, 100, k_old, "WebKitWebProcess", 100),    // the window's
      census_proc(103, 100, k_old, "morvik-helper", 100),
      census_proc(104, 100, k_young, "WebKitWebProces", 100),  // the window's, as the kernel cuts names
      census_proc(105, 100, k_young, "WebKitNetworkPr", 100),
      census_proc(110, 100, k_old, "bash", 110),               // a live session
      census_proc(111, 110, k_old, "node", 110),               // its child
      census_proc(200, 1, k_old, "node", 200, 1000, 5 << 20),  // left in a worktree
      census_proc(201, 200, k_old + 1, "esbuild", 200, 1000, 2 << 20),
      census_proc(210, 1, k_young, "cargo", 210),  // too young
      census_proc(220, 1, k_old, "node", 220),     // where a live session works
      census_proc(230, 1, k_old, "node", 230),     // a founder build
      census_proc(240, 1, k_old, "node", 240),     // the person's own service
      census_proc(250, 1, k_old, "node", 250, 0),  // another user's
      census_proc(300, 1, 10, "bash", 300),
      census_proc(260, 300, k_old, "node", 300),                  // its starter still runs
      census_proc(280, 1, 5, "systemd", 280),                     // the person's service manager
      census_proc(270, 280, k_old, "rustc", 270, 1000, 8 << 20),  // adopted by it
      census_proc(290, 1, k_old, "esbuild", 100),                 // in our own session
  };
  // Pids without a row here yield an empty image, so no path or command line rule applies to them.
  // 230 has no command line and is recognised by its path.
  const std::map<std::uint32_t, platform::ProcessImage> images = {
      {200, {"/usr/bin/node", "/usr/bin/node " + wt + "/shop/helper-3/server.js --port 5173"}},
      {220, {"/usr/bin/node", "node \"" + wt + "/shop/helper-1/vite.js\""}},
      {230, {"/opt/Founder-Build/bin/node", std::nullopt}},
      {101, {"/usr/bin/git", "git fetch"}},
  };
  in.image = [&](std::uint32_t pid) {
    const auto it = images.find(pid);
    return it == images.end() ? platform::ProcessImage{} : it->second;
  };
  in.control_group = [](std::uint32_t pid) -> std::optional<std::string> {
    if (pid == 240) return "/user.slice/user-1000.slice/user@1000.service/app.slice/devserver.service";
    return "/user.slice/user-1000.slice/session-2.scope";
  };

  const RunningCensus c = take_census(in);
  std::vector<std::string> ids;
  for (const Leftover& l : c.leftovers) ids.push_back(l.id);
  // Tree totals set the order: rustc with 8 MiB, node with 5 + 2 = 7 MiB (the 7340032 bytes
  // written below), git with 3 MiB.
  EXPECT_EQ(ids, (std::vector<std::string>{"270@1000", "200@1000", "101@1000"})) << "largest first";
  EXPECT_EQ(
      json::write_text(c.leftovers[1]),
      R"({"id":"200@1000","pid":200,"name":"node","processes":2,"bytes":7340032,"morviks":true,)"
      R"("from":"left running in Morvik's worktree /home/ann/.morvik/worktrees/shop/helper-3 after what started it ended"})");
  EXPECT_EQ(c.leftovers[0].from, "not started by Morvik: what started it has ended");
  EXPECT_FALSE(c.leftovers[0].morviks);
  EXPECT_EQ(c.leftovers[2].from, "started by Morvik; no live helper owns it");
  // The comparison is exact, so it also shows that the window's processes, morvik-helper, the
  // service, the other user's process and the one in our own session are passed over without a
  // line.
  EXPECT_EQ(c.running_kept, (std::vector<std::string>{
                                "cargo (210): started within the last ten minutes; it may still be at work",
                                "node (220): in " + wt + "/shop/helper-1, where a live session works",
                                "node (230): on the never-touched list",
                            }));
  EXPECT_FALSE(c.running_unread);

  // An empty table must be reported as a failed reading, not as a machine with nothing left over.
  in.table.clear();
  EXPECT_TRUE(take_census(in).running_unread);
}

TEST(RunningCensus, FounderComponentsInAnyCase) {
  // The first two match at the start of a component in mixed case, the second behind a quote.
  // founders lacks the hyphen, and my-founder-build has the word in the middle of its component.
  for (auto [text, founder] :
       std::initializer_list<std::pair<std::string_view, bool>>{{"/opt/Founder-Build/node", true},
                                                                {"\"/home/ann/FOUNDER-x\" --flag", true},
                                                                {"/opt/founders/node", false},
                                                                {"/opt/my-founder-build", false}})
    EXPECT_EQ(has_founder_component(text), founder) << text;
}

// A real orphan: a development server in one of Morvik's worktrees left behind by the shell of a
// session that ended, adopted by init (or the service manager), in a session of its own.
TEST(RunningCensus, ARealOrphanedToolIsSeenAndKeptWhileYoung) {
  testing::TempDir dir;
  const std::filesystem::path helper = dir / "worktrees" / "shop" / "helper-3";
  std::filesystem::create_directories(helper);
  // Linux names a process after the file name it was executed by, so sleep run through this link
  // shows as node, and its command line holds the worktree path.
  std::filesystem::create_symlink("/bin/sleep", helper / "node");
  // The shell exits at once and leaves its background child to be adopted. setsid need not fork
  // there, as the child leads no process group, so $! is the pid that becomes node. The
  // redirection keeps the captured output from staying open while it sleeps.
  const std::string out = testing::sh_ok("setsid " + (helper / "node").string() + " 600 >/dev/null 2>&1 & echo $!");
  const auto pid = static_cast<std::uint32_t>(std::stoul(out));
  std::optional<platform::ProcessRecord> orphan;
  for (int i = 0; i < 400; ++i) {
    orphan = platform::read_process(pid);
    // Up to 400 tries 5 ms apart, about two seconds, until exec has set the name and setsid the
    // session; a session id equal to the pid marks the leader of a session.
    if (orphan && orphan->name == "node" && orphan->session_id == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(orphan);
  const auto adopter = platform::read_process(orphan->parent_pid);
  // Skipping leaves the test at once, so the orphan is killed first; otherwise it would sleep on
  // for its ten minutes.
  if (orphan->parent_pid != 1 && !(adopter && adopter->name == "systemd")) {
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    GTEST_SKIP() << "adopted by " << (adopter ? adopter->name : "?") << ", a subreaper the census does not know";
  }
  CensusInputs in;
  in.table = platform::list_processes();
  in.own_pid = static_cast<std::uint32_t>(::getpid());
  in.own_uid = static_cast<std::uint32_t>(::getuid());
  in.own_session = static_cast<std::uint32_t>(::getsid(0));
  in.worktree_folder = dir / "worktrees";
  in.now_ms = now_secs() * 1000;
  const RunningCensus c = take_census(in);
  const std::string young =
      "node (" + std::to_string(pid) + "): started within the last ten minutes; it may still be at work";
  EXPECT_NE(std::find(c.running_kept.begin(), c.running_kept.end(), young), c.running_kept.end())
      << "parent " << orphan->parent_pid;
  // Eleven minutes are 660,000 ms, past the limit of 600,000, so the same table is judged again as
  // if time had passed.
  in.now_ms += 11 * 60 * 1000;
  const RunningCensus later = take_census(in);
  EXPECT_TRUE(std::any_of(later.leftovers.begin(), later.leftovers.end(), [&](const Leftover& l) {
    return l.pid == pid && l.morviks &&
           l.from == "left running in Morvik's worktree " + helper.string() + " after what started it ended";
  }));

  // Chosen by its id and stopped: the line names it, and the process is gone.
  const std::string id = std::to_string(pid) + "@" + std::to_string(orphan->started);
  // One unknown id refuses the request even though the other id names a real entry.
  EXPECT_EQ(select_leftovers(later.leftovers, {id, "9@9"}).error(),
            "9@9 is not among what was left running now; look again for the current list.");
  const auto chosen = select_leftovers(later.leftovers, {id});
  ASSERT_TRUE(chosen);
  ASSERT_EQ(chosen->size(), 1U);
  const StoppedTrees stopped = stop_leftover_trees(*chosen);
  ASSERT_EQ(stopped.lines.size(), 1U);
  EXPECT_TRUE(stopped.lines[0].starts_with("stopped node (" + id + ", 1 process, ")) << stopped.lines[0];
  bool gone = false;
  for (int i = 0; i < 400 && !gone; ++i) {
    const auto now = platform::read_process(pid);
    // Gone means no record, another process under the same pid, or an ended one that its parent
    // has not yet reaped.
    gone = !now || now->started != orphan->started || !now->alive();
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(gone);
  // Asked again, the same entry has ended and is left with its reason; nothing else is stopped.
  EXPECT_TRUE(stop_leftover_trees(*chosen).lines[0].starts_with("left node (" + id + "): "))
      << stop_leftover_trees(*chosen).lines[0];
  ::kill(static_cast<pid_t>(pid), SIGKILL);
}

// A structured helper's agent is the program's own child that no terminal session owns: the
// route's list makes it that helper's, in the census and in the memory sample, and without the
// list nothing running is looked at.
TEST(RunningCensus, AStructuredHelpersProgramIsItsOwnNeverALeftover) {
  testing::TempDir dir;
  std::filesystem::create_symlink("/bin/sleep", dir / "claude");
  std::filesystem::create_symlink("/bin/sleep", dir / "stray");
  auto helper = platform::spawn({.program = (dir / "claude").string(), .args = {"600"}});
  auto stray = platform::spawn({.program = (dir / "stray").string(), .args = {"600"}});
  ASSERT_TRUE(helper && stray);
  const auto helper_pid = static_cast<std::uint32_t>(helper->pid());
  const auto stray_pid = static_cast<std::uint32_t>(stray->pid());
  for (int i = 0; i < 400; ++i) {
    const auto a = platform::read_process(helper_pid), b = platform::read_process(stray_pid);
    // A child takes the link's name at exec, so both names are awaited before the census looks at
    // them.
    if (a && a->name == "claude" && b && b->name == "stray") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  MachineReach reach;
  EXPECT_EQ(running_census(reach).running_unread,
            "the IDE's structured helpers could not be listed, so nothing running was looked at");

  // The second helper has ended and has no pid. running_census reads the pid of each running
  // helper, so this entry must be filtered out before that.
  reach.structured_helpers = [&] {
    return std::vector<StructuredHelper>{{"c2-1", "Helper · route", (dir / "wt").string(), helper_pid},
                                         {"c2-2", "ended", (dir / "gone").string(), std::nullopt}};
  };
  const RunningCensus census = running_census(reach);
  EXPECT_FALSE(census.running_unread);
  // Notes carry the pid in brackets; searching with the brackets keeps 12 from matching 123.
  const auto noted = [&](std::uint32_t pid) {
    return std::ranges::any_of(census.running_kept, [&](const std::string& note) {
      return note.find("(" + std::to_string(pid) + ")") != std::string::npos;
    });
  };
  EXPECT_FALSE(noted(helper_pid)) << "the helper's program is owned, no candidate";
  EXPECT_TRUE(noted(stray_pid)) << "a child nobody owns is one, kept while young";

  // The sample has to name the same owner as the census, since both are given the same reach.
  const MemorySample sample = sample_memory(reach);
  const auto node = std::ranges::find(sample.nodes, std::string("Helper · route"), &MemoryNode::label);
  ASSERT_NE(node, sample.nodes.end());
  EXPECT_EQ(node->kind, MemoryKind::helper);
  EXPECT_EQ(node->session, "c2-1");
  EXPECT_EQ(node->pids, std::vector<std::uint32_t>{helper_pid});
  (void)helper->signal(SIGKILL);
  (void)stray->signal(SIGKILL);
}

// The browser engine's helpers of the program's own window, started as its children under their
// real names (which the kernel cuts to 15 bytes), are neither leftovers nor listed as kept.
TEST(RunningCensus, TheWindowsOwnBrowserHelpersAreNeverListed) {
  testing::TempDir dir;
  std::vector<platform::Child> helpers;
  // The names are 16 and 20 characters long, so the table shows WebKitWebProces and
  // WebKitNetworkPr, and the census must recognise them in that cut form.
  for (const char* name : {"WebKitWebProcess", "WebKitNetworkProcess"}) {
    std::filesystem::create_symlink("/bin/sleep", dir / name);
    auto child = platform::spawn({.program = (dir / name).string(), .args = {"600"}});
    ASSERT_TRUE(child);
    helpers.push_back(std::move(*child));
  }
  // Its own helpers, under their names: other programs' windows on the machine have helpers of the
  // same names, which are not what this census must leave out.
  CensusInputs in;
  const auto own_helpers = [&] {
    return std::ranges::count_if(in.table, [](const platform::ProcessRecord& p) {
      return p.parent_pid == static_cast<std::uint32_t>(::getpid()) && p.name.starts_with("WebKit");
    });
  };
  // The table starts empty, so the count is 0 and at least one reading is made; the lambda holds a
  // reference to in and sees each new table.
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       own_helpers() < 2 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    in.table = platform::list_processes();
  }
  EXPECT_EQ(own_helpers(), 2) << "the helpers did not start under their names";
  in.own_pid = static_cast<std::uint32_t>(::getpid());
  in.own_uid = static_cast<std::uint32_t>(::getuid());
  in.own_session = static_cast<std::uint32_t>(::getsid(0));
  // Judged as of now and eleven minutes on: the first pass would show a helper wrongly kept as
  // young, the second one wrongly listed as a leftover.
  for (std::uint64_t later : {0, 11 * 60 * 1000}) {
    in.now_ms = now_secs() * 1000 + later;
    const RunningCensus c = take_census(in);
    for (const std::string& note : c.running_kept) EXPECT_EQ(note.find("WebKit"), std::string::npos) << note;
    for (const Leftover& l : c.leftovers) EXPECT_FALSE(l.name.starts_with("WebKit")) << l.name;
  }
  for (platform::Child& child : helpers) (void)child.signal(SIGKILL);
}

}  // namespace
}  // namespace morvik::ide
