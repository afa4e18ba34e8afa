/*
 * Builds one account from the event journal, the session registry, the checkpoint comparison and
 * the inbox, then renders it as sentences, as a message or as JSON. what_changed_while_set_aside
 * fills the account in a fixed order: the journal pass also collects a state per session, which
 * the agents pass then needs. The rendering functions only read the finished account, so what they
 * print depends on it and on the session list passed in. Missing sources leave empty parts or add
 * a problem sentence; an unknown project is the one failure returned.
 */
#include "ide/continuity/catch_up_account.hpp"

#include <map>

#include "common/fs/paths.hpp"
#include "common/json/read.hpp"
#include "common/text/join.hpp"
#include "common/text/unicode.hpp"
#include "ide/continuity/checkout_overlaps.hpp"
#include "ide/continuity/continuity_reach.hpp"
#include "ide/continuity/held_release.hpp"
#include "ide/inbox/away.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/kit_cli/engine_answer.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/say.hpp"

namespace morvik::ide {

// The codec is a function-local static, built on the first call and shared afterwards, so the
// returned reference stays valid for the rest of the program. The three codecs below follow the
// same pattern.
const json::Record<ChangedFile>& json_codec(json::Tag<ChangedFile>) {
  static const auto codec = json::Record<ChangedFile>("ChangedFile")
                                .field("path", &ChangedFile::path)
                                .field("status", &ChangedFile::status)
                                .array_form();
  return codec;
}
const json::Record<FilesChanged>& json_codec(json::Tag<FilesChanged>) {
  static const auto codec = json::Record<FilesChanged>("FilesChanged")
                                .field("place", &FilesChanged::place)
                                .field("files", &FilesChanged::files)
                                .array_form();
  return codec;
}
const json::Record<DigestCommit>& json_codec(json::Tag<DigestCommit>) {
  static const auto codec = json::Record<DigestCommit>("Commit")
                                .field("hash", &DigestCommit::hash)
                                .field("subject", &DigestCommit::subject)
                                .array_form();
  return codec;
}
const json::Record<Commits>& json_codec(json::Tag<Commits>) {
  static const auto codec = json::Record<Commits>("Commits")
                                .field("branch", &Commits::branch, json::optional)
                                .field("from", &Commits::from, json::optional)
                                .field("to", &Commits::to)
                                .field("commits", &Commits::commits)
                                .array_form();
  return codec;
}

namespace {

constexpr std::string_view k_no_checkpoint =
    "No checkpoint was taken when the orchestrator was set aside, so only the journal can say what changed.";

// Compares path keys rather than raw strings, so that two spellings the path helper treats as the
// same folder still match.
bool is_project_folder(const Project& project, std::string_view path) {
  for (const Repository& repository : project.repositories)
    if (fs::same_path_key(repository.path, path)) return true;
  return false;
}

// An absent payload and one that does not parse as T give the same empty result, so callers skip a
// malformed record and carry on with the rest of the journal.
template <class T>
std::optional<T> payload_as(const Event& event) {
  if (!event.payload) return std::nullopt;
  auto read = json::read_text<T>(*event.payload);
  if (!read) return std::nullopt;
  return std::move(*read);
}

void add_touched(std::vector<TouchedEntry>& touched, std::string who, std::string repository, FilesChanged changed) {
  auto entry = std::ranges::find_if(touched, [&](const TouchedEntry& e) {
    return e.who == who && e.repository == repository && e.place == changed.place;
  });
  // The arguments are moved only after the search, whose lambda reads them by reference. push_back
  // may reallocate and invalidate iterators, so the entry is looked up again from the end.
  if (entry == touched.end()) {
    touched.push_back({std::move(who), std::move(repository), changed.place, {}});
    entry = std::prev(touched.end());
  }
  // The search runs against the growing list, so a path repeated within a single record is merged
  // as well.
  for (ChangedFile& file : changed.files) {
    auto same = std::ranges::find(entry->files, file.path, &ChangedFile::path);
    if (same != entry->files.end())
      same->status = std::move(file.status);
    else
      entry->files.push_back(std::move(file));
  }
}

// The state a session-state record leaves its session in, or none for other kinds.
std::optional<std::string_view> state_of_record(std::string_view kind) {
  // The views returned here point at string literals, so they outlive the event whose kind was
  // tested.
  if (kind == "held") return "held";
  if (kind == "released" || kind == "agent-working") return "working";
  if (kind == "agent-waiting") return "waiting";
  if (kind == "session-ended") return "ended";
  return std::nullopt;
}

// Files, commits, checks and the latest state of each session, read from the journal in order.
void read_journal(CatchUpAccount& account, const Project& project, std::map<std::string, std::string>& states) {
  // Order matters: later records overwrite a file's status and a session's state, so the journal
  // has to run from oldest to newest.
  for (const Event& event : account.journal) {
    // A record without a session is put down to the person; one with a session but no label
    // becomes "an agent". Two unlabelled sessions therefore share touched entries when repository
    // and place also match.
    std::string who = !event.session ? "you" : event.label ? *event.label : "an agent";
    std::string repository = event.repository ? repository_label(project.repositories, *event.repository) : "";
    if (event.kind == "files-changed") {
      if (auto changed = payload_as<FilesChanged>(event))
        add_touched(account.touched, std::move(who), std::move(repository), std::move(*changed));
    } else if (event.kind == "commits") {
      // Each commits record becomes its own entry, unlike file changes, which are merged.
      if (auto commits = payload_as<Commits>(event))
        account.commits.push_back({std::move(repository), std::move(who), std::move(*commits)});
    } else if (event.kind == "checks") {
      if (auto checks = deserialize_checks_from_value(event))
        account.checks.push_back({std::move(repository), event.at, std::move(*checks)});
    } else if (auto state = state_of_record(event.kind); state && event.session) {
      // Keyed by session id rather than label, because read_agents looks the state up by id. For
      // "held", "released", "agent-waiting" in that order, the session ends up as "waiting".
      states[*event.session] = std::string(*state);
    }
  }
}

// Lists the project's sessions from the registry, not from the journal, so a session that logged
// nothing still appears, and one known only from the journal does not.
void read_agents(CatchUpAccount& account, const ContinuityReach& reach, const Project& project,
                 const std::map<std::string, std::string>& states) {
  const std::vector<HeldEntry> held = held_with_words(reach);
  for (const Session& session : sessions_of_project(*reach.sessions, project)) {
    AgentEntry agent{.session = session.id, .label = session.label, .live = session.live};
    // The held flag and the message count come from the hold list, while the state below may come
    // from the journal, so a held agent can carry a state other than "held". The count stays 0 for
    // agents not on the list.
    if (auto entry = std::ranges::find(held, session.id, &HeldEntry::session); entry != held.end()) {
      agent.held = true;
      agent.queued = entry->queued.size();
    }
    // The registry wins over the journal for sessions that are gone: one last logged as "working"
    // but no longer live is "ended". The hold list decides only for a live session with no
    // remembered state.
    if (!session.live)
      agent.state = "ended";
    else if (auto remembered = states.find(session.id); remembered != states.end())
      agent.state = remembered->second;
    else
      agent.state = agent.held ? "held" : "working";
    account.agents.push_back(std::move(agent));
  }
}

// Requires account.marker to be set, since it is dereferenced without a test; the caller checks it
// first.
void compare_with_checkpoint(CatchUpAccount& account, const ContinuityReach& reach, const Project& project) {
  const SetAsideMarker& marker = *account.marker;
  if (!marker.checkpoint) {
    // Both a missing checkpoint and a failed comparison end as a problem sentence and leave places
    // empty, which makes what_changed_lines fall back to the journal's file changes.
    account.problems.emplace_back(k_no_checkpoint);
  } else if (auto places = diff_against_checkpoint(reach.checkpoints_file, project.name, *marker.checkpoint)) {
    account.places = std::move(*places);
  } else {
    account.problems.push_back(std::move(places.error()));
  }
  // Overlaps are looked up even without a checkpoint; the optional is handed on as it is. Only the
  // overlap of each pair is kept, as it carries its own label.
  for (auto& [session, overlap] :
       overlaps_with_checkout(*reach.sessions, reach.checkpoints_file, project, marker.checkpoint))
    account.overlaps.push_back(std::move(overlap));
}

// A card can name the project, one of its repositories, or a repository's folder. The empty-path
// test keeps a card without a path from being compared with repository folders at all.
bool concerns_project(const Stored& card, const Project& project) {
  if (card.about == project.name) return true;
  for (const Repository& repository : project.repositories)
    if (card.about == repository.name ||
        (!card.about_path.empty() && fs::same_path_key(card.about_path, repository.path)))
      return true;
  return false;
}

// The same instant is passed twice, so the phrase is given no other moment to relate the time to.
std::string time_of_day(std::uint64_t at) { return utc_time_phrase(at, at); }

std::string file_list(const CheckpointPlace& place) {
  std::vector<std::string> files;
  for (const DiffFile& file : place.files) files.push_back(file.path + " (" + file.status + ")");
  return text::join(files, ", ");
}

// Adds up to two lines per working tree: one for a problem or the changed files, and one for a
// moved branch. A tree with no problem, no files and an unmoved head adds nothing.
void place_lines(std::vector<std::string>& lines, const CheckpointPlace& place, const std::vector<Session>& sessions) {
  const std::string folder(fs::last_component(place.path));
  std::string heading;
  if (place.kind == "checkout") {
    heading = "In your checkout of " + folder;
  } else {
    // A worktree is named after the session whose working directory it is. If no session in the
    // list matches, the folder's last path component stands in for the label.
    auto owner = std::ranges::find_if(sessions, [&](const Session& s) { return fs::same_path_key(s.cwd, place.path); });
    heading = "In " + (owner != sessions.end() ? owner->label : folder) + "'s worktree";
  }
  // A problem replaces the file list, but the head check below still runs, so a tree that could
  // not be compared may still report a moved branch.
  if (place.problem) {
    lines.push_back(heading + ": " + *place.problem + ".");
  } else if (!place.files.empty()) {
    lines.push_back(heading + ", against the checkpoint: " + file_list(place) + " (+" + std::to_string(place.added) +
                    " \u2212" + std::to_string(place.removed) + ").");
  }
  // Without a recorded head there is nothing to compare with, so no movement is claimed.
  if (place.head && place.head_now != place.head)
    lines.push_back(heading + ", the branch moved" + (place.branch_now ? " (" + *place.branch_now + ")" : "") + ".");
}

// Each phrase follows an agent's label directly. Any state not listed, not just "working", reads
// as "is working", so a new state needs its own branch here.
std::string_view state_words(std::string_view state) {
  if (state == "held") return "is held, nothing seen of it since";
  if (state == "ended") return "has ended";
  if (state == "waiting") return "finished its step and is waiting";
  return "is working";
}

// With label "Builder", repository "app", file a.cpp on the same lines and a conflict in it, the
// line begins: "Builder's work and your edits both change a.cpp (the same lines) in app; a merge
// would conflict in a.cpp."
std::string overlap_line(const Overlap& overlap) {
  std::vector<std::string> files;
  for (const OverlapFile& file : overlap.files)
    files.push_back(file.path + (file.same_lines ? " (the same lines)" : ""));
  std::string conflict;
  if (!overlap.conflicts.empty()) conflict = "; a merge would conflict in " + text::join(overlap.conflicts, ", ");
  return overlap.label + "'s work and your edits both change " + text::join(files, ", ") + " in " + overlap.repository +
         conflict + ". It will not land over your edits.";
}

}  // namespace

std::expected<CatchUpAccount, std::string> what_changed_while_set_aside(const ContinuityReach& reach,
                                                                        std::string_view project, const Clock& clock) {
  auto found = find_project(reach.projects.get(), project);
  if (!found) return std::unexpected(std::move(found.error()));
  CatchUpAccount account{.project = found->name, .marker = shared_cache_get(*reach.set_aside, found->name)};
  // With no marker or no event log the journal stays empty, and so do touched, commits and checks.
  // Agents and waiting cards are still gathered.
  if (account.marker && reach.events) {
    // Events are matched by project name or by repository folder, so a record that carries only a
    // folder of this project is included too.
    account.journal = events_since(*reach.events, account.marker->at, [&](const Event& event) {
      return event.project == found->name || (event.repository && is_project_folder(*found, *event.repository));
    });
  }
  // Carries session states from the journal pass to the agents pass, so read_journal must run
  // first.
  std::map<std::string, std::string> states;
  read_journal(account, *found, states);
  read_agents(account, reach, *found, states);
  if (account.marker) compare_with_checkpoint(account, reach, *found);
  if (reach.inbox) {
    // Keeps only unanswered cards marked for the return that concern this project, in the order
    // the inbox gives them.
    for (Stored& card : inbox_items_sorted(*reach.inbox))
      if (!card.answer && card.for_return && concerns_project(card, *found)) account.waiting.push_back(std::move(card));
  }
  account.aside = is_set_aside(*reach.set_aside, found->name);
  // Read after the slower gathering steps, so the span told to the person runs up to the moment
  // the account is complete.
  account.until = now_secs(clock);
  return account;
}

std::vector<std::string> what_changed_lines(const CatchUpAccount& account, const std::vector<Session>& sessions) {
  std::vector<std::string> lines;
  if (!account.marker) {
    lines.push_back("The orchestrator has not been set aside in " + account.project +
                    ", so there is nothing to catch up on.");
  } else {
    const std::uint64_t at = account.marker->at;
    // The subtraction is unsigned, so a clock that stepped back would otherwise give a huge
    // number; it gives 0 instead. Part minutes are dropped: from 1000 to 1150 is 150 seconds, told
    // as 2 min.
    const std::uint64_t minutes = account.until > at ? (account.until - at) / 60 : 0;
    lines.push_back("The orchestrator was set aside in " + account.project + " from " + time_of_day(at) + " to " +
                    time_of_day(account.until) + " (" + std::to_string(minutes) + " min)" +
                    (account.aside ? ", and still is" : "") + ".");
  }
  // The checkpoint comparison replaces the journal's file changes rather than adding to them, so
  // the same edit is not told twice. This holds even when none of the compared trees yields a
  // line.
  if (!account.places.empty()) {
    for (const CheckpointPlace& place : account.places) place_lines(lines, place, sessions);
  } else {
    for (const TouchedEntry& entry : account.touched) {
      std::vector<std::string> paths;
      for (const ChangedFile& file : entry.files) paths.push_back(file.path);
      // "you" is capitalised because it opens the sentence; session labels are printed as they
      // are.
      lines.push_back((entry.who == "you" ? std::string("You") : entry.who) + " changed in " + entry.repository + " (" +
                      entry.place + "): " + text::join(paths, ", ") + ".");
    }
  }
  for (const CommitsEntry& entry : account.commits) {
    std::vector<std::string> commits;
    for (const DigestCommit& commit : entry.commits.commits) commits.push_back(commit.hash + " " + commit.subject);
    lines.push_back("Commits in " + entry.repository +
                    (entry.commits.branch ? " on " + *entry.commits.branch : std::string()) + ": " +
                    text::join(commits, "; ") + ".");
  }
  for (const ChecksEntry& entry : account.checks) {
    lines.push_back(entry.repository + "'s checks (" + entry.checks.script + ") " +
                    (entry.checks.passed ? "passed" : "failed") + " at " + time_of_day(entry.at) + ".");
  }
  for (const AgentEntry& agent : account.agents) {
    const std::string kept =
        agent.queued > 0 ? "; " + std::to_string(agent.queued) + " message(s) kept for it" : std::string();
    lines.push_back(agent.label + " " + std::string(state_words(agent.state)) + kept + ".");
  }
  for (const Overlap& overlap : account.overlaps) lines.push_back(overlap_line(overlap));
  // All waiting cards share one line that starts with their count, while other sections use a line
  // per entry.
  if (!account.waiting.empty()) {
    std::vector<std::string> cards;
    for (const Stored& card : account.waiting) cards.push_back(card.from_label + " asks: " + card.question);
    lines.push_back("Waiting for you (" + std::to_string(cards.size()) + "): " + text::join(cards, " \u00b7 "));
  }
  for (const std::string& problem : account.problems) lines.push_back(problem);
  return lines;
}

// Only the exact word "continue" tells the orchestrator to resume work; any other purpose,
// including an empty one, gets the wording that tells it to wait.
std::string coming_back_message(const CatchUpAccount& account, const std::vector<Session>& sessions,
                                std::string_view purpose, std::string_view note) {
  std::string message =
      purpose == "continue"
          ? "The person set you aside to work in a plain IDE and is back. Before you act, re-ground: read the record "
            "below and your plan, and check where you were. The person's edits are authoritative \u2014 build on them "
            "and never overwrite them; where your work or a helper's touches what they changed, ask them first "
            "(ask_person). Messages kept for held helpers are given to them now. Then continue the work."
          : "The person set you aside to work in a plain IDE and is back. Tell them, in a few plain sentences, what "
            "happened while they were away. Do not act yet; wait for them to ask you to continue.";
  // A note made only of white space counts as no note. The result is a view into the caller's
  // note, so it is copied into the message before returning.
  const std::string_view trimmed = text::trim_white_space(note);
  message += "\n";
  message += trimmed.empty() ? std::string(
                                   "The person left no note. Do not guess why they made their changes; if it matters, "
                                   "ask them.")
                             : "The person's note: \"" + std::string(trimmed) + "\"";
  message +=
      "\nWhat the IDE recorded (its journal and a comparison with the checkpoint taken when you were set aside \u2014 "
      "not anyone's recollection):";
  // There is at least one bullet, because what_changed_lines opens with a sentence whether or not
  // there is a marker.
  for (const std::string& line : what_changed_lines(account, sessions)) message += "\n- " + line;
  return message;
}

namespace {

// Absence is written as an explicit null, both for the whole marker and for its checkpoint, so the
// keys are present either way.
void write_marker(json::Writer& w, const std::optional<SetAsideMarker>& marker) {
  if (!marker) return w.null();
  w.begin_object();
  w.key("at");
  w.number(marker->at);
  w.key("checkpoint");
  marker->checkpoint ? w.string(*marker->checkpoint) : w.null();
  w.end_object();
}

// The callback must write exactly one JSON value per item, since the array brackets and the key
// are handled here.
template <class T, class Each>
void write_list(json::Writer& w, std::string_view key, const std::vector<T>& items, Each each) {
  w.key(key);
  w.begin_array();
  for (const T& item : items) each(item);
  w.end_array();
}

template <class T>
void write_coded(json::Writer& w, std::string_view key, const std::vector<T>& items) {
  write_list(w, key, items, [&](const T& item) { json::Codec<T>::write(w, item); });
}

}  // namespace

// Keys go out in the order of the calls below, and every begin needs its matching end before
// take() hands over the text.
std::string serialize_catch_up_account(const CatchUpAccount& a) {
  json::Writer w(json::Layout::compact);
  w.begin_object();
  w.key("project");
  w.string(a.project);
  w.key("marker");
  write_marker(w, a.marker);
  w.key("aside");
  w.boolean(a.aside);
  w.key("until");
  w.number(a.until);
  write_list(w, "touched", a.touched, [&](const TouchedEntry& t) {
    w.begin_object();
    w.key("who");
    w.string(t.who);
    w.key("repository");
    w.string(t.repository);
    w.key("place");
    w.string(t.place);
    write_coded(w, "files", t.files);
    w.end_object();
  });
  write_list(w, "commits", a.commits, [&](const CommitsEntry& c) {
    w.begin_object();
    w.key("repository");
    w.string(c.repository);
    w.key("who");
    w.string(c.who);
    w.key("commits");
    json::Codec<Commits>::write(w, c.commits);
    w.end_object();
  });
  write_list(w, "checks", a.checks, [&](const ChecksEntry& c) {
    w.begin_object();
    w.key("repository");
    w.string(c.repository);
    w.key("at");
    w.number(c.at);
    w.key("checks");
    w.begin_object();
    w.key("script");
    w.string(c.checks.script);
    w.key("passed");
    w.boolean(c.checks.passed);
    // The one optional key: it is omitted rather than written as null.
    if (c.checks.outcome) {
      w.key("outcome");
      w.string(outcome_word(*c.checks.outcome));
    }
    w.end_object();
    w.end_object();
  });
  write_list(w, "agents", a.agents, [&](const AgentEntry& g) {
    w.begin_object();
    w.key("session");
    w.string(g.session);
    w.key("label");
    w.string(g.label);
    w.key("live");
    w.boolean(g.live);
    w.key("held");
    w.boolean(g.held);
    w.key("state");
    w.string(g.state);
    w.key("queued");
    w.number(g.queued);
    w.end_object();
  });
  write_coded(w, "places", a.places);
  write_coded(w, "waiting", a.waiting);
  write_coded(w, "overlaps", a.overlaps);
  // An event that cannot be serialized is left out, so this array may be shorter than the journal
  // it came from.
  write_list(w, "journal", a.journal, [&](const Event& e) {
    if (auto line = serialize_event(e)) w.compact(*line);
  });
  w.key("problems");
  w.begin_array();
  for (const std::string& p : a.problems) w.string(p);
  w.end_array();
  w.end_object();
  return w.take();
}

}  // namespace morvik::ide
