/*
 * Answers three kinds of query: paths by words, paths by score over many repositories, and lines
 * by content. Path queries take a folder's list from git or, failing that, from Walk; find_files
 * lists afresh, while find_everywhere goes through FileListCache, which checks index, HEAD and age
 * before reusing a list. Content queries run git_grep root by root and fall back to walk_search
 * where there is no work tree. The searchers append to one shared vector, so the match limit
 * covers all roots together. Path hits are gathered in full, sorted and then cut, so the limit
 * drops the worst ones.
 */
#include "ide/files/find_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "common/fs/read_file.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/files/file_roots.hpp"
#include "ide/files/file_view.hpp"
#include "ide/files/project_files.hpp"
#include "ide/git/git.hpp"
#include "ide/git/git_command.hpp"
#include "platform/beneath.hpp"
#include "platform/process.hpp"

namespace morvik::ide {
namespace {

using platform::UniqueFd;
constexpr std::size_t k_most_found = 50;

// Depth-first through the folder, `visit` told each file's relative path until it answers false.
// A folder is entered once (a link cycle ends there); a link is followed only where it stays in
// the folder; FIFOs, sockets and devices are passed over.
class Walk {
 public:
  using Visit = std::function<bool(const std::string& rel)>;
  // The whole walk runs inside the constructor, so a temporary Walk is enough. A folder that
  // cannot be opened yields no visits and no error.
  Walk(const std::string& folder, Visit visit) : visit_(std::move(visit)) {
    auto root = platform::open_folder(folder);
    if (!root) return;
    root_ = std::move(*root);
    auto listing = platform::open_beneath(root_, "", O_RDONLY | O_DIRECTORY);
    if (listing) enter(std::move(*listing), "");
  }

