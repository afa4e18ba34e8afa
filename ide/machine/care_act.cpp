/*
 * Carries out requests to look at, clear or stop what is left over on the computer, and answers in
 * plain sentences. machine_care_act refuses unknown acts and targets, answers look and status
 * itself, and registers the others as jobs, whose thread goes through run_care_act and dispatch to
 * the function for the target. Clearing npm's cache and stopping tools the program did not start
 * take an agent two calls: the first raises a card and ends, the second brings the card's id back
 * after the person's tap. The processes a card listed are kept between those calls in a
 * mutex-guarded map.
 */
#include "ide/machine/care_act.hpp"

#include <algorithm>
#include <array>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "common/clock.hpp"
#include "common/fs/paths.hpp"
#include "common/json/value.hpp"
#include "common/runtime/runtime.hpp"
#include "common/text/ascii.hpp"
#include "common/text/join.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/machine/build_cache_removal.hpp"
#include "ide/machine/care_checks.hpp"
#include "ide/machine/care_places.hpp"
#include "ide/machine/cargo_cache.hpp"
#include "ide/machine/left_builds.hpp"
#include "ide/machine/machine_reach.hpp"
#include "ide/machine/running_census.hpp"
#include "ide/machine/tree_removal.hpp"
#include "ide/machine/worktree_removal.hpp"
#include "ide/machine/worktree_survey.hpp"
#include "platform/child_runner.hpp"
#include "platform/find_program.hpp"
#include "platform/own_temp.hpp"
#include "platform/process_table.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// A blank string comes back as an empty text, not as absent, so callers for whom blank means "not
// given" have to test for that themselves.
std::optional<std::string> text_of(const json::Value* value) {
  if (!value || !value->is_string()) return std::nullopt;
  return std::string(text::trim_white_space(value->string()));
}

std::vector<std::string> texts_of(const json::Value* value) {
  std::vector<std::string> out;
  if (value)
    for (const json::Value& element : value->elements())
      if (element.is_string()) out.emplace_back(element.string());
  return out;
}

// The limit runs from this call and on the steady clock, so setting the computer's time neither
// shortens nor stretches it. Build the budget right before the work it limits, or part of its time
// is already spent.
LookBudget budget_of(std::chrono::seconds limit) {
  LookBudget budget;
  budget.deadline = std::chrono::steady_clock::now() + limit;
  return budget;
}

// The targets each act takes, and the error for any other.
struct ActRule {
  std::string_view act;
  std::vector<std::string_view> targets;  // empty: any target, not read
  std::string_view refusal;
};
// Built once, on first use. The array's size is part of its type, so a seventh rule needs the
// number raised in both places. A new target also needs a branch in dispatch.
const std::array<ActRule, 6>& act_rules() {
  static const std::array<ActRule, 6> rules{{
      {"look", {}, ""},
      {"status", {}, ""},
      {"clear",
       {"worktrees", "releases", "build-cache", "temp", "everything", "npm-cache"},
       "`what` is worktrees, releases, build-cache, temp, everything (those four) or npm-cache."},
      {"stop",
       {"leftovers", "others"},
       "`what` is leftovers (Morvik's) or others (not Morvik's: only on the person's tap)."},
      {"unload", {"screens"}, "`what` is screens."},
      {"ask", {"yours"}, "`what` is yours."},
  }};
  return rules;
}

// None means the act may go on. Matching is exact: `clear` with `temp` passes, `clear` with `Temp`
// or with no target gets the rule's own sentence, and `look` passes whatever `what` holds. The
// acts named in the first error are written by hand and have to follow act_rules().
std::optional<std::string> refusal_of(const std::string& act, const std::optional<std::string>& what) {
  const auto rule = std::ranges::find(act_rules(), act, &ActRule::act);
  if (rule == act_rules().end()) return "`act` is look, status, clear, stop, unload or ask, not " + act + ".";
  if (rule->targets.empty()) return std::nullopt;
  if (!what || std::ranges::find(rule->targets, *what) == rule->targets.end()) return std::string(rule->refusal);
  return std::nullopt;
}

