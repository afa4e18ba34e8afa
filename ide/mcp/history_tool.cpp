/*
 * Answers an agent's request for a repository's log, diff or status with one git call. The tool
 * body first resolves the repository name to a folder and the requested kind to an enum value,
 * then hands both to the reader. The reader checks the revision and the path, builds the argument
 * list from fixed options with the checked text behind markers, and runs git. A refusal at one
 * step is returned as the error, and the later steps do not run. Long diffs are cut, and blank
 * output is replaced by a sentence.
 */
#include "ide/mcp/history_tool.hpp"

#include <algorithm>

#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/git/git.hpp"
#include "ide/mcp/tool_bodies.hpp"

namespace morvik::ide {
namespace {

// Counted in code points, not bytes, so a diff outside ASCII may keep more than 60000 bytes.
constexpr std::size_t k_diff_limit = 60000;
constexpr std::uint64_t k_default_count = 20;

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A leading letter or digit keeps a part such as "-n1" from looking like an option. The ".."
// search also refuses a second joint: "a..b..c" is split at its first "..", which leaves "b..c"
// here.
bool revision_part_ok(std::string_view part) {
  if (part.empty() || part.size() > 200 || !ascii_alnum(part.front())) return false;
  if (part.find("..") != std::string_view::npos) return false;
  return std::ranges::all_of(part, [](char c) { return ascii_alnum(c) || std::string_view("._/~^@{}-").contains(c); });
}

// The first `limit` code points of `text` and whether anything was left out.
std::pair<std::string_view, bool> first_code_points(std::string_view text, std::size_t limit) {
  // The cut falls where a code point begins, so no UTF-8 sequence is split. With limit 2, "aéb"
  // counts a and é, skips the second byte of é, and stops at byte 3, which keeps "aé". Text of
  // exactly `limit` code points comes back whole.
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text::is_utf8_continuation(text[at])) continue;
    if (count == limit) return {text.substr(0, at), true};
    ++count;
  }
  return {text, false};
}

}  // namespace

std::expected<HistoryKind, std::string> history_kind_argument(std::string_view what) {
  if (what == "log") return HistoryKind::log;
  if (what == "diff") return HistoryKind::diff;
  if (what == "status") return HistoryKind::status;
  return std::unexpected("`what` is log, diff or status; \"" + std::string(what) + "\" is none of them.");
}

std::optional<std::string> revision_refusal(std::string_view revision) {
  std::vector<std::string_view> parts{revision};
  // The longer joint has to be tried first. Split at "..", "a...b" would give "a" and ".b", and
  // the second part would be refused for its leading dot.
  for (std::string_view joint : {"...", ".."}) {
    if (const auto at = revision.find(joint); at != std::string_view::npos) {
      parts = {revision.substr(0, at), revision.substr(at + joint.size())};
      break;
    }
  }
  if (std::ranges::all_of(parts, revision_part_ok)) return std::nullopt;
  return "\"" + std::string(revision) +
         "\" is not a revision this reads: give a branch, a tag or a commit, or a range of two (a..b), made of "
         "letters, digits and . _ / ~ ^ @ { } - and beginning with a letter or a digit.";
}

std::expected<std::string, std::string> history_path(std::string_view path) {
  std::string slashed(path);
  // Slashes come before the checks, so "\etc" is refused as absolute and "a\..\b" for its ".."
  // component.
  std::ranges::replace(slashed, '\\', '/');
  bool inside = !slashed.starts_with('/') && !slashed.starts_with('-') && !slashed.contains('\0');
  // Whole components are compared, so "a..b/c" passes while "a/../b" does not. The `<=` lets the
  // loop look at the empty component after a trailing slash, as in "docs/", and then end.
  for (std::size_t start = 0; inside && start <= slashed.size();) {
    const std::size_t end = std::min(slashed.find('/', start), slashed.size());
    if (std::string_view(slashed).substr(start, end - start) == "..") inside = false;
    start = end + 1;
  }
  if (inside) return slashed;
  return std::unexpected("\"" + std::string(path) +
                         "\" is not a path inside the repository: give it relative to the repository, without `..`.");
}

