/*
 * Turns a board item's test record into one entry for the brief, with a verdict, a sentence and
 * supporting details. The counts are judged first; only a run with passes and no failures goes on
 * to have its recorded commit compared with the branch's present one. That present commit comes
 * from git, asked in one candidate folder after another until one knows the branch. A git failure
 * never becomes an error: it only leaves the verdict at "notChecked".
 */
#include "ide/checks/check_evidence.hpp"

#include "common/json/read.hpp"
#include "common/text/ascii.hpp"
#include "common/text/unicode.hpp"
#include "ide/board/board_item.hpp"
#include "ide/git/git.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/wording/away_words.hpp"

namespace morvik::ide {
namespace {

// The order matters, since the first folder that knows the branch decides: the owner's session
// folder if that session is live, then the address's repository, then the seat's. Repeated folders
// are kept, which costs at most a second question.
std::vector<std::string> folders_to_ask(SessionRegistry& sessions, const BoardItem& item) {
  std::vector<std::string> folders;
  if (item.owner)
    if (auto session = find_session(sessions, item.owner->session); session && session->live)
      folders.push_back(session->cwd);
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        // `if constexpr` drops the push for the other address kinds, so they need no `repository`
        // member to compile.
        if constexpr (std::is_same_v<A, DesignAgentAddress> || std::is_same_v<A, BuildAgentAddress> ||
                      std::is_same_v<A, RepositoryOrchestratorAddress>)
          folders.push_back(a.repository);
      },
      item.address);
  if (item.seat.repository) folders.push_back(*item.seat.repository);
  // An empty folder would ask git about the program's own working folder.
  std::erase_if(folders, [](const std::string& f) { return f.empty(); });
  return folders;
}

std::optional<std::string> branch_head(SessionRegistry& sessions, const BoardItem& item, const std::string& branch) {
  for (const std::string& folder : folders_to_ask(sessions, item)) {
    // `^{commit}` makes git resolve the name to a commit, even through an annotated tag. With
    // `--verify --quiet` an unknown name fails without a message, and the next folder is tried.
    auto head = run_git(folder, {"rev-parse", "--verify", "--quiet", branch + "^{commit}"});
    if (head && !text::trim_white_space(*head).empty()) return std::string(text::trim_white_space(*head));
  }
  return std::nullopt;
}

}  // namespace

const json::Record<CheckRunEntry>& json_codec(json::Tag<CheckRunEntry>) {
  static const auto codec = json::record<CheckRunEntry>("CheckRunEntry")
                                .field("title", &CheckRunEntry::title)
                                .field("project", &CheckRunEntry::project)
                                .field("tested", &CheckRunEntry::tested)
                                .field("words", &CheckRunEntry::words)
                                .field("why", &CheckRunEntry::why);
  return codec;
}

std::optional<CheckRunEntry> describe_check_run(SessionRegistry& sessions, const BoardItem& item, std::uint64_t since) {
  // `since` is inclusive: an item changed at 100 is kept for 100 and dropped for 101.
  if (item.changed_at < since || !item.evidence.tests) return std::nullopt;
  const Tests& tests = *item.evidence.tests;
  const auto& commit = item.evidence.commit;
  // Asked before the counts are judged, because the last `why` line names the branch's commit for
  // failed runs too.
  const std::optional<std::string> head = commit ? branch_head(sessions, item, commit->branch) : std::nullopt;

  CheckRunEntry entry;
  if (tests.failed == 0 && tests.passed > 0) {
    const std::string sha(text::trim_white_space(commit ? commit->sha : ""));
    const std::string passed = std::to_string(tests.passed);
    // Both ids need at least seven characters; a shorter prefix is too weak to call two commits
    // the same.
    if (commit && sha.size() > 6 && head && head->size() > 6) {
      const std::string a = text::ascii_lower(sha), b = text::ascii_lower(*head);
      // Either id may be abbreviated, so the shorter must begin the longer: "3F9A2C1" is lowered
      // and matches a full id starting "3f9a2c1".
      const bool same = a.size() <= b.size() ? b.starts_with(a) : a.starts_with(b);
      entry.tested = same ? "green" : "earlier";
      entry.words =
          same ? "All " + passed + " tests passed"
               : passed + " tests passed, but at an earlier commit: tested at an earlier commit, not the latest";
    } else {
      entry.tested = "notChecked";
      entry.words = passed + " tests passed; which version was tested couldn't be checked";
    }
  } else if (tests.failed > 0 || tests.passed > 0) {
    entry.tested = "failed";
    entry.words = std::to_string(tests.failed) + " of " + std::to_string(tests.passed + tests.failed) + " tests failed";
  } else {
    entry.tested = "failed";
    entry.words = "No tests ran";
  }
  WordsAndWhy title = words_and_why(item.title);
  entry.title = std::move(title.words);
  // Presence decides, not content: a seat project that is set but empty still wins over
  // `raised_at`.
  entry.project = item.seat.project ? item.seat.project : item.raised_at.project;
  entry.why.push_back("Board item " + item.id + "; suite " + tests.suite);
  entry.why.insert(entry.why.end(), title.why.begin(), title.why.end());
  if (commit)
    entry.why.push_back("tested at " + commit->sha + " on " + commit->branch +
                        (head ? "; the branch is at " + *head + " now" : std::string()));
  return entry;
}

}  // namespace morvik::ide