// One job's body and what it reads.
struct Body {
  // Shared ownership, because the job's thread may still be running after the asker has stopped
  // waiting and returned.
  std::shared_ptr<const MachineReach> reach;
  // Empty when the person acts directly. When an agent asks it is set, and what is not the
  // program's own then needs a card.
  std::optional<CareAsker> asker;
  CareRequest request;
  CareActInputs in;

  std::string actor() const { return care_actor(asker); }
  void note(const std::string& line) const {
    if (reach->jobs) reach->jobs->note(asker, line);
  }
  // Asks the reach again at each call instead of once per job, so the recheck of each worktree is
  // given the sessions and helpers running at that moment.
  std::vector<std::string> live_folders() const {
    std::vector<std::string> live;
    for (const Session& s : reach->live_sessions()) live.push_back(s.cwd);
    for (const StructuredHelper& h : reach->running_structured_helpers()) live.push_back(h.folder);
    return live;
  }
};

// The processes each "stop others" card listed, by (pid, start time): only those are stopped on
// its tap. Kept for the life of the program.
using CardProcesses = std::map<std::string, std::vector<std::pair<std::uint32_t, std::uint64_t>>, std::less<>>;
std::mutex& card_processes_lock() {
  static std::mutex lock;
  return lock;
}
// Hold card_processes_lock() around each use of the map and of references into it, since jobs run
// on threads of their own.
CardProcesses& card_processes() {
  static CardProcesses store;
  return store;
}

// Needs an asker, which is dereferenced without a check. On success the text is the card's id,
// which callers quote in their answer.
std::expected<std::string, std::string> ask_the_person(const Body& b, const std::string& question,
                                                       const std::string& answer) {
  if (!b.reach->ask_person) return std::unexpected(std::string("the inbox is unavailable"));
  return b.reach->ask_person(*b.asker, question, answer);
}

// Needs both an asker and a card in the request, since both are dereferenced. Without a card
// finder in the reach, `none` takes its place and finds nothing, so an empty function is not
// called. `question_start` repeats the first words of the question put on the card: change the two
// together.
std::expected<void, std::string> check_tap(const Body& b, std::string_view question_start, std::string_view expected) {
  const FindTapCard none = [](std::string_view) { return std::optional<TapCard>(); };
  return check_card_tap(b.reach->find_card ? b.reach->find_card : none, b.asker->session, *b.request.card,
                        question_start, expected, now_secs());
}

std::string link_line(const stdfs::path& folder, const std::string& actor, const stdfs::path& link,
                      const stdfs::path& target) {
  return "Before clearing " + text::path_text(folder) + ", " + actor + " removed " + text::path_text(link) +
         " (a link to " + text::path_text(target) + "; the link was removed, its target untouched)";
}

