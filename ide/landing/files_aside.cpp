#include "ide/landing/files_aside.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "common/clock.hpp"
#include "common/fs/own_folder.hpp"
#include "common/fs/read_file.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "common/json/write.hpp"
#include "common/text/lines.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/diagnostics/diagnostics_log.hpp"
#include "ide/git/changed_paths.hpp"
#include "ide/git/git.hpp"
#include "ide/git/git_command.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/landing/landing_context.hpp"
#include "platform/process.hpp"
#include "platform/process_table.hpp"

namespace morvik::ide {
namespace {

namespace sfs = std::filesystem;

std::uint64_t now_nanos() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return since.count() < 0
             ? 0
             : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

// The lines of git's answer, a carriage return before each line feed dropped.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

std::string first_word(std::string_view line) {
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  line.remove_prefix(start);
  return std::string(line.substr(0, std::min(line.find_first_of(" \t"), line.size())));
}

std::string joined(const std::vector<std::string>& items, std::string_view between = ", ") {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += between;
    out += item;
  }
  return out;
}

// The commit of the stash entry whose subject ends with `message`, first match first.
std::optional<std::string> find_stash_commit(const sfs::path& checkout, std::string_view message) {
  auto listed = landing_git(checkout, {"stash", "list", "--format=%H %gs"});
  if (!listed) return std::nullopt;
  for (const std::string& line : lines_of(*listed))
    if (line.ends_with(message))
      if (std::string word = first_word(line); !word.empty()) return word;
  return std::nullopt;
}

// Drops the stash entry that holds exactly `commit`, named by its selector at this moment; answers
// whether the stash holds it no more.
bool drop_stash(const sfs::path& checkout, std::string_view commit) {
  const auto find = [&]() -> std::optional<std::string> {
    auto listed = landing_git(checkout, {"stash", "list", "--format=%H %gd"});
    if (!listed) return std::string();  // unknown: counts as still there
    for (const std::string& line : lines_of(*listed))
      if (first_word(line) == commit && line.find(' ') != std::string::npos) return line.substr(line.find(' ') + 1);
    return std::nullopt;
  };
  auto selector = find();
  if (!selector) return true;
  if (selector->empty()) return false;
  (void)landing_git(checkout, {"stash", "drop", "-q", *selector});
  return !find();
}

// ---- The notes kept while files are aside: one small file per stash, [checkout, message, pid].

sfs::path notes_folder(const sfs::path& data_folder) { return data_folder / "landing-aside"; }

sfs::path note_file(const sfs::path& data_folder, std::string_view message) {
  // The message ends with its unique time; the process id keeps two programs' notes apart too.
  const std::size_t open = message.rfind('(');
  std::string stamp(message.substr(open == std::string_view::npos ? 0 : open + 1));
  if (stamp.ends_with(')')) stamp.pop_back();
  return notes_folder(data_folder) / (std::to_string(::getpid()) + "-" + stamp + ".json");
}

// A merge under way: where HEAD stood before it began, and the branch it merges.
struct MergeBegun {
  std::string from;
  std::string branch;
};

// [checkout, message, pid] while files are aside (an empty message when only a merge is noted),
// with [from, branch] after them while a merge runs.
struct AsideNote {
  sfs::path file;
  sfs::path checkout;
  std::string message;
  pid_t pid = 0;
  std::optional<MergeBegun> merge;
};

std::optional<AsideNote> read_note(const sfs::path& file) {
  auto bytes = fs::read_state_file(file, 64 * 1024);
  if (!bytes) return std::nullopt;
  auto fields = json::read_text<std::vector<std::string>>(*bytes);
  if (!fields || (fields->size() != 3 && fields->size() != 5)) return std::nullopt;
  AsideNote note{file, (*fields)[0], (*fields)[1], 0, std::nullopt};
  try {
    note.pid = static_cast<pid_t>(std::stol((*fields)[2]));
  } catch (...) {
    return std::nullopt;
  }
  if (fields->size() == 5) note.merge = MergeBegun{(*fields)[3], (*fields)[4]};
  return note;
}

std::expected<void, std::string> write_note(const sfs::path& file, const sfs::path& checkout, std::string_view message,
                                            const std::optional<MergeBegun>& merge) {
  std::vector<std::string> fields{text::lossy_utf8(checkout.native()), std::string(message),
                                  std::to_string(::getpid())};
  if (merge) {
    fields.push_back(merge->from);
    fields.push_back(merge->branch);
  }
  if (auto written = fs::write_file_atomic(file, json::write_text(fields)); !written)
    return std::unexpected(written.error().sentence());
  return {};
}

void forget_note(const sfs::path& file) { (void)fs::remove_entry(file); }

// The untracked files a stash holds (its third parent's tree), or none.
std::vector<std::string> stash_untracked(const sfs::path& checkout, std::string_view commit) {
  auto listed = landing_git(checkout, {"ls-tree", "-r", "-z", "--name-only", std::string(commit) + "^3"});
  return listed ? text::nul_entries(*listed) : std::vector<std::string>{};
}

// Every path the stash changes, untracked ones included, in git's order.
std::vector<std::string> stash_paths(const sfs::path& checkout, std::string_view commit) {
  std::vector<std::string> paths;
  if (auto changed =
          landing_git(checkout, {"diff", "-z", "--name-only", std::string(commit) + "^1", std::string(commit)}))
    paths = text::nul_entries(*changed);
  for (auto& path : stash_untracked(checkout, commit)) paths.push_back(std::move(path));
  return paths;
}

bool checkout_is_clean(const sfs::path& checkout) {
  auto paths = git_status_paths(checkout);
  return paths && paths->empty();
}

// Whether the file at `path` is shorter than one of the blobs `versions` names and holds its start:
// what git leaves of a file it was writing when it was killed (it removes a file before writing it
// anew, so the part it wrote starts the file).
bool is_cut_short_copy(const sfs::path& checkout, const std::string& path, const std::vector<std::string>& versions) {
  std::error_code ec;
  const std::uintmax_t size = sfs::file_size(checkout / path, ec);
  if (ec) return false;
  std::optional<std::string> bytes;
  for (const std::string& version : versions) {
    auto blob = run_git_whole(checkout, {"cat-file", "blob", version}, {}, k_landing_git_limit);
    if (!blob || blob->status != 0 || blob->out.size() <= size) continue;
    if (!bytes) {
      auto read = fs::read_file(checkout / path, size);
      if (!read || read->size() != size) return false;
      bytes = std::move(*read);
    }
    if (blob->out.starts_with(*bytes)) return true;
  }
  return false;
}

// Whether every change the checkout holds is one a killed git step of the program made: each changed
// path is on `paths`, and is absent (git had removed it to write it anew, or the step deletes it),
// holds the bytes of HEAD's version or of one `versions_of(path)` names (blob names), or holds the
// start of one of them (git killed while it wrote it). Such a checkout can be taken back to HEAD
// without losing a byte.
template <class Versions>
bool changes_are_a_steps(const sfs::path& checkout, const std::vector<std::string>& paths, Versions versions_of) {
  auto changed = changed_paths_vs_head(checkout);
  if (!changed) return false;
  for (const std::string& path : *changed) {
    if (std::ranges::find(paths, path) == paths.end()) return false;
    std::error_code ec;
    const auto here = sfs::symlink_status(checkout / path, ec);
    if (!sfs::exists(here)) continue;
    if (!sfs::is_regular_file(here)) return false;
    std::vector<std::string> versions{"HEAD:" + path};
    for (std::string& version : versions_of(path)) versions.push_back(std::move(version));
    std::vector<std::string> known;
    for (const std::string& version : versions)
      if (auto blob = landing_git(checkout, {"rev-parse", "--verify", "-q", version}))
        known.emplace_back(text::trim_white_space(*blob));
    auto now = landing_git(checkout, {"hash-object", "--no-filters", "--", path});
    if (now && std::ranges::find(known, std::string(text::trim_white_space(*now))) != known.end()) continue;
    if (!is_cut_short_copy(checkout, path, known)) return false;
  }
  return true;
}

// Whether every change the checkout holds is the stash's own, as after a program killed while git
// pushed or applied its stash (or between applying and dropping it).
bool changes_are_the_stashs(const sfs::path& checkout, std::string_view commit) {
  const std::vector<std::string> untracked = stash_untracked(checkout, commit);
  return changes_are_a_steps(checkout, stash_paths(checkout, commit), [&](const std::string& path) {
    const bool was_untracked = std::ranges::find(untracked, path) != untracked.end();
    return std::vector<std::string>{std::string(commit) + (was_untracked ? "^3:" : ":") + path};
  });
}

// Takes the checkout back to HEAD once `changes_are_a_steps` holds for `paths`: the tracked files
// reset, and the untracked ones on `paths` removed (what the step wrote, or a newly staged file of
// the person's that a cut-short stash push had taken out of the index: the stash holds it).
bool clean_to_head(const sfs::path& checkout, const std::vector<std::string>& paths) {
  if (!landing_git(checkout, {"reset", "-q", "--hard", "HEAD"})) return false;
  if (auto untracked = landing_git(checkout, {"ls-files", "-z", "--others", "--exclude-standard"}))
    for (const std::string& path : text::nul_entries(*untracked)) {
      if (std::ranges::find(paths, path) == paths.end()) continue;
      std::error_code ec;
      sfs::remove(checkout / path, ec);
    }
  return checkout_is_clean(checkout);
}

// Nanoseconds since 1970 by the clock the file system stamps files with (the coarse one).
std::uint64_t file_clock_nanos() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

// Waits for the gits a killed program `dead` left (each carries its id) and ends those still there
// after 2 s; then waits up to 5 s for anyone else's git working in the checkout. Answers the moment
// from which no git works there (by `file_clock_nanos`): every lock written before it is a dead
// git's. None while someone's git still works there.
std::optional<std::uint64_t> settle_gits(const sfs::path& checkout, pid_t dead) {
  using namespace std::chrono_literals;
  const auto marked = platform::processes_with_environment(git_program_entry(static_cast<std::uint32_t>(dead)));
  if (!platform::wait_all_ended(marked, std::chrono::steady_clock::now() + 2s)) {
    for (const platform::ProcessHandle& git : marked) (void)git.signal(SIGKILL);
    (void)platform::wait_all_ended(marked, std::chrono::steady_clock::now() + 2s);
  }
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  for (;;) {
    const auto working = platform::programs_working_in("git", checkout);
    if (working.empty()) {
      // A file the last git wrote is stamped before the coarse clock's next step.
      std::this_thread::sleep_for(20ms);
      const std::uint64_t moment = file_clock_nanos();
      if (platform::programs_working_in("git", checkout).empty()) return moment;
      continue;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    (void)platform::wait_all_ended(working, deadline);
  }
}

// The locks a git the program started left when both were killed (the index's, and those of the refs
// a landing's steps move), each of which keeps git from working in the checkout: removed when no
// process holds one and it was written before `moment`, from which no git works there. Answers the
// sentence saying so, or none when none was removed.
std::optional<std::string> remove_stale_git_locks(const sfs::path& checkout, std::uint64_t moment,
                                                  const std::optional<MergeBegun>& merge) {
  auto git_dir = landing_git(checkout, {"rev-parse", "--absolute-git-dir"});
  if (!git_dir) return std::nullopt;
  const sfs::path dir = std::string(text::trim_white_space(*git_dir));
  // The git folder's own locks (the index's, a stash's private index's, HEAD's, ORIG_HEAD's, the
  // packed refs'), the stash's, the stash's reflog's (a drop rewrites it), that of git's own upkeep
  // (which a commit or merge may start after it), the current branch's, and the branch's copy of
  // origin a push moves (under the branch's own name when it follows no upstream, else its
  // upstream's).
  std::vector<sfs::path> locks{dir / "refs" / "stash.lock", dir / "logs" / "refs" / "stash.lock",
                               dir / "objects" / "maintenance.lock"};
  if (auto branch = landing_git(checkout, {"symbolic-ref", "-q", "HEAD"}); branch && !branch->empty()) {
    const std::string ref(text::trim_white_space(*branch));
    locks.push_back(dir / (ref + ".lock"));
    if (ref.starts_with("refs/heads/"))
      locks.push_back(dir / "refs" / "remotes" / "origin" /
                      (ref.substr(std::string_view("refs/heads/").size()) + ".lock"));
  }
  // The branch the landing merged, whose removal after it landed may have been cut short.
  if (merge && !merge->branch.empty() && merge->branch.find("..") == std::string::npos)
    locks.push_back(dir / "refs" / "heads" / (merge->branch + ".lock"));
  if (auto upstream = landing_git(checkout, {"rev-parse", "-q", "--verify", "--symbolic-full-name", "@{upstream}"});
      upstream && std::string_view(*upstream).starts_with("refs/remotes/"))
    locks.push_back(dir / (std::string(text::trim_white_space(*upstream)) + ".lock"));
  // And the private index a stash step keeps as "index.stash.<its process id>" while it runs, which
  // a killed git leaves behind (it keeps no git command from working, so it goes unsaid).
  std::vector<sfs::path> indexes;
  std::error_code listed;
  for (const auto& entry : sfs::directory_iterator(dir, listed)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".lock") locks.push_back(entry.path());
    constexpr std::string_view k_private = "index.stash.";
    const std::string_view digits = std::string_view(name).substr(std::min(name.size(), k_private.size()));
    if (name.starts_with(k_private) && !digits.empty() && digits.size() <= 9 &&
        digits.find_first_not_of("0123456789") == std::string_view::npos)
      indexes.push_back(entry.path());
  }
  const auto abandoned = [&](const sfs::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_mtim.tv_sec < 0) return false;
    const std::uint64_t written = static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1'000'000'000u +
                                  static_cast<std::uint64_t>(info.st_mtim.tv_nsec);
    return written < moment && !platform::process_inside(file);
  };
  for (const sfs::path& index : indexes) {
    std::error_code ec;
    if (abandoned(index)) sfs::remove(index, ec);
  }
  std::ranges::sort(locks);
  const auto [repeated, last] = std::ranges::unique(locks);
  locks.erase(repeated, last);
  std::vector<std::string> removed;
  for (const sfs::path& lock : locks) {
    if (!abandoned(lock)) continue;
    std::error_code ec;
    if (sfs::remove(lock, ec) && !ec) removed.push_back(text::lossy_utf8(lock.native()));
  }
  if (removed.empty()) return std::nullopt;
  const bool one = removed.size() == 1;
  return "A git of a landing that was cut short left its lock" + std::string(one ? " " : "s ") + joined(removed) +
         ", which kept every git command from working in " + text::lossy_utf8(checkout.native()) +
         "; no process held " + (one ? "it" : "them") + ", so " + (one ? "it was" : "they were") + " removed.";
}

