/*
 * Keeps a replaceable answering function behind a mutex and falls back to catalogue_hand while
 * there is none.
 */
#include "ide/permissions/hand.hpp"

#include "ide/permissions/permission_verdict.hpp"

namespace morvik::ide {

void Hand::install(Function function) {
  auto shared = std::make_shared<const Function>(std::move(function));
  const std::lock_guard lock(mutex_);
  function_ = std::move(shared);
}

HandAnswer Hand::ask(const std::optional<std::string>& project, std::string_view action_id) const {
  // This copy of the pointer keeps the function alive if install replaces it during the call.
  // Calling it outside the lock also lets it run for long, or call install itself, without
  // blocking others.
  std::shared_ptr<const Function> function;
  {
    const std::lock_guard lock(mutex_);
    function = function_;
  }
  if (!function || !*function) return catalogue_hand(action_id);
  return (*function)(project, action_id);
}

HandAnswer ask_hand(const Hand* hand, const std::optional<std::string>& project, std::string_view action_id) {
  return hand ? hand->ask(project, action_id) : catalogue_hand(action_id);
}

Hand::Function permissions_hand_for(std::filesystem::path data_folder) {
  return [data_folder = std::move(data_folder)](const std::optional<std::string>& project, std::string_view id) {
    return permission_hand(data_folder, project, id);
  };
}

}  // namespace morvik::ide
