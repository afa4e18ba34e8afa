/*
 * Gathers what happened while the person was away into one brief, from sources the caller has
 * already read. The step-away record sets the time window, and events inside it are turned into
 * section lines, night lines and the helpers' last known states. Cards, board items, machine
 * limits and git commits are then added, and what could not be read is listed as a problem instead
 * of stopping the brief. away_brief is the way in from the stored record: it settles whether a
 * brief may be shown, then hands over to build_morning_brief. The codecs give the brief its JSON
 * form.
 */
#include "ide/continuity/morning_brief.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "common/fs/paths.hpp"
#include "common/json/read.hpp"
#include "common/text/lines.hpp"
#include "common/text/unicode.hpp"
#include "ide/continuity/before_you_go.hpp"
#include "ide/git/git.hpp"
#include "ide/machine/heavy_window.hpp"
#include "ide/wording/away_words.hpp"

namespace morvik::ide {
namespace {

// Counts night-kind events, not all events of the window, and keeps the latest ones.
constexpr std::size_t k_night_lines = 200;
// Per repository. With 120 new commits the line still says 120, and the first 50 that git lists go
// under it.
constexpr std::size_t k_commits_shown = 50;

// Kinds the night retells in order. The first four also have a section of their own, so one event
// can appear twice in the brief.
constexpr std::array<std::string_view, 9> k_night_kinds{
    "landed",       "checks",       "recorded", "observation", "session-started", "task-done", "on-the-persons-word",
    "machine-care", "session-ended"};

// Card kinds that count as waiting for the person. "install" and "error" are missing because
// build_morning_brief puts them elsewhere.
constexpr std::array<std::string_view, 11> k_waiting_kinds{
    "question", "choice", "capture", "landing", "change", "overlap", "action", "adopt", "stopped", "money", "publish"};

BriefLine line(WordsAndWhy split, std::optional<std::string> project, std::optional<std::uint64_t> at) {
  return {std::move(split.words), std::move(project), at, std::move(split.why)};
}

// Splits the text into the words shown and the reasons behind them; callers add further reasons to
// `why` afterwards.
BriefLine line(std::string_view text, std::optional<std::string> project, std::optional<std::uint64_t> at) {
  return line(words_and_why(text), std::move(project), at);
}

// Trailing separators are ignored and nothing else: "/w/shop/" equals "/w/shop", but a difference
// in letter case makes two folders.
bool same_folder(std::string_view a, std::string_view b) {
  return fs::trim_trailing_separators(a) == fs::trim_trailing_separators(b);
}

std::optional<std::string> project_of_folder(const std::vector<Project>& projects, std::string_view folder) {
  for (const Project& project : projects)
    for (const Repository& repository : project.repositories)
      if (same_folder(repository.path, folder)) return project.name;
  return std::nullopt;
}

// The first project, in list order, the event names or whose repository it names.
std::optional<std::string> project_of_event(const std::vector<Project>& projects, const Event& event) {
  // Name and repository are both tried on one project before the next. If the first project owns
  // the event's repository and the second is the one named, the first is the answer.
  for (const Project& project : projects) {
    if (event.project && *event.project == project.name) return project.name;
    if (event.repository)
      for (const Repository& repository : project.repositories)
        if (same_folder(repository.path, *event.repository)) return project.name;
  }
  return std::nullopt;
}

bool is_night_kind(std::string_view kind) { return std::ranges::find(k_night_kinds, kind) != k_night_kinds.end(); }

// Must list the same kinds as the branches in add_event_lines. A kind with a branch but not named
// here would lose its section line as soon as the event falls outside the night.
bool has_own_section(std::string_view kind) {
  return kind == "checks" || kind == "landed" || kind == "recorded" || kind == "observation";
}

// The lines of one event of the window; `in_night` when it is among the events the night keeps.
void add_event_lines(MorningBrief& brief, const BriefSources& sources, const Event& event,
                     std::optional<std::string> project, bool in_night) {
  // A section and the night can tell the same summary: its words are made once, and kept for the
  // night when it tells them too.
  std::optional<WordsAndWhy> said;
  // With `kept` false the words are moved out, so that must be the last call for the event. The
  // sections pass `in_night`, which keeps a copy back exactly when the night line below still
  // needs it.
  const auto summary_words = [&](bool kept) -> WordsAndWhy {
    if (!said) said = words_and_why(event.summary);
    if (kept) return *said;
    return std::move(*said);
  };
  if (event.kind == "checks") {
    // Without a check_run function, or when it finds no run for the event, the section gets no
    // line; the night can still tell the event.
    if (auto checks = sources.check_run ? sources.check_run(event) : std::nullopt) {
      BriefLine told = line(
          (project ? *project : std::string("A repository")) + ": the checks " + (checks->passed ? "passed" : "failed"),
          project, event.at);
      told.why.push_back(checks->script);
      brief.checks.push_back(std::move(told));
    }
  } else if (event.kind == "landed") {
    brief.landed.push_back(line(summary_words(in_night), project, event.at));
  } else if (event.kind == "recorded") {
    // Drops the lead-in up to the first "): ", three characters long. "Decision (Shop): use one
    // queue" becomes "Recorded: use one queue", and a summary without that mark is used whole. The
    // full summary goes into `why`, so nothing is lost.
    const auto after = event.summary.find("): ");
    const std::string_view what = after == std::string::npos ? std::string_view(event.summary)
                                                             : std::string_view(event.summary).substr(after + 3);
    BriefLine told = line("Recorded: " + std::string(what), project, event.at);
    told.why.push_back(event.summary);
    brief.recorded.push_back(std::move(told));
  } else if (event.kind == "observation") {
    brief.noticed.push_back(line(summary_words(in_night), project, event.at));
  }
  if (in_night) {
    // `project` is moved here, which is sound because the section branches above have finished
    // with it.
    BriefLine told = line(summary_words(false), std::move(project), event.at);
    told.why.push_back(event.kind);
    brief.night.push_back(std::move(told));
  }
}

void add_machine_lines(MorningBrief& brief, const MachineSnapshot& machine) {
  const auto limit = [&](const std::string& text) {
    BriefLine told = line(text, std::nullopt, std::nullopt);
    told.why.push_back(heavy_window_report(machine));
    brief.blockers.push_back(std::move(told));
  };
  // A reading the machine could not give has no value and is passed over, so an unknown figure
  // raises no blocker. A figure exactly at the floor raises none either.
  if (machine.free_disk_mb && *machine.free_disk_mb < k_disk_floor_mb)
    limit("The disk has " + gigabytes(*machine.free_disk_mb) + " free: too little for a build until some is cleared");
  if (machine.commit_headroom_mb && *machine.commit_headroom_mb < k_commit_floor_mb)
    limit("Memory is too committed (" + gigabytes(*machine.commit_headroom_mb) +
          " of headroom left): builds wait until more is free");
}

void add_commit_lines(MorningBrief& brief, const std::vector<Project>& projects, std::uint64_t start) {
  for (const Project& project : projects)
    for (const Repository& repository : project.repositories) {
      // Looks at all refs, so commits on branches not checked out count too. The "@" makes git
      // read the number as seconds since the epoch, and the format gives one line per commit:
      // short hash, then subject.
      auto log = run_git(repository.path, {"log", "--all", "--since=@" + std::to_string(start), "--format=%h %s"});
      // One unreadable repository becomes a problem line and the others are still read.
      if (!log) {
        brief.problems.push_back(repository.name + "'s commits couldn't be read: " + log.error());
        continue;
      }
      std::vector<std::string> commits;
      for (std::string_view entry : text::split_lines(*log))
        if (auto trimmed = text::trim_white_space(entry); !trimmed.empty()) commits.emplace_back(trimmed);
      if (commits.empty()) continue;
      // Taken before the list is cut, so the line tells the true number.
      const std::size_t n = commits.size();
      commits.resize(std::min(n, k_commits_shown));
      brief.commits.push_back({repository.name + ": " + std::to_string(n) + " new " + (n == 1 ? "commit" : "commits"),
                               project.name, std::nullopt, std::move(commits)});
    }
}

// Lists the agents and orchestrators that matter to the window, each with one state. The window's
// events are read first, because the registry alone tells whether a session is live but not
// whether it was last waiting or working.
void add_helpers(MorningBrief& brief, const BriefSources& sources, const std::vector<const Event*>& window,
                 std::uint64_t start) {
  // Later events overwrite earlier ones, so this relies on the window being in log order, oldest
  // first.
  std::map<std::string, std::string, std::less<>> last_state;
  std::set<std::string, std::less<>> ended;
  for (const Event* event : window) {
    if (!event->session) continue;
    if (event->kind == "agent-waiting")
      last_state[*event->session] = "waiting";
    else if (event->kind == "agent-working" || event->kind == "released")
      last_state[*event->session] = "running";
    else if (event->kind == "session-ended")
      ended.insert(*event->session);
  }
  for (const Session& session : sources.registry) {
    if (session.role != SessionRole::agent && session.role != SessionRole::orchestrator) continue;
    // A session that is not live is listed if it started in the window or its end was recorded
    // there. With a start of 1000, one begun at 900 that ended at 1100 is told; one whose end came
    // before 1000 is not.
    if (!session.live && session.started_at < start && !ended.contains(session.id)) continue;
    // The order of the tests decides: not live beats held, and held beats what the events last
    // said. A live session without any such event counts as running.
    std::string state = "running";
    if (!session.live)
      state = "ended";
    else if (std::ranges::find(sources.held, session.id) != sources.held.end())
      state = "held";
    else if (auto last = last_state.find(session.id); last != last_state.end())
      state = last->second;
    brief.helpers.push_back({session.label,
                             session.project ? session.project : project_of_folder(sources.projects, session.repo_path),
                             std::move(state)});
  }
}

}  // namespace

// The codec is built on the first call and shared from then on, so the returned reference stays
// valid. The strings are the JSON keys, which readers of the brief depend on.
const json::Record<BriefLine>& json_codec(json::Tag<BriefLine>) {
  static const auto codec = json::Record<BriefLine>("BriefLine")
                                .field("words", &BriefLine::words)
                                .field("project", &BriefLine::project)
                                .field("at", &BriefLine::at)
                                .field("why", &BriefLine::why);
  return codec;
}

const json::Record<BuiltEntry>& json_codec(json::Tag<BuiltEntry>) {
  static const auto codec = json::Record<BuiltEntry>("BuiltEntry")
                                .field("title", &BuiltEntry::title)
                                .field("project", &BuiltEntry::project)
                                .field("tested", &BuiltEntry::tested)
                                .field("words", &BuiltEntry::words)
                                .field("why", &BuiltEntry::why);
  return codec;
}

const json::Record<HelperState>& json_codec(json::Tag<HelperState>) {
  static const auto codec = json::Record<HelperState>("HelperState")
                                .field("label", &HelperState::label)
                                .field("project", &HelperState::project)
                                .field("state", &HelperState::state);
  return codec;
}

// Three keys are spelled differently from their members: "toInstall", "recordFrom" and "setAside".
// Renaming a member is harmless to readers, changing a key is not.
const json::Record<MorningBrief>& json_codec(json::Tag<MorningBrief>) {
  static const auto codec = json::Record<MorningBrief>("MorningBrief")
                                .field("away", &MorningBrief::away)
                                .field("until", &MorningBrief::until)
                                .field("built", &MorningBrief::built)
                                .field("checks", &MorningBrief::checks)
                                .field("landed", &MorningBrief::landed)
                                .field("toInstall", &MorningBrief::to_install)
                                .field("blockers", &MorningBrief::blockers)
                                .field("waiting", &MorningBrief::waiting)
                                .field("recorded", &MorningBrief::recorded)
                                .field("noticed", &MorningBrief::noticed)
                                .field("commits", &MorningBrief::commits)
                                .field("helpers", &MorningBrief::helpers)
                                .field("night", &MorningBrief::night)
                                .field("recordFrom", &MorningBrief::record_from)
                                .field("setAside", &MorningBrief::set_aside)
                                .field("problems", &MorningBrief::problems);
  return codec;
}

// Takes board items that are blocked and not in the done group. An item titled "Cart page" that
// waits on a card reads "Cart page: it waits for your answer"; one with a written reason ends with
// that reason, and one with neither shows its title alone.
std::vector<BriefLine> blocked_board_lines(const std::vector<BoardItem>& board) {
  std::vector<BriefLine> lines;
  for (const BoardItem& item : board) {
    if (item.status != ItemStatus::blocked || item.group == ItemGroup::done) continue;
    std::string waits;
    if (item.waiting_on)
      waits = std::holds_alternative<WaitingOnCard>(*item.waiting_on)
                  ? ": it waits for your answer"
                  : ": " + std::get<WaitingOnReason>(*item.waiting_on).reason;
    // The project of the item's seat comes first; where it was raised is used when the seat has
    // none.
    BriefLine told =
        line(item.title + waits, item.seat.project ? item.seat.project : item.raised_at.project, item.changed_at);
    told.why.push_back("Board item " + item.id);
    lines.push_back(std::move(told));
  }
  return lines;
}

MorningBrief build_morning_brief(const BriefSources& sources, const away::Away& away, std::uint64_t now) {
  MorningBrief brief{.away = away};
  const std::uint64_t start = away.at;
  // Once the person is back the window stays closed at that time, so a brief opened later shows
  // the same stretch of events. Until then it runs up to `now`.
  const std::uint64_t end = away.back.value_or(now);
  brief.until = end;
  // The oldest record is later than the departure, so the log may not reach back far enough.
  // Leaving at 1000 with a first record at 1400 gives 1400; an empty log leaves the field unset.
  if (!sources.events.empty() && sources.events.front().at > start) brief.record_from = sources.events.front().at;

  if (sources.built) brief.built = sources.built(start);

  // Holds pointers into `sources.events`, which must stay unchanged until the helpers have been
  // added.
  std::vector<const Event*> window;
  for (const Event& event : sources.events)
    if (event.at >= start && event.at <= end) window.push_back(&event);
  // The night keeps its latest lines only, so the words of the events before them are never made.
  std::size_t night_from = window.size();
  // Walks back from the newest event until 200 night kinds are counted or the window runs out.
  // With 300 events, all of night kinds, night_from stops at 100 and the events 100 to 299 are
  // kept.
  for (std::size_t kept = 0; night_from > 0 && kept < k_night_lines; --night_from)
    if (is_night_kind(window[night_from - 1]->kind)) ++kept;
  for (std::size_t i = 0; i < window.size(); ++i) {
    const Event& event = *window[i];
    const bool in_night = i >= night_from && is_night_kind(event.kind);
    // Events told nowhere are passed over before their project is looked up. Those that only
    // matter to the helpers' states are read from the window later.
    if (!in_night && !has_own_section(event.kind)) continue;
    add_event_lines(brief, sources, event, project_of_event(sources.projects, event), in_night);
  }

  // Open install and waiting cards are shown however old they are, since they still need the
  // person. Error cards are news, so those asked before the departure are left out.
  for (const Stored& card : sources.cards) {
    if (card.answer) continue;
    if (card.kind == "install") brief.to_install.cards.push_back(card);
    if (std::ranges::find(k_waiting_kinds, card.kind) != k_waiting_kinds.end()) brief.waiting.cards.push_back(card);
    if (card.kind == "error" && card.asked_at >= start)
      brief.noticed.push_back(line(card.from_label + ": " + card.question,
                                   card.about.empty() ? std::nullopt : std::optional<std::string>(card.about),
                                   card.asked_at));
  }

  // This assignment replaces the list, so it has to come before add_machine_lines, which appends
  // to it.
  brief.blockers = blocked_board_lines(sources.board);
  add_machine_lines(brief, sources.machine);
  add_commit_lines(brief, sources.projects, start);
  add_helpers(brief, sources, window, start);
  brief.set_aside = sources.set_aside;
  // Appended, because add_commit_lines may already have put problems in the list.
  brief.problems.insert(brief.problems.end(), sources.store_problems.begin(), sources.store_problems.end());
  return brief;
}

// With `popping` the brief shows itself unasked, at most once per step-away, and the stored record
// is marked. Without it the person opened the brief, which needs no lock, changes nothing and can
// be repeated.
std::expected<MorningBrief, std::string> away_brief(const std::filesystem::path& data_folder, bool popping,
                                                    const std::function<BriefSources()>& sources, const Clock& clock) {
  std::optional<away::Away> away;
  if (popping) {
    // Held over the read, the test and the write, so two calls at the same moment cannot both find
    // the mark unset. It is let go at the end of the block, before the slower gathering of
    // sources.
    auto held = step_away_lock().lock();
    if (!held) return std::unexpected(std::string(k_step_away_unavailable));
    Kept kept = read_away(data_folder);
    if (!kept.away) return std::unexpected(std::string("You haven't stepped away."));
    // A person already back is refused as well, even if the brief has not shown itself.
    if (kept.away->popped || kept.away->back)
      return std::unexpected(std::string(
          "The morning brief has already shown itself for this step-away; the chip and the palette open it."));
    kept.away->popped = true;
    // The mark has to be stored before the brief is built; if that fails the caller gets the error
    // and no brief.
    if (auto written = write_away(data_folder, kept); !written) return std::unexpected(std::move(written.error()));
    away = kept.away;
  } else {
    away = read_away(data_folder).away;
    if (!away) return std::unexpected(std::string("You haven't stepped away, so there is no morning brief yet."));
  }
  // The sources are fetched after the refusals, so a refused call costs no reading. An empty
  // function gives a brief built from empty sources.
  return build_morning_brief(sources ? sources() : BriefSources{}, *away, now_secs(clock));
}

}  // namespace morvik::ide