// A merge of a landing killed before it finished, taken back or finished at the next start. HEAD
// still where the merge began: every change the merge wrote (the branch's files, whole or cut short)
// goes, or git's own abort runs when the checkout holds more; HEAD on the merge's commit: the merge's
// state git would have removed next goes, the landed work kept. Answers a sentence for the log.
std::optional<std::string> settle_merge(const sfs::path& checkout, const MergeBegun& merge) {
  auto head = landing_git(checkout, {"rev-parse", "--verify", "-q", "HEAD"});
  auto merge_head = landing_git(checkout, {"rev-parse", "--verify", "-q", "MERGE_HEAD"});
  const std::string where = text::lossy_utf8(checkout.native());
  if (!head) return std::nullopt;
  if (std::string(text::trim_white_space(*head)) != merge.from) {
    auto first = landing_git(checkout, {"rev-parse", "--verify", "-q", "HEAD^1"});
    if (!merge_head || !first || std::string(text::trim_white_space(*first)) != merge.from) return std::nullopt;
    (void)landing_git(checkout, {"merge", "--quit"});
    return "The merge of " + merge.branch + " into " + where + " had landed when the program was stopped; its " +
           "merge state was cleared.";
  }
  if (!merge_head && checkout_is_clean(checkout)) return std::nullopt;  // it had not begun
  auto brought = landing_git(checkout, {"diff", "-z", "--name-only", "--no-renames", merge.from, merge.branch});
  const std::vector<std::string> paths = brought ? text::nul_entries(*brought) : std::vector<std::string>{};
  if (brought &&
      changes_are_a_steps(
          checkout, paths,
          [&](const std::string& path) { return std::vector<std::string>{merge.branch + ":" + path}; }) &&
      (checkout_is_clean(checkout) || clean_to_head(checkout, paths))) {
    if (merge_head) (void)landing_git(checkout, {"merge", "--quit"});
    return "The merge of " + merge.branch + " into " + where + " was stopped part-way; it was taken back.";
  }
  if (merge_head && landing_git(checkout, {"merge", "--abort"}))
    return "The merge of " + merge.branch + " into " + where + " was stopped part-way; git took it back.";
  return std::nullopt;
}