// Narrows the findings by kind, then by the requested paths, then one at a time by a fresh
// recheck. A folder that fails its recheck or its removal is reported as left and the loop goes
// on, so the answer can be a success text with nothing cleared.
CareAnswer clear_worktrees_or_releases(const Body& b, bool releases) {
  const std::string kind_words = releases ? "superseded release folders" : "stopped helpers' worktrees";
  std::vector<WorktreeFinding> findings;
  std::string source = "the look just taken";
  // Reusing a recent look spares a survey that may take up to 90 seconds. What it found may have
  // changed since, which is why the loop below checks each folder again.
  if (auto kept = b.reach->last_look ? b.reach->last_look->fresh(60s) : std::nullopt) {
    findings = std::move(*kept);
  } else {
    source = "a survey read now";
    LookBudget budget = budget_of(90s);
    findings = survey_worktrees(*b.reach, platform::process_environment(), budget).findings;
  }
  // With `releases` true, whatever is not a release is dropped; with false, the releases are
  // dropped.
  std::erase_if(findings, [&](const WorktreeFinding& f) { return (f.kind == "release") != releases; });
  // One path that does not qualify refuses the whole request. This runs before the first removal,
  // so a mistyped path cannot leave a request half carried out.
  for (const std::string& path : b.request.paths)
    if (findings_at_paths(findings, {path}).empty())
      return std::unexpected(path + " is not among the " + kind_words +
                             " that can be cleared now; look again for the current list.");
  findings = findings_at_paths(findings, b.request.paths);
  if (findings.empty()) return "No " + kind_words + " qualify now; nothing was cleared.";

  const std::vector<InstalledBuild> builds =
      installed_builds(b.reach->worktree_folder, platform::process_environment());
  std::vector<std::string> lines{"What qualified was read from " + source + "."};
  std::uint64_t total = 0;
  for (const WorktreeFinding& f : findings) {
    // Asked again now: a session may have started in it, or work landed in it, since the look.
    if (auto stays = recheck_finding(f, b.live_folders(), builds)) {
      lines.push_back("Left " + f.path + ": " + *stays);
      continue;
    }
    b.note(b.actor() + " began clearing " + f.path);
    // A new budget for each folder, so one slow worktree does not use up the time of those after
    // it.
    LookBudget budget = budget_of(60s);
    auto cleared = clear_worktree(f.repository, f.path, budget, CargoStall::keeps);
    if (!cleared) {
      const std::string line = "Left " + f.path + ": " + cleared.error().error;
      b.note(line);
      lines.push_back(line);
      continue;
    }
    for (const auto& [link, target] : cleared->links) b.note(link_line(f.path, b.actor(), link, target));
    const std::string line = b.actor() + " cleared " + f.path + " (" + std::string(fs::last_component(f.repository)) +
                             (f.branch ? ", branch " + *f.branch + " kept" : "") + ") — " + f.why + ": the worktree " +
                             size_text(cleared->worktree_bytes, true) + ", its build cache " +
                             size_text(cleared->cache_bytes, true) + ".";
    b.note(line);
    lines.push_back(line);
    total += cleared->worktree_bytes + cleared->cache_bytes;
  }
  return size_text(total, true) + " freed from " + kind_words +
         ", as the walks counted it (each cache entry once).\n- " + text::join(lines, "\n- ");
}

// Being listed as an orphan is not enough to be removed: each entry also has to pass
// remove_build_cache's own checks of place, shape and tag. A refused entry keeps its line in the
// answer but adds nothing to the total.
CareAnswer clear_build_cache(const Body& b) {
  const auto home = cargo_home(platform::process_environment());
  if (!home) return std::unexpected(std::string("There is no cargo home on this computer."));
  LookBudget budget = budget_of(20s);
  const LeftBuilds left = list_left_builds(*home, b.live_folders(), budget);
  if (left.orphans.empty())
    return std::string("Nothing in cargo's build cache was left behind by a removed worktree; nothing was cleared.");
  std::vector<std::string> lines;
  std::uint64_t total = 0;
  for (const CacheOrphan& o : left.orphans) {
    // A value here is the refusal, the reverse of the std::expected results in these functions,
    // where a value means success.
    if (auto refused = remove_build_cache(o.dir, *home)) {
      lines.push_back("left " + o.dir + ": " + *refused);
      continue;
    }
    lines.push_back("cleared " + o.dir + " (" + size_text(o.bytes, true) + ")");
    total += o.bytes;
  }
  const std::string header = b.actor() + " cleared " + size_text(total, true) +
                             " from cargo's build cache: entries of worktrees that no longer exist, made again by the "
                             "next build that needs them.";
  b.note(header);
  return header + "\n- " + text::join(lines, "\n- ");
}

// The first folder that is set wins: the act's inputs, then the reach's, then the system's. The
// error_code form returns an empty path on failure instead of throwing on the job's thread.
stdfs::path temp_folder_of(const Body& b) {
  if (!b.in.look.temp_folder.empty()) return b.in.look.temp_folder;
  if (!b.reach->temp_folder.empty()) return b.reach->temp_folder;
  std::error_code ec;
  return stdfs::temp_directory_path(ec);
}

