#pragma once
// Which models (and effort levels) a session's AI app offers: Codex is asked by running it, with its
// own saved list as the fallback; Claude Code's list is the one the program holds for it; Gemini CLI
// and the shell have no model to choose. Also the rule that checks a model and effort choice, and
// what the interface is shown about one session's model.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"
#include "common/sync/poisonable.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/sessions/models.hpp"

namespace morvik::ide {

struct SessionsContext;

struct CatalogueEntry {
  std::string value;  // the model id
  std::string display_name;
  std::optional<std::string> resolved_model;  // a second name the entry answers to
  std::vector<std::string> levels;            // its effort levels, in order
};

// Where a list came from: the app just now, the app's own saved list, (a help text), nowhere, or
// the list the program holds itself.
enum class CatalogueSource : std::uint8_t { app, cache, help, nowhere, fixed };
const json::Words<CatalogueSource>& json_codec(json::Tag<CatalogueSource>);

struct ModelCatalogue {
  std::vector<CatalogueEntry> entries;
  std::optional<std::string> note;
  CatalogueSource source = CatalogueSource::nowhere;
};

// The process-wide cache of Codex's list, keyed by the Codex home it was read for.
struct CatalogueCache {
  struct Filled {
    std::string key;
    std::chrono::steady_clock::time_point at;
    ModelCatalogue catalogue;
  };
  sync::Poisonable<std::optional<Filled>> filled;
};

// The models Codex listed in `text` (its `debug models` answer or its `models_cache.json`): those
// of its `models` array that are shown in lists, have a valid model name, with their effort levels
// (1 to 20 lower-case letters each); none when nothing is accepted.
std::optional<std::vector<CatalogueEntry>> parse_codex_models(std::string_view text);

// What a catalogue says of a model's effort levels: its levels, none (listed without levels), or
// that the model is not listed (found by its id or the second name it answers to).
struct LevelsFinding {
  enum class Kind : std::uint8_t { levels, no_levels, not_listed };
  Kind kind = Kind::not_listed;
  std::vector<std::string> levels;
};
LevelsFinding model_effort_levels(const std::vector<CatalogueEntry>& entries, std::string_view model);

// The session's app's list; none for Gemini CLI and the shell. Codex's list is reused from the
// cache for 300 s (15 s when it came from a fallback) unless `fresh`; every failure to ask Codex
// becomes the list's note, never an error. Blocks up to 20 s while Codex answers.
std::optional<ModelCatalogue> model_catalogue(SessionsContext& context, const Session& session, bool fresh);
// The same with the Codex home given (none: the environment's) and the cache to use.
std::optional<ModelCatalogue> model_catalogue(AgentKind app, const std::optional<std::string>& codex_home,
                                              CatalogueCache& cache, bool fresh);

// Checks a model and effort choice for the app ("claude" or "codex"): both trimmed, an empty one
// counting as absent; the model a valid name; the effort one of the model's levels (letter case
// aside) or, for a model the list does not have, one of the app's own levels exactly.
std::expected<ModelEffort, std::string> check_model_choice(std::string_view app, std::optional<std::string> model,
                                                           std::optional<std::string> effort,
                                                           const LevelsFinding& finding);

struct ModelOffer {
  std::string id;
  std::string label;
  std::vector<std::string> efforts;
};
const json::Record<ModelOffer>& json_codec(json::Tag<ModelOffer>);

// What the interface is shown about one session's model.
struct SessionModelView {
  ModelEffort on;                      // what it was started with
  std::optional<ModelEffort> pending;  // what waits for its next start
  std::vector<ModelOffer> offers;
  bool can_change = false;
  std::optional<std::string> why;  // why the model can't be changed
  CatalogueSource source = CatalogueSource::nowhere;
  std::optional<std::string> list_note;
  bool can_retry = false;
  bool can_restart = false;
  std::optional<std::string> restart_why;
  bool mid_turn = false;
};
const json::Record<SessionModelView>& json_codec(json::Tag<SessionModelView>);

// `session_model`: the view, or "there is no session {id}".
std::expected<SessionModelView, std::string> session_model_view(SessionsContext& context, std::string_view id,
                                                                bool fresh);

// `session_model_set`: the checked choice waits for the session's next start.
std::expected<SessionModelView, std::string> set_session_model(SessionsContext& context, std::string_view id,
                                                               const std::optional<std::string>& model,
                                                               const std::optional<std::string>& effort);

// `session_model_cancel`: the waiting choice is dropped.
std::expected<SessionModelView, std::string> cancel_session_model(SessionsContext& context, std::string_view id);

// `models_set`: checks the app's choice and keeps it in `models.json` (written whole through a
// temporary sibling). "There is no AI app called {vendor}."; the check's refusals; "could not create
// {folder} ({error})"; "could not keep the model choice ({error})". A models.json there that cannot
// be read is set aside first and said so on standard error; one that cannot be set aside is not
// written over (the refusal of `fs::set_aside_before_writing`).
std::expected<ModelsFile, std::string> save_model_choice(const std::filesystem::path& data_folder,
                                                         std::string_view vendor,
                                                         const std::optional<std::string>& model,
                                                         const std::optional<std::string>& effort,
                                                         const LevelsFinding& finding);
std::expected<ModelsFile, std::string> models_set(SessionsContext& context, std::string_view vendor,
                                                  const std::optional<std::string>& model,
                                                  const std::optional<std::string>& effort);

// The list the program holds for Claude Code.
std::vector<CatalogueEntry> claude_code_catalogue();

}  // namespace morvik::ide