// A stash push killed between its two last writes: git adds the entry to the stash's log, then
// moves `refs/stash` onto it, and only after that takes the files out of the checkout. Killed in
// between, the first stash of a checkout is in the log but not in `git stash list` (which shows
// nothing without the ref), and the next stash anyone pushes would bring it back beneath its own,
// where no start looks for it. Finishes the push's last write as git would have (`refs/stash` at
// the log's newest entry, under the ref's own lock) when the log holds `message` and the ref is
// still missing; answers whether it did. The files it holds are still in the checkout.
bool finish_cut_short_stash_push(const sfs::path& checkout, std::string_view message) {
  if (landing_git(checkout, {"rev-parse", "--verify", "-q", "refs/stash"})) return false;
  auto paths = landing_git(checkout, {"rev-parse", "--git-path", "logs/refs/stash", "--git-path", "refs/stash"});
  if (!paths) return false;
  const std::vector<std::string> named = lines_of(*paths);
  if (named.size() != 2) return false;
  const sfs::path log = checkout / named[0];  // relative to the checkout unless absolute
  const sfs::path ref = checkout / named[1];
  auto entries = fs::read_file(log, 16 * 1024 * 1024);
  if (!entries) return false;
  // "{old} {new} {who} {when} {zone}\t{message}", oldest first.
  bool ours = false;
  std::string newest;
  for (const std::string& line : lines_of(*entries)) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    if (std::string_view(line).substr(tab + 1).ends_with(message)) ours = true;
    const std::size_t space = line.find(' ');
    if (space != std::string::npos) newest = line.substr(space + 1, line.find(' ', space + 1) - space - 1);
  }
  if (!ours || (newest.size() != 40 && newest.size() != 64) ||
      newest.find_first_not_of("0123456789abcdef") != std::string::npos ||
      !landing_git(checkout, {"cat-file", "-e", newest + "^{commit}"}))
    return false;
  const sfs::path lock = ref.string() + ".lock";
  const int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;  // another git holds the ref
  const std::string text = newest + "\n";
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  ::close(fd);
  // The ref is looked at again under its lock: a git that made it meanwhile has the last word.
  if (written && !landing_git(checkout, {"rev-parse", "--verify", "-q", "refs/stash"}) &&
      ::rename(lock.c_str(), ref.c_str()) == 0)
    return true;
  std::error_code ec;
  sfs::remove(lock, ec);
  return false;
}