CareAnswer clear_own_temp(const Body& b) {
  LookBudget budget = budget_of(60s);
  const OwnTempFolders temp = own_temp_folders(temp_folder_of(b), std::chrono::system_clock::now(), budget);
  if (temp.old.empty())
    return "None of Morvik's own temp folders has sat an hour (" + std::to_string(temp.recent) +
           " newer kept); nothing was cleared.";
  std::uint64_t cleared = 0, in_use = 0, freed = 0;
  // Turns false at the first incomplete measurement and stays so, which tells size_text that the
  // sum is not exact.
  bool complete = true;
  for (const stdfs::path& folder : temp.old) {
    // Measured first, because after remove_tree there is nothing left to count.
    const Measurement m = measure_folder(budget, folder);
    complete = complete && m.complete;
    // Another run of the program, a test run or the updater may still work in it, or still be the
    // process its name says made it.
    if (platform::own_temp_holder(folder.filename().string()) || platform::process_inside(folder)) {
      ++in_use;
      continue;
    }
    auto removed = remove_tree(folder);
    if (!removed) {
      ++in_use;
      continue;
    }
    for (const LinkRecord& link : *removed) b.note(link_line(folder, b.actor(), link.path, link.target));
    ++cleared;
    freed += m.bytes;
  }
  const std::string answer = b.actor() + " cleared " + std::to_string(cleared) +
                             " of Morvik's own temp folders (named morvik-ide-\u2026, untouched for an hour: its "
                             "tests', checks' and updater's), " +
                             size_text(freed, complete) + " freed" +
                             (in_use ? "; " + std::to_string(in_use) + " in use were left" : "") + ".";
  b.note(answer);
  return answer;
}

// A failed part becomes a "Not done" paragraph and the next part still runs, so this returns a
// success text whatever its parts did. The build cache comes after the worktrees, so its orphans
// are listed from the disk as those removals left it.
CareAnswer clear_everything(const Body& b) {
  std::vector<std::string> parts;
  // The unary plus turns each captureless lambda into a plain function pointer. Without it each
  // lambda has a type of its own and the braces could not form one list.
  for (auto part :
       {+[](const Body& x) { return clear_worktrees_or_releases(x, false); },
        +[](const Body& x) { return clear_worktrees_or_releases(x, true); },
        +[](const Body& x) { return clear_build_cache(x); }, +[](const Body& x) { return clear_own_temp(x); }}) {
    const CareAnswer answer = part(b);
    parts.push_back(answer ? *answer : "Not done: " + answer.error());
  }
  return text::join(parts, "\n\n");
}

// npm's download cache is the person's: cleared only by their own press, with npm's own command
// under a deadline. Agents are told to ask them.
CareAnswer clear_npm_cache(const Body& b) {
  const auto folder = b.in.look.npm_cache ? b.in.look.npm_cache : npm_cache_folder();
  if (!folder) return std::unexpected(std::string("npm's download cache was not found on this computer."));
  // Tested before anything is asked or run, so a folder on that list does not even reach a card.
  if (never_touched(*folder)) return std::unexpected(text::path_text(*folder) + " is on the never-touched list.");
  std::string manner = "by their own press";
  // An agent's first call raises the card and stops here. Its second call carries the card, skips
  // this block and has the tap checked below; the person's own press has no asker and skips both.
  if (b.asker && !b.request.card) {
    LookBudget budget = budget_of(15s);
    auto card = ask_the_person(b,
                               "Clear npm's download cache (" + size_text(measure_folder(budget, *folder).bytes, true) +
                                   ")? It is yours, shared by every project on this computer: clearing it is safe, but "
                                   "each of them downloads again what it needs, which takes time and network.",
                               "Clear it");
    if (!card) return std::unexpected(std::move(card.error()));
    return "Asked the person (" + *card +
           "). Nothing is cleared until they answer \u201cClear it\u201d; their answer "
           "arrives in your input beginning with [from the person]. Then call machine_care with act clear, what "
           "npm-cache "
           "and card " +
           *card + ".";
  }
  if (b.asker) {
    if (auto tap = check_tap(b, "Clear npm's download cache", "Clear it"); !tap)
      return std::unexpected(std::move(tap.error()));
    manner = "on the person's tap (" + *b.request.card + ")";
  }
  const auto npm = platform::find_program("npm");
  if (!npm) return std::unexpected(std::string("`npm` is not installed on this machine."));
  LookBudget before_budget = budget_of(15s);
  const Measurement before = measure_folder(before_budget, *folder);
  // npm declines to clean its cache without --force, so the command would fail without the flag.
  auto run = platform::spawn_child_captured({.program = npm->string(), .args = {"cache", "clean", "--force"}}, 120s);
  if (!run) return std::unexpected("npm could not be run: " + run.error());
  if (run->status != 0)
    return std::unexpected("npm could not clear its cache: " +
                           std::string(text::trim_white_space(text::lossy_utf8(run->stderr_bytes))));
  // A second budget is needed because npm may have run for up to 120 seconds, long past the first
  // one's deadline.
  LookBudget after_budget = budget_of(15s);
  const Measurement after = measure_folder(after_budget, *folder);
  // The cache may have grown meanwhile, and unsigned sizes cannot go below zero: 500 before and
  // 700 after reports 0, where subtracting would wrap to a huge number.
  const std::string answer = b.actor() + " cleared npm's download cache " + manner + ": " +
                             size_text(before.bytes > after.bytes ? before.bytes - after.bytes : 0, true) + " freed.";
  b.note(answer);
  return answer;
}

