#pragma once
// What the window tests that record decisions start from: a repository whose brain has an empty
// decisions ledger, and inbox cards (as `inbox.jsonl` holds them) offering to record a decision in it.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string_view>

#include "testsupport/testsupport.hpp"

namespace morvik::testing {

// A decisions ledger with its heading and table head and no decision yet.
inline constexpr std::string_view k_empty_ledger =
    "# Decisions\n\n| ID | Decision | Rationale | Status |\n|---|---|---|---|\n";

// A git repository with one commit holding an empty `.ai/DECISIONS-LEDGER.md`. Needs `isolate_git`.
inline void make_ledger_repository(const std::filesystem::path& repo) {
  make_repository(repo);
  write_file(repo / ".ai" / "DECISIONS-LEDGER.md", k_empty_ledger);
  sh_ok("git add -A && git commit -qm brain", repo);
}

// A card from a helper offering to record `now` in the repository at `repo`, named "shop".
inline nlohmann::json capture_card(const std::filesystem::path& repo, std::string_view id, std::string_view now) {
  const nlohmann::json offer = {{"repositoryPath", repo.string()},
                                {"repositoryName", "shop"},
                                {"capture",
                                 {{"about", "decision"},
                                  {"productSaid", "The product said two spaces."},
                                  {"now", now},
                                  {"why", ""},
                                  {"when", ""},
                                  {"supersedes", ""}}},
                                {"class", "ledger"}};
  return {{"id", id},        {"kind", "capture"},          {"fromSession", ""}, {"fromLabel", "Helper"},
          {"about", "shop"}, {"question", "Record this?"}, {"capture", offer},  {"askedAt", 1}};
}

}  // namespace morvik::testing
