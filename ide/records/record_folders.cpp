/*
 * Sorts the git worktrees made for recording into three kinds and settles each kind its own way.
 * list_record_folders reads the state of each into a RecordFolder, then check_record_folders has
 * git forget those whose directory is gone, removes the clean ones and raises an inbox card for
 * those holding uncommitted work. The inbox is what carries a question from one check to the next:
 * a waiting card stops a second one for the same folder, and is answered once that folder is gone.
 * The text helpers at the top turn ledger headings into numbers, numbers into labels, and tell
 * which paths belong to a record.
 */
#include "ide/records/record_folders.hpp"

#include <algorithm>
#include <charconv>

#include "common/clock.hpp"
#include "common/fs/paths.hpp"
#include "common/fs/read_file.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/diagnostics/diagnostics_log.hpp"
#include "ide/git/git.hpp"
#include "ide/git/repository_commits.hpp"
#include "ide/git/worktrees.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/machine/find_links.hpp"
#include "ide/records/records_reach.hpp"
#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {

// Walks the text line by line, taking "\r\n" endings too, and keeps the number that opens a
// heading: "## D-007: Use queues" gives 7, while a plain "D-007" line gives nothing. The set drops
// duplicates and hands the numbers out in ascending order.
std::set<std::uint32_t> decision_numbers_in(std::string_view text) {
  std::set<std::uint32_t> numbers;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto hashes = line.find_first_not_of('#');
    // `hashes` is 0 when the line does not begin with "#", and npos when it holds nothing but
    // "#"s. That second case goes on as an empty string, because substr(npos) would throw, and
    // then fails the "D-" test.
    if (hashes == 0 || line.empty()) continue;
    std::string_view rest = text::trim_white_space_start(hashes == std::string_view::npos ? "" : line.substr(hashes));
    if (!rest.starts_with("D-")) continue;
    rest.remove_prefix(2);
    const auto digits = rest.find_first_not_of("0123456789");
    // Only the leading digits count, so "D-12: title" gives "12". With digits to the end of the
    // line, `digits` is npos and the whole rest is taken.
    const std::string_view number = rest.substr(0, digits);
    std::uint32_t value = 0;
    if (number.empty()) continue;
    const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // A number too large for 32 bits, such as D-4294967296, is reported by from_chars as out of
    // range and skipped, not wrapped to a small one.
    if (ec != std::errc() || ptr != number.data() + number.size()) continue;
    numbers.insert(value);
  }
  return numbers;
}

std::string decision_label(std::uint32_t number) {
  std::string digits = std::to_string(number);
  // The size test also guards the unsigned subtraction: 42 gets one zero and becomes "D-042",
  // while 1234 is left whole.
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return "D-" + digits;
}

// Compares the text as it stands apart from the slashes: case matters and "./" is not resolved.
// The instruction files match at the top only, so "docs/CLAUDE.md" is not managed, while a kit
// stamp matches at any depth.
bool is_managed_surface_path(std::string_view raw) {
  std::string path(raw);
  for (char& c : path)
    if (c == '\\') c = '/';
  if (path.starts_with(".ai/") || path.starts_with(".cursor/rules/") || path.ends_with("brain-kit.json")) return true;
  for (std::string_view exact : {"AGENTS.md", "AGENT.md", "CLAUDE.md", "GEMINI.md", ".rules", ".clinerules",
                                 ".cursorrules", ".windsurfrules", ".github/copilot-instructions.md"})
    if (path == exact) return true;
  return false;
}

std::expected<void, std::string> remove_record_worktree(const std::filesystem::path& folder) {
  const std::string shown = text::lossy_utf8(folder.native());
  const std::string name = text::lossy_utf8(folder.filename().native());
  if (!name.starts_with(k_record_folder_prefix))
    return std::unexpected(shown + " is not a folder the IDE made, so it is left as it is.");
  // A linked worktree shares the main repository's git directory, so its parent is the main
  // checkout: "/r/shop/.git" gives "/r/shop". When git fails the path stays empty, which the next
  // check refuses.
  auto common = run_git(folder, {"rev-parse", "--path-format=absolute", "--git-common-dir"});
  const std::filesystem::path main_repository =
      common ? std::filesystem::path(std::string(text::trim_white_space(*common))).parent_path()
             : std::filesystem::path();
  if (main_repository.empty())
    return std::unexpected(shown + " could not be read as a git folder, so it is left as it is.");
  if (auto links = find_links(folder); !links) return std::unexpected(links.error());
  // Asked of the main checkout, not of the folder about to be deleted. Without --force git does
  // its own check for uncommitted work, which covers changes made since the folder was listed.
  if (auto removed = run_git(main_repository, {"worktree", "remove", folder.string()}); !removed)
    return std::unexpected(removed.error());
  // The private parent a record folder is made in goes with its last record folder.
  if (text::lossy_utf8(folder.parent_path().filename().native()).starts_with(k_record_parent_prefix)) {
    std::error_code ec;
    // remove deletes a directory only when it is empty, so a parent still holding another record
    // folder stays. That failure is expected, which is why `ec` is not looked at.
    std::filesystem::remove(folder.parent_path(), ec);
  }
  return {};
}

