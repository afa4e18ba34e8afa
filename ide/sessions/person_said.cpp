/*
 * Keeps a short list of sayings per session in one shared table, each function holding the table's
 * lock throughout.
 */
#include "ide/sessions/person_said.hpp"

#include <iterator>

namespace morvik::ide {

void remember_person_said(PersonSaidTable& table, std::string_view session_id, std::string words, std::uint64_t now) {
  auto locked = table.lock();
  if (!locked) return;
  auto& list = (**locked)[std::string(session_id)];
  list.push_back({std::move(words), now});
  // With 21 entries, end() - 20 is the second, so only the oldest goes.
  if (list.size() > 20) list.erase(list.begin(), list.end() - 20);
}

void forget_person_said(PersonSaidTable& table, std::string_view session_id, std::string_view words) {
  auto locked = table.lock();
  if (!locked) return;
  const auto found = (*locked)->find(std::string(session_id));
  if (found == (*locked)->end()) return;
  auto& list = found->second;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (it->words == words) {
      // A reverse iterator's base() lies one past its element, so stepping on first gives the
      // match itself: for a, b, a, forgetting a erases the last.
      list.erase(std::next(it).base());
      return;
    }
  }
}

std::vector<PersonSaid> person_said(PersonSaidTable& table, std::string_view session_id) {
  auto locked = table.lock();
  if (!locked) return {};
  const auto found = (*locked)->find(std::string(session_id));
  return found == (*locked)->end() ? std::vector<PersonSaid>{} : found->second;
}

}  // namespace morvik::ide
