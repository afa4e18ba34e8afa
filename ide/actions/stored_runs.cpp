/*
 * Turns recipe runs into JSON and back through one codec per type, and reads, trims and rewrites
 * the list they are kept in. A read yields a StoredRuns that carries the runs together with the
 * highest number seen and, where needed, a reason not to save. Saving obeys that reason and
 * next_run_id builds on that number, so a change has to start from a read and pass the same
 * StoredRuns on. The lock is the caller's to take for reading and saving, while find_stored_run
 * takes it itself.
 */
#include "ide/actions/stored_runs.hpp"

#include <algorithm>
#include <charconv>

#include "common/fs/read_file.hpp"
#include "common/fs/set_aside.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/value.hpp"
#include "common/text/os_error.hpp"
#include "common/text/utf8.hpp"
#include "ide/projects/projects_store.hpp"

namespace morvik::ide {

const json::Record<RecipeStep>& json_codec(json::Tag<RecipeStep>) {
  // Built on the first call and shared by later ones, as are the other codecs here. A step stored
  // without `arguments` reads back with the member's default, "{}".
  static const auto codec = json::record<RecipeStep>("Step")
                                .field("words", &RecipeStep::words)
                                .field("action", &RecipeStep::action)
                                .field("arguments", &RecipeStep::arguments, json::defaulted);
  return codec;
}

const json::Record<Recipe>& json_codec(json::Tag<Recipe>) {
  static const auto codec = json::record<Recipe>("Recipe")
                                .field("name", &Recipe::name)
                                .field("about", &Recipe::about, json::defaulted)
                                .field("steps", &Recipe::steps);
  return codec;
}

const json::Union<Runner>& json_codec(json::Tag<Runner>) {
  // The "by" member picks the alternative: "person" carries nothing more, while "session" brings
  // `id` and `label` beside it.
  static const auto codec = json::Union<Runner>::internal("Runner", "by")
                                .unit<PersonRunner>("person")
                                .fields("session", json::Record<SessionRunner>::variant("Runner", "Session")
                                                       .field("id", &SessionRunner::id)
                                                       .field("label", &SessionRunner::label));
  return codec;
}

const json::Words<RunState>& json_codec(json::Tag<RunState>) {
  // These words are what the file holds, so renaming one would make runs stored with the old word
  // unreadable.
  static const json::Words<RunState> codec("RunState", {{"running", RunState::running},
                                                        {"waiting", RunState::waiting},
                                                        {"byHand", RunState::by_hand},
                                                        {"stopped", RunState::stopped},
                                                        {"done", RunState::done}});
  return codec;
}

const json::Record<Outcome>& json_codec(json::Tag<Outcome>) {
  static const auto codec = json::record<Outcome>("Outcome")
                                .field("n", &Outcome::n)
                                .field("outcome", &Outcome::outcome)
                                .field("said", &Outcome::said)
                                .field("at", &Outcome::at);
  return codec;
}

const json::Record<Run>& json_codec(json::Tag<Run>) {
  static const auto codec = json::record<Run>("Run")
                                .field("id", &Run::id)
                                .field("recipe", &Run::recipe)
                                .field("file", &Run::file, json::optional)
                                .field("project", &Run::project)
                                .field("runner", &Run::runner)
                                .field("by", &Run::by)
                                .field("at", &Run::at)
                                .field("state", &Run::state)
                                .field("waitingOn", &Run::waiting_on, json::optional)
                                .field("outcomes", &Run::outcomes)
                                .field("said", &Run::said)
                                .field("startedAt", &Run::started_at);
  return codec;
}

namespace {

constexpr std::uint64_t k_runs_file_limit = 64ull << 20;

// The number of an id "r{digits}", or none.
std::optional<std::uint64_t> run_number(std::string_view id) {
  // At least one digit has to follow the "r", and the digits have to reach the end: "r12" gives
  // 12, while "r", "r12x" and a number too large for 64 bits give none.
  if (id.size() < 2 || id[0] != 'r') return std::nullopt;
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(id.data() + 1, id.data() + id.size(), number);
  if (error != std::errc() || end != id.data() + id.size()) return std::nullopt;
  return number;
}

// The largest number of any `"id": "r{digits}"` in the text, read or not: the numbers of records
// that could not be read stay taken.
std::uint64_t highest_number_in(std::string_view text) {
  // Matches the spacing of the indented layout that save_runs writes. An id written without the
  // blank after the colon is not found here, but read_runs still counts it when its record can be
  // read.
  constexpr std::string_view mark = "\"id\": \"r";
  std::uint64_t highest = 0;
  for (auto at = text.find(mark); at != std::string_view::npos; at = text.find(mark, at + 1)) {
    const auto start = at + mark.size();
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), number);
    // The closing quote has to follow the digits, so an id cut off at the end of the text, such as
    // "r1 from what was r17, is not taken for number 1.
    if (error == std::errc() && end < text.data() + text.size() && *end == '"') highest = std::max(highest, number);
  }
  return highest;
}

}  // namespace

