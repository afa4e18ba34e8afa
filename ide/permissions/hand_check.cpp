/*
 * Finds the recorded decisions whose position mentions a subject as a whole word. hand_check trims
 * the subject, looks up the project and reads each repository's record, leaving the word matching
 * to speaks_of. The codec sets the names and order in which a match is written as JSON.
 */
#include "ide/permissions/hand_check.hpp"

#include "common/json/read.hpp"
#include "common/text/unicode.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/records/repository_record.hpp"

namespace morvik::ide {
namespace {

bool is_word_character(char32_t c) { return c == U'-' || c == U'_' || text::is_alphanumeric(c); }

}  // namespace

const json::Record<HandMatch>& json_codec(json::Tag<HandMatch>) {
  static const auto codec = json::record<HandMatch>("HandMatch")
                                .field("repository", &HandMatch::repository)
                                .field("id", &HandMatch::id)
                                .field("position", &HandMatch::position)
                                .field("by", &HandMatch::by);
  return codec;
}

bool speaks_of(std::string_view text, std::string_view subject) {
  const std::u32string haystack = text::utf8_to_utf32(text::to_lower(text));
  const std::u32string needle = text::utf8_to_utf32(text::to_lower(subject));
  // An empty needle would be found at every position, so it is refused here.
  if (needle.empty()) return false;
  // A hit inside a longer word does not end the search. For "tax" in "a taxing tax", the hit at 2
  // is followed by "i" and fails; the one at 9 ends at 12, the text's length, and counts.
  for (std::size_t at = haystack.find(needle); at != std::u32string::npos; at = haystack.find(needle, at + 1)) {
    const bool open_before = at == 0 || !is_word_character(haystack[at - 1]);
    const std::size_t end = at + needle.size();
    const bool open_after = end == haystack.size() || !is_word_character(haystack[end]);
    if (open_before && open_after) return true;
  }
  return false;
}

std::expected<std::vector<HandMatch>, std::string> hand_check(const ProjectsStore* projects, std::string_view project,
                                                              std::string_view raw_subject) {
  const std::string_view subject = text::trim_white_space(raw_subject);
  std::vector<HandMatch> matches;
  // Counted in code points, not bytes: "äü" is four bytes but two characters. This comes before
  // the project lookup, so a short subject gives an empty list even for an unknown project.
  if (text::utf8_to_utf32(subject).size() < 3) return matches;
  const auto found = find_project(projects, project);
  if (!found) return std::unexpected(found.error());
  for (const Repository& repository : found->repositories) {
    if (!has_brain_folder(repository.path)) continue;
    const RepositoryRecord record = read_decisions_record(repository.path);
    for (const DecisionEntry& decision : record.commitments)
      if (speaks_of(decision.position, subject))
        matches.push_back({repository.name, decision.id, decision.position, decision.by});
  }
  return matches;
}

}  // namespace morvik::ide