namespace {

// One worktree as found. `uncommitted` and `new_decisions` are filled only when the directory
// exists, so `is_directory` must be tested before an empty `uncommitted` is read as clean.
struct RecordFolder {
  std::filesystem::path folder;
  bool is_directory = false;
  std::vector<std::string> uncommitted;
  std::vector<std::uint32_t> new_decisions;
  std::optional<std::string> line;
};

// The numbers in the working ledger that HEAD's ledger lacks: with 1 and 2 committed and 1, 2 and
// 3 on disk, the result is 3. An unreadable working ledger gives none; when HEAD's cannot be
// shown, each number on disk counts as new.
std::vector<std::uint32_t> new_decisions_in(const std::filesystem::path& folder) {
  const auto working = fs::read_text_file(folder / ".ai" / "DECISIONS-LEDGER.md", fs::k_state_file_limit);
  if (!working) return {};
  auto committed = run_git(folder, {"show", "HEAD:.ai/DECISIONS-LEDGER.md"});
  const auto before = committed ? decision_numbers_in(*committed) : std::set<std::uint32_t>{};
  std::vector<std::uint32_t> added;
  for (std::uint32_t n : decision_numbers_in(*working))
    if (!before.contains(n)) added.push_back(n);
  return added;
}

bool named_as_record_folder(const std::filesystem::path& folder) {
  return text::lossy_utf8(folder.filename().native()).starts_with(k_record_folder_prefix);
}

std::vector<RecordFolder> list_record_folders(const std::filesystem::path& repository) {
  std::vector<RecordFolder> folders;
  // Most repositories hold no record folder, which their worktrees' folders tell by name alone
  // without the whole list (each worktree's HEAD and branch).
  if (const auto named = linked_worktree_folders(repository);
      named && std::ranges::none_of(*named, [](const std::string& folder) { return named_as_record_folder(folder); }))
    return folders;
  // Reached when some name matches or when the quick look by name failed. If the full list fails
  // as well the result is empty, and nothing is tidied.
  auto worktrees = list_worktrees(repository);
  if (!worktrees) return folders;
  for (Worktree& worktree : *worktrees) {
    // Record folders are linked worktrees; the repository's own checkout is never one.
    if (worktree.main) continue;
    RecordFolder f;
    f.folder = std::move(worktree.path);
    if (!named_as_record_folder(f.folder)) continue;
    f.line = std::move(worktree.branch);
    std::error_code ec;
    f.is_directory = std::filesystem::is_directory(f.folder, ec);
    if (f.is_directory) {
      auto changed = git_changed_paths(f.folder);
      // A git failure becomes an entry of its own, so a folder that cannot be read counts as
      // holding work and is asked about, not removed as clean.
      f.uncommitted = changed ? *changed : std::vector<std::string>{"(git could not read it: " + changed.error() + ")"};
      if (!f.uncommitted.empty()) f.new_decisions = new_decisions_in(f.folder);
    }
    folders.push_back(std::move(f));
  }
  return folders;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

// Folds ASCII letters only, so "/Tmp/A" equals "/tmp/a" while other bytes must match exactly.
// Folding this way keeps the length, which lets the size test come first.
bool same_folder_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// True only when `record_pending` is set, so callers may read through it after this test.
bool waits_on_a_folder(const Stored& card) {
  return !card.answer && card.record_pending && card.record_pending->stranded;
}

// Builds the question and the Pending stored with it. For decisions 7 and 8 on "main" in "shop" it
// asks: "D-007, D-008 in shop were written but never committed. Commit them on main?"
Stored stranded_folder_card(InboxStore& inbox, const RecordFolder& f, const std::string& repository_name) {
  std::vector<std::string> ids;
  for (std::uint32_t n : f.new_decisions) ids.push_back(decision_label(n));
  const bool many = ids.size() >= 2;
  const std::string what = ids.empty() ? "a record's files" : joined(ids);
  const std::string line = f.line.value_or("its line");
  const std::string folder = text::lossy_utf8(f.folder.native());
  const std::string uncommitted = joined(f.uncommitted);
  Stored card =
      new_inbox_card(inbox, Session{.id = "", .label = "Morvik"}, "question",
                     what + " in " + repository_name + (many ? " were" : " was") +
                         " written but never committed. Commit " + (many ? "them" : "it") + " on " + line + "?",
                     std::nullopt, std::string("commit"), now_secs());
  card.rank = 4;
  card.from_label = "Morvik";
  card.seat.reset();
  card.about = repository_name;
  card.about_path.clear();
  card.options = {{"commit", "Commit it",
                   "Only its record files are committed, on " + line + "; the folder goes once nothing is left in it."},
                  {"leave", "Leave it for now", "Nothing is touched. Records on that line wait until it is settled."}};
  card.basis = {{"folder", folder, "Uncommitted there: " + uncommitted + "."}};
  card.has_detail = true;
  card.cost = {true, "Records on " + line + " wait until this folder is settled."};
  Pending pending;
  pending.id = joined(ids);
  pending.folder = folder;
  // Only managed paths are listed as the record's files. Other changes, and the sentence standing
  // in for a git failure, appear in the card's words but not here.
  for (const auto& path : f.uncommitted)
    if (is_managed_surface_path(path)) pending.written.push_back(path);
  pending.reason = "it was left uncommitted in a folder the IDE made to record in (" + uncommitted + ").";
  pending.line = f.line;
  pending.made = true;
  pending.now = "left uncommitted in a folder the IDE made to record in";
  // This mark is what waits_on_a_folder looks for; without it each check would ask again and the
  // card would not be settled when the folder goes.
  pending.stranded = true;
  card.record_pending = std::move(pending);
  return card;
}

void note(std::string_view message) { log_diagnostic_note("core", "record folders", message); }

}  // namespace

void check_record_folders(const RecordsReach& reach, const std::filesystem::path& repository) {
  const auto folders = list_record_folders(repository);
  std::vector<std::string> notes;
  bool prune = false;
  // Points into `folders`, which must stay alive and unchanged until the cards are made.
  std::vector<const RecordFolder*> held;
  for (const RecordFolder& f : folders) {
    if (!f.is_directory) {
      prune = true;
    } else if (f.uncommitted.empty()) {
      if (auto removed = remove_record_worktree(f.folder); !removed)
        notes.push_back(text::lossy_utf8(f.folder.native()) + " could not be removed: " + removed.error());
    } else {
      held.push_back(&f);
    }
  }
  // One prune covers all the folders that are gone, so the loop above only sets a flag.
  if (prune)
    if (auto pruned = run_git(repository, {"worktree", "prune"}); !pruned)
      notes.push_back("git could not forget the record folders that are gone: " + pruned.error());
  for (const auto& n : notes) note(n);

  const std::string name = text::lossy_utf8(fs::last_component(repository.native()));
  // Without an inbox the removing and pruning above still happen; only the questions are left out.
  if (reach.inbox) {
    for (const RecordFolder* f : held) {
      const std::string folder = text::lossy_utf8(f->folder.native());
      bool asked = false;
      // The inbox is read anew for each folder. Only an unanswered card counts, so a folder still
      // holding work after its card was answered is asked about again.
      for (const Stored& card : inbox_items_sorted(*reach.inbox))
        if (waits_on_a_folder(card) && same_folder_text(card.record_pending->folder, folder)) asked = true;
      if (asked) continue;
      if (auto added = push_inbox_card(*reach.inbox, stranded_folder_card(*reach.inbox, *f, name),
                                       "A folder made to record in was found holding something uncommitted: " + folder);
          !added)
        note(added.error());
    }
    // Looks at each waiting card in the inbox, whichever repository it is about, since the
    // folder's absence alone decides.
    for (const Stored& card : inbox_items_sorted(*reach.inbox)) {
      if (!waits_on_a_folder(card)) continue;
      std::error_code ec;
      if (std::filesystem::is_directory(card.record_pending->folder, ec)) continue;
      (void)answer_inbox_card(*reach.inbox, reach.events.get(), card.id,
                              "Settled: " + card.record_pending->folder + " is gone, so nothing waits in it now.",
                              now_secs());
    }
  }
}

void record_into_repositories(const RecordsReach& reach, const std::vector<std::filesystem::path>& repositories) {
  for (const auto& repository : repositories) {
    std::error_code ec;
    // The error_code form does not throw, so a path that cannot be examined is passed over and the
    // remaining repositories are still checked.
    if (std::filesystem::exists(repository / ".git", ec)) check_record_folders(reach, repository);
  }
}

}  // namespace morvik::ide