std::string where_it_waits(const LandingStash& stash) {
  return "the stash \"" + stash.message + "\" (" + stash.commit.substr(0, 10) + ")";
}

}  // namespace

std::string landing_stash_message(std::string_view session) {
  return "morvik: set aside to land " + std::string(session) + " (" + std::to_string(now_nanos()) + ")";
}

std::expected<std::optional<LandingStash>, std::string> set_files_aside(const sfs::path& data_folder,
                                                                        const sfs::path& checkout,
                                                                        std::string_view session) {
  LandingStash stash{landing_stash_message(session), {}};
  // Noted before git runs in the checkout (even the look at what changed takes git's lock there for
  // a moment): a program stopped at any moment after this leaves a trace to follow.
  const sfs::path note = note_file(data_folder, stash.message);
  if (auto written = write_note(note, checkout, stash.message, std::nullopt); !written)
    return std::unexpected("Nothing landed: your files could not be set aside (" + written.error() + ")");
  auto changed = changed_paths_vs_head(checkout);
  if (!changed || changed->empty()) forget_note(note);
  if (!changed) return std::unexpected(changed.error());
  if (changed->empty()) return std::optional<LandingStash>{};

  if (auto pushed = landing_git(
          checkout, {"-c", "core.autocrlf=false", "stash", "push", "--include-untracked", "-m", stash.message});
      !pushed) {
    // A push that failed part-way may still have made the stash: keep the note then.
    if (!find_stash_commit(checkout, stash.message)) forget_note(note);
    return std::unexpected("Nothing landed: your files could not be set aside (" + pushed.error() + ").");
  }
  auto commit = find_stash_commit(checkout, stash.message);
  if (!commit)
    return std::unexpected(
        "Nothing landed: your files were set aside but the stash could not be found again; they are in `git stash "
        "list`.");
  stash.commit = std::move(*commit);
  return std::optional<LandingStash>(std::move(stash));
}

