#include "ide/extensions/host_services.hpp"

#include "ide/extensions/library_start.hpp"
#include "ide/projects/person.hpp"

namespace morvik::ide {

std::string HostServices::person() const {
  auto store = store_.lock();
  return store ? person_name(store->data_folder) : std::string();
}

void HostServices::log_event(const Event& event) const {
  auto store = store_.lock();
  if (store && store->events) store->events->record(event);
}

}  // namespace morvik::ide
