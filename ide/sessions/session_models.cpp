/*
 * Reads and writes the per-session model tables under their locks, copying entries out so that no
 * caller keeps a reference into a table after its lock is released.
 */
#include "ide/sessions/session_models.hpp"

namespace morvik::ide {

std::optional<ModelEffort> session_pair_lookup(ModelTable& table, std::string_view id) {
  auto models = table.lock();
  if (!models) return std::nullopt;
  const auto found = (*models)->find(std::string(id));
  if (found == (*models)->end()) return std::nullopt;
  return found->second;
}

void put_session_pair(ModelTable& table, std::string_view id, ModelEffort choice) {
  auto models = table.lock();
  // A lock that tests false leaves the table as it was; otherwise an earlier entry for the id is
  // replaced.
  if (!models) return;
  (**models)[std::string(id)] = std::move(choice);
}

std::optional<ModelEffort> effective_model_choice(SessionModelTables& tables, std::string_view id) {
  auto running = session_pair_lookup(tables.running_models, id);
  auto waiting = session_pair_lookup(tables.waiting_models, id);
  if (!waiting) return running;
  if (waiting->model) return waiting;
  // Only an effort is waiting, so the running model is kept: running {A, low} with waiting {none,
  // high} gives {A, high}. With nothing running, the model stays none.
  return ModelEffort{running ? running->model : std::nullopt, std::move(waiting->effort)};
}

std::optional<SessionChoice> session_model_choice(SessionModelTables& tables, std::string_view id) {
  auto choices = tables.session_choices.lock();
  if (!choices) return std::nullopt;
  const auto found = (*choices)->find(std::string(id));
  if (found == (*choices)->end()) return std::nullopt;
  return found->second;
}

void remember_session_choice(SessionModelTables& tables, std::string_view id, SessionChoice choice) {
  auto choices = tables.session_choices.lock();
  if (!choices) return;
  (**choices)[std::string(id)] = std::move(choice);
}

}  // namespace morvik::ide
