/*
 * Builds a Scan of a repository from one sorted, capped list of relative paths, taken from git
 * where that works and from a directory walk otherwise. scan_repository passes over that list once
 * to gather sizes, languages, top-level folders, tests and manifest candidates, then derives the
 * parts from the same list. project_facts runs last and looks names up in the list by binary
 * search, so the list has to stay in byte order. Contents are read for two JSON files,
 * package.json and the kit's stamp, through read_repository_file. make_estimate works from the
 * finished Scan alone and touches no disk.
 */
#include "ide/adoption/repository_scan.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "common/fs/file_kind.hpp"
#include "common/fs/read_file.hpp"
#include "common/json/value.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/adoption/adoption_folder.hpp"
#include "ide/git/git.hpp"
#include "ide/git/listed_files.hpp"
#include "platform/beneath.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

// The largest size, 512 KiB inclusive, at which a file with a known language counts as readable. A
// larger one still adds to its language's totals.
constexpr std::uint64_t k_readable_limit = 524288;
// A top-level folder of more than 2 MiB is split one level down into parts; one of exactly 2 MiB
// stays whole.
constexpr std::uint64_t k_break_down_above = 2097152;
constexpr std::size_t k_ai_listing = 400;
// Applied after the manifests are sorted by depth, so the deepest ones are dropped first.
constexpr std::size_t k_manifest_cap = 50;
// package.json and the kit's stamp are small; a larger file is not read.
constexpr std::uint64_t k_facts_file_limit = 4ull << 20;