std::string put_files_back(const sfs::path& data_folder, const sfs::path& checkout, const LandingStash& stash) {
  const sfs::path note = note_file(data_folder, stash.message);
  // Files the landed work brought under the names of the person's untracked ones: git leaves those
  // in the stash and puts back the rest, so the sentence names both.
  std::vector<std::string> taken;
  for (const std::string& path : stash_untracked(checkout, stash.commit)) {
    std::error_code ec;
    if (sfs::exists(sfs::symlink_status(checkout / path, ec))) taken.push_back(path);
  }

  // The staging comes back too where git can restore it; the retries run only on a checkout the
  // failed attempt left untouched, so nothing is applied twice.
  const std::vector<std::vector<std::string>> attempts = {
      {"-c", "core.autocrlf=false", "stash", "apply", "-q", "--index", stash.commit},
      {"-c", "core.autocrlf=false", "stash", "apply", "-q", stash.commit},
      {"stash", "apply", "-q", stash.commit},
  };
  bool applied = false;
  for (const auto& args : attempts) {
    if (landing_git(checkout, args)) {
      applied = true;
      break;
    }
    if (!checkout_is_clean(checkout)) break;
  }

  if (applied && taken.empty()) {
    // A stash that would not go keeps its note: the next start finds the files back and drops it.
    if (drop_stash(checkout, stash.commit)) forget_note(note);
    return std::string(k_files_back);
  }

  std::vector<std::string> conflicted;
  if (auto listed = landing_git(checkout, {"diff", "-z", "--name-only", "--diff-filter=U"}))
    conflicted = text::nul_entries(*listed);
  forget_note(note);
  if (!conflicted.empty() || taken.empty()) {
    const std::string files = conflicted.empty() ? std::string("some") : joined(conflicted);
    return "Your files could not all go back cleanly: " + files +
           " changed where the landed work did, and now hold both versions, marked. Your own versions are kept whole "
           "in " +
           where_it_waits(stash) + ".";
  }
  std::vector<std::string> back;
  for (std::string& path : stash_paths(checkout, stash.commit))
    if (std::ranges::find(taken, path) == taken.end()) back.push_back(std::move(path));
  return "Your files could not all go back: the landed work brought " + joined(taken) +
         ", so your own versions of them wait in " + where_it_waits(stash) + "; " +
         (back.empty() ? std::string("nothing else of yours was set aside") : joined(back) + " are back as they were") +
         ".";
}

