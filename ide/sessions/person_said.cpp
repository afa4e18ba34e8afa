#include "ide/sessions/person_said.hpp"

namespace morvik::ide {

void remember_person_said(PersonSaidTable& table, std::string_view session_id, std::string words, std::uint64_t now) {
  auto locked = table.lock();
  if (!locked) return;
  auto& list = (**locked)[std::string(session_id)];
  list.push_back({std::move(words), now});
  if (list.size() > 20) list.erase(list.begin(), list.end() - 20);
}

std::vector<PersonSaid> person_said(PersonSaidTable& table, std::string_view session_id) {
  auto locked = table.lock();
  if (!locked) return {};
  const auto found = (*locked)->find(std::string(session_id));
  return found == (*locked)->end() ? std::vector<PersonSaid>{} : found->second;
}

}  // namespace morvik::ide
