/*
 * Finds the models a session's app offers, checks a model and effort choice against them, and
 * stores an accepted choice. The list comes from running Codex, from Codex's saved file when that
 * fails, or from a fixed table for Claude Code, and a Codex list passes through a cache shared by
 * the whole process. A choice for one session goes into the waiting models held by the context,
 * while a choice for an app goes into the models file on disk. Both paths run check_model_choice
 * before they store anything, so a refused choice changes nothing. The session functions finish by
 * building a new view, which reads the stored state back.
 */
#include "ide/sessions/model_catalogue.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/fs/read_file.hpp"
#include "common/fs/set_aside.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/nlohmann.hpp"
#include "common/json/read.hpp"
#include "common/json/value.hpp"
#include "common/text/os_error.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/agents/agent_program_env.hpp"
#include "ide/sessions/conversation_chooser.hpp"
#include "ide/sessions/message_queue.hpp"
#include "ide/sessions/models_file.hpp"
#include "ide/sessions/session_models.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "platform/child_runner.hpp"
#include "platform/find_program.hpp"

namespace morvik::ide {
namespace {

namespace sfs = std::filesystem;
using namespace std::chrono_literals;

// A fallback list is kept for less time, so a Codex that starts answering again is noticed after
// 15 seconds, while one that keeps failing isn't run again for each view.
constexpr auto k_app_list_kept = 300s;
constexpr auto k_fallback_kept = 15s;
// The limit is also spelled out in the "within 20 seconds" message of ask_codex, so the two have
// to change together.
constexpr auto k_codex_answer = 20s;

// Accepts 1 to 20 letters from a to z, compared as plain characters so the locale has no say.
// "xhigh" passes; "High", "x-high" and a word of 21 letters fail.
bool is_level(std::string_view level) {
  if (level.empty() || level.size() > 20) return false;
  for (char c : level)
    if (c < 'a' || c > 'z') return false;
  return true;
}

// Turns one element of Codex's list into an entry, or into nothing if it is hidden or has no
// usable slug. Other fields of the wrong type are treated as if they were missing, so one odd
// field doesn't cost the whole model.
std::optional<CatalogueEntry> codex_model_entry(const nlohmann::json& model) {
  if (!model.is_object()) return std::nullopt;
  // Only a text other than "list" hides a model; a missing visibility, or one that isn't text,
  // lets it through.
  if (auto visibility = model.find("visibility");
      visibility != model.end() && visibility->is_string() && visibility->get<std::string>() != "list")
    return std::nullopt;
  const auto slug = model.find("slug");
  // This is the same name test that check_model_choice applies, so a model whose name would be
  // refused there isn't offered.
  if (slug == model.end() || !slug->is_string() || !is_model_name(slug->get<std::string>())) return std::nullopt;
  CatalogueEntry entry;
  entry.value = slug->get<std::string>();
  const auto name = model.find("display_name");
  entry.display_name = name != model.end() && name->is_string() ? name->get<std::string>() : entry.value;
  if (auto levels = model.find("supported_reasoning_levels"); levels != model.end() && levels->is_array()) {
    for (const auto& level : *levels) {
      // A level may be an object with an "effort" text or a bare text; an element of another shape
      // leaves this empty and is skipped.
      std::optional<std::string> text;
      if (level.is_object() && level.contains("effort") && level["effort"].is_string())
        text = level["effort"].get<std::string>();
      else if (level.is_string())
        text = level.get<std::string>();
      // A bad level is dropped by itself and the model stays. With ["UPPER"] the list ends up
      // empty, which model_effort_levels then reports as no_levels.
      if (text && is_level(*text)) entry.levels.push_back(*text);
    }
  }
  return entry;
}

// A variable set to empty text counts as unset, so codex_fallback moves on to its next choice of
// folder. The value is copied because a later change to the environment may invalidate the pointer
// from getenv.
std::optional<std::string> set_env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// Asks Codex for its models: the list, or the reason there is none.
std::expected<std::vector<CatalogueEntry>, std::string> ask_codex(const std::optional<std::string>& home) {
  const auto program = platform::find_program("codex");
  // The reasons returned here carry no full stop, because codex_fallback continues the sentence
  // after them with ", so this is the list…" or ", and it has no saved list…".
  if (!program) return std::unexpected(std::string("Codex isn't installed on this computer"));
  platform::Command command;
  command.program = program->string();
  command.args = {"debug", "models"};
  scrub_child_env(command);
  // Added after the scrub, so the scrub can't act on it.
  if (home) command.env_set.emplace_back("CODEX_HOME", *home);
  auto answer = platform::spawn_child_captured(std::move(command), k_codex_answer);
  if (!answer) {
    // The runner's failures are told apart by their wording, so these phrases must match the text
    // it produces. An error "could not be started: X" becomes "Codex couldn't be started (X)", and
    // one that matches neither phrase gets the general message below.
    if (answer.error().find("did not answer within") != std::string::npos)
      return std::unexpected(std::string("Codex didn't answer within 20 seconds"));
    constexpr std::string_view k_not_started = "could not be started: ";
    if (answer.error().starts_with(k_not_started))
      return std::unexpected("Codex couldn't be started (" + answer.error().substr(k_not_started.size()) + ")");
    return std::unexpected(std::string("Codex couldn't be read"));
  }
  // Blank output is reported apart from output that holds no usable model, which
  // parse_codex_models turns down below.
  if (text::trim_white_space(answer->stdout_bytes).empty()) return std::unexpected(std::string("Codex said nothing"));
  auto entries = parse_codex_models(answer->stdout_bytes);
  if (!entries) return std::unexpected(std::string("Codex answered, but with no models in it"));
  return std::move(*entries);
}

// Builds the catalogue for when Codex gave no list, with the reason worked into its note. The
// folder is the given home, else CODEX_HOME, else .codex under HOME. The first one that is set
// decides: if it has no usable file, the later ones aren't tried.
ModelCatalogue codex_fallback(const std::optional<std::string>& home, const std::string& reason) {
  std::optional<sfs::path> folder;
  if (home)
    folder = sfs::path(*home);
  else if (auto codex_home = set_env_text("CODEX_HOME"))
    folder = sfs::path(*codex_home);
  else if (auto user = set_env_text("HOME"))
    folder = sfs::path(*user) / ".codex";
  if (folder) {
    // A file that can't be read and a file without an accepted model end the same way, in the
    // empty catalogue with source nowhere.
    if (auto bytes = fs::read_state_bytes(*folder / "models_cache.json", fs::k_state_file_limit)) {
      if (auto entries = parse_codex_models(*bytes))
        return {std::move(*entries), reason + ", so this is the list Codex last saved.", CatalogueSource::cache};
    }
  }
  return {{}, reason + ", and it has no saved list of models to read instead.", CatalogueSource::nowhere};
}

// Anything other than claude is called "codex", so callers must rule out the other kinds first, as
// set_session_model does.
std::string_view app_name(AgentKind kind) { return kind == AgentKind::claude ? "claude" : "codex"; }

// Joins with a comma and a space between levels: {"low", "xhigh"} gives "low, xhigh", and an empty
// list gives empty text.
std::string levels_text(const std::vector<std::string>& levels) {
  std::string text;
  for (const auto& level : levels) text += (text.empty() ? "" : ", ") + level;
  return text;
}

// Folds only A to Z, so the result doesn't depend on the locale. The length test comes first and
// keeps b[i] in range in the loop.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Text that is blank after trimming becomes absent, so the caller has just one form of "nothing
// chosen" to test for.
std::optional<std::string> trimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string t(text::trim_white_space(*text));
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace

// The codec is a function-local static: it is built once, on the first call, and the reference
// stays valid afterwards. The two record codecs below work the same way.
const json::Words<CatalogueSource>& json_codec(json::Tag<CatalogueSource>) {
  static const json::Words<CatalogueSource> codec("CatalogueSource", {{"app", CatalogueSource::app},
                                                                      {"cache", CatalogueSource::cache},
                                                                      {"help", CatalogueSource::help},
                                                                      {"nowhere", CatalogueSource::nowhere},
                                                                      {"fixed", CatalogueSource::fixed}});
  return codec;
}

const json::Record<ModelOffer>& json_codec(json::Tag<ModelOffer>) {
  static const auto codec = json::record<ModelOffer>("ModelOffer")
                                .field("id", &ModelOffer::id)
                                .field("label", &ModelOffer::label)
                                .field("efforts", &ModelOffer::efforts);
  return codec;
}

// The quoted names are the JSON keys, so a member can be renamed freely but a key can't without
// changing what readers receive. The members held in std::optional are the ones marked
// json::optional.
const json::Record<SessionModelView>& json_codec(json::Tag<SessionModelView>) {
  static const auto codec = json::record<SessionModelView>("SessionModelView")
                                .field("on", &SessionModelView::on)
                                .field("pending", &SessionModelView::pending, json::optional)
                                .field("offers", &SessionModelView::offers)
                                .field("canChange", &SessionModelView::can_change)
                                .field("why", &SessionModelView::why, json::optional)
                                .field("source", &SessionModelView::source)
                                .field("listNote", &SessionModelView::list_note, json::optional)
                                .field("canRetry", &SessionModelView::can_retry)
                                .field("canRestart", &SessionModelView::can_restart)
                                .field("restartWhy", &SessionModelView::restart_why, json::optional)
                                .field("midTurn", &SessionModelView::mid_turn);
  return codec;
}

// No entry has a second name, so a lookup finds these by id alone. "default" isn't among them and
// comes out as not_listed.
std::vector<CatalogueEntry> claude_code_catalogue() {
  const std::vector<std::string> levels = {"low", "medium", "high", "xhigh", "max"};
  return {
      {"opus", "Opus", std::nullopt, levels},
      {"sonnet", "Sonnet", std::nullopt, levels},
      {"haiku", "Haiku", std::nullopt, levels},
  };
}

// Serves both the command's answer and the saved file. Text that doesn't parse, a missing "models"
// and a "models" that isn't an array all give none; if a key is repeated, the last one counts.
std::optional<std::vector<CatalogueEntry>> parse_codex_models(std::string_view text) {
  const auto parsed = json::parse(text, json::Keys::last_wins);
  const json::Value* models = parsed ? parsed->root().find("models") : nullptr;
  if (!models || !models->is_array()) return std::nullopt;
  std::vector<CatalogueEntry> entries;
  // Each element is converted because codex_model_entry reads nlohmann values. Arrays keep their
  // order in the conversion, so models and levels stay in the order Codex gave them.
  for (const json::Value& model : models->elements())
    if (auto entry = codex_model_entry(nlohmann::json(json::to_ordered(model)))) entries.push_back(std::move(*entry));
  // An empty list counts as a failure, which makes ask_codex report an error and sends
  // model_catalogue to the saved list instead of offering nothing.
  if (entries.empty()) return std::nullopt;
  return entries;
}

// The first entry that matches by id or by second name decides. An entry without a second name
// can't match on it, since an empty optional differs from any text.
LevelsFinding model_effort_levels(const std::vector<CatalogueEntry>& entries, std::string_view model) {
  for (const CatalogueEntry& e : entries) {
    if (e.value != model && e.resolved_model != model) continue;
    if (e.levels.empty()) return {LevelsFinding::Kind::no_levels, {}};
    return {LevelsFinding::Kind::levels, e.levels};
  }
  // The default finding has the kind not_listed and no levels.
  return {};
}

std::optional<ModelCatalogue> model_catalogue(AgentKind app, const std::optional<std::string>& codex_home,
                                              CatalogueCache& cache, bool fresh) {
  if (app == AgentKind::claude) return ModelCatalogue{claude_code_catalogue(), std::nullopt, CatalogueSource::fixed};
  if (app != AgentKind::codex) return std::nullopt;
  // A missing home needs a key too, so it gets the empty text.
  const std::string key = codex_home.value_or("");
  if (!fresh) {
    // There is a single slot, so a list for another home replaces the one held. The lock may fail,
    // the slot may be empty or the key may differ; in each case Codex is asked again.
    if (auto filled = cache.filled.lock(); filled && **filled && (**filled)->key == key) {
      const auto& kept = ***filled;
      const auto age = std::chrono::steady_clock::now() - kept.at;
      // The source of the kept list picks its lifetime. At an age of 16 seconds a list from the
      // app is still returned, but one from a fallback is fetched anew.
      if (age < (kept.catalogue.source == CatalogueSource::app ? k_app_list_kept : k_fallback_kept))
        return kept.catalogue;
    }
  }
  // The lock taken above has been released by now, so other users of the cache aren't held up
  // while Codex runs. Two callers may therefore both ask, and the later one to finish fills the
  // slot.
  auto asked = ask_codex(codex_home);
  ModelCatalogue catalogue = asked ? ModelCatalogue{std::move(*asked), std::nullopt, CatalogueSource::app}
                                   : codex_fallback(codex_home, asked.error());
  // Fallbacks are stored too, and the time is taken after the answer came, so the wait doesn't use
  // up the lifetime. If the lock fails, the list is still returned, just not kept.
  if (auto filled = cache.filled.lock())
    **filled = CatalogueCache::Filled{key, std::chrono::steady_clock::now(), catalogue};
  return catalogue;
}

std::optional<ModelCatalogue> model_catalogue(SessionsContext& context, const Session& session, bool fresh) {
  // One cache for all sessions and contexts in the process; the home in the key keeps sessions
  // with different Codex homes apart.
  static CatalogueCache cache;
  std::optional<std::string> home;
  if (session.agent == AgentKind::codex) {
    if (auto folder = session_codex_home(context, session)) home = text::lossy_utf8(folder->native());
  }
  return model_catalogue(session.agent, home, cache, fresh);
}

// Tests the name, then the app, then the effort, and the first failure gives the message. An
// accepted choice comes back trimmed but otherwise as typed.
std::expected<ModelEffort, std::string> check_model_choice(std::string_view app, std::optional<std::string> model,
                                                           std::optional<std::string> effort,
                                                           const LevelsFinding& finding) {
  model = trimmed(model);
  effort = trimmed(effort);
  if (model && !is_model_name(*model)) {
    return std::unexpected("\u201c" + *model +
                           "\u201d isn\u2019t a model name the app would recognise: letters, digits and - . _ only.");
  }
  if (app != "codex" && app != "claude") return std::unexpected("There is no AI app called " + std::string(app) + ".");
  // Without an effort the finding plays no part. A choice with neither model nor effort is
  // accepted too.
  if (!effort) return ModelEffort{model, effort};
  const std::string which = model.value_or("that model");
  switch (finding.kind) {
    case LevelsFinding::Kind::no_levels:
      return std::unexpected(which + " has no effort levels to choose from; it always works the same way.");
    // The effort is compared exactly here, against the app's own table: "XHIGH" is refused for a
    // model that isn't listed.
    case LevelsFinding::Kind::not_listed: {
      const auto table = effort_levels(app == "claude" ? AgentKind::claude : AgentKind::codex);
      std::vector<std::string> levels(table.begin(), table.end());
      for (const auto& level : levels)
        if (level == *effort) return ModelEffort{model, effort};
      return std::unexpected(*effort + " isn\u2019t an effort level this app has: it has " + levels_text(levels) + ".");
    }
    // Letter case is ignored here but not changed: "XHIGH" matches a listed "xhigh" and is
    // returned as "XHIGH".
    case LevelsFinding::Kind::levels:
      for (const auto& level : finding.levels)
        if (equal_ignoring_ascii_case(level, *effort)) return ModelEffort{model, effort};
      return std::unexpected(*effort + " isn\u2019t an effort level " + which + " has: it has " +
                             levels_text(finding.levels) + ".");
  }
  return ModelEffort{model, effort};
}

std::expected<SessionModelView, std::string> session_model_view(SessionsContext& context, std::string_view id,
                                                                bool fresh) {
  const auto session = find_session(*context.sessions, id);
  if (!session) return std::unexpected("there is no session " + std::string(id));
  SessionModelView view;
  view.on = session_pair_lookup(context.models.running_models, id).value_or(ModelEffort{});
  view.pending = session_pair_lookup(context.models.waiting_models, id);
  const auto catalogue = model_catalogue(context, *session, fresh);
  // An app without models still gets a successful view, with can_change left false and the reason
  // in why.
  if (!catalogue) {
    view.why = std::string(agent_kind_display_name(session->agent)) + " has no model to choose.";
    return view;
  }
  // Whether a restart is possible depends on finding a conversation to resume; if there is none,
  // the chooser's error text is passed on as the reason.
  const auto restart = choose_conversation(context, *session);
  view.can_restart = restart.has_value();
  if (!restart) view.restart_why = restart.error();
  for (const CatalogueEntry& e : catalogue->entries) {
    // The levels are looked up by id with the same function the check uses, so an offer shows the
    // levels a choice would be measured against.
    const auto levels = model_effort_levels(catalogue->entries, e.value);
    view.offers.push_back({e.value, e.display_name.empty() ? e.value : e.display_name, levels.levels});
  }
  view.can_change = true;
  view.source = catalogue->source;
  view.list_note = catalogue->note;
  // A retry is offered where asking again could bring a better list. A list fresh from the app or
  // the fixed one gives no cause for it.
  view.can_retry = catalogue->source == CatalogueSource::cache || catalogue->source == CatalogueSource::help ||
                   catalogue->source == CatalogueSource::nowhere;
  // A live session whose turn can't be read is counted as mid-turn, the cautious answer. A session
  // that isn't live keeps false.
  if (session->live) {
    const auto turn = build_turn_view(context, id);
    view.mid_turn = !turn || !turn->between_steps;
  }
  return view;
}

std::expected<SessionModelView, std::string> set_session_model(SessionsContext& context, std::string_view id,
                                                               const std::optional<std::string>& model,
                                                               const std::optional<std::string>& effort) {
  auto session = find_session(*context.sessions, id);
  if (!session) return std::unexpected("there is no session " + std::string(id));
  const auto no_model = [&](const Session& s) {
    return std::string(agent_kind_display_name(s.agent)) + " has no model to choose.";
  };
  if (session->agent != AgentKind::claude && session->agent != AgentKind::codex)
    return std::unexpected(no_model(*session));
  // This may run Codex and block, which is why the session is looked up a second time further
  // down.
  const auto catalogue = model_catalogue(context, *session, false);
  const std::vector<CatalogueEntry> entries = catalogue ? catalogue->entries : std::vector<CatalogueEntry>{};
  // An effort given without a model is checked against the model in effect for the session. If
  // that is "opus", the levels of "opus" apply; if none is known, "default" is looked up.
  std::string which = "default";
  if (model)
    which = *model;
  else if (auto effective = effective_model_choice(context.models, id); effective && effective->model)
    which = *effective->model;
  auto accepted = check_model_choice(app_name(session->agent), model, effort, model_effort_levels(entries, which));
  if (!accepted) return std::unexpected(std::move(accepted.error()));
  // The session may have ended or changed while the list was fetched, so its existence and role
  // are judged on a new copy.
  session = find_session(*context.sessions, id);
  if (!session) return std::unexpected("there is no session " + std::string(id));
  if (is_service_or_terminal(session->role))
    return std::unexpected(session->label + " is not a conversation with a model.");
  {
    // The inner block ends the lock before the calls below, which read the waiting models again
    // and would otherwise need a lock already held here. A newer choice replaces an earlier one
    // for the same session.
    auto waiting = context.models.waiting_models.lock();
    if (!waiting) return std::unexpected(std::string("the model choices are unavailable"));
    (**waiting)[std::string(id)] = std::move(*accepted);
  }
  context.sessions_changed();
  if (!effective_model_choice(context.models, id)) return std::unexpected(std::string("the model choice was not kept"));
  return session_model_view(context, id, false);
}

std::expected<SessionModelView, std::string> cancel_session_model(SessionsContext& context, std::string_view id) {
  // Erasing an id with nothing waiting does nothing, so cancelling twice is fine. The lock ends
  // with this statement, before the view reads the same map.
  if (auto waiting = context.models.waiting_models.lock()) (*waiting)->erase(std::string(id));
  context.sessions_changed();
  return session_model_view(context, id, false);
}

std::expected<ModelsFile, std::string> save_model_choice(const sfs::path& data_folder, std::string_view vendor,
                                                         const std::optional<std::string>& model,
                                                         const std::optional<std::string>& effort,
                                                         const LevelsFinding& finding) {
  // The check comes before any disk access, so a refused choice creates no folder and moves no
  // file.
  auto accepted = check_model_choice(vendor, model, effort, finding);
  if (!accepted) return std::unexpected(std::move(accepted.error()));
  // A file that cannot be read is moved aside before it is written over, never lost.
  auto read = read_models_file_checked(data_folder);
  if (!read) {
    auto aside = fs::set_aside_before_writing(data_folder / k_models_file_name, read.error());
    if (!aside) return std::unexpected(std::move(aside.error()));
    std::fprintf(stderr, "model choices: %s\n", aside->c_str());
    // Work goes on from an empty file, so the other app's earlier choice isn't carried over; it
    // remains in the file set aside.
    read = ModelsFile{};
  }
  // Just one app's part is replaced and the other is written back as read. The check above has
  // refused any vendor but the two, so whatever isn't "claude" here is "codex".
  ModelsFile file = std::move(*read);
  (vendor == "claude" ? file.claude : file.codex) = std::move(*accepted);
  auto written = fs::write_file_atomic(data_folder / k_models_file_name, serialize_models_file(file));
  if (!written) {
    // Failing to make the folder gets its own message with the path; the other steps share one
    // that gives only the system's error.
    const auto& failure = written.error();
    if (failure.step == fs::AtomicWriteError::Step::make_folder)
      return std::unexpected("could not create " + text::lossy_utf8(failure.path.native()) + " (" +
                             text::os_error_text(failure.error) + ")");
    return std::unexpected("could not keep the model choice (" + text::os_error_text(failure.error) + ")");
  }
  return file;
}

std::expected<ModelsFile, std::string> models_set(SessionsContext& context, std::string_view vendor,
                                                  const std::optional<std::string>& model,
                                                  const std::optional<std::string>& effort) {
  // For Codex the finding stays not_listed, so the effort is checked against the app's own levels
  // and Codex isn't run. For Claude Code without a model, "default" isn't in the table either and
  // leads to the same check.
  LevelsFinding finding;
  if (vendor == "claude") finding = model_effort_levels(claude_code_catalogue(), model.value_or("default"));
  return save_model_choice(context.data_folder, vendor, model, effort, finding);
}

}  // namespace morvik::ide