FilesAside::FilesAside(sfs::path data_folder, sfs::path checkout, LandingStash stash)
    : data_folder_(std::move(data_folder)), checkout_(std::move(checkout)), stash_(std::move(stash)) {}

FilesAside::~FilesAside() {
  try {
    (void)put_back();
  } catch (...) {
    // The note stays; the next start brings the files back.
  }
}

const std::string& FilesAside::put_back() {
  if (!said_) said_ = put_files_back(data_folder_, checkout_, stash_);
  return *said_;
}

std::expected<MergeNote, std::string> MergeNote::begin(const sfs::path& data_folder, const sfs::path& checkout,
                                                       const LandingStash* stash, std::string_view branch) {
  auto head = landing_git(checkout, {"rev-parse", "--verify", "-q", "HEAD"});
  if (!head) return std::unexpected(head.error());
  MergeNote note;
  note.checkout_ = checkout;
  if (stash) note.message_ = stash->message;
  note.file_ = stash ? note_file(data_folder, stash->message)
                     : notes_folder(data_folder) /
                           (std::to_string(::getpid()) + "-merge-" + std::to_string(now_nanos()) + ".json");
  if (auto written = write_note(note.file_, checkout, note.message_,
                                MergeBegun{std::string(text::trim_white_space(*head)), std::string(branch)});
      !written)
    return std::unexpected(written.error());
  return note;
}

