#pragma once
// What the extension library and the extension host ask of the rest of the program, through a
// handle that does not keep the extensions' state alive: once it is gone every call does nothing
// (and `person` answers the empty text). Safe from any thread.

#include <memory>
#include <string>

#include "ide/events/event_log.hpp"

namespace morvik::ide {

struct ExtensionsStore;

class HostServices {
 public:
  explicit HostServices(std::weak_ptr<ExtensionsStore> store) : store_(std::move(store)) {}

  // The person's name from `person.json` in the data folder; empty when it is absent or unreadable.
  std::string person() const;
  // Records the event in the event log (whose listeners then run on this thread).
  void log_event(const Event& event) const;

 private:
  std::weak_ptr<ExtensionsStore> store_;
};

}  // namespace morvik::ide
