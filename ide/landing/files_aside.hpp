#pragma once
// The person's uncommitted files, set aside in their checkout's stash while work lands there and
// put back afterwards, landed or not, without losing a byte of them:
// - every stash made is first noted in a small file in the data folder (`landing-aside/`), so a
//   program that dies between setting aside and putting back finds the files at its next start
//   and brings them back (or raises a card saying where they wait);
// - `FilesAside` puts them back on every way out of a landing, also on an early return or a throw;
// - a stash is found again by its own message and dropped by its own commit, never by position;
// - `LandingLock` keeps two landings into one checkout apart within the program.
//
// All git runs have a deadline and cannot prompt. Functions block while git runs.

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::ide {

class LandingLocks;
struct InboxStore;

// A stash made by `set_files_aside`: its unique message and its commit.
struct LandingStash {
  std::string message;
  std::string commit;
  bool operator==(const LandingStash&) const = default;
};

// "morvik: set aside to land {session} ({nanoseconds since 1970})".
std::string landing_stash_message(std::string_view session);

// What `put_files_back` says when everything went back cleanly.
inline constexpr std::string_view k_files_back = "Your files are back as they were.";

// Stashes the checkout's uncommitted files (staged, unstaged, untracked, deleted) after noting the
// stash in `data_folder`'s `landing-aside/`. None when nothing differs from HEAD. Fails with a
// sentence beginning "Nothing landed: " (or the changed-path listing's own error).
std::expected<std::optional<LandingStash>, std::string> set_files_aside(const std::filesystem::path& data_folder,
                                                                        const std::filesystem::path& checkout,
                                                                        std::string_view session);

// Applies the stash back (its staging too, where git can) and drops it by its commit; answers one
// sentence for the landing result: `k_files_back`, or which files hold both versions marked, or
// which files the landed work now holds while the person's own versions wait in the stash (which is
// then kept, as it is after a conflict). Forgets the stash's note in `data_folder` once the files
// are back or the sentence says where they wait. Never fails as a call.
std::string put_files_back(const std::filesystem::path& data_folder, const std::filesystem::path& checkout,
                           const LandingStash& stash);

// Puts the files back when it goes, unless `put_back` did already: a landing's scope guard.
class FilesAside {
 public:
  FilesAside(std::filesystem::path data_folder, std::filesystem::path checkout, LandingStash stash);
  ~FilesAside();
  FilesAside(const FilesAside&) = delete;
  FilesAside& operator=(const FilesAside&) = delete;

  // The sentence of `put_files_back`; once only (later calls answer the same sentence).
  const std::string& put_back();
  const LandingStash& stash() const { return stash_; }

 private:
  std::filesystem::path data_folder_;
  std::filesystem::path checkout_;
  LandingStash stash_;
  std::optional<std::string> said_;
};

// Held from the moment a landing merges a branch into the checkout to its last git step: the
// landing's note (the one of the files set aside, or one of its own) says where HEAD stood and which
// branch merges, so the next start after a kill takes back a merge left half-done, or clears the
// state of one that committed, and the lock of the branch's cut-short removal, before it gives the
// files back. The note goes back to what it was when this goes.
class MergeNote {
 public:
  static std::expected<MergeNote, std::string> begin(const std::filesystem::path& data_folder,
                                                     const std::filesystem::path& checkout, const LandingStash* stash,
                                                     std::string_view branch);
  MergeNote(MergeNote&& other) noexcept;
  MergeNote& operator=(MergeNote&&) = delete;
  ~MergeNote();

 private:
  MergeNote() = default;
  std::filesystem::path file_;
  std::filesystem::path checkout_;
  std::string message_;
};

// What start-up did with one stash a landing left behind.
struct LeftAside {
  std::filesystem::path checkout;
  LandingStash stash;
  std::string said;  // `put_files_back`'s sentence, or why they were left in the stash
  bool back = false;
  std::optional<std::string> unlocked;  // the stale git lock removed first, in a sentence
  std::optional<std::string> merge;     // how a merge the landing had begun was settled
};

// Brings back the files of landings whose program ended before it put them back: for each note in
// `data_folder`'s `landing-aside/` whose writer is gone, finds the stash by its message and applies
// it to a clean checkout. A checkout whose every change is the stash's own (git killed part-way
// through setting the files aside or putting them back, or the program before it dropped the stash)
// is made clean first and gets the stash whole; one holding other changes keeps the stash untouched.
// A git lock in the checkout that a killed git left, held by no process, is removed first. Notes whose stash is gone
// are forgotten; notes of a program still running are left alone. Before anything is judged, the gits the dead program
// left (found by the id each carries) are waited for up to 2 s and then ended, anyone else's git in the checkout is
// waited for up to 5 s, and a lock counts as left only when written before the moment no git worked there; a merge the
// note says was under way is settled first.
std::vector<LeftAside> bring_back_left_aside(const std::filesystem::path& data_folder);

// Start-up's use of it: every stash that did not come back cleanly gets a question card in the
// inbox naming the checkout, the stash and what happened; problems go to the diagnostics log.
void bring_back_left_aside(const std::filesystem::path& data_folder, InboxStore* inbox);

// Held for a landing into one checkout: a second landing into the same checkout (by its canonical
// path) of the same `locks` waits until the first lets go.
class LandingLock {
 public:
  LandingLock(LandingLocks& locks, const std::filesystem::path& checkout);
  ~LandingLock();
  LandingLock(const LandingLock&) = delete;
  LandingLock& operator=(const LandingLock&) = delete;

 private:
  std::shared_ptr<std::mutex> held_;
};

}  // namespace morvik::ide