MergeNote::MergeNote(MergeNote&& other) noexcept
    : file_(std::exchange(other.file_, {})),
      checkout_(std::move(other.checkout_)),
      message_(std::move(other.message_)) {}

MergeNote::~MergeNote() {
  if (file_.empty()) return;
  // Back to the note of the files aside, or gone with the merge.
  if (message_.empty() || !write_note(file_, checkout_, message_, std::nullopt)) forget_note(file_);
}

std::vector<LeftAside> bring_back_left_aside(const sfs::path& data_folder) {
  std::vector<LeftAside> done;
  std::error_code ec;
  std::vector<sfs::path> files, cut_short;
  const sfs::path folder = notes_folder(data_folder);
  for (const fs::FolderEntry& entry : fs::list_folder(folder).value_or(std::vector<fs::FolderEntry>())) {
    if (sfs::path(entry.name).extension() == ".json") {
      files.push_back(folder / entry.name);
      continue;
    }
    if (const std::string stem = entry.name.substr(0, entry.name.find('.')); !stem.empty())
      cut_short.push_back(folder / (stem + ".json"));
  }
  // The temporary sibling of a note whose writing a kill cut short goes with its writer.
  for (const sfs::path& note : cut_short) (void)fs::remove_abandoned_siblings(note);
  std::ranges::sort(files);
  for (const sfs::path& file : files) {
    auto note = read_note(file);
    if (!note) continue;  // not ours to judge; a later start may read it
    if (note->pid != ::getpid() && platform::process_exists(note->pid)) continue;
    if (note->pid == ::getpid()) continue;  // a landing of this very program is under way
    // Nothing is judged while a git of the dead program, or anyone's, still works in the checkout.
    const std::optional<std::uint64_t> settled = settle_gits(note->checkout, note->pid);
    const std::optional<std::string> unlocked =
        settled ? remove_stale_git_locks(note->checkout, *settled, note->merge) : std::nullopt;
    std::optional<std::string> merge;
    if (settled && note->merge) merge = settle_merge(note->checkout, *note->merge);
    if (note->message.empty()) {  // a merge noted without files aside
      if (!settled) continue;     // judged at a later start
      forget_note(file);
      if (unlocked || merge) done.push_back(LeftAside{note->checkout, {}, {}, true, unlocked, merge});
      continue;
    }
    auto commit = find_stash_commit(note->checkout, note->message);
    if (!commit && finish_cut_short_stash_push(note->checkout, note->message))
      commit = find_stash_commit(note->checkout, note->message);
    if (!commit) {
      forget_note(file);
      if (unlocked || merge) done.push_back(LeftAside{note->checkout, {}, {}, true, unlocked, merge});
      continue;
    }
    LeftAside left{note->checkout, LandingStash{note->message, *commit}, {}, false, unlocked, merge};
    // A checkout whose every change is the stash's own (git killed while it set the files aside or
    // put them back, or the program killed before it dropped the stash) is made clean first.
    const bool clean =
        checkout_is_clean(note->checkout) || (changes_are_the_stashs(note->checkout, *commit) &&
                                              clean_to_head(note->checkout, stash_paths(note->checkout, *commit)));
    if (!clean) {
      left.said = "Your files wait in " + where_it_waits(left.stash) +
                  ": the checkout holds changes now, so they were not put back over them.";
      forget_note(file);
    } else {
      // `put_files_back` names the note by this program's id; move it there first.
      const sfs::path own = note_file(data_folder, note->message);
      ec = fs::rename_file(file, own);
      left.said = put_files_back(data_folder, note->checkout, left.stash);
      left.back = left.said == k_files_back;
      forget_note(file);
    }
    done.push_back(std::move(left));
  }
  return done;
}

