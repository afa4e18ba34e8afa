/*
 * Takes a project's folders back to a checkpoint, entry by entry, through git. checkpoint_rewind
 * finds the checkpoint, refuses while live sessions work in its folders, and takes an undo point
 * of the present before restore_entry touches a folder. Because restore_entry throws local changes
 * away, it runs only for entries the undo point holds too. A failing entry becomes a note and the
 * next one still gets its turn. The event, the answers to open rewind cards and the
 * sessions_changed call come last, whatever the entries gave.
 */
#include "ide/landing/rewind.hpp"

#include <algorithm>
#include <system_error>

#include "common/fs/paths.hpp"
#include "common/json/read.hpp"
#include "common/text/unicode.hpp"
#include "ide/events/event_log.hpp"
#include "ide/git/changed_paths.hpp"
#include "ide/git/git.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/landing/checkpoints.hpp"
#include "ide/landing/landing_context.hpp"
#include "ide/landing/project_checkpoints.hpp"
#include "ide/projects/person.hpp"
#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {
namespace {

// Both openings end in a curly quote that takes three bytes in UTF-8, as k_close does. The sizes
// in undo_label therefore count bytes: 24 for this opening, 32 for the next, 3 for the close.
constexpr std::string_view k_going_back = "Before going back to \u201c";
constexpr std::string_view k_undoing = "Before undoing the return to \u201c";
constexpr std::string_view k_close = "\u201d";

// The sentence that names the live sessions working in the checkpoint's folders, or none.
std::optional<std::string> busy_sessions(const LandingContext& landing, const Checkpoint& checkpoint) {
  // Service sessions and sessions that aren't live hold nothing up. Another one counts when its
  // cwd is the same folder as an entry's path, and is listed once however many entries match.
  std::vector<std::string> labels;
  for (const Session& s : sessions_snapshot(*landing.sessions)) {
    if (!s.live || s.role == SessionRole::service) continue;
    if (std::ranges::any_of(checkpoint.entries,
                            [&](const Checkpoint::Entry& e) { return fs::same_path_nocase(s.cwd, e.path); }))
      labels.push_back(s.label);
  }
  if (labels.empty()) return std::nullopt;
  std::string who;
  // Two labels a and b give "Stop a and b first: they are working…"; a single one gives "it is".
  for (std::size_t i = 0; i < labels.size(); ++i) who += (i > 0 ? " and " : "") + labels[i];
  return "Stop " + who + " first: " + (labels.size() == 1 ? "it is" : "they are") +
         " working in files the rewind would change.";
}

// Brings one entry back; answers the failing run's text, or none when it was restored. `keep_ref`
// names the ref that keeps the branch tip a reset would move.
std::optional<std::string> restore_entry(const Checkpoint::Entry& entry, const std::string& keep_ref) {
  // The order matters: the branch first, so that the reset moves the right one; then HEAD; then
  // untracked files go; then the snapshot's files; the index last, because writing the snapshot
  // has just filled it. A failing step returns at once, and the steps before it stay done.
  const std::string& folder = entry.path;
  if (entry.branch) {
    // symbolic-ref fails quietly on a detached HEAD, which is treated like being on another
    // branch. The forced checkout drops local changes, which the undo point has kept by now.
    auto current = landing_git(folder, {"symbolic-ref", "--short", "-q", "HEAD"});
    if (!current || *current != *entry.branch) {
      if (auto out = landing_git(folder, {"checkout", "-q", "-f", *entry.branch}); !out) return out.error();
    }
  }
  if (entry.head) {
    if (!entry.branch) {
      // Taken on a detached HEAD: that commit is checked out detached, and no branch moves.
      if (auto out = landing_git(folder, {"checkout", "-q", "-f", "--detach", *entry.head}); !out) return out.error();
    } else {
      // The branch's later commits keep a ref of their own, so they never hang on the reflog alone.
      auto tip = landing_git(folder, {"rev-parse", "--verify", "-q", "HEAD"});
      // Without commits there is no tip, and a tip equal to the entry's head doesn't move, so
      // neither needs a ref. The ref is written before the reset: when update-ref fails, the
      // branch still stands where it was.
      if (tip && !tip->empty() && *tip != *entry.head) {
        if (auto out = landing_git(folder, {"update-ref", keep_ref, *tip}); !out) return out.error();
      }
      if (auto out = landing_git(folder, {"reset", "-q", "--hard", *entry.head}); !out) return out.error();
    }
  }
  // A hard reset leaves untracked files alone, so those made since the checkpoint go here. Without
  // -x, clean spares what git ignores.
  if (auto out = landing_git(folder, {"clean", "-q", "-f", "-d"}); !out) return out.error();
  if (auto out = landing_git(folder, {"read-tree", "-u", "--reset", entry.snapshot}); !out) return out.error();
  // The index comes back as it was taken, staged versions and all, while the working tree keeps the
  // snapshot's files. A checkpoint that kept no index tree gives the index back at HEAD (or empty
  // without commits): every change comes back unstaged. The stored id is never read as an option.
  auto last = entry.index  ? landing_git(folder, {"read-tree", "--end-of-options", *entry.index})
              : entry.head ? landing_git(folder, {"reset", "-q"})
                           : landing_git(folder, {"read-tree", "--empty"});
  if (!last) return last.error();
  return std::nullopt;
}

void answer_rewind_cards(const LandingContext& landing, std::string_view project, const std::string& words,
                         const Clock& clock) {
  if (!landing.inbox) return;
  for (const Stored& card : inbox_items_sorted(*landing.inbox)) {
    if (card.answer || !card.change || card.change->action != "rewind" || card.change->project != project) continue;
    // A card whose answer isn't taken is passed over, so its session is not told of it.
    if (!answer_inbox_card(*landing.inbox, landing.events.get(), card.id, words, now_secs(clock))) continue;
    if (landing.tell_session) landing.tell_session(card.from_session, "the person", words);
  }
}

}  // namespace

