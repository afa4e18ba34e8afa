/*
 * Reads handover notes and works out from them which seats to bring back after a restart. The walk
 * keeps a queue of seats that starts with main; each note is fetched and checked, then the seat is
 * weighed against live claims, memory and pauses. A seat that passes becomes a step, and one that
 * does not becomes a notice whose kind and addressee follow from its parent's tier. Children enter
 * the queue with their parent's seat and tier, so a parent is decided before the children it
 * lists.
 */
#include "ide/loop/handover_notes.hpp"

#include <deque>

#include "common/fs/read_file.hpp"
#include "common/json/read.hpp"
#include "common/text/unicode.hpp"

namespace morvik::ide {

namespace handover {

const json::Words<Tier>& json_codec(json::Tag<Tier>) {
  static const json::Words<Tier> codec(
      "Tier",
      {{"main", Tier::main}, {"project", Tier::project}, {"repository", Tier::repository}, {"agent", Tier::agent}});
  return codec;
}

// There is no default case, so a compiler that warns about unhandled enumerators can point at a
// tier added later. The last return covers a value outside the enum.
std::string_view tier_title(Tier tier) {
  switch (tier) {
    case Tier::main:
      return "Main";
    case Tier::project:
      return "Project";
    case Tier::repository:
      return "Repository";
    case Tier::agent:
      return "Agent";
  }
  return "Main";
}

}  // namespace handover

using handover::Tier;
using handover::tier_title;

namespace {

using json::defaulted;

bool blank(std::string_view text) { return text::trim_white_space(text).empty(); }

}  // namespace

const json::Record<ChildRef>& json_codec(json::Tag<ChildRef>) {
  static const auto codec =
      json::record<ChildRef>("ChildRef").field("seat", &ChildRef::seat).field("note", &ChildRef::note).array_form();
  return codec;
}

const json::Record<KeptAnswer>& json_codec(json::Tag<KeptAnswer>) {
  static const auto codec = json::record<KeptAnswer>("KeptAnswer")
                                .field("question", &KeptAnswer::question)
                                .field("answer", &KeptAnswer::answer)
                                .array_form();
  return codec;
}

const json::Record<HandoverNote>& json_codec(json::Tag<HandoverNote>) {
  using N = HandoverNote;
  // The order here is also the order of values in the array form. A new field belongs at the end
  // and defaulted, or array notes already written would have their values read into the wrong
  // members.
  static const auto codec = json::record<N>("HandoverNote")
                                .field("seat", &N::seat)
                                .field("tier", &N::tier)
                                .field("writtenAt", &N::written_at)
                                .field("session", &N::session, defaulted)
                                .field("branch", &N::branch, defaulted)
                                .field("openItems", &N::open_items, defaulted)
                                .field("children", &N::children, defaulted)
                                .field("answers", &N::answers, defaulted)
                                .field("slotClaim", &N::slot_claim, defaulted)
                                .array_form();
  return codec;
}

std::expected<std::string, std::string> read_handover_note(const std::vector<std::filesystem::path>& roots,
                                                           std::string_view name) {
  const std::string trimmed(text::trim_white_space(name));
  // Checked before a path is built, since a separator or a colon could lead out of the notes
  // folder. The leading dot also rules out "." and "..".
  if (trimmed.empty() || trimmed.starts_with('.') || trimmed.find_first_of("/\\:") != std::string::npos)
    return std::unexpected("the note \"" + trimmed + "\" is not a file name in the notes folder");
  std::string folders;
  for (const auto& root : roots) {
    const auto file = root / "notes" / trimmed;
    std::error_code ec;
    // Looks at the entry itself, so a link does not count as regular. With the error code a
    // missing file does not throw; the search moves on to the next root.
    if (std::filesystem::symlink_status(file, ec).type() == std::filesystem::file_type::regular) {
      // The first regular file settles the search. If it cannot be read, that is reported, and a
      // note of the same name under a later root does not stand in for it.
      auto text = fs::read_state_file(file, k_note_size_limit);
      if (text) return std::move(*text);
      return std::unexpected(file.string() + " could not be read (" + text.error().reason + ")");
    }
    if (!folders.empty()) folders += " or ";
    folders += (root / "notes").string();
  }
  return std::unexpected("there is no note " + trimmed + " in " + folders);
}

// For example, "repo:shop/web" and "agent:shop" both give "shop", the second because a missing
// slash keeps the whole rest. "design:a/b" gives "a/b" uncut.
std::optional<std::string> project_of_seat(std::string_view seat) {
  const auto colon = seat.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto prefix = seat.substr(0, colon);
  const auto rest = seat.substr(colon + 1);
  if (prefix == "project" || prefix == "design") return std::string(rest);
  if (prefix == "repo" || prefix == "agent") return std::string(rest.substr(0, rest.find('/')));
  return std::nullopt;
}

namespace {

struct Parent {
  std::string seat;
  Tier tier;
};

// A seat waiting its turn, known only from the note that lists it; its own tier is not known until
// its note is read. Only the starting entry, main, has no parent.
struct Entry {
  std::string seat;
  std::string note;
  std::optional<Parent> parent;
  // Whether the parent itself sits under a repository. It matters when the parent is an agent,
  // which can sit under a repository or directly under a project.
  bool parent_under_repository = false;
};

// An agent may sit under a project or a repository, nothing sits under an agent, and main sits
// under nothing. A note further down that claims the main tier is therefore refused.
bool fits_under(Tier child, Tier parent) {
  switch (parent) {
    case Tier::main:
      return child == Tier::project;
    case Tier::project:
      return child == Tier::repository || child == Tier::agent;
    case Tier::repository:
      return child == Tier::agent;
    case Tier::agent:
      return false;
  }
  return false;
}

// The tier of the orchestrator above the seat's parent; the person above main.
Addressee addressee_of(const Entry& entry) {
  if (!entry.parent) return Addressee::person;
  switch (entry.parent->tier) {
    case Tier::main:
      return Addressee::person;
    case Tier::project:
      return Addressee::main;
    // One level is skipped: a notice about an agent under a repository goes to the project tier,
    // not to the repository that lists it.
    case Tier::repository:
      return Addressee::project;
    case Tier::agent:
      // Reached only for a child listed by an agent. Such a child never fits, so its notice is a
      // problem notice, sent to the tier above that agent.
      return entry.parent_under_repository ? Addressee::repository : Addressee::project;
  }
  return Addressee::person;
}

// Pairs the decision kind with its matching payload. Below, decisions are used exactly where the
// addressee is the person: for main and for seats directly under main.
door::UpReport decision(std::string question, std::string recommendation) {
  return {door::UpReportKind::decision, door::UpDecision{std::move(question), std::move(recommendation)}};
}

// The counterpart for seats further down, whose notices go to an orchestrator tier. The caller
// picks the kind, as a block or a machine problem.
door::UpReport proposal(door::UpReportKind kind, std::string what, std::string proposed) {
  return {kind, door::UpProposal{std::move(what), std::move(proposed)}};
}

RecoveryNotice notice(const Entry& entry, door::UpReport report) {
  return {std::move(report), entry.seat, entry.parent ? std::optional(entry.parent->seat) : std::nullopt,
          addressee_of(entry)};
}

// For a seat whose note cannot be used. With nothing to resume from, the proposal is a fresh
// start: main from the programme's records, another seat from its branch and the open items its
// parent holds.
RecoveryNotice problem_notice(const Entry& entry, std::string problem) {
  if (!entry.parent)
    return notice(entry, decision(problem + ". Start main fresh from the programme's records?",
                                  "Yes: start main through the takeover (orch:EQ-101), which reads the records and "
                                  "starts the project orchestrators."));
  std::string start = "Start " + entry.seat + " fresh on its branch's last commit, with the open items " +
                      entry.parent->seat + " holds for it, and have it write its note at once.";
  if (entry.parent->tier == Tier::main) return notice(entry, decision(std::move(problem), std::move(start)));
  return notice(entry, proposal(door::UpReportKind::block, std::move(problem), std::move(start)));
}

// Why a seat with a usable note is held back. Claim and memory hold back its children too; a pause
// does not.
enum class Refusal : std::uint8_t { claim, memory, pause };

RecoveryNotice refusal_notice(const Entry& entry, Refusal refusal, std::string why, std::string proposed) {
  if (!entry.parent) return notice(entry, decision(why + ". Resume it?", std::move(proposed)));
  if (entry.parent->tier == Tier::main) return notice(entry, decision(std::move(why), std::move(proposed)));
  // Lack of memory is a machine problem only for a seat directly under a project. An agent under a
  // repository that is refused for memory is reported as a block.
  const auto kind = entry.parent->tier == Tier::project && refusal == Refusal::memory
                        ? door::UpReportKind::machine_problem
                        : door::UpReportKind::block;
  return notice(entry, proposal(kind, std::move(why), std::move(proposed)));
}

// The note of an entry, or the problem that keeps it from being used.
std::expected<HandoverNote, std::string> usable_note(const Entry& entry, const NoteSource& notes) {
  // Wraps reasons about the note's text or missing members in one sentence. The mismatches of seat
  // and tier further down have sentences of their own.
  const auto unusable = [&](const std::string& reason) {
    return std::unexpected(entry.seat + "'s handover note at " + entry.note + " could not be used: " + reason);
  };
  auto text = notes(entry.note);
  if (!text) return unusable(text.error());
  auto note = json::read_text<HandoverNote>(*text);
  if (!note) return unusable("the note does not read: " + note.error());
  if (blank(note->seat)) return unusable("the note names no seat");
  if (blank(note->written_at)) return unusable("the note says nothing of when it was written");
  // Without this check, a parent naming the wrong file would have one seat resumed with another
  // seat's open items and session.
  if (note->seat != entry.seat)
    return std::unexpected("the note at " + entry.note + " is " + note->seat + "'s, not " + entry.seat + "'s");
  if (!entry.parent && note->tier != Tier::main)
    return std::unexpected("the note at " + entry.note + " is a " + std::string(tier_title(note->tier)) +
                           "-tier note, not main's");
  if (entry.parent && !fits_under(note->tier, entry.parent->tier))
    return std::unexpected(entry.seat + " is a " + std::string(tier_title(note->tier)) +
                           "-tier seat, which does not sit under a " + std::string(tier_title(entry.parent->tier)) +
                           " tier");
  return note;
}

}  // namespace

RecoveryPlan plan_recovery(std::string_view main_note, const NoteSource& notes, const RecoveryFacts& facts) {
  RecoveryPlan plan;
  std::deque<Entry> queue{{.seat = "main", .note = std::string(main_note)}};
  std::set<std::string> taken;
  std::uint64_t steps_made = 0;
  while (!queue.empty()) {
    Entry entry = std::move(queue.front());
    queue.pop_front();
    // The seat is marked before its note is read, so notes that list each other cannot keep the
    // walk going. If two parents list the same seat, the first entry in the queue counts, even
    // when its note turns out unusable and the other names a different file.
    if (!taken.insert(entry.seat).second) continue;

    auto note = usable_note(entry, notes);
    // The seat's children are neither queued nor listed as waiting, as the note that would name
    // them cannot be used.
    if (!note) {
      plan.notices.push_back(problem_notice(entry, std::move(note.error())));
      continue;
    }
    RecoveryStep step{.seat = entry.seat,
                      .note = entry.note,
                      .open_items = note->open_items,
                      .answers = note->answers,
                      .parent = entry.parent ? std::optional(entry.parent->seat) : std::nullopt,
                      .session = note->session,
                      .branch = note->branch,
                      .tier = note->tier};
    // With agents switched off, a usable agent note is set aside before any claim, memory or pause
    // check, and it adds nothing to the session count.
    if (note->tier == Tier::agent && !facts.agents) {
      plan.ready_agents.push_back(std::move(step));
      continue;
    }

    // Sessions already live, this seat, and the steps planned so far. With 2 live and 2 planned
    // this is the fifth: 5 times 700 is 3500 MB, which a budget of 3500 allows and one of 3499
    // refuses.
    const std::uint64_t sessions = facts.live_sessions + 1 + steps_made;
    // "main" names no project, so a pause never holds back the main orchestrator.
    const auto project = project_of_seat(entry.seat);
    // The first reason that applies wins. A seat in a paused team that also lacks memory is
    // refused for memory, so its children wait instead of being walked.
    std::optional<Refusal> refusal;
    if (note->slot_claim && facts.live_claims.contains(*note->slot_claim))
      refusal = Refusal::claim;
    else if (facts.memory_check && facts.memory_budget_mb < sessions * k_session_mb)
      refusal = Refusal::memory;
    else if (project && facts.paused_teams.contains(*project))
      refusal = Refusal::pause;

    // These children are not marked as taken, so another parent that lists one can still bring it
    // into the walk. A paused seat's children are queued and weighed on their own.
    if (refusal == Refusal::claim || refusal == Refusal::memory) {
      for (const ChildRef& child : note->children)
        plan.waiting_children.push_back({child.seat, child.note, entry.seat});
    } else {
      // Describes this seat's own place, handed on to its children. If a repository lists an agent
      // and that agent lists a child, the child's entry carries true.
      const bool under_repository = entry.parent && entry.parent->tier == Tier::repository;
      for (const ChildRef& child : note->children)
        queue.push_back({.seat = child.seat,
                         .note = child.note,
                         .parent = Parent{entry.seat, note->tier},
                         .parent_under_repository = under_repository});
    }

    if (!refusal) {
      plan.steps.push_back(std::move(step));
      // Only planned steps count. A refusal for memory leaves the count as it was, so later seats
      // that reach the memory check fail it too.
      ++steps_made;
      continue;
    }
    const std::string& seat = entry.seat;
    switch (*refusal) {
      case Refusal::claim:
        // The claim can be dereferenced here because this refusal is chosen only when the note
        // names one.
        plan.notices.push_back(refusal_notice(
            entry, *refusal,
            seat + "'s note names the compile-slot claim '" + *note->slot_claim + "', which is still live",
            "Check it with `compile-slot.sh who`, withdraw '" + *note->slot_claim +
                "' and end its processes, then "
                "resume " +
                seat + "."));
        break;
      case Refusal::memory:
        plan.notices.push_back(
            refusal_notice(entry, *refusal,
                           seat + " was not resumed: " + std::to_string(sessions) + " live sessions at about " +
                               std::to_string(k_session_mb) + " MB each would pass the " +
                               std::to_string(facts.memory_budget_mb) + " MB budget",
                           "Resume " + seat + " once a session ends or memory is freed; stop an idle session first."));
        break;
      case Refusal::pause:
        plan.notices.push_back(refusal_notice(entry, *refusal,
                                              seat + " was not resumed: the person has paused everyone",
                                              "Resume " + seat + " from its note when the person resumes."));
        break;
    }
  }
  return plan;
}

}  // namespace morvik::ide