std::filesystem::path runs_file(const std::filesystem::path& data_folder) {
  return data_folder / "recipes" / "runs.json";
}

StoredRuns read_runs(const std::filesystem::path& data_folder) {
  const auto path = runs_file(data_folder);
  StoredRuns stored;
  auto text = fs::read_state_file(path, k_runs_file_limit);
  if (!text) {
    // A missing file is the ordinary first start: no runs and number 0, so the first id is "r1".
    // After other read errors the file is set aside, and saving is barred only when that fails.
    if (text.error().kind == fs::ReadError::Kind::missing) return stored;
    if (auto aside = fs::set_aside_before_writing(path, text.error().reason); !aside)
      stored.not_written_over = std::move(aside.error());
    return stored;
  }
  // Taken from the raw text before any record is judged, so the ids of records dropped below still
  // count.
  stored.highest_number = highest_number_in(*text);
  const json::Document document = json::parse_partial(*text);
  // An error in the text or a root that is not an array counts as loss, even when each element
  // that was found reads well.
  bool lost = document.has_error() || !document.root().is_array();
  for (const json::Value& element : document.root().elements()) {
    // An element the text broke off in is dropped rather than kept with part of its members.
    if (element.incomplete || element.kind == json::Kind::error) {
      lost = true;
      continue;
    }
    auto run = json::read_value<Run>(element);
    if (!run) {
      lost = true;
      continue;
    }
    if (const auto number = run_number(run->id)) stored.highest_number = std::max(stored.highest_number, *number);
    stored.runs.push_back(std::move(*run));
  }
  if (!lost) return stored;
  // The copy is made from the text already read, so it matches what was judged above. The readable
  // runs are returned whether or not the copy succeeds; a failure only bars the next save.
  if (auto copy = fs::copy_aside(path, *text); !copy)
    stored.not_written_over = text::path_text(path) +
                              " holds runs that could not be read, and the file as it was could not be copied aside (" +
                              text::os_error_text(copy.error()) + "), so it is not written over.";
  return stored;
}

std::expected<void, std::string> save_runs(const std::filesystem::path& data_folder, const StoredRuns& stored) {
  if (stored.not_written_over) return std::unexpected(*stored.not_written_over);
  const std::vector<Run>& runs = stored.runs;
  // Pointers into `stored.runs`, which stays unchanged throughout the call, so no run is copied.
  std::vector<const Run*> kept;
  kept.reserve(runs.size());
  // The surplus over the cap: 61 runs give 1, while 60 or fewer give 0. The comparison keeps the
  // unsigned subtraction from wrapping round.
  std::size_t droppable = runs.size() > k_kept_runs ? runs.size() - k_kept_runs : 0;
  for (const Run& run : runs) {
    // The list runs from oldest to newest, so the surplus is used up on the oldest runs that do
    // not wait. With 61 runs of which r1 waits, r2 goes instead. When too few can go, more than
    // the cap stay.
    if (droppable > 0 && run.state != RunState::waiting) {
      --droppable;
      continue;
    }
    kept.push_back(&run);
  }
  json::Writer writer(json::Layout::pretty);
  writer.begin_array();
  for (const Run* run : kept) json_codec(json::Tag<Run>{}).write(writer, *run);
  writer.end_array();
  std::string text = writer.take();
  text += '\n';
  auto written = fs::write_file_atomic(runs_file(data_folder), text);
  if (!written) return std::unexpected(written.error().sentence());
  return {};
}

std::mutex& runs_lock() {
  // A static inside the function is built on first use, so the lock is ready whoever asks first.
  static std::mutex lock;
  return lock;
}

std::string next_run_id(const StoredRuns& stored) { return "r" + std::to_string(stored.highest_number + 1); }

std::optional<Run> find_stored_run(const std::filesystem::path& data_folder, std::string_view run_id) {
  // The mutex is not recursive, so a caller that already holds it must not call this.
  std::lock_guard held(runs_lock());
  // The loop keeps the freshly read list alive, so the match can be moved out of it instead of
  // copied.
  for (Run& run : read_runs(data_folder).runs) {
    if (run.id == run_id) return std::move(run);
  }
  return std::nullopt;
}

Session recipe_runner_session(const ProjectsStore* projects, const Run& run) {
  // The stored start time is signed and the session's is not; a negative one is raised to 0, as
  // the cast would otherwise make it a huge number.
  Session session{.id = "recipe-" + run.id,
                  .role = SessionRole::orchestrator,
                  .project = run.project,
                  .label = "Recipe \u00b7 " + run.recipe.name,
                  .started_at = static_cast<std::uint64_t>(std::max<std::int64_t>(run.started_at, 0)),
                  .live = true,
                  .level = OrchestratorLevel::project};
  if (!projects) return session;
  // An unknown project, or one without `records`, leaves `cwd` as it was built above.
  if (auto project = find_project(projects, run.project); project && project->records)
    session.cwd = project->records->folder;
  return session;
}

}  // namespace morvik::ide
