/*
 * Keeps the list of repositories that landing does not push, and pushes a landed branch to origin.
 * The setting is read from its file on every call, so no state is held between calls. Pushing does
 * not consult the setting itself: a caller asks push_enabled_for first. The push's result is told
 * from git's porcelain ref lines before its exit status or error text is used for wording.
 */
#include "ide/landing/push.hpp"

#include <chrono>

#include "common/fs/paths.hpp"
#include "common/fs/read_file.hpp"
#include "common/fs/set_aside.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "common/json/write.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/git/changed_paths.hpp"
#include "ide/git/git.hpp"

namespace morvik::ide {
namespace {

constexpr std::chrono::seconds k_push_limit{180};

std::filesystem::path push_file(const std::filesystem::path& data_folder) { return data_folder / "landing-push.json"; }

// The paths are empty whenever damaged is set, so a caller that ignores the reason sees no
// repository switched off.
struct PushList {
  std::vector<std::string> paths;
  std::optional<std::string> damaged;  // why, when it is there but not a JSON array of texts
};

// A missing file is the normal starting state and carries no reason; other read failures and bad
// JSON do, which is what lets set_landing_push tell them apart.
PushList load_push_list(const std::filesystem::path& data_folder) {
  auto bytes = fs::read_state_file(push_file(data_folder), fs::k_state_file_limit);
  if (!bytes) {
    if (bytes.error().kind == fs::ReadError::Kind::missing) return {};
    return {{}, bytes.error().reason};
  }
  auto list = json::read_text<std::vector<std::string>>(*bytes);
  if (!list) return {{}, std::move(list.error())};
  return {std::move(*list), std::nullopt};
}

// The first line of `text`, without its line ending.
std::string first_line(std::string_view text) {
  return std::string(text::trim_white_space_end(text.substr(0, std::min(text.find('\n'), text.size()))));
}

// The porcelain status line of a ref that was not pushed: "!\t<from>:<to>\t<summary> (<reason>)".
std::optional<std::string> refused_ref_line(std::string_view porcelain) {
  while (!porcelain.empty()) {
    const std::size_t end = std::min(porcelain.find('\n'), porcelain.size());
    const std::string_view line = porcelain.substr(0, end);
    if (line.starts_with("!\t")) return std::string(line);
    // The last line may lack a newline; end is then the full size, and the cap keeps remove_prefix
    // from going one past it.
    porcelain.remove_prefix(std::min(end + 1, porcelain.size()));
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> read_landing_push_list(const std::filesystem::path& data_folder) {
  return load_push_list(data_folder).paths;
}

bool push_enabled_for(const std::filesystem::path& data_folder, std::string_view repository) {
  for (const std::string& listed : read_landing_push_list(data_folder))
    if (fs::same_path_nocase(listed, repository)) return false;
  return true;
}

std::expected<void, std::string> set_landing_push(const std::filesystem::path& data_folder, std::string_view path,
                                                  bool on) {
  PushList list = load_push_list(data_folder);
  // This must come before the write below, which would otherwise replace the damaged file's
  // content. If it cannot be moved aside, the setting stays unchanged.
  if (auto aside = fs::set_aside_unread(push_file(data_folder), list.damaged, "pushing after landing"); !aside)
    return std::unexpected(std::move(aside.error()));
  // Matching entries go in both directions of the switch, so listing a path again leaves one
  // entry, in the newest spelling.
  std::erase_if(list.paths, [&](const std::string& listed) { return fs::same_path_nocase(listed, path); });
  if (!on) list.paths.emplace_back(path);
  const std::string text = json::write_text(list.paths, json::Layout::pretty);
  if (auto written = fs::write_file_atomic(push_file(data_folder), text); !written)
    return std::unexpected("The setting could not be kept (" + written.error().error.message() + ").");
  return {};
}

std::string push_landed_branch(const std::filesystem::path& checkout, std::string_view branch) {
  if (!run_git_env(checkout, {"remote", "get-url", "origin"}, {}, k_landing_git_limit))
    return "Landed here only: this repository has no origin to push to.";
  const std::vector<std::string> args{"push", "--porcelain", "origin", std::string(branch) + ":" + std::string(branch)};
  // The words matched below, such as "fetch first", are git's English ones, so the locale is fixed
  // for this run.
  auto run = run_git_whole(checkout, args, {{"LC_ALL", "C"}, {"LANGUAGE", ""}}, k_push_limit);
  if (!run) return "Not pushed (" + first_line(run.error()) + "); the landing is kept here.";
  const std::string out = text::lossy_utf8(run->out);
  // Both signs are needed: a zero exit with a refused ref line is not reported as pushed.
  if (run->status == 0 && !refused_ref_line(out)) return "Pushed " + std::string(branch) + " to origin.";

  if (const auto refused = refused_ref_line(out)) {
    // git's own verdict on the ref, not anything a hook printed beside it.
    const std::size_t summary = refused->find('\t', 2);
    const std::string verdict = summary == std::string::npos ? *refused : refused->substr(summary + 1);
    // A hook's refusal starts with "[remote rejected]", so it does not match here and gets the
    // general sentence below.
    if (verdict.starts_with("[rejected]") &&
        (verdict.find("non-fast-forward") != std::string::npos || verdict.find("fetch first") != std::string::npos))
      return "Not pushed: origin's " + std::string(branch) +
             " has work this checkout doesn't, so it isn't a fast-forward. Nothing was forced; the landing is kept "
             "here.";
    return "Not pushed (origin refused it: " + verdict + "); the landing is kept here.";
  }
  // Reached when git printed no refused ref line, for example because origin could not be opened.
  const auto answer = git_run_answer(*run, args);
  const std::string failure = answer ? std::string() : first_line(answer.error());
  return "Not pushed (" + (failure.empty() ? std::string("git refused") : failure) + "); the landing is kept here.";
}

}  // namespace morvik::ide