std::vector<std::string> history_git_arguments(HistoryKind kind, const std::optional<std::string>& revision,
                                               const std::optional<std::string>& path, std::uint64_t count) {
  // These are options of git itself and must stand before the subcommand. They keep status from
  // taking the optional index lock, a configured fsmonitor program from being started, and color
  // codes out of the answer.
  std::vector<std::string> args{"--no-optional-locks", "-c", "core.fsmonitor=false", "-c", "color.ui=never"};
  switch (kind) {
    case HistoryKind::log:
      args.insert(args.end(), {"log", "--no-ext-diff", "--date=short", "--format=%h %ad %an%n    %s",
                               "-n" + std::to_string(std::clamp<std::uint64_t>(count, 1, 200))});
      break;
    case HistoryKind::diff:
      // External diff drivers and textconv filters are programs that configuration can name; both
      // are switched off.
      args.insert(args.end(), {"diff", "--no-ext-diff", "--no-textconv", "--stat", "--patch"});
      break;
    case HistoryKind::status:
      args.insert(args.end(), {"status", "--porcelain=v1", "--branch", "--untracked-files=all"});
      break;
  }
  // A status has no revision, so one given for it is dropped here.
  if (revision && kind != HistoryKind::status) args.insert(args.end(), {"--end-of-options", *revision});
  // Pushed even without a path, so git takes the word before it as a revision and not as a file of
  // the same name.
  args.push_back("--");
  if (path) args.push_back(*path);
  return args;
}

std::expected<std::string, std::string> read_git_history(const std::filesystem::path& folder, HistoryKind kind,
                                                         const std::optional<std::string>& revision,
                                                         const std::optional<std::string>& path, std::uint64_t count) {
  // Checked for status as well, although the revision is not used there: a malformed one refuses
  // the call.
  if (revision)
    if (auto refusal = revision_refusal(*revision)) return std::unexpected(std::move(*refusal));
  std::optional<std::string> slashed;
  if (path) {
    auto checked = history_path(*path);
    if (!checked) return std::unexpected(std::move(checked.error()));
    slashed = std::move(*checked);
  }
  auto output = run_git(folder, history_git_arguments(kind, revision, slashed, count));
  if (!output) return std::unexpected(std::move(output.error()));
  if (kind == HistoryKind::diff) {
    const auto [kept, cut] = first_code_points(*output, k_diff_limit);
    if (cut) return std::string(kept) + "\n\u2026 (the diff goes on; name a path to read one file's)";
  }
  if (text::trim_white_space(*output).empty())
    return "Nothing: no commits, no difference or no change, for what was asked.";
  return std::move(*output);
}

namespace tool_bodies {
namespace {

struct HistoryArgs {
  std::string repository;
  // Holds the refusal of a bad `what` as a value, so that the body can report a repository problem
  // before it.
  std::expected<std::string, std::string> what;
  std::uint64_t count = k_default_count;
  std::optional<std::string> revision;
  std::optional<std::string> path;
};
const json::Record<HistoryArgs>& json_codec(json::Tag<HistoryArgs>) {
  static const auto codec = tool_arguments<HistoryArgs>("HistoryArgs")
                                .field("repository", &HistoryArgs::repository, k_text)
                                .field("what", &HistoryArgs::what, k_text)
                                .field("count", &HistoryArgs::count, json::lenient | json::defaulted)
                                .field("revision", &HistoryArgs::revision, k_text | json::optional)
                                .field("path", &HistoryArgs::path, k_text | json::optional);
  return codec;
}

Answer read_history(const HistoryArgs& a, const ToolCallContext& call) {
  auto folder = repository_by_name(call.scope(), call.caller, a.repository);
  if (!folder) return std::unexpected(std::move(folder.error()));
  if (!a.what) return std::unexpected(a.what.error());
  auto kind = history_kind_argument(*a.what);
  if (!kind) return std::unexpected(std::move(kind.error()));
  return read_git_history(*folder, *kind, a.revision, a.path, a.count);
}

}  // namespace

Answer read_history(const ToolCallContext& call) { return with_arguments(call, read_history); }

}  // namespace tool_bodies
}  // namespace morvik::ide
