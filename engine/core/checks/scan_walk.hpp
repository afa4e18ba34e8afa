#pragma once
// The tree walk every scan of a repository shares: depth first, each folder listed once with its
// entries in name order, links followed (also where they lead out of the walked root, which is told
// as an "escapes-root" boundary), each folder entered once however many names reach it (a second
// name is a "cycle" boundary), and every place not examined reported as a scan boundary the moment
// it is taken. The folder names a scan leaves out are declared once, with their reasons, and each
// scan picks its set by its purpose.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/checks/boundaries.hpp"

namespace morvik::engine {

// Paths are kept as plain texts (a callback that needs a path makes one), so that a walk over many
// files builds no path object for an entry nobody looks at.
struct WalkEntry {
  std::string path;      // as reached: the walked root joined with the names on the way
  std::string relative;  // relative to the walk's base folder, "/" separators
  std::string name;
  std::string real;           // every link followed; empty when a link's real path cannot be found
  bool link = false;          // the name itself is a link
  bool escapes_root = false;  // the real path lies outside the walked root's
};

// A folder the walk should not enter: the boundary code and its evidence.
struct WalkDecline {
  std::string code;
  nlohmann::json evidence = nlohmann::json::object();
};

// One name a folder's listing holds, with the listing's DT_* word for it. The name is held by the
// walk while the folder is walked, and is followed by a zero byte.
struct ListedName {
  std::string_view name;
  unsigned char type;
};

// One entry of a folder's listing as a per-folder rule is shown it: its name (held by the walk
// while the folder is walked) and what it is once links are followed.
struct ListingEntry {
  enum class Kind { file, directory };
  std::string_view name;
  Kind kind;
  bool plain = false;  // the listing itself showed a file or folder, not a link
};

// A folder the walk entered, with what it holds: the excluded names, what is neither a file nor a
// folder, and (when the walk does not follow links out) what lies outside the root left out, in
// walk order.
struct WalkListing {
  std::string_view path;      // as reached, like `WalkEntry::path`; the walked root itself at the top
  std::string_view relative;  // like `WalkEntry::relative`; empty for the walked root under its base
  std::span<const ListingEntry> entries;
};

struct WalkSpec {
  std::filesystem::path base;      // what the reported paths are relative to
  std::set<std::string> excluded;  // entry names neither entered nor read
  std::size_t max_depth = 64;
  // Whether what a link out of the root leads to is read: handed over and entered, as an agent
  // follows such a link, or only reported ("escapes-root", not entered), for a check that makes no
  // claim about ground outside the repository.
  bool follow_out = true;
  std::function<void(const WalkEntry&)> on_file;
  // Asked of a plain file's name (not one reached through a link, nor one outside the root) before
  // it is handed to `on_file`; a file it refuses is passed over. Nothing set hands over every file.
  std::function<bool(std::string_view name)> file_wanted;
  // Asked before a folder is entered; nothing means enter it.
  std::function<std::optional<WalkDecline>(const WalkEntry&)> on_folder;
  // Asked once a folder below the root is listed, before anything in it is walked, with the names
  // it holds; nothing means walk it. A caller looks inside a folder only where its names show
  // something to look at, instead of asking the disk about every folder.
  std::function<std::optional<WalkDecline>(const WalkEntry&, std::span<const ListedName>)> on_listed;
  // Told each boundary the moment it is taken, before the walk goes on.
  std::function<void(const ScanBoundary&)> on_boundary;
  // Handed each folder the walk enters, the root included, before any of its entries is walked.
  std::function<void(const WalkListing&)> on_listing;
};

// The reason the product gives for leaving a folder name out of its scans (".git", "node_modules",
// the build outputs…), or nothing for a name it declares none for.
std::optional<std::string_view> declared_exclusion_reason(std::string_view name);

// The names a scan of `purpose` ("agent-surface-walk", "guard-document-scan", "brain-structure-scan",
// "reference-corpus-scan", "derivation-corpus-scan") leaves out, in their declared order; none for
// another purpose.
std::span<const std::string_view> exclusion_purpose(std::string_view purpose);
std::set<std::string> purpose_exclusions(std::string_view purpose);

// A real path as a person is shown it, bytes that are not UTF-8 replaced.
std::string display_real_path(std::string_view real);

// Walks `root`. Answers the boundaries taken, in walk order, or "cannot resolve scan root {root}:
// {error}" / "cannot read scan root {root}: {error}" when the root itself cannot be walked. An
// excluded name is a "declared-exclusion" boundary when the product declares its reason, else a
// "configured-exclusion". A file or folder whose real path lies outside the root is an
// "escapes-root" boundary and, unless the spec says otherwise, is still handed over (`escapes_root`
// set) or entered.
std::expected<std::vector<ScanBoundary>, std::string> walk_scan_tree(const std::filesystem::path& root,
                                                                     const WalkSpec& spec);

// One Markdown file a scan lists: its path relative to the scanned folder ("/" separators), whether
// its real path lies outside that folder, and whether its own name is a link.
struct ScanFile {
  std::string path;
  bool escapes_root = false;
  bool link = false;
};

struct ScanFiles {
  std::vector<ScanFile> files;           // in walk order
  std::vector<ScanBoundary> boundaries;  // in the order taken
};

// Whether `name` has the extension "md" in any letter case (".md" alone has no extension).
bool is_markdown_name(std::string_view name);

// The Markdown files under `root` for the scan `purpose`, which picks the names left out, with the
// walk's boundaries. A root that is a Markdown file is that one file, its path as given; a root that
// cannot be examined, or walked, gives nothing. Never fails.
ScanFiles scan_files_for(const std::filesystem::path& root, std::string_view purpose);

}  // namespace morvik::engine
