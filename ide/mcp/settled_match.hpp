#pragma once
// Finding what is already settled that says much the same as a proposed decision: the significant
// words of a text, the founding decisions of a repository, and the ranking of settled texts by the
// words they share with the proposal. Pure apart from reading the founding decisions file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::ide {

// The distinct significant words of a text, sorted by bytes: lower-cased, split at anything but
// letters, digits and apostrophes, apostrophes at the ends dropped, words under four characters and
// common words passed over.
std::vector<std::string> significant_words(std::string_view text);

struct FoundingDecision {
  std::string id;
  std::string title;
  std::string now_held;
  std::optional<std::string> disposition;
};

// The founding decisions of `.ai/domains/product/FOUNDING-DECISIONS.md` in file order; none when the
// file is missing or unreadable.
std::vector<FoundingDecision> read_founding_decisions(const std::filesystem::path& repository);

// The founding decision whose id is `id` (both trimmed, ASCII case aside), or none.
std::optional<FoundingDecision> founding_decision(const std::filesystem::path& repository, std::string_view id);

// "Refines founding decision {id} ({title})." or, without a title, "Refines founding decision {id}.".
std::string refines_line(const FoundingDecision& decision);

// The sentences of `text` that `reference` does not already say, in order: a sentence ends at ".",
// "!", "?" or ";" followed by white space or the end, one of fewer than three words joins the one
// before it, and a sentence is kept while under 60% of its significant words are the reference's.
std::vector<std::string> new_sentences(std::string_view text, std::string_view reference);

// A settled text to compare: its key (a decision's id) and its words.
struct SettledText {
  std::string key;
  std::string text;
};

struct SettledMatch {
  std::string key;
  std::string text;
  std::vector<std::string> shared;
};

// The settled texts sharing at least four significant words with the proposal, and at least half of
// the smaller word set, best first; equal ratios keep the decision rows first, each in order.
std::vector<SettledMatch> rank_settled_matches(std::string_view proposal, const std::vector<SettledText>& rows,
                                               const std::vector<FoundingDecision>& founding);

// The refusal for a proposal close to what is settled, unless `new_because` says why it is new.
std::optional<std::string> settled_refusal(const std::vector<SettledMatch>& matches, std::string_view new_because);

}  // namespace morvik::ide
