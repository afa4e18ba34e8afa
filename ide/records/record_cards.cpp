/*
 * Turns an inbox card that offers a decision into a record in the offer's repository, either in
 * its own checkout or on a line ahead of it, and then settles the card. A committed record, or one
 * written where no history is kept, answers the card; one that is written but not committed is
 * stored on the card as pending, and a retry tries to commit it without writing it again. Failures
 * reach the caller as sentences meant for the person, and the session that asked is told of many
 * outcomes as well. The commands at the end expose this to the page and check that the inbox
 * exists before any of it runs.
 */
#include "ide/records/record_cards.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "common/clock.hpp"
#include "common/fs/file_kind.hpp"
#include "common/fs/read_file.hpp"
#include "common/json/read.hpp"
#include "common/text/os_error.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/command/registry.hpp"
#include "ide/events/event_log.hpp"
#include "ide/git/git.hpp"
#include "ide/git/repository_commits.hpp"
#include "ide/inbox/card_updates.hpp"
#include "ide/inbox/delivery.hpp"
#include "ide/machine/find_links.hpp"
#include "ide/projects/person.hpp"
#include "ide/records/decisions_elsewhere.hpp"
#include "ide/records/record_commit.hpp"
#include "ide/records/record_folders.hpp"
#include "ide/records/records_reach.hpp"