void bring_back_left_aside(const sfs::path& data_folder, InboxStore* inbox) {
  for (const LeftAside& left : bring_back_left_aside(data_folder)) {
    const std::string where = text::lossy_utf8(left.checkout.native());
    if (left.unlocked) log_diagnostic_note("landing", "git lock", *left.unlocked);
    if (left.merge) log_diagnostic_note("landing", "merge", *left.merge);
    if (left.back) {
      if (!left.stash.commit.empty())
        log_diagnostic_note("landing", "files set aside",
                            "The files set aside for a landing that was cut short are back in " + where + ".");
      continue;
    }
    log_diagnostic_note("landing", "files set aside", left.said);
    if (!inbox) continue;
    Stored card =
        new_inbox_card(*inbox, Session{.id = "", .label = "Morvik"}, "question",
                       "A landing into " + where + " was cut short while your files were set aside. " + left.said,
                       std::nullopt, std::nullopt, now_secs());
    card.from_label = "Morvik";
    card.seat.reset();
    card.about_path = where;
    if (auto added = push_inbox_card(*inbox, std::move(card), "A landing cut short left files aside in " + where);
        !added)
      log_diagnostic_note("landing", "files set aside", added.error());
  }
}

std::shared_ptr<std::mutex> LandingLocks::of(const sfs::path& checkout) {
  std::error_code ec;
  sfs::path key = sfs::weakly_canonical(checkout, ec);
  if (ec) key = checkout.lexically_normal();
  std::lock_guard guard(guard_);
  auto& slot = locks_[key.native()];
  auto lock = slot.lock();
  if (!lock) {
    lock = std::make_shared<std::mutex>();
    slot = lock;
  }
  return lock;
}

LandingLock::LandingLock(LandingLocks& locks, const sfs::path& checkout) : held_(locks.of(checkout)) { held_->lock(); }

LandingLock::~LandingLock() { held_->unlock(); }

}  // namespace morvik::ide
