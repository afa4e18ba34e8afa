/*
 * Finds the files that both the person, in a checkout, and an agent, in its own worktree, have
 * changed, and judges whether they touched the same lines. For each checkout of a checkpoint the
 * person's current state is snapshotted once, then compared with a snapshot of each agent working
 * from that repository. The person's changes count from the checkpoint and the agent's from the
 * merge base, so line numbers are compared only when both start from the same old file. The
 * snapshots live in a private object folder, so git calls that name them need that folder's
 * environment.
 */
#include "ide/continuity/checkout_overlaps.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <set>
#include <system_error>

#include "common/fs/file_kind.hpp"
#include "common/fs/paths.hpp"
#include "common/text/lines.hpp"
#include "common/text/utf8.hpp"
#include "ide/continuity/held_release.hpp"
#include "ide/git/changed_paths.hpp"
#include "ide/git/git.hpp"
#include "ide/git/merge_tree.hpp"
#include "ide/git/temporary_index.hpp"
#include "ide/landing/project_checkpoints.hpp"

namespace morvik::ide {
namespace {

// A path compared as it is written, without its trailing separators; letter case counts.
std::string_view plain_key(std::string_view path) { return fs::trim_trailing_separators(path); }

// The lines of git's output in byte order, each once; a failure counts as none.
std::set<std::string> line_set(const std::expected<std::string, std::string>& output) {
  // The sorted order is relied on: `compare_agent` intersects two of these sets with an algorithm
  // that requires sorted input.
  std::set<std::string> lines;
  if (!output) return lines;
  for (std::string_view line : text::split_lines(*output)) lines.emplace(line);
  return lines;
}

// A folder of objects of this comparison alone: git writes the snapshots and merged trees there and
// reads the repository's own objects through it, and the folder is removed when the comparison ends.
class PrivateObjects {
 public:
  static std::optional<PrivateObjects> make(const std::string& checkout) {
    // The common directory is asked for because a linked worktree has no object store of its own,
    // and as an absolute path so that it holds whatever folder git runs in later.
    auto common = landing_git(checkout, {"rev-parse", "--path-format=absolute", "--git-common-dir"}, {});
    auto parent = private_index_folder();
    if (!common || !parent) return std::nullopt;
    const auto stamp = std::chrono::system_clock::now().time_since_epoch().count();
    std::filesystem::path folder = *parent / ("objects-" + std::to_string(::getpid()) + "-" + std::to_string(stamp));
    std::error_code error;
    // `create_directory` also returns false when the folder already exists, so a name clash gives
    // up instead of sharing, and later removing, another comparison's folder.
    if (!std::filesystem::create_directory(folder, error)) return std::nullopt;
    return PrivateObjects(std::move(folder), std::filesystem::path(*common) / "objects");
  }
  PrivateObjects(PrivateObjects&& other) noexcept : folder_(std::move(other.folder_)), env_(std::move(other.env_)) {
    // A moved-from path has no guaranteed value; clearing it keeps the source's destructor from
    // deleting the folder that the new object now owns.
    other.folder_.clear();
  }
  PrivateObjects& operator=(PrivateObjects&&) = delete;
  ~PrivateObjects() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code error;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, error);
  }
  const GitEnv& env() const { return env_; }

 private:
  PrivateObjects(std::filesystem::path folder, const std::filesystem::path& shared)
      : folder_(std::move(folder)),
        env_{{"GIT_OBJECT_DIRECTORY", folder_.string()}, {"GIT_ALTERNATE_OBJECT_DIRECTORIES", shared.string()}} {}
  // Must stay declared before `env_`, because members are initialised in this order and the
  // constructor builds `env_` from `folder_`.
  std::filesystem::path folder_;
  GitEnv env_;
};

// An unsigned 32-bit decimal, an optional "+" before it.
std::optional<std::uint32_t> hunk_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be digits that fit: "12x" and "4294967296" both give nothing.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Whether the file is the same old file on both sides (or absent from both), so that the line
// numbers of the two diffs can be compared.
bool comparable(const std::string& checkout, const std::string& checkpoint, const std::string& base,
                const std::string& path, const GitEnv& env) {
  // "commit:path" resolves to the id of the file's content, so equal ids mean identical old text.
  // When neither side has the file, both created it and their ranges are alike too.
  auto before = landing_git(checkout, {"rev-parse", "-q", "--verify", checkpoint + ":" + path}, env);
  auto at_base = landing_git(checkout, {"rev-parse", "-q", "--verify", base + ":" + path}, env);
  if (!before && !at_base) return true;
  return before && at_base && *before == *at_base;
}