namespace morvik::ide {
namespace {

constexpr std::string_view k_unavailable = "the program's state is unavailable";
// The two senders named to the asking session: the person when a card has been answered, the
// program when a record failed, waits or was lost.
constexpr std::string_view k_person = "the person";
constexpr std::string_view k_program = "the IDE";

// Judged by the folder's name alone, so a folder left by an earlier run is recognised too. The
// name given in new_record_folder has to keep this prefix.
bool is_record_folder(const std::filesystem::path& folder) {
  return text::path_text(folder.filename()).starts_with(k_record_folder_prefix);
}

// Any status other than "locked" is worded as a proposal, including one this code does not know.
std::string standing_of(std::string_view status) {
  return status == "locked" ? "in force" : "a proposal that does not bind";
}

// Begins with its own space, so it can be joined straight after the repository's name and vanishes
// when there is no line.
std::string on_line(const std::optional<std::string>& line) { return line ? " on " + *line : std::string(); }

// Does nothing when the card came from no session or when no tell function was supplied, so
// callers need not check either.
void tell(const RecordsReach& reach, const std::string& session, std::string_view from, const std::string& words) {
  if (!session.empty() && reach.tell) reach.tell(session, from, words);
}

// A name of nothing but white space counts as none, so an event carries no author instead of a
// blank one.
std::optional<std::string> person_by(const RecordsReach& reach) {
  std::string name = text::trimmed(person_name(reach.data_folder));
  if (name.empty()) return std::nullopt;
  return name;
}

// Leaves the card itself unanswered: it adds an event and a message, and the caller still has to
// return the error.
void report_card_failure(const RecordsReach& reach, const Stored& card, const std::string& message) {
  const std::string summary = "Card " + card.id + " " + message;
  record_card_event(reach.events.get(), card, "card-failed", summary, person_by(reach));
  tell(reach, card.from_session, k_program, summary + " It stays open for the person.");
}

// The card answered with the "Recorded as" sentence, marked the person's, and the asker told. The
// words quoted are those the ledger holds: the person's, when they changed the offered ones.
std::expected<Stored, std::string> answer_as_recorded(const RecordsReach& reach, std::string_view id,
                                                      const CaptureOffer& offer, std::string_view record_id,
                                                      std::string_view status, std::string_view commit,
                                                      const std::optional<std::string>& line, std::string_view tail,
                                                      std::string_view recorded_now) {
  // For D-012 on line update-12 this reads "Recorded as D-012 in repo on update-12 (in force): We
  // indent with tabs. It is committed in the checkout as a1b2c3d." The tail is joined without a
  // separator, so a tail that isn't empty must bring its own leading space.
  const std::string sentence = "Recorded as " + std::string(record_id) + " in " + offer.repository_name +
                               on_line(line) + " (" + standing_of(status) + "): " + std::string(recorded_now) +
                               " It is committed in the checkout as " + std::string(commit) + "." + std::string(tail);
  // The card is stored before the asker is told, so a card that could not be changed sends no
  // message claiming it was.
  auto card = answer_inbox_card(*reach.inbox, reach.events.get(), id, sentence, now_secs(), mark_by_person);
  if (!card) return card;
  tell(reach, card->from_session, k_person, sentence);
  return card;
}

// The decision number of "D-12" (an optional plus sign, no minus, within 32 bits).
std::optional<std::uint32_t> decision_number(std::string_view id) {
  id = text::trim_white_space(id);
  if (!id.starts_with("D-")) return std::nullopt;
  id.remove_prefix(2);
  // from_chars does not accept a plus sign, so it is taken off here; what remains must be digits
  // only, which rules out "D-+-7".
  if (id.starts_with('+')) id.remove_prefix(1);
  if (id.empty() || id.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint32_t n = 0;
  const auto [ptr, ec] = std::from_chars(id.data(), id.data() + id.size(), n);
  // "D-007" gives 7, while "D-4294967296" is one past the largest 32-bit value and gives nothing
  // instead of wrapping round to 0.
  if (ec != std::errc() || ptr != id.data() + id.size()) return std::nullopt;
  return n;
}

// A record can carry several ids in one string. Blank parts are skipped: "D-1, ,D-2" gives D-1 and
// D-2, and an empty string gives an empty list.
std::vector<std::string> split_ids(std::string_view ids) {
  std::vector<std::string> out;
  while (true) {
    const auto comma = ids.find(',');
    std::string part = text::trimmed(ids.substr(0, comma));
    if (!part.empty()) out.push_back(std::move(part));
    if (comma == std::string_view::npos) break;
    ids.remove_prefix(comma + 1);
  }
  return out;
}

// Counts UTF-16 units, not bytes or code points: a character above U+FFFF takes a surrogate pair
// and counts as two. So "é" is 1 although it has two bytes, and an emoji such as U+1F600 is 2.
std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto c = text::decode_utf8_at(text, at);
    units += c.value > 0xFFFF ? 2 : 1;
    at += c.length;
  }
  return units;
}

// A new record folder inside a private parent of its own (0700, made by mkdtemp), so that no other
// user of the machine can predict its name or put something in its place.
std::expected<std::filesystem::path, std::string> new_record_folder() {
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  // mkdtemp needs the six X's at the very end and overwrites them in place, so after the call this
  // string holds the real path of the parent.
  std::string pattern = (temp / (std::string(k_record_parent_prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    return std::unexpected("a private folder to record in could not be made in " + text::path_text(temp) + " (" +
                           text::os_error_text(errno) + ")");
  // The folder named here is not created yet: git worktree add makes it. Only the parent exists at
  // this point, so a caller that gives up has to remove the parent itself. A clock set before 1970
  // would give a negative number, which is written as 0.
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return std::filesystem::path(pattern) /
         (std::string(k_record_folder_prefix) + std::to_string(::getpid()) + "-" + std::to_string(ns < 0 ? 0 : ns));
}

}  // namespace

// Returns the refusal, or nothing when the words fit. The text opens with "Not offered: ", which
// inbox_record finds and cuts, so a change to that opening has to be made in both places.
std::optional<std::string> check_change_size(std::string_view words) {
  const std::size_t length = utf16_length(words);
  std::size_t lines = 0;
  for (char c : words) lines += c == '\n';
  // Counts a last line that has no newline: "a\nb" and "a\nb\n" are both 2 lines, and empty words
  // are 0.
  if (!words.empty() && !words.ends_with('\n')) ++lines;
  // Both limits are inclusive, so 1000 units in 20 lines pass, while 1001 units or a 21st line are
  // refused.
  if (length <= 1000 && lines <= 20) return std::nullopt;
  return "Not offered: a change of a decision is at most 1000 characters and 20 lines in the pinned kit "
         "(capture_cli:114-117), and this is " +
         std::to_string(length) + " characters and " + std::to_string(lines) + " line" + (lines == 1 ? "" : "s") +
         ". Reshape it, keeping his words: his reasons go in why and when it applies in when, or a clause becomes a "
         "companion decision of its own (propose_decision); show him the reshaped words before you offer them.";
}

std::string not_committed_message(std::string_view id, std::string_view reason, std::string_view folder) {
  return "NOT recorded in history: " + std::string(id) + " is written but not committed \u2014 " +
         text::trimmed(reason) + " (written in " + std::string(folder) + ")";
}

// Takes the engine's opening off so that the reason can follow another one: "Not recorded: Nothing
// was written." becomes "Nothing was written." At most one prefix is removed, and text without
// either comes back as it is.
std::string strip_not_recorded_prefix(std::string_view text) {
  for (std::string_view prefix : {"Not recorded yet: ", "Not recorded: "})
    if (text.starts_with(prefix)) return std::string(text.substr(prefix.size()));
  return std::string(text);
}

// With two clauses of D-003 settled as "drop" and one as "companion:D-014", the result is " 2
// clauses of D-003 dropped on purpose; 1 kept as a decision of its own (D-014)." The leading space
// lets it be joined to a sentence, and it is empty when there is nothing to tell.
std::string dropped_clauses_summary(const CaptureOffer& offer) {
  if (offer.dropped.empty()) return {};
  std::size_t dropped = 0;
  std::vector<std::string> kept;
  for (const Dropped& d : offer.dropped) {
    if (!d.settled) continue;
    if (*d.settled == "drop") ++dropped;
    // The 10 is the length of "companion:", and what follows it is the id of the decision that
    // keeps the clause.
    if (d.settled->starts_with("companion:")) kept.push_back(d.settled->substr(10));
  }
  std::vector<std::string> parts;
  if (dropped > 0)
    parts.push_back(std::to_string(dropped) + " clause" + (dropped == 1 ? "" : "s") + " of " +
                    offer.capture.supersedes + " dropped on purpose");
  if (!kept.empty()) {
    std::string ids;
    for (const auto& id : kept) ids += (ids.empty() ? "" : ", ") + id;
    parts.push_back(std::to_string(kept.size()) + " kept as " +
                    (kept.size() == 1 ? "a decision of its" : "decisions of their") + " own (" + ids + ")");
  }
  if (parts.empty()) return {};
  std::string summary = " " + parts[0];
  for (std::size_t i = 1; i < parts.size(); ++i) summary += "; " + parts[i];
  return summary + ".";
}

// Gives a pending record only when the write could have been committed and wasn't. A commit, or a
// folder without history, gives nothing, because a retry would have nothing to do in either case.
std::optional<Pending> pending_record_from(const RecordWrite& write, std::string_view words,
                                           const std::optional<std::string>& line) {
  if (write.commit || !write.history) return std::nullopt;
  Pending p;
  p.id = write.id;
  p.status = write.status;
  p.folder = write.folder;
  p.written = write.written;
  p.theirs = write.theirs;
  p.reason = write.uncommitted.value_or("git did not say why.");
  p.line = line;
  // Remembers whether the folder was made just for recording, since inbox_record_retry removes
  // such a folder after the commit but must leave a person's checkout alone.
  p.made = is_record_folder(write.folder);
  p.now = std::string(words);
  p.stranded = false;
  return p;
}

// Passing nothing clears the pending record, which opens the card to inbox_record again; passing a
// value replaces the whole of the old one.
std::expected<Stored, std::string> store_record_pending(const RecordsReach& reach, std::string_view id,
                                                        const std::optional<Pending>& pending) {
  return change_inbox_card(*reach.inbox, id, [&](Stored& card) { card.record_pending = pending; });
}

// Names four paths at most: six changed files read as "a, b, c, d and 2 more".
std::string short_path_list(const std::vector<std::string>& paths) {
  std::string list;
  for (std::size_t i = 0; i < paths.size() && i < 4; ++i) list += (i == 0 ? "" : ", ") + paths[i];
  if (paths.size() > 4) list += " and " + std::to_string(paths.size() - 4) + " more";
  return list;
}

// Records on the branch named by line without switching the repository's own checkout. If that
// branch is already checked out in some folder, the record is written there; otherwise a temporary
// worktree is made for it and taken away afterwards when possible. Problems with clearing up go
// into the write's note and do not turn a written record into a failure.
std::expected<RecordWrite, std::string> record_on_line(const std::filesystem::path& repository, const std::string& line,
                                                       const Capture& capture, const std::string& by,
                                                       const std::string& standing) {
  std::optional<LineAhead> ahead;
  // The lines are looked up afresh, because a branch offered on the card may have landed or gone
  // since the card was shown.
  for (LineAhead& l : decisions_elsewhere(repository, now_secs()))
    if (l.branch == line) {
      ahead = std::move(l);
      break;
    }
  if (!ahead) return std::unexpected(line + " is not a line ahead of this repository's home now.");

  if (ahead->folder) {
    const std::filesystem::path folder(*ahead->folder);
    auto changed = git_changed_paths(folder);
    if (!changed)
      return std::unexpected("Not recorded yet: the " + ahead->update + " line's folder (" + *ahead->folder +
                             ") could not be read: " + changed.error() + ". Your words stay on the card.");
    const bool made = is_record_folder(folder);
    // In a folder made for recording, any change at all stops the new record, because it may be
    // the sole copy of an earlier one.
    if (made && !changed->empty())
      return std::unexpected(
          "Not recorded yet: the " + ahead->update + " line is held by " + *ahead->folder +
          ", a folder made to record an earlier decision in, and it still has uncommitted changes (" +
          short_path_list(*changed) +
          "). It may hold a record that was never committed, so nothing is written over it: settle "
          "it from its card in Needs you first. Your words stay on the card.");
    // In a person's checkout, unrelated work in progress is no obstacle. Changes to managed files
    // are, because the record would share a file with them and could not be committed on its own.
    if (!made) {
      std::vector<std::string> managed;
      for (const auto& path : *changed)
        if (is_managed_surface_path(path)) managed.push_back(path);
      if (!managed.empty())
        return std::unexpected("Not recorded yet: the " + ahead->update + " line is checked out at " + *ahead->folder +
                               ", where " + short_path_list(managed) +
                               " already hold uncommitted changes, so a record there couldn't be committed on its own. "
                               "Commit or set those aside there, then keep it again. Your words stay on the card.");
    }
    auto write = run_record_capture(folder, capture, by, standing);
    // The folder goes only once the record is committed; before that it holds the record's only
    // copy.
    if (write && made && write->commit)
      if (auto removed = remove_record_worktree(folder); !removed)
        write->note =
            "A folder made to record on " + line + " is kept at " + *ahead->folder + " (" + removed.error() + ").";
    return write;
  }

  auto folder = new_record_folder();
  if (!folder) return std::unexpected(line + " could not be opened to record on: " + folder.error());
  // Checks the branch out in the new folder. If git refuses, the private parent is still empty and
  // is removed; the error code is ignored so that git's reason is the one reported.
  if (auto added = run_git(repository, {"worktree", "add", "-q", folder->string(), line}); !added) {
    std::error_code ec;
    std::filesystem::remove(folder->parent_path(), ec);
    return std::unexpected(line + " could not be opened to record on: " + added.error());
  }
  auto write = run_record_capture(*folder, capture, by, standing);
  std::optional<std::string> kept;
  // The removal is tried after a failed write as well. Without --force, git refuses to remove a
  // worktree that holds modified or untracked files, so a record left uncommitted stays on disk
  // and git's refusal becomes the reason the folder is kept. An error from find_links also keeps
  // it.
  if (auto links = find_links(*folder); !links) {
    kept = links.error();
  } else if (auto removed = run_git(repository, {"worktree", "remove", folder->string()}); !removed) {
    kept = removed.error();
  } else {
    std::error_code ec;
    // The worktree is gone by now, so its private parent is empty and can be removed too.
    std::filesystem::remove(folder->parent_path(), ec);
  }
  if (write && kept)
    write->note =
        "A folder was made to record on " + line + "; it is kept at " + text::path_text(*folder) + " (" + *kept + ").";
  return write;
}

// Checks the card, the person and the words first, and those refusals leave neither an event nor a
// record. From the write onwards, a failure is also reported on the card. The result has three
// forms: pending when a commit is still owed, answered as written when the folder keeps no
// history, and answered as recorded when there is a commit.
std::expected<Stored, std::string> inbox_record(const RecordsReach& reach, std::string_view id,
                                                const std::optional<Capture>& given,
                                                const std::optional<std::string>& line) {
  const auto card = find_inbox_card(*reach.inbox, id);
  if (!card) return std::unexpected("there is no offer " + std::string(id));
  if (!card->capture) return std::unexpected(std::string("That is a question, not a decision to record."));
  const CaptureOffer& offer = *card->capture;
  // A second capture would give the same decision another number, so a card with a pending record
  // has to go through inbox_record_retry.
  if (card->record_pending)
    return std::unexpected(card->record_pending->id + " is already written in " + card->record_pending->folder +
                           " and waits to be committed: Retry commits it, rather than writing it twice.");
  // A clause with no settlement adds 1. Each has to be dropped or kept as its own decision before
  // the older decision may be replaced.
  std::size_t unsettled = 0;
  for (const Dropped& d : offer.dropped) unsettled += !d.settled;
  if (unsettled > 0)
    return std::unexpected("this change drops " + std::to_string(unsettled) + " clause" + (unsettled == 1 ? "" : "s") +
                           " of " + offer.capture.supersedes +
                           " not yet settled: for each, Drop it, or Keep it as its own decision, on the card.");
  const Person person = read_person(reach.data_folder);
  if (person.name.empty())
    return std::unexpected(
        std::string("Say who you are first: a recorded decision carries the name of the person who made it."));
  // Words edited by the person replace the offered capture as a whole; the two are not merged
  // field by field.
  const Capture capture = given ? *given : offer.capture;
  // The size limit holds only for a change of an existing decision; one that supersedes nothing is
  // not measured here.
  if (!text::trimmed(capture.supersedes).empty())
    if (auto refusal = check_change_size(text::trimmed(capture.now))) {
      std::string message = *refusal;
      // The 13 is the length of "Not offered: ", which would be misleading here, since the offer
      // was made and it is the recording that is refused.
      if (const auto at = message.find("Not offered: "); at != std::string::npos) message.erase(at, 13);
      return std::unexpected(message);
    }
  const std::filesystem::path repository(offer.repository_path);
  const auto notes = flagged_entry_notes(decisions_elsewhere(repository, now_secs()));

  std::expected<RecordWrite, std::string> write;
  if (!line) {
    write = run_record_capture(repository, capture, person.name, person.standing);
  } else {
    write = record_on_line(repository, *line, capture, person.name, person.standing);
    // Runs whether or not the write succeeded, since record_on_line can leave a folder behind in
    // both cases.
    check_record_folders(reach, repository);
  }
  if (!write) {
    const std::string reason = strip_not_recorded_prefix(write.error());
    report_card_failure(reach, *card, "couldn't be kept: " + reason);
    return std::unexpected(reason);
  }
  // The write is reported before the card is touched, so it is reported even if the card then
  // can't be updated.
  report_record_write(reach, repository, *write, capture);
  // Each piece brings its own leading space. The notes on other lines are added only for a record
  // in the repository's own checkout, not for one made on a chosen line.
  const std::string tail = (!line && notes ? " " + *notes : std::string()) + dropped_clauses_summary(offer) +
                           (write->note ? " " + *write->note : std::string());
  const std::string now = text::trimmed(capture.now);

  if (auto pending = pending_record_from(*write, now, line)) {
    const std::string text = not_committed_message(pending->id, pending->reason, pending->folder);
    auto stored = store_record_pending(reach, id, pending);
    // The card is stored before the asker is told of Retry, so the message never points to a
    // pending record the card does not have.
    if (!stored) return stored;
    tell(reach, card->from_session, k_program,
         text + " The card (" + std::string(id) + ") stays open for the person to Retry." + tail);
    return stored;
  }
  // A missing commit in a folder with history was dealt with just above, so here it can only mean
  // that no history is kept. It also means that the commit read in the last return is present.
  if (!write->commit) {
    const std::string standing =
        write->status == "locked" ? "written, in a folder that keeps no history" : "a proposal that does not bind";
    const std::string sentence = "Written as " + write->id + " in " + offer.repository_name + on_line(line) + " (" +
                                 standing + "): " + capture.now +
                                 " This folder keeps no git history, so there is nothing to commit it to." + tail;
    auto marked = answer_inbox_card(*reach.inbox, reach.events.get(), id, sentence, now_secs(), mark_by_person);
    if (!marked) return marked;
    tell(reach, marked->from_session, k_person, sentence);
    return marked;
  }
  return answer_as_recorded(reach, id, offer, write->id, write->status, *write->commit, line, tail, now);
}

// Gives the short hash of the commit that holds the decision, or nothing if HEAD's ledger lacks
// it. It reads the committed ledger, not the one on disk, so a record that is merely written does
// not count.
std::optional<std::string> committed_as(const std::filesystem::path& folder, std::string_view raw_id) {
  const std::string id = text::trimmed(raw_id);
  const auto number = decision_number(id);
  if (!number) return std::nullopt;
  auto committed = run_git(folder, {"show", "HEAD:.ai/DECISIONS-LEDGER.md"});
  if (!committed || !decision_numbers_in(*committed).contains(*number)) return std::nullopt;
  // -S picks the newest commit in which the number of times the heading occurs changed. The space
  // after the id matters: without it, "### D-1" would also match "### D-12".
  auto commit = run_git(folder, {"log", "-1", "--format=%h", "-S", "### " + id + " ", "--", ".ai/DECISIONS-LEDGER.md"});
  if (commit && !text::trimmed(*commit).empty()) return text::trimmed(*commit);
  // The check above compares numbers but the search compares text, so "D-12" against a heading
  // "### D-012" finds no commit. The record is in HEAD all the same, and HEAD's own hash is given
  // instead.
  auto head = run_git(folder, {"rev-parse", "--short", "HEAD"});
  if (!head) return std::nullopt;
  return text::trimmed(*head);
}

// Works out what became of a written record and commits it if it still can. The order matters: a
// record somebody already committed must be noticed before the changed files are looked at,
// because by then git no longer lists them. A lost result means there is nothing left to commit,
// whereas not_yet means that a later retry may succeed.
PendingCommit commit_pending_record(const Pending& pending, const std::string& by) {
  using Kind = PendingCommit::Kind;
  const std::filesystem::path folder(pending.folder);
  const auto ids = split_ids(pending.id);
  if (!fs::is_folder(folder))
    return {Kind::lost, pending.folder + " is no longer there, so " + pending.id +
                            " was never committed. Keep it again to record it."};
  std::optional<std::string> hash;
  bool all_committed = true;
  // Stops at the first id that HEAD lacks; when none is missing, hash holds the commit of the last
  // id in the list.
  for (const auto& id : ids) {
    hash = committed_as(folder, id);
    if (!hash) {
      all_committed = false;
      break;
    }
  }
  if (all_committed) return {Kind::committed_already, hash.value_or("")};
  const auto written = fs::read_text_file(folder / ".ai" / "DECISIONS-LEDGER.md", fs::k_state_file_limit);
  const auto numbers = written ? decision_numbers_in(*written) : std::set<std::uint32_t>{};
  // One missing id makes the whole record lost: with "D-4,D-5" pending and only D-4 still in the
  // ledger, nothing is committed.
  for (const auto& id : ids) {
    const auto number = decision_number(id);
    if (!number || !numbers.contains(*number))
      return {Kind::lost, pending.id + " is no longer written in " + pending.folder +
                              ": its file was put back, so nothing was committed. Keep it again to record it."};
  }
  auto changed = git_changed_paths(folder);
  if (!changed) return {Kind::not_yet, "git could not say what changed in " + pending.folder + ": " + changed.error()};
  const auto in_changed = [&](const std::string& path) {
    return std::find(changed->begin(), changed->end(), path) != changed->end();
  };
  std::vector<std::string> blocking, own;
  // These files held the person's changes before the record was written. A commit takes whole
  // files, so none of them may still be dirty. If the person commits them, the record goes along,
  // and the next retry finds it committed already.
  for (const auto& path : pending.theirs)
    if (in_changed(path)) blocking.push_back(path);
  if (!blocking.empty()) {
    std::string names;
    for (const auto& path : blocking) names += (names.empty() ? "" : ", ") + path;
    return {Kind::not_yet, names +
                               " still hold changes that are not the record's. Once those are committed there (the "
                               "record goes with them) or set aside, Retry."};
  }
  // Passes on only those of the record's files that git still lists as changed, so other work in
  // the folder stays out of the commit.
  for (const auto& path : pending.written)
    if (in_changed(path)) own.push_back(path);
  if (own.empty()) return {Kind::not_yet, "git sees no change of the record's to commit."};
  auto committed = commit_decision_record(folder, own, pending.id, pending.now, by);
  if (!committed) return {Kind::not_yet, committed.error()};
  return {Kind::committed_now, *committed};
}

// Commits the record a card is waiting on, without running the engine again. The card ends up
// answered, cleared for a new recording, or still pending with a newer reason; the last two return
// an error even though the card was changed.
std::expected<Stored, std::string> inbox_record_retry(const RecordsReach& reach, std::string_view id) {
  const auto card = find_inbox_card(*reach.inbox, id);
  if (!card) return std::unexpected("there is no card " + std::string(id));
  if (card->answer) return std::unexpected(std::string(id) + " is answered already.");
  if (!card->record_pending) return std::unexpected(std::string(id) + " has no record waiting to be committed.");
  if (!card->capture) return std::unexpected(std::string("That card offers no decision."));
  // The pending record is copied, since it is needed both for the sentences and for the renewed
  // version stored at the end.
  const Pending pending = *card->record_pending;
  const CaptureOffer& offer = *card->capture;
  const PendingCommit result = commit_pending_record(pending, person_name(reach.data_folder));
  switch (result.kind) {
    case PendingCommit::Kind::committed_now:
    // A commit made by the person in the meantime closes the card just like one made here, and its
    // hash is the one quoted.
    case PendingCommit::Kind::committed_already: {
      std::string kept;
      // Applies only to a folder made for recording. If it can't be removed, the record still
      // counts, and the reason joins the answer.
      if (pending.made && fs::is_folder(pending.folder))
        if (auto removed = remove_record_worktree(pending.folder); !removed)
          kept = " The folder made for it is kept at " + pending.folder + " (" + removed.error() + ").";
      Event event = new_event("recorded", pending.id + " kept in " + offer.repository_name + " (" +
                                              standing_of(pending.status) + "): " + pending.now);
      event.at = now_secs();
      event.repository = offer.repository_path;
      event.by = person_by(reach);
      if (reach.events) record_event(*reach.events, event);
      return answer_as_recorded(reach, id, offer, pending.id, pending.status, result.text, pending.line, kept,
                                pending.now);
    }
    // Clearing the pending record is what lets the person keep the decision again, as inbox_record
    // refuses while one is set.
    case PendingCommit::Kind::lost: {
      auto cleared = store_record_pending(reach, id, std::nullopt);
      if (!cleared) return cleared;
      tell(reach, card->from_session, k_program, pending.id + " (" + std::string(id) + "): " + result.text);
      return std::unexpected(result.text);
    }
    case PendingCommit::Kind::not_yet:
      break;
  }
  // Only the reason changes, so the card shows what stands in the way now and not what did at the
  // first attempt.
  Pending renewed = pending;
  renewed.reason = result.text;
  if (auto stored = store_record_pending(reach, id, renewed); !stored) return stored;
  return std::unexpected(not_committed_message(pending.id, result.text, pending.folder));
}

// Answers a card about a record left in a folder made for recording. The card must have
// record_pending set, because it is read without a check. An answer other than the one to commit
// closes the card and leaves the folder untouched.
std::expected<Stored, std::string> answer_stranded_record(const RecordsReach& reach, const Stored& card,
                                                          std::string_view words,
                                                          const std::optional<Pressed>& pressed) {
  const Pending pending = *card.record_pending;
  const std::string line = pending.line.value_or("its line");
  // The typed words must be exactly "Commit it" once trimmed; "commit it" counts as leaving the
  // folder as it is.
  const bool commit =
      (pressed && pressed->kind == "option" && pressed->id == "commit") || text::trimmed(words) == "Commit it";
  if (!commit)
    return answer_card_as_pressed(*reach.inbox, reach.events.get(), card.id,
                                  "Left as it is: " + pending.folder + " keeps what it holds, and records on " + line +
                                      " wait until it is settled.",
                                  pressed);
  const std::string subject = pending.id.empty() ? "Its record files" : pending.id;
  const PendingCommit result = commit_pending_record(pending, read_person(reach.data_folder).name);
  switch (result.kind) {
    case PendingCommit::Kind::committed_now:
    case PendingCommit::Kind::committed_already: {
      // Comes after the commit, as the record must be in the history before its folder goes. A
      // failed removal is told in the answer and does not undo it.
      auto removed = remove_record_worktree(pending.folder);
      const std::string folder_sentence =
          removed ? " The folder is gone." : " The folder is kept (" + removed.error() + ").";
      // Named after card.about, since this function takes no offer from the card and so has no
      // repository name to use.
      Event event = new_event("recorded", subject + " kept in " + card.about +
                                              " (committed from a folder the IDE made to record in): " + pending.now);
      event.at = now_secs();
      event.by = person_by(reach);
      if (reach.events) record_event(*reach.events, event);
      return answer_card_as_pressed(
          *reach.inbox, reach.events.get(), card.id,
          "Committed: " + subject + " on " + line + " as " + result.text + "." + folder_sentence, pressed);
    }
    // Closes the card, unlike inbox_record_retry, which clears the pending record and leaves its
    // card open for another try.
    case PendingCommit::Kind::lost:
      return answer_card_as_pressed(*reach.inbox, reach.events.get(), card.id,
                                    "Nothing to commit: " + pending.folder + " holds no record now.", pressed);
    case PendingCommit::Kind::not_yet:
      break;
  }
  // The card stays open with the new reason, and the person may answer it again.
  Pending renewed = pending;
  renewed.reason = result.text;
  if (auto stored = store_record_pending(reach, card.id, renewed); !stored) return stored;
  return std::unexpected(not_committed_message(subject, result.text, pending.folder));
}

// Only the draft goes; the offer and any pending record stay. Dropping a draft that isn't there
// changes nothing.
std::expected<Stored, std::string> drop_card_draft(const RecordsReach& reach, std::string_view id) {
  return change_inbox_card(*reach.inbox, id, [](Stored& card) { card.draft.reset(); });
}

namespace {

// Without a capture the offered words are recorded, and without a line the record goes to the
// repository's own checkout; both may be left out of the JSON.
struct RecordArgs {
  std::string id;
  std::optional<Capture> capture;
  std::optional<std::string> line;
};
// Built on the first call and kept for the life of the program, so the reference returned stays
// valid.
const json::Record<RecordArgs>& json_codec(json::Tag<RecordArgs>) {
  static const auto codec = json::record<RecordArgs>("RecordArgs")
                                .field("id", &RecordArgs::id)
                                .field("capture", &RecordArgs::capture, json::defaulted)
                                .field("line", &RecordArgs::line, json::defaulted);
  return codec;
}
struct IdArgs {
  std::string id;
};
const json::Record<IdArgs>& json_codec(json::Tag<IdArgs>) {
  static const auto codec = json::record<IdArgs>("IdArgs").field("id", &IdArgs::id);
  return codec;
}
struct PathArgs {
  std::string path;
};
const json::Record<PathArgs>& json_codec(json::Tag<PathArgs>) {
  static const auto codec = json::record<PathArgs>("PathArgs").field("path", &PathArgs::path);
  return codec;
}

using CardAnswer = std::expected<PageCard, std::string>;

// Passes an error on unchanged and wraps a stored card in the form the page receives.
CardAnswer card_answer(std::expected<Stored, std::string> card) {
  if (!card) return std::unexpected(std::move(card.error()));
  return PageCard{std::move(*card)};
}

}  // namespace

// The commands are marked blocking because they wait for git, files or the engine. State is looked
// up on each call and not at registration, so a command called before the inbox exists answers
// that the state is unavailable.
void register_record_card_commands(CommandRegistry& commands) {
  const CommandOptions blocking{.work = Work::blocking};
  commands.add(
      "inbox_record",
      [](const RecordArgs& a, CommandContext& ctx) -> CardAnswer {
        auto reach = ctx.state<RecordsReach>();
        // The functions behind these commands dereference reach.inbox without a check of their
        // own, so this test has to come before the call.
        if (!reach || !reach->inbox) return std::unexpected(std::string(k_unavailable));
        return card_answer(inbox_record(*reach, a.id, a.capture, a.line));
      },
      blocking);
  commands.add(
      "inbox_record_retry",
      [](const IdArgs& a, CommandContext& ctx) -> CardAnswer {
        auto reach = ctx.state<RecordsReach>();
        if (!reach || !reach->inbox) return std::unexpected(std::string(k_unavailable));
        return card_answer(inbox_record_retry(*reach, a.id));
      },
      blocking);
  commands.add(
      "inbox_draft_drop",
      [](const IdArgs& a, CommandContext& ctx) -> CardAnswer {
        auto reach = ctx.state<RecordsReach>();
        if (!reach || !reach->inbox) return std::unexpected(std::string(k_unavailable));
        return card_answer(drop_card_draft(*reach, a.id));
      },
      blocking);
  // Needs no inbox or other state: it reads the repository at the given path, so it works even
  // when the other three commands are unavailable.
  commands.add(
      "record_lines_ahead",
      [](const PathArgs& a, CommandContext&) -> std::expected<std::vector<LineAhead>, std::string> {
        return decisions_elsewhere(a.path, now_secs());
      },
      blocking);
}

}  // namespace morvik::ide