// Only tells; no path here removes anything. The person gets the list straight back, while an
// agent's request puts it on a card for the person and the agent learns the card's id. No second
// call follows.
CareAnswer ask_yours(const Body& b) {
  LookBudget budget = budget_of(10s);
  const std::vector<YoursPlace> places = b.in.look.yours(platform::process_environment(), budget);
  if (places.empty()) return std::string("Neither Downloads nor Docker's disk was found; nothing to tell.");
  std::vector<std::string> described;
  for (const YoursPlace& p : places)
    described.push_back(p.label + " at " + text::path_text(p.path) + " (" + size_text(p.bytes, p.measured) + ")");
  if (!b.asker) return "Yours, never cleared by Morvik: " + text::join(described, "; ") + ".";
  auto card = ask_the_person(b,
                             "Space that is yours, if you want it back: " + text::join(described, "; ") +
                                 ". Morvik never clears these; only you can, with your own tools.",
                             "OK");
  if (!card) return std::unexpected(std::move(card.error()));
  return "Told the person (" + *card + "), listing each. Morvik never clears these.";
}

// Stops the census entries of one kind, chosen by the request's ids. The program's own go on anyone's
// word; the others, which the program did not start, on the person's press or on their tap of a card
// that listed them, and then only the very processes it listed.
CareAnswer stop_processes(const Body& b, bool morviks) {
  const RunningCensus census = running_census(*b.reach);
  // When what is running could not be read, the act ends with that reason before any process is
  // chosen.
  if (census.running_unread) return std::unexpected("Nothing was stopped: " + *census.running_unread + ".");
  std::vector<Leftover> kind;
  for (const Leftover& l : census.leftovers)
    if (l.morviks == morviks) kind.push_back(l);
  std::vector<Leftover> chosen;
  // An agent's second call. The request's ids are not read here: the choice is what the card
  // listed and the new census still shows, so a tool that turned up after the question is not
  // stopped by this tap.
  if (!morviks && b.asker && b.request.card) {
    if (auto tap = check_tap(b, "Stop build and preview tools Morvik did not start", "Stop them"); !tap)
      return std::unexpected(std::move(tap.error()));
    std::vector<std::pair<std::uint32_t, std::uint64_t>> listed;
    {
      // Copied out so that the lock is held only for the lookup. A card with no entry, such as one
      // raised before the program was restarted, leaves `listed` empty, and nothing is stopped.
      const std::scoped_lock hold(card_processes_lock());
      if (auto found = card_processes().find(*b.request.card); found != card_processes().end()) listed = found->second;
    }
    for (const Leftover& l : kind)
      if (std::ranges::find(listed, std::pair{l.pid, l.started}) != listed.end()) chosen.push_back(l);
  } else {
    auto selected = select_leftovers(kind, b.request.ids);
    if (!selected) return std::unexpected(std::move(selected.error()));
    chosen = std::move(*selected);
    if (!morviks && b.asker) {
      if (chosen.empty())
        return std::string("No build or preview tool Morvik did not start is left running; nothing was asked.");
      std::vector<std::string> described;
      std::uint64_t total = 0;
      for (const Leftover& l : chosen) {
        described.push_back(l.name + " (" + std::to_string(l.processes) +
                            (l.processes == 1 ? " process, " : " processes, ") + size_text(l.bytes, true) + ")");
        total += l.bytes;
      }
      auto card =
          ask_the_person(b,
                         "Stop build and preview tools Morvik did not start (" + size_text(total, true) +
                             " in all)? Their own program has ended, so they look left behind, but Morvik cannot "
                             "tell whose they are: " +
                             text::join(described, "; ") + ". Stopping them ends any work they were doing.",
                         "Stop them");
      if (!card) return std::unexpected(std::move(card.error()));
      {
        // The card's id is known only once the question has been put, so the list is stored after
        // it. clear() makes the list replace whatever the id held, and the pairs come from
        // `chosen`, the same entries the card describes.
        const std::scoped_lock hold(card_processes_lock());
        auto& pairs = card_processes()[*card];
        pairs.clear();
        for (const Leftover& l : chosen) pairs.emplace_back(l.pid, l.started);
      }
      return "Asked the person (" + *card +
             "), listing each. Nothing is stopped until they answer \u201cStop them\u201d; "
             "then call machine_care with act stop, what others and card " +
             *card + ". Only what the card listed is stopped.";
    }
  }
  if (chosen.empty())
    return std::string(morviks ? "Nothing Morvik's work started is left running; nothing was stopped."
                               : "None of those is still running; nothing was stopped.");
  const StoppedTrees stopped = stop_leftover_trees(chosen);
  const std::string answer =
      b.actor() +
      (morviks ? " stopped what Morvik's work left running: "
               : " stopped build and preview tools Morvik did not start, on the person's word: ") +
      size_text(stopped.bytes, true) + " freed.\n- " + text::join(stopped.lines, "\n- ");
  b.note(answer);
  return answer;
}