// stat follows links, so a link whose target is gone counts as absent, as does a path that cannot
// be looked up.
bool exists_at(const stdfs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::optional<std::uint64_t> file_size_of(const stdfs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

// Names are compared exactly, case included, and at every depth of the walk. The listing from git
// does not consult this set; there the ignore rules decide.
const std::set<std::string_view>& skipped_folder_names() {
  static const std::set<std::string_view> names{"out",    ".git",     "dist",        "venv",        "build",
                                                ".next",  ".venv",    "target",      "vendor",      ".turbo",
                                                ".cache", "coverage", "__pycache__", "node_modules"};
  return names;
}

// The folder's entries sorted by name, with whether each is a link and a folder (not following).
struct Entry {
  std::string name;
  bool link = false;
  // Stays false for a link that points to a folder, so no caller descends through it.
  bool folder = false;
};

// A folder that cannot be opened gives an empty list, so callers treat it like a folder with
// nothing in it.
std::vector<Entry> sorted_entries(const stdfs::path& folder) {
  std::vector<Entry> entries;
  std::error_code ec;
  stdfs::directory_iterator it(folder, ec);
  if (ec) return entries;
  for (const auto& entry : it) {
    Entry e;
    e.name = text::lossy_utf8(entry.path().filename().native());
    std::error_code kind_ec;
    // symlink_status looks at the link itself, where status would report its target and hide that
    // a link was there.
    const auto status = entry.symlink_status(kind_ec);
    e.link = stdfs::is_symlink(status);
    e.folder = !e.link && stdfs::is_directory(status);
    entries.push_back(std::move(e));
  }
  // The system returns directory entries in no fixed order; sorting makes the listing, and what a
  // limit cuts from it, repeatable.
  std::ranges::sort(entries, {}, &Entry::name);
  return entries;
}

// An empty prefix stands for the root and adds no slash: "" and "a.md" give "a.md", "src" and
// "a.md" give "src/a.md".
std::string joined_path(std::string_view prefix, std::string_view name) {
  return prefix.empty() ? std::string(name) : std::string(prefix) + "/" + std::string(name);
}

// The walk, returning false once the list is over the cap.
bool walk(const stdfs::path& root, const std::string& rel, std::vector<std::string>& list,
          std::set<std::string>& skipped, std::size_t cap) {
  for (const Entry& e : sorted_entries(rel.empty() ? root : root / rel)) {
    // The test is "greater than", so the list may reach cap + 1 paths. That one extra path is how
    // scan_repository tells a repository over the cap from one that fills it exactly: with a cap
    // of 2, three paths mean more were there.
    if (list.size() > cap) return false;
    // Links are dropped before the name check, so a link called node_modules is not recorded as
    // skipped either.
    if (e.link) continue;
    const std::string path = joined_path(rel, e.name);
    if (e.folder) {
      if (skipped_folder_names().contains(e.name)) {
        // The folder's own path is recorded and its contents are not visited, so a nested one
        // appears as, for example, "web/dist".
        skipped.insert(path);
        continue;
      }
      // The false is handed up through each level, which ends the whole walk and not just this
      // folder.
      if (!walk(root, path, list, skipped, cap)) return false;
      continue;
    }
    list.push_back(path);
  }
  return true;
}

// Differs from walk in two ways: it enters folders such as "build" or "out", and it stops at the
// limit itself instead of one past it. Entries the list held before the call count toward the
// limit.
bool list_under(const stdfs::path& root, const std::string& rel, std::vector<std::string>& list, std::size_t limit) {
  for (const Entry& e : sorted_entries(root / rel)) {
    if (list.size() >= limit) return false;
    if (e.link) continue;
    const std::string path = joined_path(rel, e.name);
    if (e.folder) {
      if (!list_under(root, path, list, limit)) return false;
      continue;
    }
    list.push_back(path);
  }
  return true;
}

// Expects a name already in lower case, since the table and suffixes are. The part after the last
// dot decides: "index.d.ts" gives TypeScript, while "makefile" and ".gitignore" give none. The
// returned view points at a string literal, so it outlives the argument.
std::optional<std::string_view> language_of(std::string_view lowered_name) {
  if (lowered_name == "dockerfile") return "Dockerfile";
  // Has to come before the extension lookup, or "app.min.js" would count as JavaScript and add to
  // the readable text.
  if (lowered_name.ends_with(".min.js") || lowered_name.ends_with(".min.css")) return std::nullopt;
  const auto dot = lowered_name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  static const std::map<std::string_view, std::string_view> languages{{"c", "C"},
                                                                      {"h", "C"},
                                                                      {"r", "R"},
                                                                      {"rs", "Rust"},
                                                                      {"ts", "TypeScript"},
                                                                      {"tsx", "TypeScript"},
                                                                      {"mts", "TypeScript"},
                                                                      {"cts", "TypeScript"},
                                                                      {"js", "JavaScript"},
                                                                      {"jsx", "JavaScript"},
                                                                      {"mjs", "JavaScript"},
                                                                      {"cjs", "JavaScript"},
                                                                      {"py", "Python"},
                                                                      {"go", "Go"},
                                                                      {"kt", "Kotlin"},
                                                                      {"kts", "Kotlin"},
                                                                      {"cc", "C++"},
                                                                      {"hh", "C++"},
                                                                      {"cpp", "C++"},
                                                                      {"cxx", "C++"},
                                                                      {"hpp", "C++"},
                                                                      {"cs", "C#"},
                                                                      {"rb", "Ruby"},
                                                                      {"ex", "Elixir"},
                                                                      {"exs", "Elixir"},
                                                                      {"erl", "Erlang"},
                                                                      {"hs", "Haskell"},
                                                                      {"lua", "Lua"},
                                                                      {"sh", "Shell"},
                                                                      {"zsh", "Shell"},
                                                                      {"bash", "Shell"},
                                                                      {"ps1", "PowerShell"},
                                                                      {"psm1", "PowerShell"},
                                                                      {"md", "Markdown"},
                                                                      {"mdx", "Markdown"},
                                                                      {"php", "PHP"},
                                                                      {"sql", "SQL"},
                                                                      {"htm", "HTML"},
                                                                      {"html", "HTML"},
                                                                      {"css", "CSS"},
                                                                      {"scss", "CSS"},
                                                                      {"sass", "CSS"},
                                                                      {"less", "CSS"},
                                                                      {"vue", "Vue"},
                                                                      {"svelte", "Svelte"},
                                                                      {"yml", "YAML"},
                                                                      {"yaml", "YAML"},
                                                                      {"json", "JSON"},
                                                                      {"toml", "TOML"},
                                                                      {"xml", "XML"},
                                                                      {"java", "Java"},
                                                                      {"dart", "Dart"},
                                                                      {"swift", "Swift"},
                                                                      {"scala", "Scala"}};
  const auto found = languages.find(lowered_name.substr(dot + 1));
  if (found == languages.end()) return std::nullopt;
  return found->second;
}

bool is_lock_name(std::string_view name) {
  static const std::set<std::string_view> locks{"go.sum",         "uv.lock",          "bun.lock",     "yarn.lock",
                                                "Cargo.lock",     "poetry.lock",      "Gemfile.lock", "composer.lock",
                                                "pnpm-lock.yaml", "package-lock.json"};
  return locks.contains(name);
}

bool looks_like_test(std::string_view path) {
  const std::string lowered = text::to_lower(path);
  const std::string_view p = lowered;
  // A folder counts at the start of the path or right after a slash, so "src/tests/a.ts" matches
  // and "latests/a.ts" does not.
  for (std::string_view folder : {"tests/", "test/", "__tests__/", "spec/", "e2e/"})
    if (p.starts_with(folder) || p.find("/" + std::string(folder)) != std::string_view::npos) return true;
  // The marks below are sought in the file name alone; a folder called "x.test.d" does not make
  // its files tests.
  const auto slash = p.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? p : p.substr(slash + 1);
  for (std::string_view mark : {".test.", ".spec.", "_test."})
    if (name.find(mark) != std::string_view::npos) return true;
  // "test_app.py" counts by its prefix, but "test_data.json" does not, as the prefix holds for
  // Python files alone.
  return name.starts_with("test_") && name.ends_with(".py");
}

// Takes the name in its original case. The exact names are tried first, then the project file
// endings, whose stem can be anything.
std::optional<std::string_view> manifest_kind(std::string_view name) {
  static const std::map<std::string_view, std::string_view> kinds{{"package.json", "npm"},
                                                                  {"Cargo.toml", "cargo"},
                                                                  {"go.mod", "go"},
                                                                  {"pyproject.toml", "python"},
                                                                  {"requirements.txt", "python"},
                                                                  {"setup.py", "python"},
                                                                  {"Pipfile", "python"},
                                                                  {"build.gradle", "gradle"},
                                                                  {"build.gradle.kts", "gradle"},
                                                                  {"pom.xml", "maven"},
                                                                  {"Gemfile", "ruby"},
                                                                  {"mix.exs", "elixir"},
                                                                  {"composer.json", "php"},
                                                                  {"Package.swift", "swift"},
                                                                  {"pubspec.yaml", "dart"},
                                                                  {"deno.json", "deno"},
                                                                  {"deno.jsonc", "deno"}};
  if (const auto found = kinds.find(name); found != kinds.end()) return found->second;
  if (name.ends_with(".sln") || name.ends_with(".csproj") || name.ends_with(".fsproj")) return "dotnet";
  return std::nullopt;
}

// The result is a view into the argument and must not outlive it.
std::string_view file_name_of(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Counts slashes: "package.json" has depth 0 and "web/package.json" depth 1.
std::size_t depth_of(std::string_view path) { return static_cast<std::size_t>(std::ranges::count(path, '/')); }

// The vector must be in byte order, or the binary search can miss a path that is there.
// std::less<> compares the view with the strings directly, without building a string for each
// lookup.
bool listed(const std::vector<std::string>& sorted, std::string_view path) {
  return std::ranges::binary_search(sorted, path, std::less<>{});
}

// Finds a manifest's package manager by the lock file beside it. The order of the pairs is the
// priority: with both uv.lock and poetry.lock in the folder, the answer is uv. Kinds other than
// python and npm leave the table empty and get no manager.
std::optional<std::string> manager_of(const ScanManifest& m, const std::vector<std::string>& sorted) {
  const auto slash = m.path.rfind('/');
  // Keeps the trailing slash, so "web/package.json" looks for "web/yarn.lock"; a manifest at the
  // top gets an empty prefix.
  const std::string prefix = slash == std::string::npos ? std::string() : m.path.substr(0, slash + 1);
  std::vector<std::pair<std::string_view, std::string_view>> locks;
  if (m.kind == "python")
    locks = {{"uv.lock", "uv"}, {"poetry.lock", "poetry"}, {"Pipfile.lock", "pipenv"}};
  else if (m.kind == "npm")
    locks = {{"pnpm-lock.yaml", "pnpm"},
             {"yarn.lock", "yarn"},
             {"bun.lock", "bun"},
             {"bun.lockb", "bun"},
             {"package-lock.json", "npm"}};
  for (const auto& [lock, manager] : locks)
    if (listed(sorted, prefix + std::string(lock))) return std::string(manager);
  return std::nullopt;
}

// Removes repeated marks too. The result is a view into the caller's bytes, which must stay alive
// while it is in use.
std::string_view without_bom(std::string_view text) {
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

// "./././dist/index.js" becomes "dist/index.js", so two spellings of one entry point collapse in
// the set. A leading "../" is left alone.
std::string strip_dot_slash(std::string_view path) {
  while (path.starts_with("./")) path.remove_prefix(2);
  return std::string(path);
}

// Scripts and entry points from the top-level package.json.
void package_facts(const stdfs::path& repository, Scan& scan, std::set<std::string>& entry_points) {
  // A file that is absent, too large, not UTF-8, not JSON or not an object ends the function here,
  // with the scan and the entry points unchanged.
  const auto bytes = read_repository_file(repository, "package.json", k_facts_file_limit);
  if (!bytes || !text::is_valid_utf8(*bytes)) return;
  auto doc = json::parse(without_bom(*bytes), json::Keys::last_wins);
  if (!doc || !doc->root().is_object()) return;
  const json::Value& root = doc->root();
  // The runner comes from the top-level manifest's manager, so scan.manifests must already be
  // filled and have its managers set. Without a known lock file the commands read "npm run ...".
  std::string runner = "npm";
  for (const ScanManifest& m : scan.manifests)
    if (m.path == "package.json") {
      if (m.manager) runner = *m.manager;
      break;
    }
  if (const json::Value* scripts = root.find("scripts"); scripts && scripts->is_object()) {
    // A script whose value is not a string keeps its name and has no text: with pnpm, "n": 3
    // becomes "pnpm run n" with nothing said about what it does.
    std::vector<std::pair<std::string, std::optional<std::string>>> named;
    for (const json::Member& m : scripts->object_members())
      named.emplace_back(std::string(m.key), m.value.is_string()
                                                 ? std::optional<std::string>(std::string(m.value.string()))
                                                 : std::nullopt);
    // Orders the commands by script name instead of by their place in the file.
    std::ranges::sort(named, {}, &std::pair<std::string, std::optional<std::string>>::first);
    for (auto& [name, does] : named) scan.commands.push_back({runner + " run " + name, std::move(does)});
  }
  // These paths are taken as the manifest states them, without a check that the file exists; a
  // "main" that names build output is kept even when nothing has been built.
  for (const char* key : {"main", "module"})
    if (const json::Value* v = root.find(key); v && v->is_string()) entry_points.insert(strip_dot_slash(v->string()));
  // "bin" may be one path or an object from command name to path. Of the object the paths are kept
  // and the names dropped.
  if (const json::Value* bin = root.find("bin")) {
    if (bin->is_string()) entry_points.insert(strip_dot_slash(bin->string()));
    for (const json::Member& m : bin->object_members())
      if (m.value.is_string()) entry_points.insert(strip_dot_slash(m.value.string()));
  }
}

// The kit version in tools/brain/brain-kit.json, read strictly.
std::optional<std::string> kit_stamp(const stdfs::path& repository) {
  const auto bytes = read_repository_file(repository, "tools/brain/brain-kit.json", k_facts_file_limit);
  if (!bytes || !text::is_valid_utf8(*bytes)) return std::nullopt;
  auto doc = json::parse(without_bom(*bytes));
  if (!doc || !doc->root().is_object()) return std::nullopt;
  std::optional<std::string> version;
  std::set<std::string_view> seen;
  for (const json::Member& m : doc->root().object_members()) {
    // Keys outside these four are ignored whatever they hold. A fault in one of the four discards
    // the whole stamp, even if the version itself is well formed: a numeric "source" beside a good
    // "version" gives none.
    if (m.key != "source" && m.key != "version" && m.key != "installedAt" && m.key != "upgradedAt") continue;
    // insert reports false when the key was there already, so a repeated key gives no stamp
    // instead of letting one of the two values win.
    if (!seen.insert(m.key).second) return std::nullopt;
    if (!m.value.is_string() && !m.value.is_null()) return std::nullopt;
    // A null version passes the check above but leaves the result empty, the same outcome as a
    // missing key.
    if (m.key == "version" && m.value.is_string()) version = std::string(m.value.string());
  }
  return version;
}

// The order of steps matters: managers are worked out and the manifests stored in the scan before
// package_facts, which reads the runner from them. `sorted` must be in byte order.
void project_facts(const stdfs::path& repository, const std::vector<std::string>& sorted,
                   std::vector<ScanManifest> candidates, Scan& scan) {
  // Shallow manifests come first, then byte order within a depth: "package.json",
  // "backend/requirements.txt", "web/package.json".
  std::ranges::stable_sort(candidates, [](const ScanManifest& a, const ScanManifest& b) {
    const auto da = depth_of(a.path), db = depth_of(b.path);
    return da != db ? da < db : a.path < b.path;
  });
  if (candidates.size() > k_manifest_cap) candidates.resize(k_manifest_cap);
  for (ScanManifest& m : candidates) m.manager = manager_of(m, sorted);
  scan.manifests = std::move(candidates);

  // A set, so a path named both in package.json and in the list below appears once, and the result
  // comes out sorted.
  std::set<std::string> entry_points;
  package_facts(repository, scan, entry_points);
  // These commands follow the package.json scripts and depend on a manifest at one exact path; a
  // Cargo.toml deeper in the tree adds none.
  if (listed(sorted, "Cargo.toml")) {
    scan.commands.push_back({"cargo build", std::nullopt});
    scan.commands.push_back({"cargo test", std::nullopt});
  }
  if (listed(sorted, "src-tauri/Cargo.toml")) {
    scan.commands.push_back({"cargo build (in src-tauri)", std::nullopt});
    scan.commands.push_back({"cargo test (in src-tauri)", std::nullopt});
  }
  if (listed(sorted, "go.mod")) {
    scan.commands.push_back({"go build ./...", std::nullopt});
    scan.commands.push_back({"go test ./...", std::nullopt});
  }
  // Unlike the paths from package.json, these conventional ones count only when the scanned list
  // holds them.
  for (const char* path : {"src/main.rs",
                           "src/lib.rs",
                           "src-tauri/src/main.rs",
                           "src-tauri/src/lib.rs",
                           "main.go",
                           "src/main.ts",
                           "src/main.tsx",
                           "src/index.ts",
                           "src/index.tsx",
                           "src/index.js",
                           "src/main.js",
                           "index.js",
                           "index.ts",
                           "app.py",
                           "main.py",
                           "manage.py",
                           "src/app.py",
                           "server.js",
                           "app.js",
                           "Program.cs"})
    if (listed(sorted, path)) entry_points.insert(path);
  scan.entry_points.assign(entry_points.begin(), entry_points.end());

  std::vector<std::string> surfaces;
  // Checked on disk and not in the list: several of these are folders, which the list never holds,
  // and a file that git ignores still counts.
  for (const char* name : {"AGENTS.md",     "AGENT.md",       "CLAUDE.md",      "CLAUDE.local.md",
                           ".claude",       "GEMINI.md",      ".gemini",        ".github/copilot-instructions.md",
                           ".cursor/rules", ".cursorrules",   ".windsurf",      ".windsurfrules",
                           ".clinerules",   ".continue",      ".junie",         ".rules",
                           ".zed",          ".agents/skills", ".claude/skills", ".kiro"})
    if (exists_at(repository / name)) surfaces.emplace_back(name);
  // Byte order puts ".claude" before "CLAUDE.md", because a dot sorts below the capital letters.
  std::ranges::sort(surfaces);
  scan.agent_surfaces = std::move(surfaces);

  scan.brain.ai = fs::is_folder(repository / ".ai");
  // Also read from disk, so ignored files under .ai are included. The paths are relative to the
  // repository, such as ".ai/A.md", and at most k_ai_listing of them are kept.
  if (scan.brain.ai) list_files_under(repository, repository / ".ai", scan.brain.ai_files, k_ai_listing);
  scan.brain.stamp = kit_stamp(repository);
  scan.brain.engines = fs::is_file(repository / "tools" / "brain" / "brain-status.mjs");
}

// Both figures start at zero, so a map's operator[] can create an entry and add to it in one step.
struct Counter {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

}  // namespace

std::optional<std::string> read_repository_file(const std::filesystem::path& repository, std::string_view path,
                                                std::uint64_t limit) {
  auto folder = platform::open_folder(repository);
  if (!folder) return std::nullopt;
  // O_PATH yields a handle without opening the file for reading. A plain read-only open of a FIFO
  // would wait for a writer, and opening a device can have effects of its own; the real open
  // follows in the next step.
  auto at = platform::open_beneath(*folder, path, O_PATH | O_CLOEXEC);
  if (!at) return std::nullopt;
  auto file = platform::reopen_regular_for_reading(*at);
  if (!file) return std::nullopt;
  // Reads through the descriptor just obtained instead of opening the path again, so a name
  // swapped in the meantime does not change which file is read.
  auto bytes = fs::read_descriptor(file->get(), repository / path, limit);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

void list_files_under(const std::filesystem::path& root, const std::filesystem::path& folder,
                      std::vector<std::string>& list, std::size_t limit) {
  std::error_code ec;
  // Paths are appended relative to `root`, not to `folder`. If the relative path cannot be worked
  // out, the list stays as it was.
  const auto rel = stdfs::relative(folder, root, ec);
  if (ec) return;
  std::string start = rel.generic_string();
  // When folder and root are the same the relative path is "."; clearing it gives "a.md" instead
  // of "./a.md".
  if (start == ".") start.clear();
  (void)list_under(root, start, list, limit);
}

std::expected<Scan, std::string> scan_repository(const std::filesystem::path& repository, std::size_t file_cap) {
  if (!fs::is_folder(repository))
    return std::unexpected(text::lossy_utf8(repository.native()) + " is not a folder on this computer.");
  Scan scan;
  scan.name = repository_name_of(repository);
  // Succeeds anywhere inside a work tree, so a subfolder of a repository counts as git as well.
  scan.git = run_git(repository, {"rev-parse", "--show-toplevel"}).has_value();

  std::vector<std::string> list;
  std::set<std::string> skipped;
  // Kept apart from scan.git: when git knows the folder but the listing fails, the walk takes over
  // and scan.git stays true.
  bool listed_by_git = false;
  if (scan.git) {
    // Only what is a file on disk counts toward the cap (not a deleted file, a submodule's folder,
    // or the second line of a file in conflict, which git prints one after the other), so that a
    // list cut at the cap always holds more files than the cap.
    auto entries = git_list_entries(
        repository, {"-c", "core.quotepath=off", "ls-files", "-z", "--cached", "--others", "--exclude-standard"},
        file_cap, [&](const std::string& path, const std::vector<std::string>& kept) {
          return (kept.empty() || kept.back() != path) && fs::is_file(repository / path);
        });
    if (entries) {
      listed_by_git = true;
      list = std::move(*entries);
      // git prints untracked files ahead of tracked ones, so the output as a whole is not sorted.
      // unique removes only neighbours and needs this sort first.
      std::ranges::sort(list);
      list.erase(std::unique(list.begin(), list.end()), list.end());
    }
  }
  if (!listed_by_git) {
    (void)walk(repository, "", list, skipped, file_cap);
    // The walk's order is not byte order of whole paths. It gives "a/b" before "a.b", since the
    // name "a" precedes "a.b", but "." sorts below "/", so by bytes "a.b" comes first. The binary
    // searches need the latter.
    std::ranges::sort(list);
  }
  // Both listings may hold more than the cap, which marks the scan as capped; the surplus is cut
  // before anything is measured.
  if (list.size() > file_cap) {
    scan.capped = true;
    list.resize(file_cap);
  }

  std::map<std::string, Counter> languages;
  std::map<std::string, Counter> layout;
  // Runs parallel to `list`: sizes[i] belongs to list[i]. The list must not be reordered or
  // shortened after this loop, because the split into parts reads both by index.
  std::vector<std::uint64_t> sizes;
  sizes.reserve(list.size());
  std::vector<ScanManifest> candidates;
  Counter top;
  for (const std::string& path : list) {
    // A file that cannot be measured still counts as a file, with zero bytes.
    const std::uint64_t size = file_size_of(repository / path).value_or(0);
    sizes.push_back(size);
    ++scan.files;
    scan.bytes += size;
    const auto slash = path.find('/');
    if (slash == std::string::npos) {
      scan.top_files.push_back(path);
      ++top.files;
      top.bytes += size;
    } else {
      // Grouped by the first path component: "src/a/b.ts" adds to "src".
      Counter& c = layout[path.substr(0, slash)];
      ++c.files;
      c.bytes += size;
    }
    const std::string_view name = file_name_of(path);
    // The lowered name serves the language lookup alone; lock files and manifests are matched on
    // the original spelling.
    const std::string lowered = text::to_lower(name);
    if (const auto language = language_of(lowered)) {
      Counter& c = languages[std::string(*language)];
      ++c.files;
      c.bytes += size;
      if (size <= k_readable_limit && !is_lock_name(name)) {
        ++scan.readable_files;
        scan.readable_bytes += size;
      }
    }
    if (const auto kind = manifest_kind(name)) candidates.push_back({path, std::string(*kind), std::nullopt});
    if (looks_like_test(path)) ++scan.tests;
  }

  // The sum covers files with a known language, so images and the like do not shrink the shares.
  std::uint64_t total = 0;
  for (const auto& [_, c] : languages) total += c.bytes;
  // Adding half the total before dividing rounds to the nearest per mille: 40 of 50 bytes gives
  // (40000 + 25) / 50 = 800. Each share is rounded by itself, so they need not add up to 1000:
  // three equal languages get 333 each. A total of zero is caught to avoid dividing by it.
  for (const auto& [name, c] : languages)
    scan.languages.push_back(
        {name, c.files, c.bytes, total == 0 ? 0u : static_cast<std::uint32_t>((c.bytes * 1000 + total / 2) / total)});
  std::ranges::stable_sort(scan.languages, [](const ScanLanguage& a, const ScanLanguage& b) {
    return a.bytes != b.bytes ? a.bytes > b.bytes : a.name < b.name;
  });
  for (const auto& [name, c] : layout) scan.layout.push_back({name, c.files, c.bytes});

  if (!scan.top_files.empty()) scan.parts.push_back({"(the files at the top)", top.files, top.bytes});
  // True when tools/ holds anything outside tools/brain/. Otherwise the folder is left out of the
  // parts below, though it stays in the layout.
  const bool other_tools = std::ranges::any_of(
      list, [](const std::string& p) { return p.starts_with("tools/") && !p.starts_with("tools/brain/"); });
  for (const ScanPart& part : scan.layout) {
    if (part.name == ".ai") continue;
    if (part.name == "tools" && !other_tools) continue;
    if (part.bytes <= k_break_down_above) {
      scan.parts.push_back(part);
      continue;
    }
    std::map<std::string, Counter> keys;
    // The slash keeps "src" from also claiming the files of "src-tauri".
    const std::string prefix = part.name + "/";
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string& path = list[i];
      if (!path.starts_with(prefix)) continue;
      const auto next = path.find('/', prefix.size());
      // Files directly in the folder stay under its own name, the rest go to the next level:
      // "src/main.ts" counts in "src" and "src/components/nav/bar.ts" in "src/components". The
      // split goes no deeper, however large a subfolder is.
      Counter& c = keys[next == std::string::npos ? part.name : path.substr(0, next)];
      ++c.files;
      c.bytes += sizes[i];
    }
    for (const auto& [key, c] : keys) scan.parts.push_back({key, c.files, c.bytes});
  }
  scan.skipped.assign(skipped.begin(), skipped.end());

  // Comes last because it consumes the candidates and fills the rest of the scan.
  project_facts(repository, list, std::move(candidates), scan);
  return scan;
}

Estimate make_estimate(const Scan& scan) {
  const std::uint64_t n = scan.parts.size();
  // Integer division, so the bound of two million is passed at 8000004 bytes and not at 8000001.
  const std::uint64_t tokens = scan.readable_bytes / 4;
  // Rounds up to a whole thousand: 30250 becomes 31000, while 31000 and 0 stay as they are.
  const auto up = [](std::uint64_t x) { return (x + 999) / 1000 * 1000; };
  Estimate estimate;
  estimate.chunks = scan.parts;
  estimate.basis =
      std::to_string(scan.readable_files) + " readable files, " + std::to_string(scan.readable_bytes / 1024) +
      " KB of text, at about 4 characters to a token; mapped in " + std::to_string(n) + " part" + (n == 1 ? "" : "s") +
      ", each with the kit's first-activation steps and the brain's own files read alongside.";
  // A capped scan gets no figures even when its text is small, because the files beyond the cap
  // were not measured. The return leaves low and high unset.
  if (tokens > 2'000'000 || scan.capped) {
    estimate.unknown = "It holds about " + std::to_string(tokens) +
                       " tokens of text, more than a survey reads whole, so it will choose what to read — and how "
                       "many tokens that spends cannot be said in advance.";
    return estimate;
  }
  estimate.known = true;
  // Each bound is a share of the text, an amount for each part and a fixed base. For 100000 bytes
  // in 2 parts, low is 6250 + 4000 + 20000 = 30250, rounded to 31000, and high is 25000 + 12000 +
  // 40000 = 77000.
  estimate.low = up(scan.readable_bytes / 16 + 2000 * n + 20000);
  estimate.high = up(scan.readable_bytes / 4 + 6000 * n + 40000);
  return estimate;
}

}  // namespace morvik::ide
