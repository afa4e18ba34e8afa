/*
 * Explains why a file, or one line of it, is as it is, from git history and the repository's
 * record of decisions. Blame or log gives the commits, and each commit gives an origin and, if
 * found, the merge that brought it in. Ids cited in all those messages gather in one set, which is
 * matched with the record after the last commit is read. The wording is composed from the filled
 * explanation at the end.
 */
#include "ide/look/why_line.hpp"

#include <algorithm>
#include <set>

#include "common/fs/inside_folder.hpp"
#include "common/json/read.hpp"
#include "common/text/lines.hpp"
#include "ide/git/git.hpp"

namespace morvik::ide {

namespace {

namespace sfs = std::filesystem;

// Git prints this byte because the formats below contain it. In them the escape must be followed
// by something other than a hex digit, such as `%`, or C++ would read that character into the
// escape.
constexpr std::string_view k_separator = "\x1f";

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Takes "D-" with three or more digits, unless a letter or digit stands before it: "see D-123"
// gives D-123, while "ID-123" and "D-12" give nothing.
void add_cited_ids(std::string_view text, std::set<std::string>& ids) {
  for (std::size_t at = text.find("D-"); at != std::string_view::npos; at = text.find("D-", at + 1)) {
    if (at > 0 && is_ascii_alnum(text[at - 1])) continue;
    std::size_t end = at + 2;
    while (end < text.size() && is_ascii_digit(text[end])) ++end;
    if (end - at - 2 >= 3) ids.insert(std::string(text.substr(at, end - at)));
  }
}

// `text` cut at the separator into at most `most` pieces, the last keeping any further separators.
std::vector<std::string> pieces(std::string_view text, std::size_t most) {
  std::vector<std::string> out;
  // Stops one short of `most`, as the rest becomes the last piece; a message that contains the
  // separator itself stays whole there. Empty text still gives one piece.
  while (out.size() + 1 < most) {
    const std::size_t at = text.find(k_separator);
    if (at == std::string_view::npos) break;
    out.emplace_back(text.substr(0, at));
    text.remove_prefix(at + 1);
  }
  out.emplace_back(text);
  return out;
}

std::string short_hash(std::string_view hash) { return std::string(hash.substr(0, 8)); }

// The merge that brought `hash` onto HEAD: the oldest merge on its ancestry path whose first parent
// did not have it already. Its subject and the messages of what it brought cite decisions too.
std::optional<LineLanding> landing_of(const sfs::path& repository, const std::string& hash,
                                      std::set<std::string>& ids) {
  // The ancestry path keeps only merges that descend from the commit, and `--reverse` puts the
  // oldest first, so the loop can return at the first that fits.
  auto merges = run_git(repository, {"log", "--merges", "--ancestry-path", "--reverse", "--date=short",
                                     "--format=%H\x1f%ad\x1f%s", hash + "..HEAD"});
  if (!merges) return std::nullopt;
  for (const std::string_view line : text::split_lines(*merges)) {
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    const auto parts = pieces(line, 3);
    if (parts.size() < 3) return std::nullopt;
    // Success means the first parent already had the commit, so this merge brought in something
    // else, for example the main branch merged back into a feature branch.
    if (run_git(repository, {"merge-base", "--is-ancestor", hash, parts[0] + "^1"})) continue;
    const auto brought = run_git(repository, {"log", "--format=%B", parts[0] + "^1.." + parts[0] + "^2"});
    add_cited_ids(parts[2] + "\n" + brought.value_or(""), ids);
    return LineLanding{parts[0], parts[1], parts[2]};
  }
  return std::nullopt;
}

std::string decision_sentence(const DecisionEntry& decision) {
  std::string out = " It cites " + decision.id + ": \u201c" + decision.position + "\u201d \u2014 decided by " +
                    (decision.by.empty() ? std::string("no one named") : decision.by);
  if (decision.why.empty() || decision.why.find("not stated") != std::string::npos) return out + ".";
  out += ", because \u201c" + decision.why + "\u201d";
  // Only this view is trimmed, to find the last visible character; the quotation keeps its white
  // space. "It was slow." gets no second full stop, "It was slow" gets one after the quotation
  // mark.
  std::string_view why = decision.why;
  while (!why.empty() && (why.back() == ' ' || why.back() == '\t' || why.back() == '\n' || why.back() == '\r'))
    why.remove_suffix(1);
  if (!why.ends_with('.') && !why.ends_with('!') && !why.ends_with('?')) out += ".";
  return out;
}

std::string says_of(const Explanation& e) {
  const std::string what = e.line ? e.file + ", line " + std::to_string(*e.line) : e.file;
  std::string says;
  if (e.origins.empty()) {
    says = what + " has no history in this repository's commits.";
  } else {
    const LineOrigin& first = e.origins.front();
    says = what + " came from \u201c" + first.summary + "\u201d (" + short_hash(first.hash) + ", " + first.author +
           ", " + first.date + ").";
    if (first.landing)
      says += " It landed in \u201c" + first.landing->summary + "\u201d on " + first.landing->date + ".";
  }
  for (const DecisionEntry& decision : e.decisions) says += decision_sentence(decision);
  if (e.decisions.empty()) {
    says += " No decision in the record is cited for it";
    // With such ids the sentence goes on: "... is cited for it that is in force — it cites D-123,
    // which is not."
    if (!e.cited_not_in_force.empty()) {
      std::string ids;
      for (const auto& id : e.cited_not_in_force) ids += (ids.empty() ? "" : ", ") + id;
      says += " that is in force \u2014 it cites " + ids + ", which " +
              (e.cited_not_in_force.size() == 1 ? "is" : "are") + " not";
    }
    says += ".";
  }
  return says;
}

}  // namespace

// The codec is built on the first call and returned by reference, so it has to be static; the two
// below work the same way.
const json::Record<LineLanding>& json_codec(json::Tag<LineLanding>) {
  static const auto codec = json::record<LineLanding>("Landing")
                                .field("hash", &LineLanding::hash)
                                .field("date", &LineLanding::date)
                                .field("summary", &LineLanding::summary);
  return codec;
}

const json::Record<LineOrigin>& json_codec(json::Tag<LineOrigin>) {
  static const auto codec = json::record<LineOrigin>("Origin")
                                .field("hash", &LineOrigin::hash)
                                .field("date", &LineOrigin::date)
                                .field("author", &LineOrigin::author)
                                .field("summary", &LineOrigin::summary)
                                .field("landing", &LineOrigin::landing);
  return codec;
}

const json::Record<Explanation>& json_codec(json::Tag<Explanation>) {
  static const auto codec = json::record<Explanation>("Explanation")
                                .field("file", &Explanation::file)
                                .field("line", &Explanation::line)
                                .field("foundBy", &Explanation::found_by)
                                .field("origins", &Explanation::origins)
                                .field("decisions", &Explanation::decisions)
                                .field("citedNotInForce", &Explanation::cited_not_in_force)
                                .field("says", &Explanation::says);
  return codec;
}

std::expected<Explanation, std::string> explain_line(const sfs::path& repository, std::string_view asked,
                                                     std::optional<std::uint64_t> line, std::string found_by) {
  Explanation e;
  e.file = std::string(asked);
  // Done before the path is used, so that the folder check, git and the messages all see
  // `src/a.cpp` for `src\a.cpp`.
  std::ranges::replace(e.file, '\\', '/');
  e.line = line;
  e.found_by = std::move(found_by);
  // Only a file inside the repository is explained: a path leading out of it is none of its files.
  const auto inside = fs::resolve_inside_folder(repository, e.file);
  std::error_code ec;
  if (!inside || !sfs::is_regular_file(*inside, ec))
    return std::unexpected(e.file + " is not a file in this repository.");

  std::vector<std::string> commits;
  if (line) {
    const std::string n = std::to_string(*line);
    auto blame = run_git(repository, {"blame", "--porcelain", "-L", n + "," + n, "--", e.file});
    if (!blame) return std::unexpected(std::move(blame.error()));
    const std::size_t start = blame->find_first_not_of(" \t\r\n");
    const std::string word = start == std::string::npos
                                 ? std::string()
                                 : blame->substr(start, blame->find_first_of(" \t\r\n", start) - start);
    // Git blames uncommitted lines on a hash of all zeros; an empty word passes this test as well.
    // The explanation returns with `says` set and no origins or decisions.
    if (word.find_first_not_of('0') == std::string::npos) {
      e.says = "This line is not committed yet: it is work in progress, so nothing has recorded it.";
      return e;
    }
    commits.push_back(word);
  } else {
    // The newest three commits at most. A file without commits gives an empty list, not an error,
    // and is later said to have no history.
    auto log = run_git(repository, {"log", "-n3", "--format=%H", "--", e.file});
    if (!log) return std::unexpected(std::move(log.error()));
    for (const std::string_view hash : text::split_lines(*log))
      if (!hash.empty()) commits.emplace_back(hash);
  }

  std::set<std::string> ids;
  for (const std::string& commit : commits) {
    auto shown = run_git(repository, {"show", "-s", "--date=short", "--format=%H\x1f%ad\x1f%an\x1f%s\x1f%b", commit});
    // A commit that cannot be shown is passed over, and the others are still explained.
    if (!shown) continue;
    auto parts = pieces(*shown, 5);
    if (parts.size() < 4) continue;
    if (parts.size() < 5) parts.emplace_back();
    // The line break keeps the two apart: a subject ending in D-123 and a body starting with 4
    // would otherwise read as D-1234.
    add_cited_ids(parts[3] + "\n" + parts[4], ids);
    LineOrigin origin{parts[0], parts[1], parts[2], parts[3], std::nullopt};
    // This adds the merge's cited ids to `ids`, so it must run before the record is matched below.
    origin.landing = landing_of(repository, origin.hash, ids);
    e.origins.push_back(std::move(origin));
  }

  const RepositoryRecord record = read_decisions_record(repository.string());
  for (const DecisionEntry& decision : record.commitments)
    if (ids.contains(decision.id)) e.decisions.push_back(decision);
  // Cited ids not matched above, including those the record does not list at all, in the set's
  // text order: D-1000 comes before D-200.
  for (const std::string& id : ids)
    if (std::ranges::find(e.decisions, id, &DecisionEntry::id) == e.decisions.end()) e.cited_not_in_force.push_back(id);
  e.says = says_of(e);
  return e;
}

// Without origins, as for an uncommitted line, the result is `says` alone; otherwise each origin
// adds one line, with no line break after the last.
std::string why_text(const Explanation& explanation) {
  std::string out = explanation.says;
  for (const LineOrigin& origin : explanation.origins) {
    out += "\n- " + short_hash(origin.hash) + " " + origin.summary + " (" + origin.author + ", " + origin.date + ")";
    if (origin.landing)
      out += " \u2014 landed in " + short_hash(origin.landing->hash) + " \u201c" + origin.landing->summary +
             "\u201d on " + origin.landing->date;
  }
  return out;
}

}  // namespace morvik::ide