 private:
  // False once `visit` asked to stop.
  bool enter(UniqueFd folder, const std::string& prefix) {
    // Device and inode identify the folder whatever path led here. One already seen answers true,
    // not false, so that its siblings are still walked.
    struct stat info {};
    if (::fstat(folder.get(), &info) != 0 || !seen_.emplace(info.st_dev, info.st_ino).second) return true;
    DIR* listing = ::fdopendir(folder.get());
    if (listing == nullptr) return true;
    // After fdopendir succeeds the stream owns the descriptor and closedir closes it. Releasing it
    // any earlier would leak it when fdopendir fails; not releasing it would close it twice.
    folder.release();
    bool going = true;
    while (going) {
      const dirent* entry = ::readdir(listing);
      if (entry == nullptr) break;
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string rel = prefix.empty() ? name : prefix + "/" + name;
      struct stat own {};
      // Looks at the entry itself, so a link shows up as a link and has to pass the open_beneath
      // check below before its target's type counts.
      if (::fstatat(::dirfd(listing), name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) continue;
      mode_t mode = own.st_mode;
      if (S_ISLNK(mode)) {
        struct stat target {};
        // O_PATH gives a descriptor that fstat can use without opening the target for reading, so
        // a link to a FIFO cannot block here.
        auto through = platform::open_beneath(root_, rel, O_PATH);
        if (!through || ::fstat(through->get(), &target) != 0) continue;  // leads out, or nowhere
        mode = target.st_mode;
      }
      if (S_ISDIR(mode)) {
        if (name == ".git" || is_ignored_folder_name(name)) continue;
        auto next = platform::open_beneath(root_, rel, O_RDONLY | O_DIRECTORY);
        if (next) going = enter(std::move(*next), rel);
      } else if (S_ISREG(mode)) {
        // A false answer ends this loop and is returned through each enclosing enter, so every
        // level still closes its own listing.
        going = visit_(rel);
      }
    }
    ::closedir(listing);
    return going;
  }

  Visit visit_;
  // Stays open for the whole walk: links and subfolders are resolved from here by their relative
  // path, not from the folder being listed.
  UniqueFd root_;
  std::set<std::pair<dev_t, ino_t>> seen_;
};

// Empty pieces are dropped, so the separator that ends git's "-z" output adds no empty path:
// "a\0b\0" gives "a" and "b".
std::vector<std::string> split_at(std::string_view text, char separator) {
  std::vector<std::string> out;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find(separator, start), text.size());
    if (end > start) out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Steps by decoded character, so white space outside ASCII also splits, while a word keeps its
// original bytes. Runs of blanks yield no empty words.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t at = 0; at < text.size();) {
    const auto c = text::decode_utf8_at(text, at);
    if (text::is_white_space(c.value)) {
      if (!word.empty()) words.push_back(std::exchange(word, {}));
    } else {
      word.append(text.substr(at, c.length));
    }
    at += c.length;
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Modification time in nanoseconds, or none when the file cannot be read. Two absent stamps
// compare equal, so a folder with neither index nor HEAD has its list renewed by age alone.
std::optional<std::int64_t> index_stamp(const std::string& folder) {
  struct stat info {};
  if (::stat((folder + "/.git/index").c_str(), &info) != 0) return std::nullopt;
  return std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec;
}

// The text names the branch checked out, so switching branches changes it even if the index stays
// the same. A failed read counts as empty text.
std::string head_text(const std::string& folder) {
  auto head = morvik::fs::read_file(folder + "/.git/HEAD", 64 * 1024);
  return head ? std::move(*head) : std::string();
}

// One `git grep` over `root`, read while it runs and stopped once `matches` holds the most; false
// when git failed (it also fails when it finds nothing).
bool git_grep(const std::string& root, const std::string& query, std::vector<SearchMatch>& matches) {
  // "-z" puts NULs between the fields, so a colon in a path cannot confuse the parsing, and "-e"
  // keeps a query that starts with "-" from being read as an option.
  platform::Command command = git_command(root, {"-c", "core.quotepath=off", "grep", "-z", "-n", "-I", "-i",
                                                 "--fixed-strings", "--untracked", "--no-color", "-e", query});
  command.out = platform::Stdio::pipe();
  command.err = platform::Stdio::null();
  auto child = platform::spawn(command);
  if (!child) return false;
  UniqueFd out = std::move(child->stdout_pipe());
  // Holds the bytes not parsed yet. A read can end in the middle of a line; that tail stays here
  // until the next read completes it.
  std::string pending;
  char buffer[65536];
  bool stopped = false;
  while (!stopped) {
    const ssize_t n = ::read(out.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      // "{path}\0{number}\0{text}"
      const std::string_view line = std::string_view(pending).substr(start, end - start);
      const std::size_t first = line.find('\0');
      const std::size_t second = first == std::string_view::npos ? first : line.find('\0', first + 1);
      if (second == std::string_view::npos) continue;
      std::string_view number = line.substr(first + 1, second - first - 1);
      // std::from_chars accepts no leading plus sign, so it is taken off first.
      if (!number.empty() && number.front() == '+') number.remove_prefix(1);
      std::uint32_t value = 0;
      const auto parsed = std::from_chars(number.data(), number.data() + number.size(), value);
      // The whole field must be a number that fits 32 bits; a line with anything else is skipped
      // rather than reported with a wrong number.
      if (number.empty() || parsed.ec != std::errc{} || parsed.ptr != number.data() + number.size()) continue;
      // Git passes on raw bytes, but these strings end up in JSON, which needs valid UTF-8.
      matches.push_back({root, text::lossy_utf8(line.substr(0, first)), value,
                         shaped_line(text::lossy_utf8(line.substr(second + 1)))});
      if (matches.size() >= k_most_matches) {
        stopped = true;
        break;
      }
    }
    pending.erase(0, start);
  }
  // Closing the read end before waiting matters when the loop ended on a read error: git would
  // otherwise block on a full pipe and the wait would never return.
  out.reset();
  if (stopped) {
    // Git may have much more to print, so it is killed instead of drained. The wait reaps it, and
    // its status is ignored because the matches already taken are good.
    child->signal(SIGKILL);
    (void)child->wait();
    return true;
  }
  const auto status = child->wait();
  return status && *status == 0;
}

void walk_search(const std::string& root, const std::string& query, std::vector<SearchMatch>& matches) {
  const std::string lowered = text::to_lower(query);
  auto root_fd = platform::open_folder(root);
  if (!root_fd) return;
  // Answering true passes over a file that cannot be opened, is too large or is not UTF-8; false
  // is kept for a full result.
  Walk(root, [&](const std::string& rel) {
    auto file = platform::open_beneath(*root_fd, rel, O_PATH);
    if (!file) return true;
    auto readable = platform::reopen_regular_for_reading(*file);
    if (!readable) return true;
    const auto bytes = morvik::fs::read_descriptor(readable->get(), root + "/" + rel, k_text_limit);
    if (!bytes || !text::is_valid_utf8(*bytes)) return true;
    std::uint32_t number = 0;
    // The end is clamped to the size, so a last line without a newline is still searched, and a
    // final newline adds no extra line.
    for (std::size_t start = 0; start < bytes->size();) {
      const std::size_t end = std::min(bytes->find('\n', start), bytes->size());
      std::string_view line = std::string_view(*bytes).substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      ++number;
      // Lower-cases both sides, to match the case-blind git grep. A line is reported once however
      // often it holds the query.
      if (text::to_lower(line).find(lowered) != std::string::npos) {
        matches.push_back({root, rel, number, shaped_line(line)});
        if (matches.size() >= k_most_matches) return false;
      }
      start = end + 1;
    }
    return true;
  });
}

}  // namespace

FileList walk_files(const std::string& folder) {
  FileList files;
  Walk(folder, [&](const std::string& rel) {
    files.push_back(rel);
    return true;
  });
  return files;
}

FileList list_files(const std::string& folder) {
  // "--cached" reads the index, so a tracked file deleted from the work tree is still listed. With
  // "-z" paths come unquoted, ready for splitting at NUL.
  const auto listed =
      run_git(folder, {"-c", "core.quotepath=off", "ls-files", "-z", "--cached", "--others", "--exclude-standard"});
  // Only a failure leads to the walk; empty output from a successful run is a valid empty list.
  if (!listed) return walk_files(folder);
  return split_at(*listed, '\0');
}

// An empty function stands for the default, so a test can replace the clock and keep the real
// lister.
FileListCache::FileListCache(Lister lister, Clock clock)
    : lister_(lister ? std::move(lister) : Lister(list_files)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

std::shared_ptr<const FileList> FileListCache::files(const std::string& folder) {
  const std::string key = folder_key(folder);
  // Index and HEAD are read before listing. If either changes during the listing, the new list
  // carries the old stamp and the next call lists again; read afterwards, they would make an
  // outdated list look current.
  const auto stamp = index_stamp(folder);
  std::string head = head_text(folder);
  {
    std::lock_guard lock(mutex_);
    if (const auto found = kept_.find(key); found != kept_.end()) {
      const auto now = clock_();
      // The first time check keeps a clock that went backwards from making an entry look fresh.
      // Reuse does not renew the entry's time, so its age counts from the listing.
      if (found->second.index_stamp == stamp && found->second.head == head && now >= found->second.at &&
          now - found->second.at < k_fresh_for) {
        return found->second.list;
      }
    }
  }
  // Runs without the lock, so two callers missing together may both list the folder; the later
  // insert wins, and each gets a complete list.
  auto list = std::make_shared<const FileList>(lister_(folder));
  std::lock_guard lock(mutex_);
  ++listings_;
  kept_.insert_or_assign(key, Kept{stamp, std::move(head), clock_(), list});
  return list;
}

std::size_t FileListCache::listings() const {
  std::lock_guard lock(mutex_);
  return listings_;
}

FileListCache& FileListCache::process() {
  static FileListCache cache;
  return cache;
}

std::vector<FoundFile> find_files(const std::vector<SearchRoot>& roots, std::string_view query) {
  std::vector<std::string> words;
  for (const auto& word : words_of(query)) words.push_back(text::to_lower(word));
  std::vector<FoundFile> hits;
  for (const auto& root : roots) {
    for (auto& rel : list_files(root.folder)) {
      const std::string lowered = text::to_lower(rel);
      // With no words all_of is true, so a blank query matches every file and the shortest paths
      // are returned.
      if (std::ranges::all_of(words, [&](const std::string& w) { return lowered.find(w) != std::string::npos; }))
        hits.push_back({root.folder, std::move(rel), root.repository});
    }
  }
  std::ranges::stable_sort(hits, {}, [](const FoundFile& hit) { return hit.rel.size(); });
  if (hits.size() > k_most_found) hits.resize(k_most_found);
  return hits;
}

std::vector<std::string> find_terms(std::string_view query) {
  std::string slashed(query);
  std::ranges::replace(slashed, '\\', '/');
  return words_of(text::to_lower(slashed));
}

// Each term scores by its best place: in the file name 1000 less its position, elsewhere in the
// path 600 less at most 300, as scattered letters 200 less at most 190. The caps keep a path hit
// above a scattered one. The path's length in bytes is taken off once. For "lib/main.c", "ma"
// gives 1000 - 0 - 10 = 990.
std::optional<std::int64_t> find_score(std::string_view path, const std::vector<std::string>& terms) {
  std::string p(path);
  std::ranges::replace(p, '\\', '/');
  p = text::to_lower(p);
  const std::size_t slash = p.rfind('/');
  const std::string_view name =
      slash == std::string::npos ? std::string_view(p) : std::string_view(p).substr(slash + 1);
  std::int64_t score = 0;
  std::u32string characters;
  for (const auto& term : terms) {
    if (const auto at = name.find(term); at != std::string_view::npos) {
      score += 1000 - static_cast<std::int64_t>(at);
    } else if (const auto at = p.find(term); at != std::string::npos) {
      score += 600 - static_cast<std::int64_t>(std::min<std::size_t>(at, 300));
    } else {
      // Decoded at the first term that needs it and reused for later ones. Whole characters are
      // compared, so a letter of several bytes cannot match in part.
      if (characters.empty()) characters = text::utf8_to_utf32(p);
      const std::u32string wanted = text::utf8_to_utf32(term);
      std::size_t next = 0, found = 0;
      for (; next < characters.size() && found < wanted.size(); ++next) {
        if (characters[next] == wanted[found]) ++found;
      }
      if (found < wanted.size()) return std::nullopt;
      // Characters skipped up to the last match, those before the first included: "lmc" in
      // "lib/main.c" ends at 10, so 10 - 3 = 7 are passed and the score is 200 - 7 - 10 = 183.
      const std::size_t passed = next - wanted.size();
      score += 200 - static_cast<std::int64_t>(std::min<std::size_t>(passed, 190));
    }
  }
  return score - static_cast<std::int64_t>(p.size());
}

std::vector<RankedFile> find_everywhere(FileListCache& cache, const std::vector<EverywhereRepository>& repositories,
                                        std::string_view query) {
  const auto terms = find_terms(query);
  std::vector<std::pair<std::int64_t, RankedFile>> hits;
  for (const auto& repository : repositories) {
    // Holding the shared pointer keeps this list alive through the loop even if another thread
    // replaces the cache entry.
    const auto list = cache.files(repository.folder);
    for (const auto& rel : *list) {
      // Tests whether there is a score, not its value: a blank query gives negative scores that
      // still count as hits.
      if (const auto score = find_score(rel, terms)) {
        hits.push_back({*score, {repository.folder, rel, repository.repository, repository.project}});
      }
    }
  }
  std::ranges::stable_sort(hits, [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return a.second.rel.size() < b.second.rel.size();
  });
  std::vector<RankedFile> out;
  for (std::size_t i = 0; i < hits.size() && i < k_most_found; ++i) out.push_back(std::move(hits[i].second));
  return out;
}

std::string shaped_line(std::string_view line) {
  const std::string_view trimmed = text::trim_white_space(line);
  std::size_t at = 0;
  for (std::size_t count = 0; at < trimmed.size(); ++count) {
    // Reached only while text remains after 200 characters, so a line of exactly 200 is left
    // whole. The cut falls between characters, never inside one.
    if (count == 200) return std::string(trimmed.substr(0, at)) + "…";
    at += text::decode_utf8_at(trimmed, at).length;
  }
  return std::string(trimmed);
}

std::vector<SearchMatch> search_files(const std::vector<SearchRoot>& roots, std::string_view query) {
  const std::string trimmed(text::trim_white_space(query));
  std::vector<SearchMatch> matches;
  // An empty fixed string would match every line.
  if (trimmed.empty()) return matches;
  for (const auto& root : roots) {
    // git_grep and walk_search check the limit after adding a match, so a full vector must not
    // reach them.
    if (matches.size() >= k_most_matches) break;
    if (git_grep(root.folder, trimmed, matches)) continue;
    // git_grep answers false both for no match and for no repository. This call tells them apart;
    // walking a work tree would report files that git ignores.
    if (run_git(root.folder, {"rev-parse", "--show-toplevel"})) continue;  // a work tree where git found nothing
    walk_search(root.folder, trimmed, matches);
  }
  return matches;
}

nlohmann::ordered_json found_file_json(const FoundFile& hit) {
  nlohmann::ordered_json out;
  out["root"] = hit.root;
  out["rel"] = hit.rel;
  out["repository"] = hit.repository;
  return out;
}

// Same keys as found_file_json plus the project, since these hits can come from several projects.
// ordered_json keeps the keys in the order they are set.
nlohmann::ordered_json ranked_file_json(const RankedFile& hit) {
  nlohmann::ordered_json out;
  out["root"] = hit.root;
  out["rel"] = hit.rel;
  out["repository"] = hit.repository;
  out["project"] = hit.project;
  return out;
}

nlohmann::ordered_json search_match_json(const SearchMatch& match) {
  nlohmann::ordered_json out;
  out["root"] = match.root;
  out["rel"] = match.rel;
  out["line"] = match.line;
  out["text"] = match.text;
  return out;
}

}  // namespace morvik::ide