const json::Record<RewindAnswer>& json_codec(json::Tag<RewindAnswer>) {
  static const auto codec = json::Record<RewindAnswer>("RewindAnswer")
                                .field("undo", &RewindAnswer::undo)
                                .field("restored", &RewindAnswer::restored)
                                .field("skipped", &RewindAnswer::skipped);
  return codec;
}

// The loop peels wrappings until a bare label is left, so undoing an undo never nests quotes. From
// an automatic "Before going back to “A”" the base is "A" and the result "Before undoing the
// return to “A”"; going back to that one gives "Before going back to “A”" again, so the two
// openings alternate.
std::string undo_label(std::string_view label, bool automatic) {
  std::string_view base = label;
  for (;;) {
    std::string_view rest;
    if (base.size() > 23 && base.starts_with(k_going_back))
      rest = base.substr(k_going_back.size());
    else if (base.size() > 23 && base.starts_with(k_undoing))
      rest = base.substr(k_undoing.size());
    else
      break;
    // An opening without its closing quote is no wrapping: the text stays whole and becomes the
    // base.
    if (rest.size() < 3 || !rest.ends_with(k_close)) break;
    base = rest.substr(0, rest.size() - k_close.size());
  }
  const bool is_undo_point = automatic && label.starts_with(k_going_back);
  return std::string(is_undo_point ? k_undoing : k_going_back) + std::string(base) + std::string(k_close);
}

std::expected<RewindAnswer, std::string> checkpoint_rewind(LandingContext& landing, std::string_view project,
                                                           std::string_view id, const Clock& clock) {
  if (!landing.checkpoints) return std::unexpected("checkpoints are unavailable");
  const std::filesystem::path& file = landing.checkpoints->file;
  const auto checkpoint = find_checkpoint(file, project, id);
  if (!checkpoint)
    return std::unexpected("There is no checkpoint " + std::string(id) + " in \"" + std::string(project) + "\".");
  // Asked before the undo point is taken, so a refused rewind leaves no extra checkpoint behind.
  if (auto busy = busy_sessions(landing, *checkpoint)) return std::unexpected(*busy);

  auto undo = create_checkpoint(landing, project, undo_label(checkpoint->label, checkpoint->automatic), true, clock);
  if (!undo) return std::unexpected(undo.error());

  RewindAnswer answer{.undo = undo->id};
  for (std::size_t n = 0; n < checkpoint->entries.size(); ++n) {
    const Checkpoint::Entry& entry = checkpoint->entries[n];
    std::error_code ec;
    if (!std::filesystem::is_directory(entry.path, ec)) {
      answer.skipped.push_back(entry.path + ": it is gone \u2014 a worktree whose work has since landed");
      continue;
    }
    if (std::ranges::none_of(undo->entries,
                             [&](const Checkpoint::Entry& e) { return fs::same_path_nocase(e.path, entry.path); })) {
      answer.skipped.push_back(entry.path +
                               ": it is no longer part of the project, so the moment before could not be kept; it "
                               "was left as it is, so none of its uncommitted work is lost");
      continue;
    }
    // The entry's position keeps the refs of one rewind apart: the third entry gets ".../2".
    // Worktrees of one repository share these refs, so a name without the position would let one
    // entry overwrite the tip kept for another.
    const std::string keep_ref = "refs/morvik/rewound/" + undo->id + "/" + std::to_string(n);
    if (auto failed = restore_entry(entry, keep_ref))
      answer.skipped.push_back(entry.path + ": " + *failed);
    else
      answer.restored.push_back(entry.path);
  }

  // Recorded even when entries were skipped; the answer's `skipped` notes tell which.
  Event event = event_with_project(
      new_event("rewound", std::string(project) + " went back to \u201c" + checkpoint->label + "\u201d.", clock),
      std::string(project));
  if (landing.events) record_event(*landing.events, event_with_by(std::move(event), person_name(landing.data_folder)));

  // Looked up afresh, since the file may have changed while git ran; a checkpoint no longer found
  // is named by its id.
  const auto now = find_checkpoint(file, project, id);
  const std::string label = now ? now->label : std::string(id);
  answer_rewind_cards(landing, project,
                      "Went back in " + std::string(project) + " to \u201c" + label +
                          "\u201d. The moment before is checkpointed, so it can be undone.",
                      clock);
  if (landing.sessions_changed) landing.sessions_changed();
  return answer;
}

}  // namespace morvik::ide