// Where one agent's work meets what the person changed in the checkout; none when no file is
// changed by both or git cannot tell.
std::optional<Overlap> compare_agent(const Checkpoint::Entry& entry, const std::string& person_snapshot,
                                     const std::set<std::string>& person_files, const Session& agent,
                                     const GitEnv& env) {
  const std::string& checkout = entry.path;
  auto agent_snapshot = snapshot_worktree_commit(agent.cwd, "morvik: an agent's work, against your edits",
                                                 Seed::from_index, Dated::now, env);
  if (!agent_snapshot) return std::nullopt;
  const std::string& work = agent_snapshot->commit;
  // Measuring the agent from the merge base counts what it has already committed on its branch as
  // well as its uncommitted edits.
  auto base = landing_git(checkout, {"merge-base", person_snapshot, work}, env);
  if (!base) return std::nullopt;
  const auto agent_files = line_set(landing_git(checkout, {"diff", "--no-renames", "--name-only", *base, work}, env));
  std::vector<std::string> common;
  std::ranges::set_intersection(person_files, agent_files, std::back_inserter(common));
  if (common.empty()) return std::nullopt;

  Overlap overlap;
  overlap.session = agent.id;
  overlap.label = agent.label;
  // A merge that cannot be computed counts as no conflicts, which leaves the verdict to the line
  // ranges alone.
  overlap.conflicts = merge_tree_conflicts(checkout, person_snapshot, work, env).value_or(std::vector<std::string>{});
  for (const std::string& path : common) {
    OverlapFile file{path,
                     changed_lines(checkout, entry.snapshot, person_snapshot, path, env).value_or(std::vector<Lines>{}),
                     changed_lines(checkout, *base, work, path, env).value_or(std::vector<Lines>{}), false};
    const bool numbers_meet =
        comparable(checkout, entry.snapshot, *base, path, env) && lines_overlap(file.person, file.agent);
    file.same_lines = numbers_meet || std::ranges::find(overlap.conflicts, path) != overlap.conflicts.end();
    overlap.files.push_back(std::move(file));
  }
  return overlap;
}

}  // namespace

std::string repository_label(const std::vector<Repository>& repositories, std::string_view path) {
  for (const Repository& repository : repositories)
    if (fs::same_path_key(repository.path, path)) return repository.name;
  const std::string_view last = fs::last_component(path);
  return text::lossy_utf8(last.empty() ? path : last);
}

std::expected<std::vector<Lines>, std::string> changed_lines(const std::filesystem::path& folder, std::string_view from,
                                                             std::string_view to, std::string_view path,
                                                             const GitEnv& env) {
  // Without context lines each hunk spans exactly the changed lines. The "--" keeps the path from
  // being taken for a revision or an option.
  auto diff = landing_git(
      folder,
      {"diff", "--no-renames", "--no-color", "-U0", std::string(from), std::string(to), "--", std::string(path)}, env);
  if (!diff) return std::unexpected(std::move(diff.error()));
  std::vector<Lines> ranges;
  for (std::string_view line : text::split_lines(*diff)) {
    // Content lines of the diff begin with their own "+" or "-", so file text that looks like a
    // hunk header does not match.
    if (line.size() < 4 || !line.starts_with("@@ -")) continue;
    while (line.starts_with("@@ -")) line.remove_prefix(4);
    const std::string_view old_side = line.substr(0, line.find(' '));
    const auto comma = old_side.find(',');
    const auto start = hunk_number(old_side.substr(0, comma));
    const auto count =
        comma == std::string_view::npos ? std::optional<std::uint32_t>(1) : hunk_number(old_side.substr(comma + 1));
    if (start && count) ranges.push_back({*start, *count});
  }
  return ranges;
}

bool lines_overlap(const std::vector<Lines>& person, const std::vector<Lines>& agent) {
  for (const Lines& p : person)
    for (const Lines& a : agent) {
      const std::uint64_t p_end = std::uint64_t{p.start} + std::max<std::uint32_t>(p.lines, 1);
      const std::uint64_t a_end = std::uint64_t{a.start} + std::max<std::uint32_t>(a.lines, 1);
      if (p.start == a.start || (p.start < a_end && a.start < p_end)) return true;
    }
  return false;
}

std::vector<std::pair<Session, Overlap>> overlaps_with_checkout(SessionRegistry& sessions,
                                                                const std::filesystem::path& checkpoints_file,
                                                                const Project& project,
                                                                const std::optional<std::string>& checkpoint) {
  std::vector<std::pair<Session, Overlap>> found;
  if (!checkpoint) return found;
  const auto taken = find_checkpoint(checkpoints_file, project.name, *checkpoint);
  if (!taken) return found;
  std::vector<Session> agents = sessions_of_project(sessions, project);
  std::erase_if(agents,
                [](const Session& s) { return s.role != SessionRole::agent || !s.worktree || !fs::is_folder(s.cwd); });

  for (const Checkpoint::Entry& entry : taken->entries) {
    if (entry.kind != "checkout") continue;
    // A checkout no agent works from has nothing to compare: no snapshot is taken of it.
    if (std::ranges::none_of(agents, [&](const Session& s) { return plain_key(s.repo_path) == plain_key(entry.path); }))
      continue;
    // Made anew for each checkout, since it borrows that repository's objects, and removed at the
    // end of the loop pass. It must outlive the comparisons below, which read the person's
    // snapshot from it.
    auto objects = PrivateObjects::make(entry.path);
    if (!objects) continue;
    auto person = snapshot_worktree_commit(entry.path, "morvik: your checkout, against an agent's work",
                                           Seed::from_index, Dated::now, objects->env());
    if (!person) continue;
    // Comparing with the checkpoint's snapshot rather than HEAD includes what the person has
    // committed since and leaves out edits that were already there when it was taken.
    const auto person_files = line_set(landing_git(
        entry.path, {"diff", "--no-renames", "--name-only", entry.snapshot, person->commit}, objects->env()));
    // Leaving here spares a snapshot of each agent's worktree when there is nothing to meet.
    if (person_files.empty()) continue;
    for (const Session& agent : agents) {
      if (plain_key(agent.repo_path) != plain_key(entry.path)) continue;
      if (auto overlap = compare_agent(entry, person->commit, person_files, agent, objects->env())) {
        overlap->repository = repository_label(project.repositories, entry.path);
        found.emplace_back(agent, std::move(*overlap));
      }
    }
  }
  return found;
}

}  // namespace morvik::ide