CareAnswer let_go_of_screens(const Body& b) {
  // Goes both to the hook and into the sentences, so the answer names the limit the window was
  // given.
  constexpr std::uint64_t k_quiet_minutes = 30;
  // The hook may be unset, hold an empty function or answer false. The tests run in that order
  // because each one guards the next, and all three end in the same error.
  const LetGoHook* hook = b.reach->let_go ? b.reach->let_go->get() : nullptr;
  if (hook == nullptr || !*hook || !(*hook)({b.actor(), k_quiet_minutes}))
    return std::unexpected(std::string("There is no window to ask; nothing was let go of."));
  const std::string which = "the screens of ended helpers, and of helpers quiet for " +
                            std::to_string(k_quiet_minutes) + " minutes, that are not on screen.";
  b.note(b.actor() + " asked the window to let go of " + which);
  return "Asked the window to let go of " + which +
         " It logs what it let go of as machine-care (read_history). Each screen comes back, with its recent output, "
         "when opened.";
}

// Relies on refusal_of having run: an "unreachable" error appears only if act_rules() accepts
// something that has no branch here. `look` and `status` are answered in machine_care_act before a
// job exists.
CareAnswer dispatch(const Body& b) {
  const std::string& act = b.request.act;
  const std::string what = b.request.what.value_or("");
  if (act == "ask" && what == "yours") return ask_yours(b);
  if (act == "stop" && what == "leftovers") return stop_processes(b, true);
  if (act == "stop" && what == "others") return stop_processes(b, false);
  if (act == "unload" && what == "screens") return let_go_of_screens(b);
  if (act != "clear") return std::unexpected(std::string("unreachable: checked above"));
  if (what == "temp") return clear_own_temp(b);
  if (what == "releases") return clear_worktrees_or_releases(b, true);
  if (what == "worktrees") return clear_worktrees_or_releases(b, false);
  if (what == "npm-cache") return clear_npm_cache(b);
  if (what == "build-cache") return clear_build_cache(b);
  if (what == "everything") return clear_everything(b);
  return std::unexpected(std::string("unreachable: checked above"));
}

