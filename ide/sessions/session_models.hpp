#pragma once
// The per-session tables of model choices that a start needs: what each session was started with,
// what the person chose for its next start, and the helper's own choices. The main state holds one
// `SessionModelTables`; each table has its own lock, taken only for one look-up or one change, and
// never two at once. A poisoned table answers none and takes no change; nothing here reports an
// error. Safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/sync/poisonable.hpp"
#include "ide/sessions/models.hpp"

namespace morvik::ide {

// What kind of helper was started: an ordinary one, a reader, a design helper or an operations one.
enum class HelperKind : std::uint8_t { build = 0, reader = 1, design = 2, operations = 3 };

// A helper's own choices, kept per session id: its short name and why it runs on another model.
struct SessionChoice {
  std::optional<std::string> name;
  std::optional<std::string> model_reason;
  HelperKind kind = HelperKind::build;

  friend bool operator==(const SessionChoice&, const SessionChoice&) = default;
};

using ModelTable = sync::Poisonable<std::unordered_map<std::string, ModelEffort>>;

struct SessionModelTables {
  ModelTable running_models;  // what each session was started with (written by the launch)
  ModelTable waiting_models;  // what the person chose for a session's next start
  sync::Poisonable<std::unordered_map<std::string, SessionChoice>> session_choices;
};

// A copy of the session's entry, or none.
std::optional<ModelEffort> session_pair_lookup(ModelTable& table, std::string_view id);

// Puts `choice` under the id, replacing an older entry; dropped when the table is poisoned.
void put_session_pair(ModelTable& table, std::string_view id, ModelEffort choice);

// The choice a session is to start with now: the waiting choice when it names a model; a waiting
// choice of an effort alone keeps the running model; without a waiting choice, the running one.
std::optional<ModelEffort> effective_model_choice(SessionModelTables& tables, std::string_view id);

// A copy of the session's helper choices, or none.
std::optional<SessionChoice> session_model_choice(SessionModelTables& tables, std::string_view id);

// Keeps `choice` under the id, replacing an older entry; dropped when the table is poisoned.
void remember_session_choice(SessionModelTables& tables, std::string_view id, SessionChoice choice);

}  // namespace morvik::ide
