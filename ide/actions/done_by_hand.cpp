/*
 * Looks an action up in the catalogue and, when it is there, builds one JSON payload and one event
 * from it and hands that event to the log. The name read from the data folder feeds both the
 * summary and `by`. The payload takes the catalogue entry's own id and tool, not the caller's
 * text.
 */
#include "ide/actions/done_by_hand.hpp"

#include "common/json/value.hpp"
#include "common/json/write.hpp"
#include "common/text/unicode.hpp"
#include "ide/actions/action_catalog.hpp"
#include "ide/projects/person.hpp"

namespace morvik::ide {
std::optional<HandAction> find_hand_action(std::string_view id) {
  const auto action = action_by_id(id);
  if (!action) return std::nullopt;
  return HandAction{action->id, action->plain, action->tool};
}

void record_done_by_hand(EventLog& log, const std::filesystem::path& data_folder,
                         const std::optional<std::string>& project, const std::optional<std::string>& repository,
                         std::string_view action_id, std::string_view arguments_json, const Clock& clock) {
  const std::optional<HandAction> action = find_hand_action(action_id);
  if (!action) return;
  const std::string name(text::trim_white_space(person_name(data_folder)));
  const std::string who = name.empty() ? "You" : name;

  json::Writer payload;
  payload.begin_object();
  payload.key("action");
  payload.string(action->id);
  payload.key("tool");
  if (action->tool.empty())
    payload.null();
  else
    payload.string(action->tool);
  payload.key("arguments");
  // Text that does not parse is recorded as an empty object, so the act itself is still logged.
  if (auto arguments = json::parse(arguments_json))
    payload.value(arguments->root());
  else
    payload.begin_object(), payload.end_object();
  payload.key("outcome");
  payload.string("done");
  payload.end_object();

  Event event = new_event("acted", who + ": " + std::string(action->title) + " \u2014 done by hand.", clock);
  // The project wins when both are given: "Shop" with "/src/shop" sets only `project`.
  if (project)
    event.project = *project;
  else if (repository)
    event.repository = *repository;
  if (!name.empty()) event.by = name;
  event.payload = payload.take();
  record_event(log, event);
}

}  // namespace morvik::ide