// std::to_string writes a minus but no plus, so the sign is added from zero up: 250 becomes +250
// and -30 stays -30.
std::string signed_mb(std::int64_t change) { return (change >= 0 ? "+" : "") + std::to_string(change); }

// The body with the disk measured around a clearing.
CareAnswer run_care_act(const Body& b) {
  // An agent's npm-cache call without a card only asks a question, so there is nothing to measure
  // around it. With a card, or from the person, the same target is measured.
  const bool clearing = b.request.act == "clear" && !(b.request.what == "npm-cache" && b.asker && !b.request.card);
  const auto env = platform::process_environment();
  const auto before = clearing ? care_free_disk_mb(env) : std::nullopt;
  CareAnswer answer = dispatch(b);
  // The measurement is an extra: if the act failed, or free space could not be read before or
  // after it, the act's answer goes out unchanged.
  if (!before || !answer) return answer;
  const auto after = care_free_disk_mb(env);
  if (!after) return answer;
  // Both readings are made signed before the subtraction, so lost space shows as a negative
  // change: 1000 MB before and 940 MB after gives -60 MB.
  const std::string paragraph =
      "Measured on the disk: free space went from " + std::to_string(*before) + " MB to " + std::to_string(*after) +
      " MB (" + signed_mb(static_cast<std::int64_t>(*after) - static_cast<std::int64_t>(*before)) +
      " MB) while this ran. Other programs writing at the same time move this too; the sizes above are what the walks "
      "counted before each removal, an estimate.";
  b.note(paragraph);
  return *answer + "\n" + paragraph;
}

CareAnswer status(const CareJobs& jobs, const CareRequest& request) {
  // An empty job id counts as none given. Only a named id can get the "no job" answer; without
  // one, an empty lookup is reported as nothing having run yet.
  const std::optional<std::string> id = request.job && !request.job->empty() ? request.job : std::nullopt;
  const auto job = jobs.find(id);
  if (!job && id)
    return "There is no machine-care job " + *id +
           " now; only the last 10 are kept. Each act is in the history as "
           "machine-care (read_history).";
  if (!job) return std::string("No machine-care act has run yet.");
  if (job->finished && job->outcome) {
    // If the clock was set back during the job, the time taken reads as 0 instead of wrapping:
    // started at 100 and finished at 90 gives 0 s.
    const std::uint64_t took = *job->finished > job->started ? *job->finished - job->started : 0;
    return job->id + " (" + job->what + ", on " + job->by + " word) finished at " + care_time_text(*job->finished) +
           ", after " + std::to_string(took) + " s:\n" + *job->outcome;
  }
  return job->id + " (" + job->what + ", on " + job->by + " word) is still under way, since " +
         care_time_text(job->started) + ". " + job_progress_text(job->lines);
}

}  // namespace

CareActInputs care_act_inputs(const MachineReach& reach) {
  CareActInputs in;
  in.look.npm_cache = npm_cache_folder();
  std::error_code ec;
  in.look.temp_folder = reach.temp_folder.empty() ? stdfs::temp_directory_path(ec) : reach.temp_folder;
  return in;
}

// "The Person" in any mix of cases is written in lower case, while other names keep their
// spelling. One screen `main`, let go of by `The Person` with no size known, gives "The window let
// go of 1 screen on the person's word: main."
std::string screens_let_go_summary(std::string_view by, const std::vector<std::string>& screens,
                                   const std::optional<std::uint64_t>& bytes) {
  const std::string name = text::ascii_lower(by) == "the person" ? "the person" : std::string(by);
  return "The window let go of " + std::to_string(screens.size()) + (screens.size() == 1 ? " screen" : " screens") +
         " on " + name + "'s word" + (bytes ? ", about " + size_text(*bytes, true) + " of screen history" : "") + ": " +
         text::join(screens, ", ") + ".";
}

