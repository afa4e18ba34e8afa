#pragma once
// The person's recent sayings to each session: the latest 20 per session, each with its time.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/sync/poisonable.hpp"

namespace morvik::ide {

struct PersonSaid {
  std::string words;
  std::uint64_t at = 0;  // Unix seconds
  bool operator==(const PersonSaid&) const = default;
};

using PersonSaidTable = sync::Poisonable<std::unordered_map<std::string, std::vector<PersonSaid>>>;

// Appends the words with the time `now` and drops the oldest until at most 20 remain. Nothing
// happens when the table's lock is poisoned.
void remember_person_said(PersonSaidTable& table, std::string_view session_id, std::string words, std::uint64_t now);

// Removes the newest saying whose words equal `words` exactly; nothing when there is none or the
// lock is poisoned.
void forget_person_said(PersonSaidTable& table, std::string_view session_id, std::string_view words);

// A copy of the session's sayings, oldest first; none when the lock is poisoned.
std::vector<PersonSaid> person_said(PersonSaidTable& table, std::string_view session_id);

}  // namespace morvik::ide
