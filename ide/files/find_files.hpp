#pragma once
// Finding a project's files by name and searching their contents. The file list of a folder comes
// from git (tracked files and untracked ones it does not ignore); where git cannot answer, the
// folder is walked: never out of it through a link, never twice into one folder (so a link cycle
// ends), never into ".git" or the stand-in ignored folders, and no FIFO, socket or device is
// listed or read. Plain blocking calls, safe from any thread.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::ide {

using FileList = std::vector<std::string>;

// The files of `folder`, relative to it with "/": git's list, else the walk's.
FileList list_files(const std::string& folder);

// The files of `folder` found by walking it, in the order the folders give them, depth first.
FileList walk_files(const std::string& folder);

// The file lists of repositories kept for `files_find_everywhere`: a list is reused for less than
// 30 seconds while the repository's index and HEAD are unchanged. Lists are shared, never copied.
// Thread-safe; the lock is never held while git runs or a folder is walked.
class FileListCache {
 public:
  using Lister = std::function<FileList(const std::string& folder)>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds k_fresh_for{30};

  explicit FileListCache(Lister lister = {}, Clock clock = {});
  std::shared_ptr<const FileList> files(const std::string& folder);
  std::size_t listings() const;
  static FileListCache& process();

 private:
  struct Kept {
    std::optional<std::int64_t> index_stamp;
    std::string head;
    std::chrono::steady_clock::time_point at;
    std::shared_ptr<const FileList> list;
  };
  Lister lister_;
  Clock clock_;
  mutable std::mutex mutex_;
  std::map<std::string, Kept, std::less<>> kept_;
  std::size_t listings_ = 0;
};

// A folder searched, and the name of the repository it belongs to ("" when none).
struct SearchRoot {
  std::string folder;
  std::string repository;
};

struct FoundFile {
  std::string root;
  std::string rel;
  std::string repository;
};

// Every word of `query` (split at white space, compared lower-cased) occurs in the path: at most 50
// hits, shortest paths first, equal lengths in the order found.
std::vector<FoundFile> find_files(const std::vector<SearchRoot>& roots, std::string_view query);

// How well a path matches the prepared terms of a query, or none when a term is missing from it.
std::optional<std::int64_t> find_score(std::string_view path, const std::vector<std::string>& terms);
// The terms of a query for `find_score`: "\" read as "/", lower-cased, split at white space.
std::vector<std::string> find_terms(std::string_view query);

struct EverywhereRepository {
  std::string project;
  std::string repository;
  std::string folder;
};
struct RankedFile {
  std::string root;
  std::string rel;
  std::string repository;
  std::string project;
};

// The 50 best-scored files of all the repositories, their lists taken through `cache`.
std::vector<RankedFile> find_everywhere(FileListCache& cache, const std::vector<EverywhereRepository>& repositories,
                                        std::string_view query);

struct SearchMatch {
  std::string root;
  std::string rel;
  std::uint32_t line = 0;
  std::string text;
};
inline constexpr std::size_t k_most_matches = 200;

// The lines holding `query` (case ignored, blanks around it trimmed) in the roots, in the order
// found, at most 200: `git grep` in a work tree, read as it runs and stopped at the 200th match;
// a walk of the folder outside git.
std::vector<SearchMatch> search_files(const std::vector<SearchRoot>& roots, std::string_view query);

// A matching line as answered: trimmed, and cut to 200 characters followed by "…".
std::string shaped_line(std::string_view line);

nlohmann::ordered_json found_file_json(const FoundFile& hit);
nlohmann::ordered_json ranked_file_json(const RankedFile& hit);
nlohmann::ordered_json search_match_json(const SearchMatch& match);

}  // namespace morvik::ide