CareRequest read_care_request(const json::Value& request) {
  CareRequest r;
  r.act = text_of(request.find("act")).value_or("");
  // A request with a missing or blank act becomes a look, which starts no job.
  if (r.act.empty()) r.act = "look";
  r.what = text_of(request.find("what"));
  r.job = text_of(request.find("job"));
  r.paths = texts_of(request.find("paths"));
  r.ids = texts_of(request.find("ids"));
  r.card = text_of(request.find("card"));
  // The acts test only whether a card is present. Left in place, a blank one would make an agent's
  // first call pass for its second, and the person would not be asked.
  if (r.card && r.card->empty()) r.card.reset();
  return r;
}

// The order of the checks matters: a refused request returns before it can register a job, and
// `look` is answered before the job registry is needed.
CareAnswer machine_care_act(const std::shared_ptr<const MachineReach>& reach, const std::optional<CareAsker>& asker,
                            const CareRequest& request, const CareActInputs& in) {
  if (auto refused = refusal_of(request.act, request.what)) return std::unexpected(std::move(*refused));
  if (request.act == "look") return look_text(take_care_look(*reach, platform::process_environment(), in.look));
  if (!reach->jobs) return std::unexpected(std::string("machine care's job registry is not set up"));
  if (request.act == "status") return status(*reach->jobs, request);

  const std::string what = request.act + " " + request.what.value_or("");
  const std::string by = care_by(asker);
  // Gives either the job already under way or the id of a new one. Once there is a new id, each
  // way out has to lead to `finish`, or later acts would be turned away because of this job.
  auto started = reach->jobs->start(what, by);
  if (auto* under_way = std::get_if<CareJob>(&started))
    return "Nothing new was started: " + under_way->id + " (" + under_way->what + ", on " + under_way->by +
           " word, since " + care_time_text(under_way->started) +
           ") is still under way, and one machine-care act runs at a time. " + job_progress_text(under_way->lines) +
           "\nAsk machine_care with act status for its outcome.";
  const std::string id = std::get<std::string>(started);

  // Shared with the thread, which still needs the promise when this side has stopped waiting. A
  // future taken from a promise does not block when destroyed, unlike one from std::async, so
  // returning early does not wait for the job.
  auto channel = std::make_shared<std::promise<CareAnswer>>();
  std::future<CareAnswer> answer = channel->get_future();
  try {
    // The thread works on its own copies of the asker, request and inputs, because the caller's
    // may be gone once this function returns.
    runtime::spawn_thread("machine-care " + id, [body = Body{reach, asker, request, in}, id, channel] {
      CareAnswer a = run_care_act(body);
      // The registry comes before the promise, so by the time the asker has the answer, a status
      // call or a new act finds this job finished.
      body.reach->jobs->finish(id, a);
      channel->set_value(std::move(a));
    });
  } catch (const std::exception& e) {
    // The job was registered before its thread existed, so a failed start has to close it here,
    // with the same error the asker gets.
    const std::string error = "the act could not be started: " + std::string(e.what());
    reach->jobs->finish(id, std::unexpected(error));
    return std::unexpected(error);
  }
  // Within the wait, the asker gets the act's own result, errors included. After it, the result is
  // read through `status`.
  if (answer.wait_for(in.wait) == std::future_status::ready) return answer.get();
  const auto job = reach->jobs->find(id);
  return "Started " + id + " (" + what + ") at " + care_time_text(job ? job->started : now_secs()) +
         ". It is still going after 20 s, so this answer comes now and the act carries on. " +
         job_progress_text(job ? job->lines : std::vector<std::string>{}) + "\nAsk machine_care with act status (job " +
         id + ") for its outcome; each act is also logged as machine-care.";
}

}  // namespace morvik::ide
