#include "ide/extensions/host_services.hpp"

#include "ide/projects/person.hpp"
#include "ide/state/main_state.hpp"

namespace morvik::ide {

std::string HostServices::person() const {
  auto main = main_.lock();
  return main ? person_name(main->data_folder) : std::string();
}

void HostServices::log_event(const Event& event) const {
  auto main = main_.lock();
  if (main && main->events) main->events->record(event);
}

}  // namespace morvik::ide
